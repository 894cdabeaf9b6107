#include "slot.h"

#include "slotnames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

Slot::Slot()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Slot::ATTR_VALUE_TYPE_SLOT))));
}

Slot::~Slot() {}

bool Slot::operator==(const Core::Device& other) const
{
    return dynamic_cast<const Slot*>(&other) != nullptr && const_cast<Slot*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string Slot::toStringImpl() const { return std::string(); }

Core::OperationReturn Slot::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorSlot>(visitor, *this);
}

} // namespace Schema
