#ifndef VORN_CORE_CAPABILITYCLASS_H
#define VORN_CORE_CAPABILITYCLASS_H

#include "attributevalue.h"
#include "capability.h"

// A capability node describing one argument: its attribute name (as given
// to Core::DeviceOperation::SetArgument), instance type, cardinality, action
// and range, stored under ATTR_NAME_ATTRIBUTE_NAME, ATTR_NAME_INSTANCE_TYPE,
// ATTR_NAME_CARDINALITY, ATTR_NAME_ACTION and ATTR_NAME_INSTANCE_RANGE (all
// five, even an empty one).
class CapabilityClass : public Core::Capability {
public:
    CapabilityClass(const Core::AttributeValue& attributeName, const Core::AttributeValue& instanceType,
                    const Core::AttributeValue& cardinality, const Core::AttributeValue& action,
                    const Core::AttributeValue& range);
    virtual ~CapabilityClass();
};

#endif
