#include "expander.h"

#include "expandernames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

Expander::Expander()
    : ConcreteSCSIDevice(std::string())
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Expander::ATTR_VALUE_TYPE_EXPANDER))));
}

Expander::~Expander() {}

bool Expander::operator==(const Core::Device& other) const
{
    return dynamic_cast<const Expander*>(&other) != nullptr && const_cast<Expander*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string Expander::toStringImpl() const { return std::string(); }

Core::OperationReturn Expander::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorExpander>(visitor, *this);
}

} // namespace Schema
