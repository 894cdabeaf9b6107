/*
 * Checks the start value of each listed GlobalCapabilityMaskClass switch, and that the
 * generic-controller switch takes one byte. The table holds the address of each static member next
 * to its expected value, and one loop compares them. It works only while nothing in the test
 * process has changed a switch beforehand, so a test that sets one has to put it back.
 */
#include <gtest/gtest.h>

#include "globalcapabilitymask.h"

using Interface::StorageMod::GlobalCapabilityMaskClass;

namespace {

// The value is held by pointer, so the switch is read when the loop checks it, and the name labels
// the failure message.
struct SwitchStart {
    const char* name;
    const bool* value;
    bool start;
};

} // namespace

// No capability-mask write has run in a fresh test process, so every switch
// still holds its start value.
TEST(GlobalCapabilityMask, SwitchesHoldTheirStartValues)
{
    // A switch added to the class is not picked up here by itself; it needs its own row with its
    // start value.
    const SwitchStart switches[] = {
        {"m_DirectAccessSanitizeSupport", &GlobalCapabilityMaskClass::m_DirectAccessSanitizeSupport, true},
        {"m_SanitizeSupport", &GlobalCapabilityMaskClass::m_SanitizeSupport, true},
        {"m_ZintrelSupport", &GlobalCapabilityMaskClass::m_ZintrelSupport, true},
        {"m_VexmoorSupport", &GlobalCapabilityMaskClass::m_VexmoorSupport, true},
        {"m_EncryptionSupport", &GlobalCapabilityMaskClass::m_EncryptionSupport, true},
        {"m_EnableAnyExpanderFlash", &GlobalCapabilityMaskClass::m_EnableAnyExpanderFlash, true},
        {"m_EnableAnySEPFlash", &GlobalCapabilityMaskClass::m_EnableAnySEPFlash, true},
        {"m_disableSSDVexmoorDefault", &GlobalCapabilityMaskClass::m_disableSSDVexmoorDefault, false},
        {"m_DevelopmentMockInterfaceSupport", &GlobalCapabilityMaskClass::m_DevelopmentMockInterfaceSupport, false},
        {"m_PDriveControllerInfo", &GlobalCapabilityMaskClass::m_PDriveControllerInfo, false},
        {"m_EnableZUQScriptingSplitJoin", &GlobalCapabilityMaskClass::m_EnableZUQScriptingSplitJoin, false},
        {"m_EnableZUQScripting", &GlobalCapabilityMaskClass::m_EnableZUQScripting, false},
        {"m_EnableAcousticDebug", &GlobalCapabilityMaskClass::m_EnableAcousticDebug, false},
        {"m_EnableGenericControllerSupport", &GlobalCapabilityMaskClass::m_EnableGenericControllerSupport, false},
        {"m_EnableOfflineSupport", &GlobalCapabilityMaskClass::m_EnableOfflineSupport, false},
        {"m_EnableXOCMasking", &GlobalCapabilityMaskClass::m_EnableXOCMasking, false},
        {"m_EnableExperimental", &GlobalCapabilityMaskClass::m_EnableExperimental, false},
    };
    for (const SwitchStart& s : switches)
        EXPECT_EQ(*s.value, s.start) << s.name;
    // Single bytes: readers and the one writer share them without a lock.
    EXPECT_EQ(sizeof(GlobalCapabilityMaskClass::m_EnableGenericControllerSupport), 1u);
}
