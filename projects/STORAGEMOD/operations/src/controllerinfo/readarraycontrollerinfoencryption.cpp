// Encryption state of the controller information read: support and
// capabilities, mode, self-test, password, lock-out, key-cache, key-manager,
// boot, feature and recovery state, from the identify reply, page 7/1 and
// the encryption senses (1Eh) the controller answers.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "encryptionwords.h"
#include "featurepagereader.h"
#include "vornmodnames.h"

namespace Operations {

namespace AC = Interface::StorageMod::ArrayController;
using namespace ControllerInfo;

namespace {


// Each alias below pairs a command trait with its own selector number as the last argument. The
// trait and the number must stay matched to the decoder handed to readSense, because the compiler
// checks neither against the layout that decoder reads.
typedef SenseEncryptionClass<SenseControllerCommand<SenseEncryptionLocalKEKCacheAttributesTrait>, SenseEncryptionLocalKEKCacheAttributesTrait, 1> SenseLocalKEKCache;
// Built on the Set trait although it is run here as a sense. It is used twice in one read: by
// publishOneButtonMode, when recovery parameters are set, and by publishRecoveryQuestion.
typedef SenseEncryptionClass<SenseControllerCommand<SetEncryptionRecoveryParamsTrait>, SetEncryptionRecoveryParamsTrait, 3> SenseRecoveryParams;
typedef SenseEncryptionClass<SenseControllerCommand<SenseEncryptionBootPasswordStatusTrait>, SenseEncryptionBootPasswordStatusTrait, 6> SenseBootPassword;
typedef SenseEncryptionClass<SenseControllerCommand<SenseEncryptionIKEKStatusTrait>, SenseEncryptionIKEKStatusTrait, 7> SenseIKEK;
typedef SenseEncryptionClass<SenseControllerCommand<SenseEncryptionBootStatusTrait>, SenseEncryptionBootStatusTrait, 8> SenseBootStatus;
typedef SenseEncryptionClass<SenseControllerCommand<SenseEncryptionPasswordStatusTrait>, SenseEncryptionPasswordStatusTrait, 9> SensePasswordStatus;
typedef SenseEncryptionClass<SenseControllerCommand<SenseEncryptionKeyManagerStatusTrait>, SenseEncryptionKeyManagerStatusTrait, 10> SenseKeyManager;
typedef SenseEncryptionClass<SenseControllerCommand<SenseEncryptionFeaturesAttributesTrait>, SenseEncryptionFeaturesAttributesTrait, 13> SenseFeatures;

// Runs one encryption sense on the shared result and decodes its reply;
// nothing when it (or an earlier sense) failed. A failure stays out of the
// read's own result, but ends the encryption senses: none is sent after it
// (unlike optionalRead, whose failure leaves later reads to run).
template <class Sense, class Decoded>
std::optional<Decoded> readSense(Schema::ArrayController& controller, Core::OperationReturn& shared,
                                 Decoded (*decode)(const Common::ReplyReader&))
{
    // A new command object for each call, so no buffer is carried over from an earlier sense. What
    // links the calls is the shared result alone.
    Sense sense;
    // The shared result goes in as well as out: an earlier failure recorded there makes this
    // return false, and the caller gets an empty optional instead of a decoded block of zeros.
    if (!runSense(sense, controller, shared))
        return std::nullopt;
    // The reply is held in a named local so that it outlives both the reader built on it and the
    // decode call.
    const auto reply = replyOf(sense.m_buffer);
    return decode(Common::ReplyReader(reply));
}

// A row per bit of the enabled-features word.
const Flag sFeatureNames[kEncryptionFeatureCount] = {
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_CONFIGURABLE_USER_ROLES, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_CONFIGURABLE_USER_ROLES_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_CONFIGURABLE_USER_ROLES_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_PASSWORD_RECOVERY_USER_ROLE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_PASSWORD_RECOVERY_USER_ROLE_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_PASSWORD_RECOVERY_USER_ROLE_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_USERS, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_USERS_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_USERS_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_FIRMWARE_LOCK, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_FIRMWARE_LOCK_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_FIRMWARE_LOCK_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_ENCRYPTION_DISABLE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_ENCRYPTION_DISABLE_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_ENCRYPTION_DISABLE_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_ALLOW_PLAINTEXT_VOLUMES, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_ALLOW_PLAINTEXT_VOLUMES_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_ALLOW_PLAINTEXT_VOLUMES_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_REMOTE_MODE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_REMOTE_MODE_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_REMOTE_MODE_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_LOCAL_MODE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_LOCAL_MODE_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_LOCAL_MODE_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_LOCAL_EXPRESS, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_LOCAL_EXPRESS_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_LOCAL_EXPRESS_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_DESTRUCTIVE_ENCODE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DESTRUCTIVE_ENCODE_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DESTRUCTIVE_ENCODE_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_ENCODE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_ENCODE_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_ENCODE_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_DATA_REKEY, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DATA_REKEY_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DATA_REKEY_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_DRIVE_REKEY, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DRIVE_REKEY_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DRIVE_REKEY_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_MASTER_KEY_REKEY, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_MASTER_KEY_REKEY_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_MASTER_KEY_REKEY_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_VOLATILE_KEYS, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_VOLATILE_KEYS_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_VOLATILE_KEYS_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_LOCAL_KEY_CACHE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_LOCAL_KEY_CACHE_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_LOCAL_KEY_CACHE_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_BOOT_PASSWORD, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_BOOT_PASSWORD_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_BOOT_PASSWORD_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_BOOT_TIME_REMOTE_AUTH, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_BOOT_TIME_REMOTE_AUTH_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_BOOT_TIME_REMOTE_AUTH_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_CRYPTO_ERASE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_CRYPTO_ERASE_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_CRYPTO_ERASE_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_IMPORT_FOREIGN_KEYS, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_IMPORT_FOREIGN_KEYS_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_IMPORT_FOREIGN_KEYS_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_PAUSE_RESUME_BOOT_PASSWORD, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_PAUSE_RESUME_BOOT_PASSWORD_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_PAUSE_RESUME_BOOT_PASSWORD_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_KEY_MANAGER_CONVERSION, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_KEY_MANAGER_CONVERSION_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_KEY_MANAGER_CONVERSION_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_RETURN_TO_FACTORY, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_RETURN_TO_FACTORY_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_RETURN_TO_FACTORY_FALSE},
    {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_DISABLE_ENCRYPTION_ON_UNIT, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DISABLE_ENCRYPTION_ON_UNIT_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_DISABLE_ENCRYPTION_ON_UNIT_FALSE},
};

// Indexed directly by the code from the initial key status reply, so the order of rows is the
// contract: code 0 is the first row, code 3 is OBTAINED, code 13 is the last row. The size is
// written out, so deleting a row without changing 14 would leave a null pointer at the end instead
// of a shorter table.
const char* const sInitialStatus[14] = {
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_NOT_APPLICABLE,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_NEEDED_BUT_NOT_REQUESTED,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_REQUESTED,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_OBTAINED,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_NOT_FOUND,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_CONNECTION_ERROR,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_MISMATCH,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_NEEDS_VERIFY,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_VERIFY_IN_PROGRESS,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_VERIFY_FAILED,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_NEEDS_CHECK_REPLICATION,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_CHECK_REPLICATION,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_FAILED_REPLICATION,
    AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_KEY_BEING_IMPORTED,
};

// Turns one of the three key codes of EncryptionInitialKeyStatus into its text. It never returns
// null while the table is full, so publishInitialKeyStatus can pass the result straight on.
const char* initialStatus(unsigned int code)
{
    // The code is unsigned, so one upper bound is enough. With 14 rows, 13 gives
    // KEY_BEING_IMPORTED, while 14 or 255 gives UNKNOWN instead of reading past the table.
    return code < sizeof sInitialStatus / sizeof sInitialStatus[0] ? sInitialStatus[code]
                                                                   : AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_UNKNOWN;
}

// Names the reason held in the four-bit field of the encryption status word.
// decodeEncryptionStatus can deliver 0 to 15; five of those values have a text.
const char* reasonRTF(unsigned int code)
{
    switch (code) {
    case 0: return AC::ATTR_VALUE_ENCRYPTION_REASON_RTF_NOT_ME;
    case 1: return AC::ATTR_VALUE_ENCRYPTION_REASON_RTF_CORRUPT_CSP_NVRAM;
    case 2: return AC::ATTR_VALUE_ENCRYPTION_REASON_RTF_SRAM_POWER_LOST;
    case 3: return AC::ATTR_VALUE_ENCRYPTION_REASON_RTF_CACHE_MODULE_CHANGED;
    case 4: return AC::ATTR_VALUE_ENCRYPTION_REASON_RTF_ZMR_MODE;
    // Takes the values 5 to 15 that the field can also hold, so the attribute always has a text.
    default: return AC::ATTR_VALUE_ENCRYPTION_REASON_RTF_UNKNOWN;
    }
}

// The encryption feature page's first flags byte.
constexpr unsigned int kPageSupported = 0;
// These are bit positions for bit(), not masks. They belong to the feature page alone: the
// identify byte carries some of the same facts at other positions.
constexpr unsigned int kPageKeyManagerModeConversion = 1;
constexpr unsigned int kPageJoskarnMixing = 2;
constexpr unsigned int kPageAcousticsMixing = 3;
constexpr unsigned int kPageDynamicRoles = 4;
constexpr unsigned int kPageSkipControllerPassword = 5;
// This bit and the next have no counterpart among the identify positions, which is why the
// matching fields are optional in EncryptionSupport.
constexpr unsigned int kPageFeatureBreakout = 6;
constexpr unsigned int kPageUefiKms = 7;
// The identify reply's encryption feature byte, and which byte it is.
constexpr unsigned int kIdentifyEncryptionFeatureByte = 8;
constexpr unsigned int kIdentifySupported = 0;
// From here to the skip-password bit, each position is one higher than on the feature page: mode
// conversion is bit 2 here and bit 1 there. Bit 1 of the identify byte is not read. The two sets
// of constants must not be swapped or merged.
constexpr unsigned int kIdentifyKeyManagerModeConversion = 2;
constexpr unsigned int kIdentifyJoskarnMixing = 3;
constexpr unsigned int kIdentifyAcousticsMixing = 4;
constexpr unsigned int kIdentifyDynamicRoles = 5;
constexpr unsigned int kIdentifySkipControllerPassword = 6;
// The identify reply's encryption status word.
constexpr unsigned int kStatusEnabled = 0;
// Positions within one 32-bit word, with gaps: bits 1, 6, 7, 9, 13 and 15 are not decoded. A new
// flag needs its real position, not the next number in the list.
constexpr unsigned int kStatusStandaloneMode = 2;
constexpr unsigned int kStatusSelfTestFailed = 3;
constexpr unsigned int kStatusCspNvramFailed = 4;
constexpr unsigned int kStatusRtcSramFailed = 5;
constexpr unsigned int kStatusIkeyRekeyInProgress = 8;
constexpr unsigned int kStatusLocalKeyCacheEnabled = 10;
constexpr unsigned int kStatusCryptoOfficerPasswordSet = 11;
constexpr unsigned int kStatusUserPasswordSet = 12;
constexpr unsigned int kStatusFirmwareLocked = 14;
constexpr unsigned int kStatusRecoveryParamsSet = 16;
constexpr unsigned int kStatusLocalKekSet = 17;
constexpr unsigned int kStatusLockedVolumesMissingBootPassword = 18;
constexpr unsigned int kStatusMixedVolumes = 19;
// The field takes up bits 20 to 23, so the next single flag starts at 24.
constexpr unsigned int kStatusReasonRtfShift = 20; // four bits
constexpr unsigned int kStatusVolumeCreationDisabled = 24;
constexpr unsigned int kStatusControllerPasswordEnabled = 25;
constexpr unsigned int kStatusRemoteModeKeyMismatch = 26;
constexpr unsigned int kStatusRemoteKekSet = 27;
constexpr unsigned int kStatusSkipControllerPasswordEnabled = 28;
// The encryption mode in the identify reply's extra controller flags.
constexpr unsigned int kExtraFlagsEncryptionModeMask = 3;
// The local key-cache sense.
constexpr unsigned int kKeyCacheSupported = 0;
// This bit and the next say whether the matching retry value in the reply means anything.
// decodeEncryptionLocalKeyCache tests them before it reads those values.
constexpr unsigned int kKeyCacheRetryAttemptsSupported = 1;
constexpr unsigned int kKeyCacheRetryIntervalSupported = 2;
// A position in the separate dwFlags word. It equals the retry-attempts position above by number
// only; that one applies to dwSupportedBits.
constexpr unsigned int kKeyCacheFlagsPersistent = 1;
// The boot password sense's status word.
constexpr unsigned int kBootPasswordSet = 0;
constexpr unsigned int kBootPasswordControllerLocked = 1;
constexpr unsigned int kBootPasswordSuspended = 2;
// The count sits in bits 12 to 15, the top of the 16-bit status word, so it runs from 0 to 15.
constexpr unsigned int kBootPasswordUnlockAttemptsShift = 12; // four bits
// The boot status sense.
constexpr unsigned int kBootStatusComplete = 1;
// From here on these are bit positions in dwBootStatus, whereas the completion constant above is a
// value compared with the whole of dwCompleteStatus.
constexpr unsigned int kBootStatusKeyRetrievalConnectivityError = 0;
constexpr unsigned int kBootStatusKeyMissing = 1;
constexpr unsigned int kBootStatusDekWontDecrypt = 2;
constexpr unsigned int kBootStatusBadBootPassword = 3;
constexpr unsigned int kBootStatusIkekMismatch = 4;
// The key manager's retrieval status once the key is valid; only then is
// the connection status shown.
constexpr unsigned int kKeyManagerRetrievalValid = 3;

// Gives the byte offset of a member in a reply layout and pastes the common prefix on, so
// ENC(BOOT_STATUS, dwBootStatus) is offsetof(_ENCRYPTION_BOOT_STATUS, dwBootStatus). The decoders
// read replies by offset and do not cast the buffer to a struct. The macro is undefined again
// after the last decoder.
#define ENC(layout, member) offsetof(_ENCRYPTION_##layout, member)

}  // namespace

// Decodes support from the feature page's flags byte. For example, 0x41 has bits 0 and 6 set:
// encryption is supported and features are reported one by one. A value of 0, which the caller
// passes for an empty page, gives no support at all.
EncryptionSupport decodeEncryptionSupportPage(unsigned int flags1)
{
    EncryptionSupport s;
    s.supported = bit(flags1, kPageSupported);
    s.keyManagerModeConversion = bit(flags1, kPageKeyManagerModeConversion);
    s.joskarnMixing = bit(flags1, kPageJoskarnMixing);
    s.acousticsMixing = bit(flags1, kPageAcousticsMixing);
    s.dynamicRoles = bit(flags1, kPageDynamicRoles);
    s.skipControllerPassword = bit(flags1, kPageSkipControllerPassword);
    // This field and the next are optional. Assigning them here, even with false, records that the
    // controller was asked, so publishSupport may show a definite no.
    s.featureBreakout = bit(flags1, kPageFeatureBreakout);
    s.uefiKms = bit(flags1, kPageUefiKms);
    return s;
}

// Decodes the same facts from the identify byte, for controllers where the feature page cannot be
// used. The value 0x05 shows why the layouts must stay apart: here it means supported with key
// manager mode conversion, while on the feature page it would mean supported with joskarn mixing.
EncryptionSupport decodeEncryptionSupportIdentify(unsigned int featureByte8)
{
    EncryptionSupport s;
    s.supported = bit(featureByte8, kIdentifySupported);
    s.keyManagerModeConversion = bit(featureByte8, kIdentifyKeyManagerModeConversion);
    s.joskarnMixing = bit(featureByte8, kIdentifyJoskarnMixing);
    s.acousticsMixing = bit(featureByte8, kIdentifyAcousticsMixing);
    s.dynamicRoles = bit(featureByte8, kIdentifyDynamicRoles);
    s.skipControllerPassword = bit(featureByte8, kIdentifySkipControllerPassword);
    // featureBreakout and uefiKms are left unassigned, as this byte has no bit for them. The
    // publishing code then omits both attributes, and the read goes on as if there were no
    // breakout.
    return s;
}

// Splits the identify status word into flags and one small number. For example, 0x00200005 has
// bits 0 and 2 set and 2 in bits 20 to 23: encryption enabled, standalone mode, and a reason that
// reasonRTF names SRAM_POWER_LOST.
EncryptionStatus decodeEncryptionStatus(unsigned int word)
{
    EncryptionStatus s;
    s.enabled = bit(word, kStatusEnabled);
    s.standaloneMode = bit(word, kStatusStandaloneMode);
    s.selfTestFailed = bit(word, kStatusSelfTestFailed);
    s.cspNvramFailed = bit(word, kStatusCspNvramFailed);
    s.rtcSramFailed = bit(word, kStatusRtcSramFailed);
    s.ikeyRekeyInProgress = bit(word, kStatusIkeyRekeyInProgress);
    s.localKeyCacheEnabled = bit(word, kStatusLocalKeyCacheEnabled);
    s.cryptoOfficerPasswordSet = bit(word, kStatusCryptoOfficerPasswordSet);
    s.userPasswordSet = bit(word, kStatusUserPasswordSet);
    s.firmwareLocked = bit(word, kStatusFirmwareLocked);
    s.recoveryParamsSet = bit(word, kStatusRecoveryParamsSet);
    s.localKekSet = bit(word, kStatusLocalKekSet);
    s.lockedVolumesMissingBootPassword = bit(word, kStatusLockedVolumesMissingBootPassword);
    s.mixedVolumes = bit(word, kStatusMixedVolumes);
    // The mask is needed because flags lie above the field. With 0x01300000 the shift leaves 0x13,
    // and the mask takes off bit 24, the volume-creation flag, to give reason 3.
    s.reasonRtf = (word >> kStatusReasonRtfShift) & 0x0Fu;
    // The controller reports the negative here. The field keeps that sense, and publishStatus
    // inverts it for an attribute that speaks of creation being enabled.
    s.volumeCreationDisabled = bit(word, kStatusVolumeCreationDisabled);
    s.controllerPasswordEnabled = bit(word, kStatusControllerPasswordEnabled);
    s.remoteModeKeyMismatch = bit(word, kStatusRemoteModeKeyMismatch);
    s.remoteKekSet = bit(word, kStatusRemoteKekSet);
    s.skipControllerPasswordEnabled = bit(word, kStatusSkipControllerPasswordEnabled);
    return s;
}

// Reads two words with different roles: dwSupportedBits says what the controller offers, dwFlags
// how the cache is set. With dwSupportedBits at 3, the cache and its retry attempts are supported,
// and the retry interval stays empty.
EncryptionLocalKeyCache decodeEncryptionLocalKeyCache(const Common::ReplyReader& reply)
{
    EncryptionLocalKeyCache cache;
    const unsigned int supported = reply.u32(ENC(LOCAL_KEK_CACHE_ATTRIBUTES, dwSupportedBits));
    cache.supported = bit(supported, kKeyCacheSupported);
    cache.persistent = bit(reply.u32(ENC(LOCAL_KEK_CACHE_ATTRIBUTES, dwFlags)), kKeyCacheFlagsPersistent);
    // The value is read only when its support bit is set. Otherwise the optional is left alone, so
    // a meaningless number in the reply is not shown as a setting.
    if (bit(supported, kKeyCacheRetryAttemptsSupported))
        cache.retryAttempts = static_cast<unsigned short>(reply.u16(ENC(LOCAL_KEK_CACHE_ATTRIBUTES, wCurrentRetryAttempts)));
    if (bit(supported, kKeyCacheRetryIntervalSupported))
        cache.retryInterval = static_cast<unsigned short>(reply.u16(ENC(LOCAL_KEK_CACHE_ATTRIBUTES, wCurrentRetryInterval)));
    return cache;
}

// Decodes one 16-bit word that holds three flags and a count. For example, 0x3005 means a password
// is set (bit 0), it is suspended (bit 2), the controller is not locked (bit 1 clear), and the
// unlock attempts are 3.
EncryptionBootPassword decodeEncryptionBootPassword(const Common::ReplyReader& reply)
{
    EncryptionBootPassword password;
    const unsigned int status = reply.u16(ENC(BOOT_PASSWORD_STATUS, wStatus));
    password.set = bit(status, kBootPasswordSet);
    password.controllerLocked = bit(status, kBootPasswordControllerLocked);
    password.suspended = bit(status, kBootPasswordSuspended);
    // The shift brings the four-bit count down to the low end and the mask limits it to 0 to 15,
    // so narrowing to unsigned short loses nothing.
    password.unlockAttempts = static_cast<unsigned short>((status >> kBootPasswordUnlockAttemptsShift) & 0x0Fu);
    return password;
}

// Copies the remaining attempts and lock-out seconds unchanged. Whether they mean anything depends
// on rolesReported, which the decoder records and publishPasswordLockout acts on.
EncryptionPasswordLockout decodeEncryptionPasswordLockout(const Common::ReplyReader& reply)
{
    EncryptionPasswordLockout lockout;
    // The number of roles is reduced to whether there are any; the count itself is not kept.
    lockout.rolesReported = reply.u32(ENC(PASSWORD_STATUS, dwNumberOfRoles)) != 0;
    lockout.cryptoAttemptsRemaining = reply.u32(ENC(PASSWORD_STATUS, dwCryptoAttemptsRemaining));
    lockout.userAttemptsRemaining = reply.u32(ENC(PASSWORD_STATUS, dwUserAttemptsRemaining));
    lockout.cryptoLockoutSeconds = reply.u32(ENC(PASSWORD_STATUS, dwCryptoLockoutSecondsRemaining));
    lockout.userLockoutSeconds = reply.u32(ENC(PASSWORD_STATUS, dwUserLockoutSecondsRemaining));
    return lockout;
}

// Keeps both status bytes as raw codes without checking their range. publishKeyManager must check
// them before it uses them as table indexes.
EncryptionKeyManager decodeEncryptionKeyManager(const Common::ReplyReader& reply)
{
    EncryptionKeyManager manager;
    manager.retrievalStatus = reply.u8(ENC(KEY_MANAGER_STATUS, bRetreivalStatus));
    manager.connectionStatus = reply.u8(ENC(KEY_MANAGER_STATUS, bConnectionStatus));
    return manager;
}

// Takes completion from one word and the reasons from another. With dwCompleteStatus at 1 and
// dwBootStatus at 0x0A, bits 1 and 3 are set, so the boot is complete with a missing key and a bad
// boot password.
EncryptionBootStatus decodeEncryptionBootStatus(const Common::ReplyReader& reply)
{
    EncryptionBootStatus boot;
    // An exact comparison, not a test for nonzero: a completion word of 0 or 2 both count as not
    // complete, and publishBootStatus then shows no reasons.
    boot.complete = reply.u32(ENC(BOOT_STATUS, dwCompleteStatus)) == kBootStatusComplete;
    const unsigned int status = reply.u32(ENC(BOOT_STATUS, dwBootStatus));
    boot.keyRetrievalConnectivityError = bit(status, kBootStatusKeyRetrievalConnectivityError);
    boot.keyMissing = bit(status, kBootStatusKeyMissing);
    boot.dekWontDecrypt = bit(status, kBootStatusDekWontDecrypt);
    boot.badBootPassword = bit(status, kBootStatusBadBootPassword);
    boot.ikekMismatch = bit(status, kBootStatusIkekMismatch);
    return boot;
}

// Keeps the three codes as bytes. They share one set of meanings, so initialStatus can name each
// of them and also deals with codes outside its table.
EncryptionInitialKeyStatus decodeEncryptionInitialKeyStatus(const Common::ReplyReader& reply)
{
    EncryptionInitialKeyStatus status;
    status.ikek = reply.u8(ENC(IKEK_STATUS, bIkek));
    status.ikekReset = reply.u8(ENC(IKEK_STATUS, bIkekReset));
    status.controllerKey = reply.u8(ENC(IKEK_STATUS, bControllerKey));
    return status;
}

// Unpacks the feature word so that bit i becomes entry i, the same order as the rows of
// sFeatureNames. A word of 5 enables entries 0 and 2, which are configurable user roles and users.
EncryptionFeatures decodeEncryptionFeatures(const Common::ReplyReader& reply)
{
    EncryptionFeatures features;
    const unsigned int word = reply.u32(ENC(AVAILABLE_FEATURES, dwFeatures));
    // Runs to the count that also sizes sFeatureNames, so bits above it are ignored. Adding a
    // feature means raising the count and adding its row at the matching index.
    for (unsigned int i = 0; i < kEncryptionFeatureCount; ++i)
        features.enabled[i] = bit(word, i);
    return features;
}

// Extracts the text at the start of the reply, up to the first zero byte. Bytes reading "abc",
// then zero, then padding give "abc". A zero byte in first place gives a text that is present but
// empty.
EncryptionRecoveryParams decodeEncryptionRecoveryParams(const Common::ReplyReader& reply)
{
    EncryptionRecoveryParams params;
    // The whole reply is taken as raw bytes from offset 0, and the length of the text is found by
    // the search below, not from a length field.
    const std::string bytes = reply.raw(0, reply.size());
    const std::size_t end = bytes.find('\0');
    // Without a terminator the text stays unset, so a reply with no clear end is not taken as a
    // question. It then matches no one-button question and is not published.
    if (end != std::string::npos)
        params.text = bytes.substr(0, end);
    return params;
}

#undef ENC

namespace {

// Wraps a plain text in an attribute value. It takes the base device type, so any publisher here
// can pass its controller.
void receiveText(Core::Device& device, const char* name, const char* value)
{
    receive(device, name, Core::AttributeValue(value));
}

// Named once because it is written from more than one place: by publishSupport, and by
// publishEncryptionInfo, which also needs it when the feature page is missing.
const Flag kSupportedFlag = {AC::ATTR_NAME_ENCRYPTION_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_SUPPORTED_FALSE};
const Flag kUefiKmsFlag = {AC::ATTR_NAME_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED_FALSE};

// Publishes what the controller supports; false when it has no encryption,
// which ends the encryption read.
bool publishSupport(Schema::ArrayController& controller, const EncryptionSupport& s)
{
    // The supported flag is written before any return, so a controller without encryption still
    // shows an explicit no.
    receiveBool(controller, kSupportedFlag, s.supported);
    // Tested for presence, not for truth: a present false is published, and an empty value, as
    // from the identify byte, writes nothing. This comes before the return below, so it is shown
    // even when encryption is not supported.
    if (s.uefiKms)
        receiveBool(controller, kUefiKmsFlag, *s.uefiKms);
    // The capabilities below describe encryption and are left out without it. The false result
    // also stops the caller before it sends any encryption sense.
    if (!s.supported)
        return false;
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_KEYMANAGER_MODE_CONVERSION_SUPPORTED_FALSE}, s.keyManagerModeConversion);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_JOSKARN_MIXING_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_JOSKARN_MIXING_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_JOSKARN_MIXING_SUPPORTED_FALSE}, s.joskarnMixing);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_ACOUSTICS_MIXING_SUPPORTED_FALSE}, s.acousticsMixing);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED_FALSE}, s.dynamicRoles);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_SUPPORTED_FALSE}, s.skipControllerPassword);
    // As with the UEFI flag, this is written only when the source had a bit for it.
    if (s.featureBreakout)
        receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED_FALSE}, *s.featureBreakout);
    return true;
}

// Shows the mode held in the low two bits of the extra flags. Flags of 0x0E, for example, mask to
// 2 and give NO_BYPASS, whatever the higher bits say.
void publishMode(Schema::ArrayController& controller, unsigned int extraControllerFlags)
{
    // Cleared first because one of the four possible values has no text; without this, the mode of
    // an earlier read would remain.
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_MODE);
    switch (extraControllerFlags & kExtraFlagsEncryptionModeMask) {
    case 0: receiveText(controller, AC::ATTR_NAME_ENCRYPTION_MODE, AC::ATTR_VALUE_ENCRYPTION_MODE_BYPASS); break;
    case 1: receiveText(controller, AC::ATTR_NAME_ENCRYPTION_MODE, AC::ATTR_VALUE_ENCRYPTION_MODE_ALTERNATING_BYPASS); break;
    case 2: receiveText(controller, AC::ATTR_NAME_ENCRYPTION_MODE, AC::ATTR_VALUE_ENCRYPTION_MODE_NO_BYPASS); break;
    // The mask leaves 0 to 3, so this is reached for 3 alone, and the mode then stays absent.
    default: break;
    }
}

// Writes the whole status word as attributes. It has to run before the senses, because
// checkOneButtonSetup and publishInitialKeyStatus read some of these attributes back from the
// controller instead of taking the decoded struct.
void publishStatus(Schema::ArrayController& controller, const EncryptionStatus& s)
{
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_ENABLED, AC::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE, AC::ATTR_VALUE_ENCRYPTION_ENABLED_FALSE}, s.enabled);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_STANDALONE_MODE_ENABLED, AC::ATTR_VALUE_ENCRYPTION_STANDALONE_MODE_ENABLED_TRUE, AC::ATTR_VALUE_ENCRYPTION_STANDALONE_MODE_ENABLED_FALSE}, s.standaloneMode);
    // This bit and the next two report failure, so a clear bit is published as passed.
    receiveText(controller, AC::ATTR_NAME_ENCRYPTION_SELFTEST_STATUS,
                s.selfTestFailed ? AC::ATTR_VALUE_ENCRYPTION_SELFTEST_STATUS_FAILED : AC::ATTR_VALUE_ENCRYPTION_SELFTEST_STATUS_PASSED);
    receiveText(controller, AC::ATTR_NAME_ENCRYPTION_CSP_NVRAM_STATUS,
                s.cspNvramFailed ? AC::ATTR_VALUE_ENCRYPTION_CSP_NVRAM_STATUS_FAILED : AC::ATTR_VALUE_ENCRYPTION_CSP_NVRAM_STATUS_PASSED);
    receiveText(controller, AC::ATTR_NAME_ENCRYPTION_RTC_SRAM_STATUS,
                s.rtcSramFailed ? AC::ATTR_VALUE_ENCRYPTION_RTC_SRAM_STATUS_FAILED : AC::ATTR_VALUE_ENCRYPTION_RTC_SRAM_STATUS_PASSED);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_IKEY_REKEY_IN_PROGRESS, AC::ATTR_VALUE_ENCRYPTION_IKEY_REKEY_IN_PROGRESS_TRUE, AC::ATTR_VALUE_ENCRYPTION_IKEY_REKEY_IN_PROGRESS_FALSE}, s.ikeyRekeyInProgress);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_ENABLED, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_ENABLED_TRUE, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_ENABLED_FALSE}, s.localKeyCacheEnabled);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_CRYPTO_OFFICER_PASSWORD_SET, AC::ATTR_VALUE_ENCRYPTION_CRYPTO_OFFICER_PASSWORD_SET_TRUE, AC::ATTR_VALUE_ENCRYPTION_CRYPTO_OFFICER_PASSWORD_SET_FALSE}, s.cryptoOfficerPasswordSet);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_USER_PASSWORD_SET, AC::ATTR_VALUE_ENCRYPTION_USER_PASSWORD_SET_TRUE, AC::ATTR_VALUE_ENCRYPTION_USER_PASSWORD_SET_FALSE}, s.userPasswordSet);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_FW_LOCKED, AC::ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE, AC::ATTR_VALUE_ENCRYPTION_FW_LOCKED_FALSE}, s.firmwareLocked);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_RECOVERY_PARAMS_SET, AC::ATTR_VALUE_ENCRYPTION_RECOVERY_PARAMS_SET_TRUE, AC::ATTR_VALUE_ENCRYPTION_RECOVERY_PARAMS_SET_FALSE}, s.recoveryParamsSet);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_LOCAL_KEK_SET, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEK_SET_TRUE, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEK_SET_FALSE}, s.localKekSet);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_HAS_LOCKED_VOLUMES_MISSING_BOOT_PASSWORD, AC::ATTR_VALUE_ENCRYPTION_HAS_LOCKED_VOLUMES_MISSING_BOOT_PASSWORD_TRUE, AC::ATTR_VALUE_ENCRYPTION_HAS_LOCKED_VOLUMES_MISSING_BOOT_PASSWORD_FALSE}, s.lockedVolumesMissingBootPassword);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_MIXED_VOLUMES_ENABLED, AC::ATTR_VALUE_ENCRYPTION_MIXED_VOLUMES_ENABLED_TRUE, AC::ATTR_VALUE_ENCRYPTION_MIXED_VOLUMES_ENABLED_FALSE}, s.mixedVolumes);
    // The reason is written on every read, whatever the other flags say; a field of 0 shows as
    // NOT_ME.
    receiveText(controller, AC::ATTR_NAME_ENCRYPTION_REASON_RTF, reasonRTF(s.reasonRtf));
    // The flag is inverted here: a set bit 24 means creation is disabled and gives the false text.
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_VOLUME_CREATION_ENABLED, AC::ATTR_VALUE_ENCRYPTION_VOLUME_CREATION_ENABLED_TRUE, AC::ATTR_VALUE_ENCRYPTION_VOLUME_CREATION_ENABLED_FALSE}, !s.volumeCreationDisabled);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_CONTROLLER_PASSWORD_ENABLED, AC::ATTR_VALUE_ENCRYPTION_CONTROLLER_PASSWORD_ENABLED_TRUE, AC::ATTR_VALUE_ENCRYPTION_CONTROLLER_PASSWORD_ENABLED_FALSE}, s.controllerPasswordEnabled);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_REMOTE_MODE_KEY_MISMATCH, AC::ATTR_VALUE_ENCRYPTION_REMOTE_MODE_KEY_MISMATCH_TRUE, AC::ATTR_VALUE_ENCRYPTION_REMOTE_MODE_KEY_MISMATCH_FALSE}, s.remoteModeKeyMismatch);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_REMOTE_KEK_SET, AC::ATTR_VALUE_ENCRYPTION_REMOTE_KEK_SET_TRUE, AC::ATTR_VALUE_ENCRYPTION_REMOTE_KEK_SET_FALSE}, s.remoteKekSet);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED, AC::ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED_TRUE, AC::ATTR_VALUE_ENCRYPTION_SKIP_CONTROLLER_PASSWORD_ENABLED_FALSE}, s.skipControllerPasswordEnabled);
}

}  // namespace

namespace {

// One-button mode. Its consistency test waits for the boot password
// read, so that it sees the boot-password state of this read, not the
// previous one.
// True when its setup is to be checked once the boot password is read.
bool publishOneButtonMode(Schema::ArrayController& controller, const EncryptionStatus& status, Core::OperationReturn& shared)
{
    // Written as false first, so that each early return below leaves a definite no and not the
    // answer of an earlier read.
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_TRUE, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE}, false);
    // Cleared on every read, because checkOneButtonSetup only ever sets the mark and has no way to
    // remove it.
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR);
    // Without recovery parameters there is no question to compare, so no command is sent and the
    // mode stays false.
    if (!status.recoveryParamsSet)
        return false;
    const std::optional<EncryptionRecoveryParams> recovery =
        readSense<SenseRecoveryParams>(controller, shared, decodeEncryptionRecoveryParams);
    // The failure is also recorded in the shared result, so the senses that follow in this read
    // are not sent.
    if (!recovery)
        return false;
    // One-button mode is recognised by its recovery question: the stored text has to equal the one
    // the one-button setup uses.
    const std::string question(Schema::ArrayController::WriteSetEncryptionOneButtonSetupQuestion);
    // An exact comparison of the whole text. If the reply had no terminator the optional is empty,
    // which compares unequal to any string, so the mode is false.
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_TRUE, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE}, recovery->text == question);
    return true;
}

// Local key cache.
void publishLocalKeyCache(Schema::ArrayController& controller, const EncryptionStatus& status, Core::OperationReturn& shared)
{
    // Cleared up front because several paths below do not write it: a failed sense, an unsupported
    // cache and standalone mode.
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT);
    const std::optional<EncryptionLocalKeyCache> cache =
        readSense<SenseLocalKEKCache>(controller, shared, decodeEncryptionLocalKeyCache);
    if (!cache)
        return;
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED_TRUE, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED_FALSE}, cache->supported);
    // For an unsupported cache only that fact is published; its persistence and retry values are
    // not looked at.
    if (!cache->supported)
        return;
    // The persistence flag is shown only outside standalone mode. In standalone mode the attribute
    // stays cleared, even though the reply was decoded.
    if (!status.standaloneMode)
        receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT_TRUE, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT_FALSE}, cache->persistent);
    // Present only if the controller set the matching support bit. The test is for presence, so a
    // supported value of 0 is still published.
    if (cache->retryAttempts)
        receive(controller, AC::ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_ATTEMPTS, Core::AttributeValue(*cache->retryAttempts));
    if (cache->retryInterval)
        receive(controller, AC::ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_INTERVAL, Core::AttributeValue(*cache->retryInterval));
}

// Boot password.
void publishBootPassword(Schema::ArrayController& controller, Core::OperationReturn& shared)
{
    // All four attributes are cleared before the sense. If it fails or is not sent, they are
    // absent and do not show the state of an earlier read.
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_UNLOCK_ATTEMPTS);
    const std::optional<EncryptionBootPassword> password =
        readSense<SenseBootPassword>(controller, shared, decodeEncryptionBootPassword);
    // Reached for an earlier failure as well as for this one, since readSense gives an empty
    // optional in both cases.
    if (!password)
        return;
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET, AC::ATTR_VALUE_ENCRYPTION_BOOT_PASSWORD_SET_TRUE, AC::ATTR_VALUE_ENCRYPTION_BOOT_PASSWORD_SET_FALSE}, password->set);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED, AC::ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE, AC::ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_FALSE}, password->controllerLocked);
    receiveBool(controller, {AC::ATTR_NAME_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD, AC::ATTR_VALUE_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD_TRUE, AC::ATTR_VALUE_ENCRYPTION_HAS_SUSPENDED_BOOT_PASSWORD_FALSE}, password->suspended);
    // A number from 0 to 15, published even when no password is set.
    receive(controller, AC::ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_UNLOCK_ATTEMPTS, Core::AttributeValue(password->unlockAttempts));
}

// A one-button setup that this read finds inconsistent is marked.
void checkOneButtonSetup(Schema::ArrayController& controller)
{
    // Consistent means encryption is enabled in standalone mode with a local KEK set, no boot
    // password set and firmware not locked. If all of these hold except that firmware is locked,
    // the setup is marked. The boot-password part comes from publishBootPassword, the others from
    // publishStatus, so both must have run.
    const bool consistent = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_ENCRYPTION_ENABLED) &&
                            controller.hasAttributeAndIsTrue(AC::ATTR_NAME_ENCRYPTION_STANDALONE_MODE_ENABLED) &&
                            controller.hasAttributeAndIsTrue(AC::ATTR_NAME_ENCRYPTION_LOCAL_KEK_SET) &&
                            !controller.hasAttributeAndIsTrue(AC::ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET) &&
                            !controller.hasAttributeAndIsTrue(AC::ATTR_NAME_ENCRYPTION_FW_LOCKED);
    // Only the error is written. A consistent setup leaves the attribute absent, as
    // publishOneButtonMode cleared it.
    if (!consistent)
        receiveText(controller, AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR,
            AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR_TRUE);
}

// Password lock-out.
void publishPasswordLockout(Schema::ArrayController& controller, Core::OperationReturn& shared)
{
    // Cleared before the sense so that a lock-out that has ended, or a failed read, does not leave
    // old counters on show.
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_CRYPTO);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_USER);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_CRYPTO);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_USER);
    const std::optional<EncryptionPasswordLockout> lockout =
        readSense<SensePasswordStatus>(controller, shared, decodeEncryptionPasswordLockout);
    // The order matters: the empty optional is ruled out before it is dereferenced. A reply that
    // reports no roles is treated like no reply, as its counters would belong to nobody.
    if (!lockout || !lockout->rolesReported)
        return;
    // The four values are published as the controller gave them. Zero is not filtered out, so zero
    // attempts left appears as a number and not as a missing attribute.
    receive(controller, AC::ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_CRYPTO,
            Core::AttributeValue(lockout->cryptoAttemptsRemaining));
    receive(controller, AC::ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_USER,
            Core::AttributeValue(lockout->userAttemptsRemaining));
    receive(controller, AC::ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_CRYPTO,
            Core::AttributeValue(lockout->cryptoLockoutSeconds));
    receive(controller, AC::ATTR_NAME_ENCRYPTION_LOCKOUT_SECONDS_REMAINING_USER,
            Core::AttributeValue(lockout->userLockoutSeconds));
}

// Key manager.
void publishKeyManager(Schema::ArrayController& controller, Core::OperationReturn& shared)
{
    // Cleared before the sense because either status can be left unwritten below, even after a
    // good reply, when its code is out of range.
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS);
    const std::optional<EncryptionKeyManager> manager =
        readSense<SenseKeyManager>(controller, shared, decodeEncryptionKeyManager);
    if (!manager)
        return;
    // Indexed by the retrieval code, so the order is fixed: 0 NOT_NEEDED, 1 NEEDED, 2 REQUESTED, 3
    // VALID.
    static const char* const retrieval[] = {
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_NOT_NEEDED,
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_NEEDED,
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_REQUESTED,
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS_VALID};
            // Indexed by the connection code, 0 to 5. The bound is taken from the table's own size
            // further down, so a row added at the end is picked up without another change.
            static const char* const connection[] = {
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_NOT_CONFIGURED,
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_REDUNDANT_OK,
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_REDUNDANT_ONE_CONNECTION,
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_REDUNDANT_NO_CONNECTION,
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_NOT_REDUNDANT_OK,
                AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_NOT_REDUNDANT_NO_CONNECTION};
    // Ties the table to the constant: four rows against 3 + 1. The range check below uses the
    // constant and not the table size, so a mismatch would allow a read past the end or make a row
    // unreachable.
    static_assert(sizeof retrieval / sizeof retrieval[0] == kKeyManagerRetrievalValid + 1, "the valid key is the last retrieval status");
    // A code above 3 has no text, and the attribute then stays cleared; there is no unknown text
    // here as there is in initialStatus.
    if (manager->retrievalStatus <= kKeyManagerRetrievalValid)
        receiveText(controller, AC::ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS, retrieval[manager->retrievalStatus]);
    // Both conditions must hold. Retrieval 3 with connection 2 shows VALID and
    // REDUNDANT_ONE_CONNECTION; retrieval 2 with connection 2 shows only REQUESTED; retrieval 3
    // with connection 6 shows only VALID.
    if (manager->retrievalStatus == kKeyManagerRetrievalValid && manager->connectionStatus < sizeof connection / sizeof connection[0])
        receiveText(controller, AC::ATTR_NAME_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS, connection[manager->connectionStatus]);
}

// Boot status.
void publishBootStatus(Schema::ArrayController& controller, Core::OperationReturn& shared)
{
    // The rows are matched by position with the reasons array below, so a row moved in one must be
    // moved in the other.
    static const Flag disabled[] = {
        {AC::ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR_TRUE, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_RETREIVAL_CONNECTIVITY_ERROR_FALSE},
        {AC::ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_KEY_MISSING_FROM_ZEKRO, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_MISSING_FROM_ZEKRO_TRUE, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_KEY_MISSING_FROM_ZEKRO_FALSE},
        {AC::ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_DEK_WONT_DECRYPT, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_DEK_WONT_DECRYPT_TRUE, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_DEK_WONT_DECRYPT_FALSE},
        {AC::ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_BAD_BOOT_PASSWORD, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_BAD_BOOT_PASSWORD_TRUE, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_BAD_BOOT_PASSWORD_FALSE},
        {AC::ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH_TRUE, AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH_FALSE}};
    // The same table drives the clearing and the publishing, so a flag added to it cannot be
    // published without also being cleared.
    for (const Flag& flag : disabled)
        controller.Clear(flag.name);
    const std::optional<EncryptionBootStatus> boot = readSense<SenseBootStatus>(controller, shared, decodeEncryptionBootStatus);
    // Until the boot is complete the reasons are left absent and not shown as false, so an
    // unfinished boot does not look like one without problems.
    if (!boot || !boot->complete)
        return;
    // Gathers the decoded flags in the order of the table above, so that one index serves both
    // arrays.
    const bool reasons[] = {boot->keyRetrievalConnectivityError, boot->keyMissing, boot->dekWontDecrypt,
                            boot->badBootPassword, boot->ikekMismatch};
    // Checks only that the lengths agree. Two reasons in the wrong order would still compile and
    // be published under each other's names.
    static_assert(sizeof reasons / sizeof reasons[0] == sizeof disabled / sizeof disabled[0], "a reason a flag");
    // Every reason is published, the false ones too, so after a complete boot all the flags have a
    // definite value.
    for (std::size_t i = 0; i < sizeof disabled / sizeof disabled[0]; ++i)
        receiveBool(controller, disabled[i], reasons[i]);
}

// Initial key status.
void publishInitialKeyStatus(Schema::ArrayController& controller, Core::OperationReturn& shared)
{
    // Cleared before the condition is tested. If encryption has since been disabled or standalone
    // mode turned on, the old key status disappears even though no sense is sent.
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_RESET);
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_CONTROLLER_KEY);
    // The sense is sent only when encryption is enabled and standalone mode is off. Both answers
    // are read from attributes that publishStatus wrote earlier in this read, so this must not be
    // moved ahead of it.
    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_ENCRYPTION_ENABLED) &&
        controller.hasAttributeAndIsFalse(AC::ATTR_NAME_ENCRYPTION_STANDALONE_MODE_ENABLED)) {
        // A failed or skipped sense leaves all three attributes cleared.
        if (const std::optional<EncryptionInitialKeyStatus> key =
                readSense<SenseIKEK>(controller, shared, decodeEncryptionInitialKeyStatus)) {
            // Each code is looked up on its own, so one that is out of range shows UNKNOWN without
            // affecting the other two.
            receiveText(controller, AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK, initialStatus(key->ikek));
            receiveText(controller, AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_RESET, initialStatus(key->ikekReset));
            receiveText(controller, AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_CONTROLLER_KEY, initialStatus(key->controllerKey));
        }
    }
}

// Enabled features.
// Without feature breakout every feature counts as enabled.
void publishEnabledFeatures(Schema::ArrayController& controller, bool breakout, Core::OperationReturn& shared)
{
    // Clears every feature row first, so that a failed sense on the breakout path leaves the
    // features absent and not as they were last time.
    for (const Flag& flag : sFeatureNames)
        controller.Clear(flag.name);
    // Breakout decides whether there is anything to ask. If the sense then fails, no feature is
    // published; the all-enabled assumption in the other branch is not used as a fallback.
    if (breakout) {
        if (const std::optional<EncryptionFeatures> features =
                readSense<SenseFeatures>(controller, shared, decodeEncryptionFeatures))
            for (std::size_t i = 0; i < kEncryptionFeatureCount; ++i)
                receiveBool(controller, sFeatureNames[i], features->enabled[i]);
    } else {
        // No command is sent here, so these values are published even when an earlier sense has
        // failed.
        for (const Flag& flag : sFeatureNames)
            receiveBool(controller, flag, true);
    }
}

// The recovery question, whatever the recovery flag says. It is the
// prompt shown at recovery; no answer is read or kept.
void publishRecoveryQuestion(Schema::ArrayController& controller, Core::OperationReturn& shared)
{
    // Cleared first, since a failed sense, a reply without a terminator and an empty text all
    // write nothing below.
    controller.Clear(AC::ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION);
    // Sent again and not taken from publishOneButtonMode, which asks only when the status word
    // says recovery parameters are set and passes no text back.
    const std::optional<EncryptionRecoveryParams> recovery =
        readSense<SenseRecoveryParams>(controller, shared, decodeEncryptionRecoveryParams);
    // The three tests run in order: the sense answered, the reply held a terminated text, and that
    // text is not empty. Each one protects the dereference that follows it.
    if (recovery && recovery->text && !recovery->text->empty())
        receive(controller, AC::ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION, Core::AttributeValue(*recovery->text));
}

}  // namespace

// Runs the encryption part of the controller read: it settles support, publishes what the identify
// reply holds, then sends the senses. The order is a dependency, because later steps read
// attributes written by earlier ones and all the senses share one result.
void ReadArrayControllerInfo::publishEncryptionInfo(Schema::ArrayController& controller, Identify const& identify,
                                                    SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // Without an identify reply nothing is published or cleared, so the encryption attributes stay
    // as they were.
    if (identify.get() == nullptr)
        return;
    const _IDENTIFY_CONTROLLER& id = *identify;

    // What the controller supports; a controller without encryption shows
    // nothing more.
    EncryptionSupport support;
    // One source is used, not a mix of both: when the feature sense is supported, the identify
    // byte is not consulted, even if page 7/1 turns out to be missing.
    if (senseFeatureSupported) {
        const FeaturePage page(senseFeature, true, 7, 1);
        // A controller that answers feature senses but lacks this page is taken to have no
        // encryption. Only the supported flag is written.
        if (!page.found()) {
            receiveBool(controller, kSupportedFlag, false);
            return;
        }
        // An empty page supports nothing.
        support = decodeEncryptionSupportPage(page.length() == 0 ? 0u : page.byte(offsetof(EncryptionFeaturePage, bFlags1)));
    } else {
        // Only the one byte is passed on, and it needs the identify decoder because its bit
        // positions differ from those of the page.
        support = decodeEncryptionSupportIdentify(id.pbFeaturesSupported[kIdentifyEncryptionFeatureByte]);
    }
    // publishSupport has already written the explicit no, so nothing is left to do for a
    // controller without encryption.
    if (!publishSupport(controller, support))
        return;
    // An empty value, as from the identify byte, counts as no breakout, and publishEnabledFeatures
    // then marks every feature as enabled.
    const bool breakout = support.featureBreakout.value_or(false);
    receiveBool(controller, kSupportedFlag, true);

    receiveBool(controller, {AC::ATTR_NAME_HBA_ENCRYPTION_SUPPORTED, AC::ATTR_VALUE_HBA_ENCRYPTION_SUPPORTED_TRUE, AC::ATTR_VALUE_HBA_ENCRYPTION_SUPPORTED_FALSE}, false);
    publishMode(controller, id.dwExtraControllerFlags);
    // Decoded once and then handed both to publishStatus and to the steps that need single flags,
    // so they all work from the same word.
    const EncryptionStatus status = decodeEncryptionStatus(id.dwEncryptionStatus);
    publishStatus(controller, status);

    // One local result for every sense below: after the first failure
    // nothing more is sent.
    Core::OperationReturn shared(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);

    // The first sense of the sequence may be sent here. If it fails, each later step still clears
    // its own attributes but gets no reply, so old values go away and nothing is sent.
    const bool oneButtonSetup = publishOneButtonMode(controller, status, shared);
    publishLocalKeyCache(controller, status, shared);
    publishBootPassword(controller, shared);
    // Has to stay between publishBootPassword, whose attribute it tests, and the end of the read;
    // publishOneButtonMode has already cleared the mark it may set.
    if (oneButtonSetup)
        checkOneButtonSetup(controller);
    publishPasswordLockout(controller, shared);
    publishKeyManager(controller, shared);
    publishBootStatus(controller, shared);
    // Depends on the attributes from publishStatus as well as on the shared result, so it can send
    // nothing even when every sense before it succeeded.
    publishInitialKeyStatus(controller, shared);
    // The one step after the senses begin that can still publish values following a failure:
    // without breakout it needs no reply.
    publishEnabledFeatures(controller, breakout, shared);
    // Runs last and sends the recovery sense whether or not publishOneButtonMode did, so the
    // question can appear even when the status word has the recovery flag clear.
    publishRecoveryQuestion(controller, shared);
}

}  // namespace Operations
