// The encryption and managed self-encrypting-drive publishers of the
// controller information read: what they publish from byte fixtures, and
// which sub-commands reach the simulated controller in which order.
#include "settingstestsupport.h"

#include <optional>

#include "arraycontroller.h"
#include "encryptionwords.h"

namespace AC = Interface::StorageMod::ArrayController;
using Operations::ReadArrayControllerInfo;
using namespace SettingsTest;

namespace {

// Bits of the identify reply's dwEncryptionStatus word, named here so that the cases can combine
// them. The positions agree with the EachStatusBitLandsInItsOwnField table further down; a change
// to the decoder's layout has to be made in both places.
const unsigned int ENABLED = 1u << 0, STANDALONE = 1u << 2, FW_LOCKED = 1u << 14, RECOVERY = 1u << 16,
                   LOCAL_KEK = 1u << 17;
const char QUESTION[] = "ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION";

// Page 7/1 with these flags (bit 0 supported, bit 6 feature breakout).
SenseFeature encryptionPage(unsigned char flags) { return Pages().add(7, 1, {flags}).features(); }

// Fixture for the encryption publisher. A test takes a controller from fresh(), installs replies
// with answerAll(), overrides single replies or adds a fault, and then calls read(). Overrides
// have to come after answerAll(), which would otherwise put the default reply back.
class Encryption : public Settings {
protected:
    // Replies to every encryption sub-command.
    void answerAll(const std::string& recoveryText = "Where were you born?")
    {
        // The recovery text goes into the reply as hex digits, high nibble first: 'W' is 57h and
        // becomes "57". Iterating as unsigned char keeps both digit indexes within 0 to 15 even
        // for bytes of 80h and above.
        std::string hex;
        static const char digits[] = "0123456789ABCDEF";
        for (unsigned char ch : recoveryText) {
            hex += digits[ch >> 4];
            hex += digits[ch & 15];
        }
        // The hex holds the text without a terminator. The decoder ends the text at the first zero
        // byte, so the tests rely on the remainder of the reply being zero.
        replyHex("info-a", 0x1E, 3, "ENCRYPTION_PASSWORD_RECOVERY_PARAMS", hex);
        // Supported bits 7 set bits 0, 1 and 2: the cache is supported and both the retry attempts
        // and the retry interval are valid. Without bits 1 and 2 the decoder would leave the 5 and
        // the 60 without a value. Flags 2 is the persistent bit.
        reply("info-a", 0x1E, 1, "ENCRYPTION_LOCAL_KEK_CACHE_ATTRIBUTES",
              {{"dwSupportedBits", 7}, {"wCurrentRetryAttempts", 5}, {"wCurrentRetryInterval", 60}, {"dwFlags", 2}});
        // 3000h carries the unlock attempts in bits 12 to 15, giving 3, and leaves bits 0 to 2
        // clear, so by default no boot password is set, locked or suspended.
        reply("info-a", 0x1E, 6, "ENCRYPTION_BOOT_PASSWORD_STATUS", {{"wStatus", 0x3000}});
        // The crypto and user counts differ, 3 and 4, so that publishing one under the other's
        // attribute would be noticed.
        reply("info-a", 0x1E, 9, "ENCRYPTION_PASSWORD_STATUS",
              {{"dwNumberOfRoles", 2}, {"dwCryptoAttemptsRemaining", 3}, {"dwUserAttemptsRemaining", 4}});
        // Connection code 4 is the one expected to be published as NOT_REDUNDANT_OK.
        reply("info-a", 0x1E, 10, "ENCRYPTION_KEY_MANAGER_STATUS", {{"bRetreivalStatus", 3}, {"bConnectionStatus", 4}});
        // Complete status 1 makes the reasons valid. Boot status 05h sets bits 0 and 2: a key
        // retrieval connectivity error and a DEK that won't decrypt.
        reply("info-a", 0x1E, 8, "ENCRYPTION_BOOT_STATUS", {{"dwCompleteStatus", 1}, {"dwBootStatus", 0x05}});
        // The codes cover a known and an unknown value: 3 is published as OBTAINED, while 14 has
        // no word of its own and becomes UNKNOWN.
        reply("info-a", 0x1E, 7, "ENCRYPTION_IKEK_STATUS", {{"bIkek", 3}, {"bIkekReset", 14}, {"bControllerKey", 0}});
        // Bit 0 alone is set, which gives configurable user roles TRUE and leaves another feature,
        // users, FALSE.
        reply("info-a", 0x1E, 13, "ENCRYPTION_AVAILABLE_FEATURES", {{"dwFeatures", 0x000001}});
    }
    // Runs the publisher against an identify reply built from status and extra. With pages false,
    // support is taken from the identify byte instead of from the features argument.
    void read(Schema::ArrayController& controller, unsigned int status, const SenseFeature& features, bool pages = true,
              unsigned int extra = 0)
    {
        // The identify byte at index 8 of the supported features declares encryption in every read
        // made here. A case that passes pages true and still expects support FALSE therefore also
        // shows that the page wins over this byte.
        ReadArrayControllerInfo::publishEncryptionInfo(controller, identifyOf([=](_IDENTIFY_CONTROLLER& i) {
                                                           i.dwEncryptionStatus = status;
                                                           i.dwExtraControllerFlags = extra;
                                                           i.pbFeaturesSupported[8] = 0x01;
                                                       }),
                                                       features, pages);
    }
};

}  // namespace

// Pins both the order of the sub-commands and the conditions for the optional ones. The order
// matters because a failing sense stops the later ones, so moving a command changes which
// attributes survive an error.
TEST_F(Encryption, SubCommandsGoOutInOrderUnderTheirConditions)
{
    Schema::ArrayController& controller = fresh();
    answerAll();
    // Return-to-factory reason 7 goes into bits 20 to 23 and is expected as UNKNOWN; bit 24
    // disables volume creation, hence VOLUME_CREATION_ENABLED is FALSE.
    read(controller, ENABLED | RECOVERY | (7u << 20) | (1u << 24), encryptionPage(0x41));
    // Sub-command 3 goes out twice. The first, sent because the recovery bit is set, supplies the
    // text for the one-button decision; the last one belongs to publishing the question. 7 is sent
    // because the controller isn't standalone, and 13 because the page has the feature breakout
    // bit.
    EXPECT_EQ(parameters("info-a", 0x1E), (std::vector<unsigned int>{3, 1, 6, 9, 10, 8, 7, 13, 3}));
    check(controller,
          {{AC::ATTR_NAME_ENCRYPTION_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_SUPPORTED_TRUE},
           {AC::ATTR_NAME_ENCRYPTION_MODE, AC::ATTR_VALUE_ENCRYPTION_MODE_BYPASS},
           {AC::ATTR_NAME_ENCRYPTION_REASON_RTF, AC::ATTR_VALUE_ENCRYPTION_REASON_RTF_UNKNOWN},
           {AC::ATTR_NAME_ENCRYPTION_VOLUME_CREATION_ENABLED, AC::ATTR_VALUE_ENCRYPTION_VOLUME_CREATION_ENABLED_FALSE},
           {AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE},
           {AC::ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT, AC::ATTR_VALUE_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT_TRUE},
           {AC::ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_ATTEMPTS, "5"},
           {AC::ATTR_NAME_ENCRYPTION_LOCAL_KEK_CACHE_RETRY_INTERVAL, "60"},
           {AC::ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_UNLOCK_ATTEMPTS, "3"},
           {AC::ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_USER, "4"},
           {AC::ATTR_NAME_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS,
            AC::ATTR_VALUE_ENCRYPTION_KEY_MANAGER_CONNECTION_STATUS_NOT_REDUNDANT_OK},
           {AC::ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_DEK_WONT_DECRYPT,
            AC::ATTR_VALUE_ENCRYPTION_LDRIVES_DISABLED_DEK_WONT_DECRYPT_TRUE},
           {AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK, AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_OBTAINED},
           {AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK_RESET, AC::ATTR_VALUE_ENCRYPTION_INITIAL_STATUS_UNKNOWN},
           {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_CONFIGURABLE_USER_ROLES,
            AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_CONFIGURABLE_USER_ROLES_TRUE},
           {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_USERS, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_USERS_FALSE},
           {QUESTION, "Where were you born?"}},
          "all senses");

    // Standalone, no recovery parameters, no breakout: 1, 6, 9, 10, 8, 3;
    // the features need no command and are all TRUE.
    Schema::ArrayController& standalone = fresh();
    // answerAll() isn't repeated, so the replies installed for the first read have to outlast
    // fresh(). If they were lost, the first sense to fail would shorten the list checked below.
    read(standalone, ENABLED | STANDALONE, encryptionPage(0x01), true, 3);
    EXPECT_EQ(parameters("info-a", 0x1E), (std::vector<unsigned int>{1, 6, 9, 10, 8, 3}));
    // The cache reply still has its persistent flag set, yet standalone mode expects no
    // persistence attribute. The setup error is absent too, since the recovery bit is clear and
    // the first recovery sense isn't made.
    check(standalone,
          {{AC::ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_PERSISTENT, ABSENT}, {AC::ATTR_NAME_ENCRYPTION_MODE, ABSENT},
           {AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR, ABSENT},
           {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_USERS, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_USERS_TRUE}},
          "standalone");
}

// Support has two sources: page 7/1 when feature pages are available, the identify byte otherwise.
// The cases also separate attributes that are left as they were, marked by the value "earlier",
// from those rewritten or removed.
TEST_F(Encryption, SupportFromThePageOrTheIdentifyByte)
{
    // The pages flag picks the source of support, and sends tells whether any encryption
    // sub-command is expected to go out.
    struct Case {
        const char* what;
        bool pages;
        SenseFeature features;
        Expected expected;
        bool sends;
    };
    // A missing page leaves the UEFI attribute at "earlier", whereas a page of length 0 rewrites
    // it to FALSE: the page exists, but its FFh flag byte lies outside the stated length. Flags
    // 80h have bit 7 set and bit 0 clear, so UEFI support is published TRUE although encryption
    // itself is unsupported.
    const Case cases[] = {
        {"no page 7/1: only support FALSE", true, Pages().features(),
         {{AC::ATTR_NAME_ENCRYPTION_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_SUPPORTED_FALSE},
          {AC::ATTR_NAME_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED, "earlier"}},
         false},
        {"page length 0", true, Pages().add(7, 1, {0xFF}, 0).features(),
         {{AC::ATTR_NAME_ENCRYPTION_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_SUPPORTED_FALSE},
          {AC::ATTR_NAME_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED_FALSE}},
         false},
        {"flags 80h", true, encryptionPage(0x80),
         {{AC::ATTR_NAME_ENCRYPTION_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_SUPPORTED_FALSE},
          {AC::ATTR_NAME_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED_TRUE},
          {AC::ATTR_NAME_ENCRYPTION_MODE, ABSENT}},
         false},
        {"identify byte 126 = 01h", false, Pages().features(),
         {{AC::ATTR_NAME_ENCRYPTION_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_SUPPORTED_TRUE},
          {AC::ATTR_NAME_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED, AC::ATTR_VALUE_ENCRYPTION_DYNAMIC_ROLES_SUPPORTED_FALSE},
          {AC::ATTR_NAME_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED, "earlier"},
          {AC::ATTR_NAME_ENCRYPTION_FEATURE_BREAKOUT_SUPPORTED, ABSENT},
          {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_RETURN_TO_FACTORY,
           AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_RETURN_TO_FACTORY_TRUE}},
         true},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();
        answerAll();
        set(controller, AC::ATTR_NAME_ENCRYPTION_FEATURE_UEFI_KMS_SUPPORTED, "earlier");
        // Status 0 means encryption isn't enabled. The identify case still expects commands, which
        // shows that they depend on support and not on the enabled bit.
        read(controller, 0, c.features, c.pages);
        check(controller, c.expected, c.what);
        const std::vector<unsigned int> sent = parameters("info-a", 0x1E);
        EXPECT_EQ(!sent.empty(), c.sends) << c.what;
        // 13 needs support and the breakout bit together, and no case here has both. FFh contains
        // the breakout bit but sits in a page of length 0, and the identify byte can't report
        // breakout, so its features are published as TRUE without a command.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), 13u), 0) << c.what;
    }
}

// A failure leaves three kinds of result: the failed sense's own cache attribute keeps its earlier
// value, attributes of later senses are removed, and values that need no sense are still
// published. Stale data for the boot password or the question must not outlive the failed read.
TEST_F(Encryption, AFailingSenseStopsEveryLaterOne)
{
    Schema::ArrayController& controller = fresh();
    answerAll();
    failAt("info-a", 0x1E, 1);
    set(controller, AC::ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED, "earlier");
    set(controller, AC::ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET, "earlier");
    set(controller, QUESTION, "earlier");
    // Without the recovery bit there is no leading sub-command 3, so the failing 1 is the first
    // command and the list sent has a single entry. The page has no breakout bit, which is why the
    // users feature can still be TRUE after the failure.
    read(controller, ENABLED, encryptionPage(0x01));
    EXPECT_EQ(parameters("info-a", 0x1E), (std::vector<unsigned int>{1}));
    check(controller,
          {{AC::ATTR_NAME_ENCRYPTION_ENABLED, AC::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE},
           {AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE},
           {AC::ATTR_NAME_ENCRYPTION_LOCAL_KEY_CACHE_SUPPORTED, "earlier"},
           {AC::ATTR_NAME_ENCRYPTION_BOOT_PASSWORD_SET, ABSENT},
           {AC::ATTR_NAME_ENCRYPTION_PASSWORD_UNLOCK_ATTEMPTS_REMAINING_CRYPTO, ABSENT},
           {AC::ATTR_NAME_ENCRYPTION_KEY_MANAGER_RETRIEVAL_STATUS, ABSENT},
           {AC::ATTR_NAME_ENCRYPTION_LDRIVES_DISABLED_IKEK_MISMATCH, ABSENT},
           {AC::ATTR_NAME_ENCRYPTION_INITIAL_STATUS_IKEK, ABSENT},
           {AC::ATTR_NAME_ENCRYPTION_FEATURE_ENABLED_USERS, AC::ATTR_VALUE_ENCRYPTION_FEATURE_ENABLED_USERS_TRUE},
           {QUESTION, ABSENT}},
          "sub-command 1 failing");
}

// The one-button mode depends on the recovery question matching a fixed text, and the setup error
// on this read's boot password and status bits. The first case has no earlier boot password
// attribute to go by, so judging the setup before sub-command 6 would miss its error.
TEST_F(Encryption, OneButtonSetupIsJudgedOnThisReadsBootPassword)
{
    const std::string question(Schema::ArrayController::WriteSetEncryptionOneButtonSetupQuestion);
    // The comparison covers the whole text, so its exact length matters, and the characters must
    // be printable. A zero byte inside it would end the decoded text early and the match would
    // fail.
    ASSERT_EQ(question.size(), 255u);
    for (char ch : question)
        ASSERT_TRUE(ch >= 0x20 && ch < 0x7F);
    struct Case {
        const char* what;
        std::string recovery;
        unsigned int bootPassword;  // wStatus of sub-command 6
        unsigned int status;
        const char* mode;
        std::string error;
    };
    // With these four bits set and no boot password, the setup gives no error. The cases below
    // depart from this by adding the firmware lock, setting the boot password or dropping the
    // recovery bit.
    const unsigned int CONSISTENT = ENABLED | STANDALONE | LOCAL_KEK | RECOVERY;
    // Mode and error are independent. "Pet?" gives mode FALSE, but the error is still TRUE because
    // the boot password is set. One character appended to the right question also gives FALSE, so
    // a prefix match isn't enough. Without the recovery bit the setup isn't judged, and even a set
    // boot password leaves the error absent.
    const Case cases[] = {
        {"first read, boot password set now", question, 1, CONSISTENT, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_TRUE,
         AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR_TRUE},
        {"consistent setup", question, 0, CONSISTENT, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_TRUE, ABSENT},
        {"firmware locked", question, 0, CONSISTENT | FW_LOCKED, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_TRUE,
         AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR_TRUE},
        {"another question still tests the setup", "Pet?", 1, CONSISTENT,
         AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR_TRUE},
        {"the question with one more character", question + "X", 0, CONSISTENT,
         AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE, ABSENT},
        {"no recovery parameters: no first recovery sense", question, 1, ENABLED | STANDALONE | LOCAL_KEK,
         AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE, ABSENT},
    };
    for (const Case& c : cases) {
        Schema::ArrayController& controller = fresh();  // nothing left by a previous read
        answerAll(c.recovery);
        // Replaces the 3000h default from answerAll(). A wStatus of 1 sets bit 0, the password-set
        // bit, and 0 clears it.
        reply("info-a", 0x1E, 6, "ENCRYPTION_BOOT_PASSWORD_STATUS", {{"wStatus", c.bootPassword}});
        read(controller, c.status, encryptionPage(0x01));
        check(controller,
              {{AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, c.mode},
               {AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE_SETUP_ERROR, c.error}},
              c.what);
    }

    // A recovery reply with no zero byte in its 512 bytes has no text.
    Schema::ArrayController& controller = fresh();
    answerAll();
    // 1024 digits of '4' make 512 bytes of 44h, filling the reply with no terminator. The decoder
    // then reports no text, which must neither match the one-button question nor be published.
    replyHex("info-a", 0x1E, 3, "ENCRYPTION_PASSWORD_RECOVERY_PARAMS", std::string(1024, '4'));
    read(controller, ENABLED | STANDALONE | LOCAL_KEK | RECOVERY, encryptionPage(0x01));
    check(controller,
          {{AC::ATTR_NAME_ENCRYPTION_ONE_BUTTON_MODE, AC::ATTR_VALUE_ENCRYPTION_ONE_BUTTON_MODE_FALSE},
           {QUESTION, ABSENT}},
          "no zero byte");
}

// The low bits of the mode status select the sub-commands. 08h adds the controller password sense
// 1; 03h selects local mode with 2 and 4; 05h selects remote mode with 6, 2 and 8. 0Dh combines
// 05h and 08h and gives 1, 6, 2, 8, so the password sense comes first.
TEST_F(Settings, ManagedSEDSubCommandsByModeStatus)
{
    const SenseFeature page = Pages().add(17, 1, {0x0F}).features();
    struct Case {
        const char* what;
        unsigned int mode;
        bool failAction;
        std::vector<unsigned int> sent;
        Expected expected;
    };
    // The local key identifier is published as text, the extended one as hex digits. For the
    // latter, a stated size of 300 is limited to 256 bytes, giving 512 digits: "0A" for the first
    // byte and zeros for the rest. The 0Dh row lists no attributes because it tests the order
    // alone.
    const Case cases[] = {
        {"08h: controller password only", 0x08, false, {1},
         {{AC::ATTR_NAME_CONTROLLER_MANAGED_SED_ENABLED, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_ENABLED_FALSE},
          {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_ENABLED,
           AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_ENABLED_TRUE},
          {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_LOCKOUT_TIMER, "305419896"},
          {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_CONTROLLER_PASSWORD_UNLOCK_ATTEMPTS_LEFT, "3"}}},
        {"03h: local mode", 0x03, false, {2, 4},
         {{AC::ATTR_NAME_CONTROLLER_MANAGED_SED_MASTER_KEY_IDENTIFIER, std::string(32, 'K')},
          {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REKEYING, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_REKEYING_TRUE}}},
        {"05h: remote mode", 0x05, false, {6, 2, 8},
         {{AC::ATTR_NAME_CONTROLLER_MANAGED_SED_KMS_ACTION, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_KMS_ACTION_UNKNOWN},
          {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_MASTER_KEY_IDENTIFIER, std::string(512, '0').replace(0, 2, "0A")}}},
        {"0Dh", 0x0D, false, {1, 6, 2, 8}, {}},
        {"a failing 6 stops 2 and 8", 0x05, true, {6},
         {{AC::ATTR_NAME_CONTROLLER_MANAGED_SED_KMS_ACTION, "earlier"},
          {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REKEYING, ABSENT},
          {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_MASTER_KEY_IDENTIFIER, ABSENT}}},
    };
    for (const Case& c : cases) {
        // Removes a fault set by an earlier row. The failing row is the last one at present;
        // clearing here keeps the rows independent if others are added after it.
        machine->Controller("info-a")->Bmic().faults.clear();
        Schema::ArrayController& controller = fresh();
        set(controller, AC::ATTR_NAME_CONTROLLER_MANAGED_SED_KMS_ACTION, "earlier");
        // 12345678h is 305419896 in decimal, the timer value expected above. Its four bytes all
        // differ, so a wrong offset or byte order would change the number.
        reply("info-a", 0xE8, 1, "SED_CONTROLLER_PASSWORD_STATUS", {{"bStatus", 1}, {"@1:4", 0x12345678}, {"bAttemptsLeft", 3}});
        // 04h is the status expected to be published as rekeying TRUE.
        reply("info-a", 0xE8, 2, "SED_MANAGEMENT_STATUS", {{"dwStatus", 0x04}});
        reply("info-a", 0xE8, 4, "SED_MASTER_KEY_IDENTIFIER", {{"sMasterKeyIdentifier", std::string(32, 'K')}});
        // Action 5 has no word of its own and is published as UNKNOWN. In the failing row the
        // attribute keeps "earlier" instead, which separates an unknown action from an action that
        // couldn't be read.
        reply("info-a", 0xE8, 6, "SED_KMS_ACTION", {{"dwAction", 5}});
        // A size above the 256-byte field is cut to the field.
        reply("info-a", 0xE8, 8, "SED_MASTER_KEY_IDENTIFIER_EXTENDED",
              {{"dwMasterKeyIdentifierSize", 300}, {"bMasterKeyIdentifier[0]", 0x0A}});
        if (c.failAction)
            failAt("info-a", 0xE8, 6);
        // Copying the number lets the lambda capture one integer; naming c inside it would copy
        // the whole row, with its vector and attribute list.
        const unsigned int mode = c.mode;
        ReadArrayControllerInfo::publishManagedSEDInfo(
            controller, identifyOf([=](_IDENTIFY_CONTROLLER& i) { i.dwManagedSEDModeStatus = mode; }), page, true);
        // The comparison is on the full sequence, so an extra command, a missing one or a changed
        // order fails.
        EXPECT_EQ(parameters("info-a", 0xE8), c.sent) << c.what;
        check(controller, c.expected, c.what);
    }

    // Without feature pages: not supported, the renewed attributes absent,
    // the others kept, nothing sent.
    Schema::ArrayController& none = fresh();
    set(none, AC::ATTR_NAME_CONTROLLER_MANAGED_SED_LOCAL_MODE_SUPPORT, "earlier");
    set(none, AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REKEYING, "earlier");
    // The same page 17/1 is passed as in the loop, so the result here follows from the false flag
    // and not from an absent page.
    ReadArrayControllerInfo::publishManagedSEDInfo(none, identifyOf([](_IDENTIFY_CONTROLLER&) {}), page, false);
    check(none,
          {{AC::ATTR_NAME_CONTROLLER_MANAGED_SED_SUPPORTED, AC::ATTR_VALUE_CONTROLLER_MANAGED_SED_SUPPORTED_FALSE},
           {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_REKEYING, ABSENT},
           {AC::ATTR_NAME_CONTROLLER_MANAGED_SED_LOCAL_MODE_SUPPORT, "earlier"}},
          "no pages");
    EXPECT_TRUE(records("info-a", 0xE8).empty());
}

// Each row sets one bit of a word; the decoded value must show it in its
// own field and nowhere else that the row checks.
TEST(EncryptionWords, EachStatusBitLandsInItsOwnField)
{
    using Operations::EncryptionStatus;
    // The member pointer lets one loop read whichever field a row names. A new status bit needs
    // just a row here to be checked against the others.
    struct Case {
        unsigned int bit;
        bool EncryptionStatus::*field;
    } cases[] = {
        {0, &EncryptionStatus::enabled},
        {2, &EncryptionStatus::standaloneMode},
        {3, &EncryptionStatus::selfTestFailed},
        {4, &EncryptionStatus::cspNvramFailed},
        {5, &EncryptionStatus::rtcSramFailed},
        {8, &EncryptionStatus::ikeyRekeyInProgress},
        {10, &EncryptionStatus::localKeyCacheEnabled},
        {11, &EncryptionStatus::cryptoOfficerPasswordSet},
        {12, &EncryptionStatus::userPasswordSet},
        {14, &EncryptionStatus::firmwareLocked},
        {16, &EncryptionStatus::recoveryParamsSet},
        {17, &EncryptionStatus::localKekSet},
        {18, &EncryptionStatus::lockedVolumesMissingBootPassword},
        {19, &EncryptionStatus::mixedVolumes},
        {24, &EncryptionStatus::volumeCreationDisabled},
        {25, &EncryptionStatus::controllerPasswordEnabled},
        {26, &EncryptionStatus::remoteModeKeyMismatch},
        {27, &EncryptionStatus::remoteKekSet},
        {28, &EncryptionStatus::skipControllerPasswordEnabled},
    };
    // Each of the 19 bits is decoded alone and compared with all 19 fields, so a field reading the
    // wrong bit, or two fields sharing one, is caught.
    for (const Case& row : cases) {
        const EncryptionStatus decoded = Operations::decodeEncryptionStatus(1u << row.bit);
        for (const Case& other : cases)
            EXPECT_EQ(decoded.*other.field, other.bit == row.bit) << "bit " << row.bit << " field of bit " << other.bit;
        // None of the rows uses bits 20 to 23, so the reason has to stay 0 throughout.
        EXPECT_EQ(decoded.reasonRtf, 0u) << row.bit;
    }
    // The return-to-factory reason is the four bits above the mixed volumes.
    EXPECT_EQ(Operations::decodeEncryptionStatus(0x00F00000u).reasonRtf, 15u);
    // Bits 20 and 21 come out as 3, which shows that the reason is shifted down to start at 0.
    EXPECT_EQ(Operations::decodeEncryptionStatus(0x00300000u).reasonRtf, 3u);
    // Bits 19 and 24 border the reason field. With the four reason bits set and both neighbours
    // clear, a mask or flag position off by one would turn one of these fields true.
    EXPECT_FALSE(Operations::decodeEncryptionStatus(0x00F00000u).mixedVolumes);
    EXPECT_FALSE(Operations::decodeEncryptionStatus(0x00F00000u).volumeCreationDisabled);
}

// The two sources share field meanings but not positions: from key manager conversion on, the
// identify byte is one bit higher than the page, because its bit 1 isn't used for these fields.
// Dynamic roles, for example, is 10h in the page and 20h in the identify byte.
TEST(EncryptionWords, ThePageAndTheIdentifyByteKeepTheirOwnBitOrder)
{
    using Operations::EncryptionSupport;
    struct Case {
        unsigned int pageBit, identifyBit;
        bool EncryptionSupport::*field;
    } cases[] = {
        {0, 0, &EncryptionSupport::supported},
        {1, 2, &EncryptionSupport::keyManagerModeConversion},
        {2, 3, &EncryptionSupport::joskarnMixing},
        {3, 4, &EncryptionSupport::acousticsMixing},
        {4, 5, &EncryptionSupport::dynamicRoles},
        {5, 6, &EncryptionSupport::skipControllerPassword},
    };
    // Both decoders run on every row, so using one layout for the other source fails from the
    // second row on.
    for (const Case& row : cases) {
        const EncryptionSupport page = Operations::decodeEncryptionSupportPage(1u << row.pageBit);
        const EncryptionSupport identify = Operations::decodeEncryptionSupportIdentify(1u << row.identifyBit);
        for (const Case& other : cases) {
            EXPECT_EQ(page.*other.field, other.pageBit == row.pageBit) << "page bit " << row.pageBit;
            EXPECT_EQ(identify.*other.field, other.identifyBit == row.identifyBit) << "identify bit " << row.identifyBit;
        }
        // The page does report these two features, so a clear bit is an explicit false. An empty
        // optional would mean unknown, which is how the identify byte's result differs below.
        EXPECT_EQ(page.featureBreakout, std::optional<bool>(false));
        EXPECT_EQ(page.uefiKms, std::optional<bool>(false));
        // The identify byte says nothing of breakout or UEFI key management.
        EXPECT_FALSE(identify.featureBreakout.has_value());
        EXPECT_FALSE(identify.uefiKms.has_value());
    }
    EXPECT_EQ(Operations::decodeEncryptionSupportPage(0x40).featureBreakout, std::optional<bool>(true));
    EXPECT_EQ(Operations::decodeEncryptionSupportPage(0x80).uefiKms, std::optional<bool>(true));
    // Bit 1 means conversion in the page but not in the identify byte, which is why 02h must
    // decode to false here.
    EXPECT_FALSE(Operations::decodeEncryptionSupportIdentify(0x02).keyManagerModeConversion);
}

// Each sense reply's fields at the offsets and bits the controller puts
// them, a row per field.
TEST(EncryptionSenseDecoders, EachFieldComesFromItsOwnBytesAndBits)
{
    using namespace Operations;
    // A reply is listed as pairs of offset and value, with unlisted bytes taken as zero. Keeping
    // the predicate beside its bytes lets one loop run decoders with different result types.
    struct Case {
        const char* what;
        ReplyBytes reply;
        std::function<bool(const Common::ReplyReader&)> holds;
    };
    const Case cases[] = {
        {"key cache supported: bit 0 of the dword at 0", ReplyBytes({{0, 0x01}}),
         [](const Common::ReplyReader& r) {
             // The retry fields are optionals, so the negation tests that there is no value, not
             // that the value is zero.
             const EncryptionLocalKeyCache c = decodeEncryptionLocalKeyCache(r);
             return c.supported && !c.persistent && !c.retryAttempts && !c.retryInterval;
         }},
        {"key cache persistent: bit 1 of the flags at 16", ReplyBytes({{16, 0x02}}),
         [](const Common::ReplyReader& r) {
             const EncryptionLocalKeyCache c = decodeEncryptionLocalKeyCache(r);
             return !c.supported && c.persistent;
         }},
        {"key cache retry attempts (word at 8) with bit 1", ReplyBytes({{0, 0x02}, {8, 0x34}, {9, 0x12}, {14, 0x78}}),
         [](const Common::ReplyReader& r) {
             // Words are little endian: 34h at 8 and 12h at 9 give 1234h. Byte 14 is filled as
             // well, but bit 2 is clear, so the interval must stay without a value.
             const EncryptionLocalKeyCache c = decodeEncryptionLocalKeyCache(r);
             return c.retryAttempts == std::optional<unsigned short>(0x1234) && !c.retryInterval;
         }},
        {"key cache retry interval (word at 14) with bit 2", ReplyBytes({{0, 0x04}, {8, 0x34}, {14, 0x78}, {15, 0x56}}),
         [](const Common::ReplyReader& r) {
             // The reverse of the previous row: bit 2 validates 5678h at 14, while the 34h at 8 is
             // ignored because bit 1 is clear.
             const EncryptionLocalKeyCache c = decodeEncryptionLocalKeyCache(r);
             return c.retryInterval == std::optional<unsigned short>(0x5678) && !c.retryAttempts;
         }},
        {"boot password set, locked, suspended: bits 0, 1, 2", ReplyBytes({{0, 0x05}}),
         [](const Common::ReplyReader& r) {
             // 05h sets bits 0 and 2 and skips bit 1, so set and suspended are true and locked is
             // false.
             const EncryptionBootPassword b = decodeEncryptionBootPassword(r);
             return b.set && !b.controllerLocked && b.suspended && b.unlockAttempts == 0;
         }},
        {"boot password locked alone", ReplyBytes({{0, 0x02}}),
         [](const Common::ReplyReader& r) {
             const EncryptionBootPassword b = decodeEncryptionBootPassword(r);
             return !b.set && b.controllerLocked && !b.suspended;
         }},
        {"boot password unlock attempts: bits 12-15", ReplyBytes({{1, 0xF8}}),
         [](const Common::ReplyReader& r) {
             // F8h in byte 1 makes the word F800h, whose top four bits give 15. Bit 11 is set too
             // and must not count: a shift one place short would yield 31.
             const EncryptionBootPassword b = decodeEncryptionBootPassword(r);
             return b.unlockAttempts == 15 && !b.set && !b.controllerLocked && !b.suspended;
         }},
        {"lockout counts at 4, 12, 8, 16", ReplyBytes({{0, 1}, {4, 4}, {8, 8}, {12, 12}, {16, 16}}),
         [](const Common::ReplyReader& r) {
             // The count and time fields hold their own offsets as values, so swapping crypto with
             // user, or attempts with seconds, shows up at once.
             const EncryptionPasswordLockout l = decodeEncryptionPasswordLockout(r);
             return l.rolesReported && l.cryptoAttemptsRemaining == 4 && l.cryptoLockoutSeconds == 8 &&
                    l.userAttemptsRemaining == 12 && l.userLockoutSeconds == 16;
         }},
        {"lockout without roles", ReplyBytes({{4, 4}}),
         [](const Common::ReplyReader& r) { return !decodeEncryptionPasswordLockout(r).rolesReported; }},
        {"key manager retrieval at 0, connection at 1", ReplyBytes({{0, 3}, {1, 5}}),
         [](const Common::ReplyReader& r) {
             const EncryptionKeyManager k = decodeEncryptionKeyManager(r);
             return k.retrievalStatus == 3 && k.connectionStatus == 5;
         }},
        {"boot status complete only as 1", ReplyBytes({{0, 2}, {4, 0x1F}}),
         [](const Common::ReplyReader& r) { return !decodeEncryptionBootStatus(r).complete; }},
        {"initial key codes at 0, 1, 2", ReplyBytes({{0, 7}, {1, 8}, {2, 9}}),
         [](const Common::ReplyReader& r) {
             const EncryptionInitialKeyStatus k = decodeEncryptionInitialKeyStatus(r);
             return k.ikek == 7 && k.ikekReset == 8 && k.controllerKey == 9;
         }},
        {"features: the dword at 4, bits 0 and 23, not 24", ReplyBytes({{0, 0xFF}, {4, 0x01}, {6, 0x80}, {7, 0x01}}),
         [](const Common::ReplyReader& r) {
             // The dword at 4 reads 01800001h: bit 0 from byte 4, bit 23 from the top bit of byte
             // 6 and bit 24 from byte 7. FFh at offset 0 would turn on features 1 to 7 if the
             // wrong dword were read.
             const EncryptionFeatures f = decodeEncryptionFeatures(r);
             for (std::size_t i = 1; i < 23; ++i)
                 if (f.enabled[i])
                     return false;
             return f.enabled[0] && f.enabled[23];
         }},
        {"recovery text up to the first zero byte", ReplyBytes({{0, 'a'}, {1, 'b'}, {3, 'c'}}),
         [](const Common::ReplyReader& r) {
             // Byte 2 isn't listed and is therefore the zero that ends the text; the 'c' after it
             // must not appear.
             return decodeEncryptionRecoveryParams(r).text == std::optional<std::string>("ab");
         }},
        {"recovery text empty", ReplyBytes({{1, 'b'}}),
         [](const Common::ReplyReader& r) {
             // A zero in the first byte is a valid empty text. It must stay distinct from the
             // missing text of the next row, where a reply of two bytes has no terminator.
             return decodeEncryptionRecoveryParams(r).text == std::optional<std::string>("");
         }},
        {"recovery reply without a zero byte has no text", ReplyBytes({{0, 'a'}, {1, 'b'}}, 2),
         [](const Common::ReplyReader& r) { return !decodeEncryptionRecoveryParams(r).text.has_value(); }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds(c.reply.reader())) << c.what;
}

// The boot status reasons: one bit each of the dword at 4, valid once the
// dword at 0 says complete.
TEST(EncryptionSenseDecoders, EachBootStatusReasonIsItsOwnBit)
{
    using Operations::EncryptionBootStatus;
    const struct {
        unsigned int bit;
        bool EncryptionBootStatus::*field;
    } reasons[] = {
        {0, &EncryptionBootStatus::keyRetrievalConnectivityError},
        {1, &EncryptionBootStatus::keyMissing},
        {2, &EncryptionBootStatus::dekWontDecrypt},
        {3, &EncryptionBootStatus::badBootPassword},
        {4, &EncryptionBootStatus::ikekMismatch},
    };
    // Complete is 1 in each reply, so the reasons are valid. The highest bit is 4, so the shifted
    // value is at most 10h and the cast to one byte loses nothing.
    for (const auto& row : reasons) {
        const EncryptionBootStatus decoded = Operations::decodeEncryptionBootStatus(
            ReplyBytes({{0, 1}, {4, static_cast<unsigned char>(1u << row.bit)}}).reader());
        EXPECT_TRUE(decoded.complete);
        for (const auto& other : reasons)
            EXPECT_EQ(decoded.*other.field, other.bit == row.bit) << "bit " << row.bit << ", field of bit " << other.bit;
    }
    // 20h is bit 5, one above the last reason, and must not be taken for the IKEK mismatch. The
    // dword at 0 is left zero, so this reply isn't complete either.
    EXPECT_FALSE(Operations::decodeEncryptionBootStatus(ReplyBytes({{4, 0x20}}).reader()).ikekMismatch);
}
