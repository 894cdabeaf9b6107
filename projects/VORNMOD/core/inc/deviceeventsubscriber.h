#ifndef VORN_CORE_DEVICEEVENTSUBSCRIBER_H
#define VORN_CORE_DEVICEEVENTSUBSCRIBER_H

#include "sharedptr.h"

namespace Core {

class Device;

// Receiver of synchronous device events.
class DeviceEventSubscriber {
public:
    virtual ~DeviceEventSubscriber();
    // The base does nothing.
    virtual void receiveDeviceEvent(Common::shared_ptr<Core::Device> device);
};

} // namespace Core

#endif
