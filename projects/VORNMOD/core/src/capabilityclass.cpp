/*
 * Builds a class node by setting the type that Capability::Subscribe checks for and storing five
 * attributes on itself: the attribute's name, instance type, cardinality, action and range. The
 * name is the key under which instances subscribed later have their values stored.
 */
#include "capabilityclass.h"

#include "vornmodnames.h"

namespace Caps = Interface::VORNMod::Capability;

CapabilityClass::CapabilityClass(const Core::AttributeValue& attributeName, const Core::AttributeValue& instanceType,
                                 const Core::AttributeValue& cardinality, const Core::AttributeValue& action,
                                 const Core::AttributeValue& range)
{
    m_type = Caps::ATTR_NAME_CAPABILITY_CLASS;
    Receive(Core::Attribute(Caps::ATTR_NAME_ATTRIBUTE_NAME, attributeName));
    Receive(Core::Attribute(Caps::ATTR_NAME_INSTANCE_TYPE, instanceType));
    Receive(Core::Attribute(Caps::ATTR_NAME_CARDINALITY, cardinality));
    Receive(Core::Attribute(Caps::ATTR_NAME_ACTION, action));
    Receive(Core::Attribute(Caps::ATTR_NAME_INSTANCE_RANGE, range));
}

CapabilityClass::~CapabilityClass() {}
