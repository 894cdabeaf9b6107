#include "storageenclosure.h"

#include "storageenclosurenames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

StorageEnclosure::StorageEnclosure()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE))));
}

StorageEnclosure::~StorageEnclosure() {}

bool StorageEnclosure::operator==(const Core::Device& other) const
{
    return dynamic_cast<const StorageEnclosure*>(&other) != nullptr && const_cast<StorageEnclosure*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string StorageEnclosure::toStringImpl() const { return std::string(); }

Core::OperationReturn StorageEnclosure::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorStorageEnclosure>(visitor, *this);
}

} // namespace Schema
