/*
 * Builds an instance node holding its value under the generic instance key, from which
 * Capability::Subscribe moves it to the class's attribute name. The current and default flags are
 * stored only when true, so absence means false.
 */
#include "capabilityinstance.h"

#include "vornmodnames.h"

namespace Caps = Interface::VORNMod::Capability;

CapabilityInstance::CapabilityInstance(const Core::AttributeValue& value, const bool& isDefault, const bool& isCurrent)
{
    m_type = Caps::ATTR_NAME_CAPABILITY_INSTANCE;
    Receive(Core::Attribute(Caps::ATTR_NAME_CAPABILITY_INSTANCE, value));
    if (isCurrent)
        Receive(Core::Attribute(Caps::ATTR_NAME_CURRENT_VALUE, Core::AttributeValue(Caps::ATTR_VALUE_CURRENT_VALUE_TRUE)));
    if (isDefault)
        Receive(Core::Attribute(Caps::ATTR_NAME_DEFAULT_VALUE, Core::AttributeValue(Caps::ATTR_VALUE_DEFAULT_VALUE_TRUE)));
}

CapabilityInstance::~CapabilityInstance() {}
