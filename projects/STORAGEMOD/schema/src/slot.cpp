/*
 * Models a slot known by the designation given at construction. Equality and identity text both
 * rest on it and ignore the parent, so slots with the same designation are equal even under
 * different devices.
 */
#include "slot.h"

#include "schemadispatch.h"
#include "slotnames.h"
#include "vornmodnames.h"

namespace Schema {

Slot::Slot(std::string designation) : m_slotId(designation)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Slot::ATTR_VALUE_TYPE_SLOT))));
}

Slot::~Slot() {}

bool Slot::operator==(const Core::Device& other) const
{
    const Slot* slot = dynamic_cast<const Slot*>(&other);
    return slot != nullptr && slot->m_slotId == m_slotId;
}

std::string Slot::toStringImpl() const
{
    return "Slot:" + m_slotId;
}

Core::OperationReturn Slot::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorSlot>(visitor, *this);
}

} // namespace Schema
