#include "logicaldrive.h"

#include "logicaldrivenames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

LogicalDrive::LogicalDrive()
    : ConcreteSCSIDevice(std::string()), ConcreteLogicalIODevice(std::string())
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE))));
}

LogicalDrive::~LogicalDrive() {}

bool LogicalDrive::operator==(const Core::Device& other) const
{
    return dynamic_cast<const LogicalDrive*>(&other) != nullptr && const_cast<LogicalDrive*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string LogicalDrive::toStringImpl() const { return std::string(); }

Core::OperationReturn LogicalDrive::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorLogicalDrive>(visitor, *this);
}

} // namespace Schema
