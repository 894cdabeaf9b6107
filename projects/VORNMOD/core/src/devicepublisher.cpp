/*
 * Hands a device straight to the given subscriber and returns its answer unchanged.
 */
#include "devicepublisher.h"

#include "device.h"

namespace Core {

DevicePublisher::~DevicePublisher() {}

bool DevicePublisher::publish(Core::DeviceSubscriber& subscriber, Common::shared_ptr<Core::Device> device) const
{
    return subscriber.receive(device);
}

} // namespace Core
