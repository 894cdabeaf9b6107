#ifndef VORN_CONTROLLERIDENTITYTESTSUPPORT_H
#define VORN_CONTROLLERIDENTITYTESTSUPPORT_H

#include <string>

#include "conversion.h"
#include "globalcapabilitymask.h"

namespace TestSupport {

// Sets the generic-controller switch for one scope and restores it after.
class GenericControllerSwitch {
public:
    explicit GenericControllerSwitch(bool on)
        : m_saved(Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableGenericControllerSupport)
    {
        Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableGenericControllerSupport = on;
    }
    ~GenericControllerSwitch()
    {
        Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableGenericControllerSupport = m_saved;
    }

private:
    bool m_saved;
};

// An identity number as callers pass it: its "%u" text.
inline std::string idText(unsigned int id)
{
    return Conversion::toString(id);
}

} // namespace TestSupport

#endif
