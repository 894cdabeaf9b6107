/*
 * Gathers the logical devices, storage volumes and storage extents behind a handle. Each
 * constructor fills its class's own containers, and later walks and lookups work on what was
 * gathered then. Only the lookup by number goes back to the controller, and only when the number
 * is not in the map yet.
 */
#include "commandgateway.h"
#include "deviceiterators.h"
#include "sysmoddiscovery.h"

LogicalDeviceIterator::LogicalDeviceIterator(ConcreteSCSIDevice& controller)
    : controllerHandle(controller.handle()),
      listed(ProcessLogicalDeviceIterator(controller.handle(), logicalDevices, devicesByNumber))
{
}

LogicalDeviceIterator::~LogicalDeviceIterator() = default;

Common::map<unsigned short, std::string>::iterator LogicalDeviceIterator::findInternal(unsigned short number)
{
    auto found = devicesByNumber.find(number);
    if (found != devicesByNumber.end())
        return found;
    // A miss asks the controller for this one number and looks again, so the caller gets end()
    // only when that query added no entry for it.
    ProcessMaskedLogicalDevice(controllerHandle, number, devicesByNumber);
    return devicesByNumber.find(number);
}

StorageVolumeIterator::StorageVolumeIterator(const std::string& handle)
{
    ProcessStorageVolumeIterator(handle, volumes);
}

StorageVolumeIterator::~StorageVolumeIterator() = default;

StorageExtentIterator::StorageExtentIterator(std::string handle)
{
    Interface::SysMod::Discovery::DiscoverStorageExtents(handle, extents);
}

StorageExtentIterator::~StorageExtentIterator() = default;

unsigned long long StorageExtentIterator::size()
{
    unsigned long long count = 0;
    for (auto extent = extents.begin(); extent != extents.end(); ++extent)
        ++count;
    return count;
}

StorageExtentIterator::iterator StorageExtentIterator::beginExtent()
{
    return extents.begin();
}

StorageExtentIterator::iterator StorageExtentIterator::endExtent()
{
    return extents.end();
}
