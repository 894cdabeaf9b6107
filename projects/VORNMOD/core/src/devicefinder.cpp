#include "devicefinder.h"

#include "device.h"
#include "lockhold.h"
#include "recursiveprocessmutex.h"

namespace Core {

using Common::Synchronization::LockHold;

namespace {

// Hands each child of device to visit, under the device's lock, until visit
// says stop (true); whether it stopped. With copy false the walk goes along
// the device's own list: only for visits that cannot change the tree. With
// copy true it goes along a copy taken under the lock, so a visit running
// other code (a filter) may change the children meanwhile.
template <class Visit>
bool eachChild(const Common::shared_ptr<Core::Device>& device, bool copy, Visit visit)
{
    Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> lock = device->getLock();
    if (copy) {
        Device::ChildSnapshot children;
        {
            LockHold hold(lock);
            children = device->childSnapshot();
        }
        for (const Common::shared_ptr<Core::Device>& child : children) {
            if (visit(child))
                return true;
        }
        return false;
    }
    LockHold hold(lock);
    for (Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it) {
        if (*it && visit(*it))
            return true;
    }
    return false;
}

} // namespace

DeviceFinder::DeviceFinder(Common::shared_ptr<Core::Device> start) : m_start(start) {}

DeviceFinder::~DeviceFinder() {}

void DeviceFinder::AddAttribute(const Common::pair<std::string, Core::AttributeValue>& attribute)
{
    m_attributes[attribute.first] = attribute.second;
    m_criteria.clear();
    for (Common::map<std::string, Core::AttributeValue>::const_iterator it = m_attributes.begin();
         it != m_attributes.end(); ++it)
        m_criteria.push_back(std::make_pair(it->first, it->second.getText()));
}

void DeviceFinder::AddOperation(const std::string& name) { m_operations.push_back(name); }

void DeviceFinder::AddAssociation(const std::string& name) { m_associations.push_back(name); }

void DeviceFinder::AddFilter(Common::shared_ptr<Core::Filter> filter) { m_filters.push_back(filter); }

bool DeviceFinder::isMatchFound(Common::shared_ptr<Core::Device> device)
{
    if (!device)
        return false;

    for (std::vector<std::pair<std::string, std::string> >::const_iterator it = m_criteria.begin();
         it != m_criteria.end(); ++it) {
        if (!device->hasAttributeAndIs(it->first, it->second))
            return false;
    }
    for (Common::list<std::string>::const_iterator it = m_operations.begin(); it != m_operations.end(); ++it) {
        if (!device->hasOperation(*it))
            return false;
    }
    for (Common::list<Common::shared_ptr<Core::Filter> >::const_iterator it = m_filters.begin();
         it != m_filters.end(); ++it) {
        if (!*it || !(*it)->applyImpl(device).allowed)
            return false;
    }
    for (Common::list<std::string>::const_iterator it = m_associations.begin(); it != m_associations.end(); ++it) {
        if (!device->hasAssociation(*it))
            return false;
    }
    return true;
}

Common::shared_ptr<Core::Device> DeviceFinder::find(EnDirection direction) { return findFirst(m_start, direction); }

Common::shared_ptr<Core::Device> DeviceFinder::findUp(const Common::shared_ptr<Core::Device>& start,
                                                      std::string_view name, std::string_view text)
{
    if (!start)
        return Common::shared_ptr<Core::Device>();
    // The walk findFirst makes through pParent, along the parent links under
    // the tree's lock: a device in the tree is in its parent's child list,
    // so the pointer pParent hands over at a step is the one getDevicePtr
    // gives the device found. A stale device ends the walk.
    LockHold hold(start->getLock());
    for (Device* at = start.get(); at != nullptr; at = at->parentDevice()) {
        if (!at->isValid())
            break;
        if (at->hasAttributeAndIs(name, text))
            return at == start.get() ? start : at->getDevicePtr();
    }
    return Common::shared_ptr<Core::Device>();
}

Common::shared_ptr<Core::Device> DeviceFinder::findFirst(Common::shared_ptr<Core::Device> device,
                                                         EnDirection direction)
{
    Common::shared_ptr<Core::Device> found;
    firstFrom(device, direction, found);
    return found;
}

bool DeviceFinder::firstFrom(const Common::shared_ptr<Core::Device>& device, EnDirection direction,
                             Common::shared_ptr<Core::Device>& found)
{
    if (!device || !device->isValid())
        return false;
    if (isMatchFound(device)) {
        found = device;
        return true;
    }
    if (direction == DIRECTION_UP) {
        if (device->hasParent())
            return firstFrom(device->pParent(), direction, found);
    } else if (direction == DIRECTION_DOWN) {
        return eachChild(device, runsOtherCode(), [&](const Common::shared_ptr<Core::Device>& child) {
            return firstFrom(child, direction, found);
        });
    }
    return false;
}

void DeviceFinder::find(Common::list<Common::shared_ptr<Core::Device> >& found, EnDirection direction)
{
    recursiveFind(m_start, found, direction);
}

void DeviceFinder::recursiveFind(Common::shared_ptr<Core::Device> device,
                                 Common::list<Common::shared_ptr<Core::Device> >& found, EnDirection direction)
{
    if (!device || !device->isValid())
        return;
    walkFrom(device, found, direction);
}

void DeviceFinder::walkFrom(Common::shared_ptr<Core::Device> device,
                            Common::list<Common::shared_ptr<Core::Device> >& found, EnDirection direction)
{
    if (isMatchFound(device))
        found.push_back(device);
    if (direction == DIRECTION_UP) {
        if (device->hasParent())
            recursiveFind(device->pParent(), found, direction);
    } else if (direction == DIRECTION_DOWN) {
        eachChild(device, runsOtherCode(), [&](const Common::shared_ptr<Core::Device>& child) {
            recursiveFind(child, found, direction);
            return false;
        });
    }
}

} // namespace Core
