/*
 * Keeps a named list of devices, held through shared pointers in the order they were received.
 * Adding does not look for duplicates and removal compares addresses, so a caller that wants each
 * device once checks before adding. No lock is taken here.
 */
#include "deviceassociation.h"

#include "device.h"

namespace Core {

DeviceAssociation::DeviceAssociation(const std::string& name) : m_name(name) {}

DeviceAssociation::~DeviceAssociation() {}

std::string DeviceAssociation::name() const { return m_name; }

DeviceList::const_iterator DeviceAssociation::beginDevice() const { return m_devices.begin(); }

DeviceList::const_iterator DeviceAssociation::endDevice() const { return m_devices.end(); }

unsigned int DeviceAssociation::size() const { return static_cast<unsigned int>(m_devices.size()); }

bool DeviceAssociation::receive(Common::shared_ptr<Core::Device> device)
{
    if (!device)
        return false;
    m_devices.push_back(device);
    return true;
}

// Takes out only the first entry with this address and returns the position after it, or the end
// when nothing matched.
DeviceSubscriber::DeviceIterator DeviceAssociation::clear(Common::shared_ptr<Core::Device> device)
{
    for (DeviceIterator it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (it->get() == device.get())
            return m_devices.erase(it);
    }
    return m_devices.end();
}

} // namespace Core
