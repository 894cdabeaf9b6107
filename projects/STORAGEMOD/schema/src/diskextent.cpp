#include "diskextent.h"

#include "diskextentnames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

DiskExtent::DiskExtent()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::DiskExtent::ATTR_VALUE_TYPE_DISK_EXTENT))));
}

DiskExtent::~DiskExtent() {}

bool DiskExtent::operator==(const Core::Device& other) const
{
    return dynamic_cast<const DiskExtent*>(&other) != nullptr && const_cast<DiskExtent*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string DiskExtent::toStringImpl() const { return std::string(); }

Core::OperationReturn DiskExtent::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorDiskExtent>(visitor, *this);
}

} // namespace Schema
