#include "devicecomposite.h"

namespace Core {

DeviceComposite::DeviceComposite() {}

DeviceComposite::DeviceComposite(const DeviceComposite& other) : Device(other) {}

DeviceComposite::~DeviceComposite()
{
    // Associations hold owning pointers, often in both directions: dropping
    // them first lets the subtree go.
    Common::list<Core::OperationReturn> unused;
    for (ChildIterator it = m_children.begin(); it != m_children.end(); ++it) {
        if (*it)
            (*it)->DeleteAssociations(unused, true);
    }
    // A child that somebody else still holds must not point at this device
    // any more.
    for (ChildIterator it = m_children.begin(); it != m_children.end(); ++it) {
        if (*it)
            unlinkParent(**it, this);
    }
    m_associations.clear();
    m_children.clear();
}

Device::ChildIterator DeviceComposite::beginChild() { return m_children.begin(); }

Device::ChildIterator DeviceComposite::endChild() { return m_children.end(); }

bool DeviceComposite::addChildImpl(Common::shared_ptr<Core::Device> device)
{
    m_children.push_back(device);
    return true;
}

Device::ChildIterator DeviceComposite::removeChildImpl(Common::shared_ptr<Core::Device> device)
{
    for (ChildIterator it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == device.get())
            return m_children.erase(it);
    }
    return m_children.end();
}

} // namespace Core
