#ifndef VORN_GLOBALCAPABILITYMASK_H
#define VORN_GLOBALCAPABILITYMASK_H

namespace Interface {
namespace StorageMod {

// Process-wide switches of optional storage-module behaviour. They start at
// fixed values (initial data, no start-up code) and change only through the
// capability-mask write operation on the root device. Readers test a switch
// when they need it and never cache it. No lock: single bytes, written on the
// client's thread only.
class GlobalCapabilityMaskClass {
public:
    GlobalCapabilityMaskClass() = delete;

    // Start true.
    static bool m_DirectAccessSanitizeSupport;  // sanitize through direct drive access
    static bool m_SanitizeSupport;              // sanitize support as a whole
    static bool m_ZintrelSupport;               // reporting of SSD caching
    static bool m_VexmoorSupport;               // reporting of the I/O bypass path
    static bool m_EncryptionSupport;
    static bool m_EnableAnyExpanderFlash;       // never changed
    static bool m_EnableAnySEPFlash;            // flash unlisted enclosure processors as generic

    // Start false.
    static bool m_disableSSDVexmoorDefault;
    static bool m_DevelopmentMockInterfaceSupport;
    static bool m_PDriveControllerInfo;         // creating-controller details of physical drives
    static bool m_EnableZUQScriptingSplitJoin;
    static bool m_EnableZUQScripting;
    static bool m_EnableAcousticDebug;
    static bool m_EnableGenericControllerSupport;  // name unlisted controllers generic
    static bool m_EnableOfflineSupport;
    static bool m_EnableXOCMasking;
    static bool m_EnableExperimental;           // spare-status attributes of logical drives
};

}  // namespace StorageMod
}  // namespace Interface

#endif
