/*
 * Models one extent of a disk as a device whose facts are all held as text attributes. The
 * constructor turns its arguments into those attributes, and equality and the identity text read
 * them back. Equality looks at the extent number alone, whereas the identity text also names the
 * storage volume above the extent, so extents with the same number under different volumes compare
 * equal.
 */
#include "diskextent.h"

#include "devicefinder.h"
#include "diskextentnames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "storagevolumenames.h"
#include "vornmodnames.h"

namespace Schema {

namespace DE = Interface::StorageMod::DiskExtent;

DiskExtent::DiskExtent(const unsigned int& number, const unsigned long long& offset, const unsigned long long& size,
                       const std::string& name, const std::string& mountPoint, bool windowsDynamicDisk)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(DE::ATTR_VALUE_TYPE_DISK_EXTENT))));
    // The numbers are stored as decimal text, so an offset of 1048576 becomes "1048576". Comparing
    // texts in operator== therefore agrees with comparing the numbers.
    Receive(Core::Attribute(DE::ATTR_NAME_DISK_EXTENT_NUMBER, Core::AttributeValue(std::to_string(number))));
    Receive(Core::Attribute(DE::ATTR_NAME_DISK_EXTENT_OFFSET, Core::AttributeValue(std::to_string(offset))));
    Receive(Core::Attribute(DE::ATTR_NAME_DISK_EXTENT_SIZE, Core::AttributeValue(std::to_string(size))));
    Receive(Core::Attribute(DE::ATTR_NAME_DISK_EXTENT_NAME, Core::AttributeValue(name)));
    Receive(Core::Attribute(DE::ATTR_NAME_DISK_EXTENT_MOUNT_POINT, Core::AttributeValue(mountPoint)));
    Receive(Core::Attribute(DE::ATTR_NAME_DISK_EXTENT_WINDOWS_DYNAMIC_DISK,
                            Core::AttributeValue(std::string(windowsDynamicDisk
                                                                 ? DE::ATTR_VALUE_DISK_EXTENT_WINDOWS_DYNAMIC_DISK_TRUE
                                                                 : DE::ATTR_VALUE_DISK_EXTENT_WINDOWS_DYNAMIC_DISK_FALSE))));
}

DiskExtent::~DiskExtent() {}

bool DiskExtent::operator==(const Core::Device& other) const
{
    // The type is told by attribute, not by a cast. The number must be present on both sides, so
    // two extents without one are unequal.
    return other.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, DE::ATTR_VALUE_TYPE_DISK_EXTENT) &&
           hasAttribute(DE::ATTR_NAME_DISK_EXTENT_NUMBER) && other.hasAttribute(DE::ATTR_NAME_DISK_EXTENT_NUMBER) &&
           getValueFor(DE::ATTR_NAME_DISK_EXTENT_NUMBER) == other.getValueFor(DE::ATTR_NAME_DISK_EXTENT_NUMBER);
}

std::string DiskExtent::toStringImpl() const
{
    std::string volume;
    Common::shared_ptr<Core::Device> parent = Lookup::parentOf(*this);
    // Without a parent the volume part stays empty, and extent 2 reads ",DE:2".
    if (parent) {
        Core::DeviceFinder finder(parent);
        finder.AddAttribute(Core::Attribute(
            Interface::VORNMod::Device::ATTR_NAME_TYPE,
            Core::AttributeValue(std::string(Interface::StorageMod::StorageVolume::ATTR_VALUE_TYPE_STORAGE_VOLUME))));
        volume = Lookup::identityOf(finder.find(Core::DeviceFinder::DIRECTION_UP));
    }
    return volume + ",DE:" + getValueFor(DE::ATTR_NAME_DISK_EXTENT_NUMBER);
}

Core::OperationReturn DiskExtent::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorDiskExtent>(visitor, *this);
}

} // namespace Schema
