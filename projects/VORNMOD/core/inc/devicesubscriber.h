#ifndef VORN_CORE_DEVICESUBSCRIBER_H
#define VORN_CORE_DEVICESUBSCRIBER_H

#include "list.h"
#include "sharedptr.h"

namespace Core {

class Device;

typedef Common::list<Common::shared_ptr<Core::Device> > DeviceList;

// Receiver of devices.
class DeviceSubscriber {
public:
    typedef DeviceList::iterator DeviceIterator;

    virtual ~DeviceSubscriber();
    virtual bool receive(Common::shared_ptr<Core::Device> device) = 0;
    // Removes the device; answers the position that followed it.
    virtual DeviceIterator clear(Common::shared_ptr<Core::Device> device) = 0;
};

} // namespace Core

#endif
