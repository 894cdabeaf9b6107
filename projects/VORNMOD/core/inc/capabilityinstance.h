#ifndef VORN_CORE_CAPABILITYINSTANCE_H
#define VORN_CORE_CAPABILITYINSTANCE_H

#include "attributevalue.h"
#include "capability.h"

// A capability node describing one value. The value is held, as given,
// under ATTR_NAME_CAPABILITY_INSTANCE until the node joins a class; a true
// default mark stores ATTR_NAME_DEFAULT_VALUE = ATTR_VALUE_DEFAULT_VALUE_TRUE,
// a true current mark ATTR_NAME_CURRENT_VALUE = ATTR_VALUE_CURRENT_VALUE_TRUE;
// a false mark stores nothing.
class CapabilityInstance : public Core::Capability {
public:
    CapabilityInstance(const Core::AttributeValue& value, const bool& isDefault, const bool& isCurrent);
    virtual ~CapabilityInstance();
};

#endif
