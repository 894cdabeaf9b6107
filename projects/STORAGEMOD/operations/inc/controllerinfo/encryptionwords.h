#ifndef VORN_OPERATIONS_ENCRYPTIONWORDS_H
#define VORN_OPERATIONS_ENCRYPTIONWORDS_H

// The controller's encryption support and status words, and the replies of
// the encryption senses, decoded into plain values apart from what the
// controller information read publishes of them.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "replyreader.h"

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

// The local key-cache sense. The retry values are there only when the
// reply says it carries them.
struct EncryptionLocalKeyCache {
    bool supported = false;
    bool persistent = false;
    std::optional<unsigned short> retryAttempts;
    std::optional<unsigned short> retryInterval;
};
EncryptionLocalKeyCache decodeEncryptionLocalKeyCache(const Common::ReplyReader& reply);

// The boot password sense.
struct EncryptionBootPassword {
    bool set = false;
    bool controllerLocked = false;
    bool suspended = false;
    unsigned short unlockAttempts = 0;
};
EncryptionBootPassword decodeEncryptionBootPassword(const Common::ReplyReader& reply);

// The password status sense; its counts mean something only when the
// controller reports roles.
struct EncryptionPasswordLockout {
    bool rolesReported = false;
    unsigned int cryptoAttemptsRemaining = 0;
    unsigned int userAttemptsRemaining = 0;
    unsigned int cryptoLockoutSeconds = 0;
    unsigned int userLockoutSeconds = 0;
};
EncryptionPasswordLockout decodeEncryptionPasswordLockout(const Common::ReplyReader& reply);

// The key manager sense: the retrieval and connection status codes.
struct EncryptionKeyManager {
    unsigned int retrievalStatus = 0;
    unsigned int connectionStatus = 0;
};
EncryptionKeyManager decodeEncryptionKeyManager(const Common::ReplyReader& reply);

// The boot status sense: why logical drives were disabled at boot, valid
// only when the controller says the status is complete.
struct EncryptionBootStatus {
    bool complete = false;
    bool keyRetrievalConnectivityError = false;
    bool keyMissing = false;
    bool dekWontDecrypt = false;
    bool badBootPassword = false;
    bool ikekMismatch = false;
};
EncryptionBootStatus decodeEncryptionBootStatus(const Common::ReplyReader& reply);

// The initial key status sense: three status codes.
struct EncryptionInitialKeyStatus {
    unsigned int ikek = 0;
    unsigned int ikekReset = 0;
    unsigned int controllerKey = 0;
};
EncryptionInitialKeyStatus decodeEncryptionInitialKeyStatus(const Common::ReplyReader& reply);

// The enabled-features sense: a flag a feature, in bit order.
constexpr std::size_t kEncryptionFeatureCount = 24;
struct EncryptionFeatures {
    std::array<bool, kEncryptionFeatureCount> enabled{};
};
EncryptionFeatures decodeEncryptionFeatures(const Common::ReplyReader& reply);

// The recovery parameters sense: its text runs from the reply's first byte
// to its first zero byte; a reply without a zero byte has none.
struct EncryptionRecoveryParams {
    std::optional<std::string> text;
};
EncryptionRecoveryParams decodeEncryptionRecoveryParams(const Common::ReplyReader& reply);

}  // namespace Operations

#endif
