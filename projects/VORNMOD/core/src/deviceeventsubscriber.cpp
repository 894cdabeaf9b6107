/*
 * Provides an event handler that ignores the device it receives.
 */
#include "deviceeventsubscriber.h"

#include "device.h"

namespace Core {

DeviceEventSubscriber::~DeviceEventSubscriber() {}

void DeviceEventSubscriber::receiveDeviceEvent(Common::shared_ptr<Core::Device>) {}

} // namespace Core
