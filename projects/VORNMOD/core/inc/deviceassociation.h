#ifndef VORN_CORE_DEVICEASSOCIATION_H
#define VORN_CORE_DEVICEASSOCIATION_H

#include <string>

#include "devicesubscriber.h"
#include "list.h"
#include "sharedptr.h"

namespace Core {

// A named list of the devices one device is associated with. The pointers
// own: an association keeps its devices alive after they leave the tree.
class DeviceAssociation : public DeviceSubscriber {
public:
    explicit DeviceAssociation(const std::string& name);
    virtual ~DeviceAssociation();

    std::string name() const;
    DeviceList::const_iterator beginDevice() const;
    DeviceList::const_iterator endDevice() const;
    // Number of devices, counted by walking the list.
    unsigned int size() const;

    // Appends the device (no duplicate test) and answers true; a null
    // pointer is not stored and answers false.
    virtual bool receive(Common::shared_ptr<Core::Device> device);
    // Removes the first entry that is the very same device object; answers
    // the position that followed it, or the end when the device is not held.
    virtual DeviceIterator clear(Common::shared_ptr<Core::Device> device);

private:
    std::string m_name;
    DeviceList m_devices;
};

} // namespace Core

#endif
