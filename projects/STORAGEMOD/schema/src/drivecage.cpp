#include "drivecage.h"

#include "drivecagenames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

DriveCage::DriveCage()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE))));
}

DriveCage::~DriveCage() {}

bool DriveCage::operator==(const Core::Device& other) const
{
    return dynamic_cast<const DriveCage*>(&other) != nullptr && const_cast<DriveCage*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string DriveCage::toStringImpl() const { return std::string(); }

Core::OperationReturn DriveCage::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorDriveCage>(visitor, *this);
}

} // namespace Schema
