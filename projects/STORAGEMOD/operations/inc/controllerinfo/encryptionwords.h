#ifndef VORN_OPERATIONS_ENCRYPTIONWORDS_H
#define VORN_OPERATIONS_ENCRYPTIONWORDS_H

// The controller's encryption support and status words decoded into plain
// values, apart from what the controller information read publishes of
// them.

#include <optional>

namespace Operations {

// What the controller says it supports, from the encryption feature page's
// first flags byte or, without sense-feature pages, from the identify
// reply's ninth feature byte (which places the bits differently and says
// nothing of UEFI key management or feature breakout).
struct EncryptionSupport {
    bool supported = false;
    bool keyManagerModeConversion = false;
    bool joskarnMixing = false;
    bool acousticsMixing = false;
    bool dynamicRoles = false;
    bool skipControllerPassword = false;
    std::optional<bool> uefiKms;         // only the feature page says
    std::optional<bool> featureBreakout; // only the feature page says
};
EncryptionSupport decodeEncryptionSupportPage(unsigned int flags1);
EncryptionSupport decodeEncryptionSupportIdentify(unsigned int featureByte8);

// The identify reply's encryption status word.
struct EncryptionStatus {
    bool enabled = false;
    bool standaloneMode = false;
    bool selfTestFailed = false;
    bool cspNvramFailed = false;
    bool rtcSramFailed = false;
    bool ikeyRekeyInProgress = false;
    bool localKeyCacheEnabled = false;
    bool cryptoOfficerPasswordSet = false;
    bool userPasswordSet = false;
    bool firmwareLocked = false;
    bool recoveryParamsSet = false;
    bool localKekSet = false;
    bool lockedVolumesMissingBootPassword = false;
    bool mixedVolumes = false;
    unsigned int reasonRtf = 0; // why the controller returned to factory
    bool volumeCreationDisabled = false;
    bool controllerPasswordEnabled = false;
    bool remoteModeKeyMismatch = false;
    bool remoteKekSet = false;
    bool skipControllerPasswordEnabled = false;
};
EncryptionStatus decodeEncryptionStatus(unsigned int word);

}  // namespace Operations

#endif
