/*
 * Gives the process-wide capability switches their starting values: the first group starts on, the
 * second off. They are plain writable statics with constant initializers, so they already hold
 * these values when constructors of static objects run.
 */
#include "globalcapabilitymask.h"

namespace Interface {
namespace StorageMod {

bool GlobalCapabilityMaskClass::m_DirectAccessSanitizeSupport = true;
bool GlobalCapabilityMaskClass::m_SanitizeSupport = true;
bool GlobalCapabilityMaskClass::m_ZintrelSupport = true;
bool GlobalCapabilityMaskClass::m_VexmoorSupport = true;
bool GlobalCapabilityMaskClass::m_EncryptionSupport = true;
bool GlobalCapabilityMaskClass::m_EnableAnyExpanderFlash = true;
bool GlobalCapabilityMaskClass::m_EnableAnySEPFlash = true;

bool GlobalCapabilityMaskClass::m_disableSSDVexmoorDefault = false;
bool GlobalCapabilityMaskClass::m_DevelopmentMockInterfaceSupport = false;
bool GlobalCapabilityMaskClass::m_PDriveControllerInfo = false;
bool GlobalCapabilityMaskClass::m_EnableZUQScriptingSplitJoin = false;
bool GlobalCapabilityMaskClass::m_EnableZUQScripting = false;
bool GlobalCapabilityMaskClass::m_EnableAcousticDebug = false;
// While this is off, controllerIDTostring returns an empty name for a controller it can't
// identify; when on, it returns the generic name.
bool GlobalCapabilityMaskClass::m_EnableGenericControllerSupport = false;
bool GlobalCapabilityMaskClass::m_EnableOfflineSupport = false;
bool GlobalCapabilityMaskClass::m_EnableXOCMasking = false;
bool GlobalCapabilityMaskClass::m_EnableExperimental = false;

}  // namespace StorageMod
}  // namespace Interface
