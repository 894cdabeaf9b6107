#ifndef VORN_CORE_DEVICEPUBLISHER_H
#define VORN_CORE_DEVICEPUBLISHER_H

#include "devicesubscriber.h"
#include "sharedptr.h"

namespace Core {

// Hands devices to a receiver: discover operations give each device they
// build to the device they run on.
class DevicePublisher {
public:
    virtual ~DevicePublisher();
    // The subscriber's receive of (a copy of) device, and its answer.
    bool publish(Core::DeviceSubscriber& subscriber, Common::shared_ptr<Core::Device> device) const;
};

} // namespace Core

#endif
