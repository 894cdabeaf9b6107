/*
 * Models a controller port known by its number. The constructor publishes only the type, and the
 * identity is built on demand from the array controller above the parent, so it depends on where
 * the port hangs in the device tree.
 */
#include "port.h"

#include "conversion.h"
#include "portnames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "vornmodnames.h"

namespace PT = Interface::StorageMod::Port;

namespace Schema {

// Both mode tables keep the same order, Veldra, HBA, mixed, unknown, so one index means the same
// mode in each.
const char* const Port::sMode[4] = {PT::ATTR_VALUE_PORT_MODE_VELDRA, PT::ATTR_VALUE_PORT_MODE_HBA,
                                    PT::ATTR_VALUE_PORT_MODE_MIXED, PT::ATTR_VALUE_PORT_MODE_UNKNOWN};
const char* const Port::sPendingMode[4] = {PT::ATTR_VALUE_PENDING_PORT_MODE_VELDRA, PT::ATTR_VALUE_PENDING_PORT_MODE_HBA,
                                           PT::ATTR_VALUE_PENDING_PORT_MODE_MIXED,
                                           PT::ATTR_VALUE_PENDING_PORT_MODE_UNKNOWN};

Port::Port(const std::string& /*handle*/, const unsigned short& number) : m_number(number)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(PT::ATTR_VALUE_TYPE_PORT))));
}

Port::~Port() {}

// Only ports and their numbers are compared, not the controllers they belong to.
bool Port::operator==(const Core::Device& other) const
{
    const Port* port = dynamic_cast<const Port*>(&other);
    return port != nullptr && port->m_number == m_number;
}

std::string Port::toStringImpl() const
{
    Common::shared_ptr<Core::Device> parent = Lookup::parentOf(*this);
    // A port not yet under a parent has no controller to name, so it gets this fixed text without
    // its number.
    if (!parent)
        return "xxx";
    return Lookup::identityOf(Lookup::arrayControllerAbove(parent)) + ",Port:" + Conversion::toString(m_number);
}

Core::OperationReturn Port::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorPort>(visitor, *this);
}

} // namespace Schema
