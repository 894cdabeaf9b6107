/*
 * Keeps the handles of a controller's physical devices in one list per kind, filled at
 * construction. Two views are derived from those lists on first use: a combined list for iterating
 * over all kinds, and a map for finding a handle by device index. Asking for a single device can
 * change a kind's list, so it drops both views and they are rebuilt when next needed.
 */
#include "commandgateway.h"
#include "commonstring.h"
#include "deviceiterators.h"
#include "devicehandle.h"

using Interface::SysMod::Discovery::EnPhysicalDeviceType;

PhysicalDeviceIterator::PhysicalDeviceIterator(ConcreteSCSIDevice& adapter)
    : listed(ProcessPhysicalDeviceIterator(adapter.handle(), devicesByType))
{
}

// Fills the list of this kind alone. The map has to be declared before listed, because members are
// initialised in declaration order.
PhysicalDeviceIterator::PhysicalDeviceIterator(ConcreteSCSIDevice& adapter, unsigned char kind)
    : listed(ProcessPhysicalDevicesOfKind(adapter.handle(), kind, devicesByType[kind]))
{
}

PhysicalDeviceIterator::~PhysicalDeviceIterator() = default;

namespace {

// Every handle of a known kind, kinds in ascending order: devices of no
// known kind are no device to iterate nor to find.
template <class Visit>
void forEachListed(Common::map<unsigned short, Common::list<std::string> >& devicesByType, Visit visit)
{
    for (auto kind = devicesByType.begin(); kind != devicesByType.end(); ++kind)
        if (kind->first != Interface::SysMod::Discovery::PHYSICAL_DEVICE_UNANSWERED)
            for (auto handle = kind->second.begin(); handle != kind->second.end(); ++handle)
                visit(*handle);
}

} // namespace

void PhysicalDeviceIterator::BuildCombinedDeviceList()
{
    // A filled list means it is already built; appending again would list every handle twice.
    if (!combinedDevices.empty())
        return;
    forEachListed(devicesByType, [this](const std::string& handle) { combinedDevices.push_back(handle); });
}

PhysicalDeviceIterator::iterator PhysicalDeviceIterator::begin()
{
    BuildCombinedDeviceList();
    return combinedDevices.begin();
}

// Does not build the list, so begin() has to run first.
PhysicalDeviceIterator::iterator PhysicalDeviceIterator::end()
{
    return combinedDevices.end();
}

PhysicalDeviceIterator::iterator PhysicalDeviceIterator::begin(unsigned char type)
{
    // Indexing creates an empty list for a kind not seen yet, so begin and end of that kind form
    // an empty range.
    return devicesByType[static_cast<unsigned short>(type)].begin();
}

PhysicalDeviceIterator::iterator PhysicalDeviceIterator::end(unsigned char type)
{
    return devicesByType[static_cast<unsigned short>(type)].end();
}

unsigned long long PhysicalDeviceIterator::size(unsigned char type) const
{
    auto kind = devicesByType.find(static_cast<unsigned short>(type));
    if (kind == devicesByType.end())
        return 0;
    unsigned long long count = 0;
    for (auto handle = kind->second.begin(); handle != kind->second.end(); ++handle)
        ++count;
    return count;
}

// These handles are left out of the combined list and of find().
const Common::list<std::string>& PhysicalDeviceIterator::unanswered()
{
    return devicesByType[Interface::SysMod::Discovery::PHYSICAL_DEVICE_UNANSWERED];
}

unsigned short PhysicalDeviceIterator::ParseDeviceIndex(const std::string& text)
{
    return Common::decimalValue<unsigned short>(text);
}

std::string PhysicalDeviceIterator::find(unsigned short index)
{
    // Indexed in the combined list's order, read where the kinds' lists
    // hold the handles (the combined list is not built for it).
    if (devicesByIndex.empty())
        forEachListed(devicesByType, [this](const std::string& handle) {
            // If two handles share an index, the last one visited stays, which is the one of the
            // higher kind.
            devicesByIndex[ParseDeviceIndex(
                std::string(Core::SysMod::propertyField(handle, Core::SysMod::SPID_DEVICE_INDEX)))] = handle;
        });
    auto found = devicesByIndex.find(index);
    return found == devicesByIndex.end() ? std::string() : found->second;
}

std::string PhysicalDeviceIterator::GetDeviceInfo(ConcreteSCSIDevice& adapter, unsigned short index,
                                                  unsigned char type)
{
    Common::list<std::string>& list = devicesByType[static_cast<unsigned short>(type)];
    ProcessMaskedPhysicalDevice(adapter.handle(), index, static_cast<EnPhysicalDeviceType>(type), list);
    // Both views may now be stale. Iterators taken from the combined list do not survive this. The
    // find() below rebuilds the index map and searches all known kinds, not just the one asked
    // for; it gives an empty string if the index is absent.
    combinedDevices.clear();
    devicesByIndex.clear();
    return find(index);
}

int PhysicalDeviceIterator::getDeviceType(const std::string& handle)
{
    return Core::SysMod::getDeviceType(handle);
}

unsigned char PhysicalDeviceIterator::getPhyIdentifier(const std::string& handle)
{
    return Core::SysMod::getPhyIdentifier(handle);
}

unsigned char PhysicalDeviceIterator::getParentPhyIdentifier(const std::string& handle)
{
    return Core::SysMod::getParentPhyIdentifier(handle);
}

std::string PhysicalDeviceIterator::getSasAddress(const std::string& handle)
{
    return Core::SysMod::getSasAddress(handle);
}

std::string PhysicalDeviceIterator::getParentSasAddress(const std::string& handle)
{
    return Core::SysMod::getParentSasAddress(handle);
}

void PhysicalDeviceIterator::getSasAddress(const std::string& handle, unsigned char* out)
{
    Core::SysMod::getSasAddress(handle, out);
}
