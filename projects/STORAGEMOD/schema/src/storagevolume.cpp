#include "storagevolume.h"

#include "storagevolumenames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

StorageVolume::StorageVolume()
    : ConcreteSCSIDevice(std::string())
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::StorageVolume::ATTR_VALUE_TYPE_STORAGE_VOLUME))));
}

StorageVolume::~StorageVolume() {}

bool StorageVolume::operator==(const Core::Device& other) const
{
    return dynamic_cast<const StorageVolume*>(&other) != nullptr && const_cast<StorageVolume*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string StorageVolume::toStringImpl() const { return std::string(); }

Core::OperationReturn StorageVolume::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorStorageVolume>(visitor, *this);
}

} // namespace Schema
