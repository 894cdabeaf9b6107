/*
 * Models a phy known by its number, published as an attribute at construction and put after the
 * parent's identity to form its own.
 */
#include "phy.h"

#include "conversion.h"
#include "phynames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "vornmodnames.h"

namespace PY = Interface::StorageMod::Phy;

namespace Schema {

Phy::Phy(const unsigned short& number) : m_number(number)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(PY::ATTR_VALUE_TYPE_PHY))));
    Receive(Core::Attribute(PY::ATTR_NAME_PHY_NUMBER, Core::AttributeValue(m_number)));
}

Phy::~Phy() {}

// The parent is not compared, so phys of different parents with the same number are equal here;
// only the identity string tells them apart.
bool Phy::operator==(const Core::Device& other) const
{
    const Phy* phy = dynamic_cast<const Phy*>(&other);
    return phy != nullptr && phy->m_number == m_number;
}

std::string Phy::toStringImpl() const
{
    return Lookup::identityOf(Lookup::parentOf(*this)) + ",PY:" + Conversion::toString(m_number);
}

Core::OperationReturn Phy::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorPhy>(visitor, *this);
}

} // namespace Schema
