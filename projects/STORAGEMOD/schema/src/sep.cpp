#include "sep.h"

#include "sepnames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

SEP::SEP()
    : ConcreteSCSIDevice(std::string()), ConcreteCSMIDevice(std::string())
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP))));
}

SEP::~SEP() {}

bool SEP::operator==(const Core::Device& other) const
{
    return dynamic_cast<const SEP*>(&other) != nullptr && const_cast<SEP*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string SEP::toStringImpl() const { return std::string(); }

Core::OperationReturn SEP::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorSEP>(visitor, *this);
}

} // namespace Schema
