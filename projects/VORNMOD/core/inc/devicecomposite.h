#ifndef VORN_CORE_DEVICECOMPOSITE_H
#define VORN_CORE_DEVICECOMPOSITE_H

#include "device.h"

namespace Core {

// A device with children: the base of every device class.
class DeviceComposite : public Device {
public:
    DeviceComposite();
    // Copies the Device part; a copy starts with no children.
    DeviceComposite(const DeviceComposite& other);
    // Deletes the associations of the whole subtree, then releases the
    // children.
    virtual ~DeviceComposite();

    // The children in attach order (no locking).
    virtual ChildIterator beginChild();
    virtual ChildIterator endChild();
    // Appends the child; true.
    virtual bool addChildImpl(Common::shared_ptr<Core::Device> device);
    // Unlinks that very child; answers the following position (the end when
    // it is not a child).
    virtual ChildIterator removeChildImpl(Common::shared_ptr<Core::Device> device);

protected:
    DeviceList m_children;

private:
    DeviceComposite& operator=(const DeviceComposite&);
};

} // namespace Core

#endif
