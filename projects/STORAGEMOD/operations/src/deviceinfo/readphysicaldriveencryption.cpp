/*
 * Turns the encryption bits of a drive's reply into attributes on the drive, in three steps:
 * encryption by the controller, the drive's own self-encryption, and its qualification. The steps
 * share the Context and mostly decode flag words already in its reply. Only a foreign-owned
 * self-encrypting drive leads to a further command, which fetches its key identifiers. Attributes
 * that are published only when a condition holds are mostly cleared first, so that a value from an
 * earlier read does not outlive its cause.
 */
#include "readphysicaldriveinfo.h"

#include <algorithm>

#include "commonstring.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
#include "controllerwrappers.h"
#include "conversion.h"
#include "optionalread.h"
#include "physicaldrive.h"
#include "physicaldrivereply.h"
#include "replyreader.h"
#include "vornmodnames.h"

// The read's steps of encryption: the controller's encryption of the drive,
// the self-encrypting drive and its qualification.

namespace Operations {

using namespace PhysicalDriveRead;

namespace {

// The foreign key identifier replies have no layout of their own. The
// extended one: the two identifiers' lengths, then two fields of 256 bytes.
constexpr unsigned long long kExtendedKeyLength = 0;
// Each length is read as a 32-bit number, so the second starts at byte 4 and the first identifier
// at byte 8.
constexpr unsigned long long kExtendedResetKeyLength = 4;
constexpr unsigned long long kExtendedKey = 8;
// The second field follows the first at its full width: 8 + 256 = 264, however short the first
// identifier is.
constexpr unsigned long long kExtendedResetKey = 264;
constexpr unsigned int kExtendedKeyField = 256;
// The short one: two fields of 32 bytes.
constexpr unsigned long long kShortKey = 0;
// The second field starts where the first ends, hence the same number as the field width.
constexpr unsigned long long kShortResetKey = 32;
constexpr unsigned long long kShortKeyField = 32;

}  // namespace

// 11. Controller encryption.
void ReadPhysicalDriveInfo::publishControllerEncryption(Context& c)
{
    if (controllerText(c.controller, AC::ATTR_NAME_ENCRYPTION_ENABLED) != AC::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE)
        return;
    // The fault attributes are only ever set to true below, never to false, so a fault that has
    // gone must be removed here or it would linger. Five of these eight can be set again by this
    // method; the other three are only cleared.
    static const char* const removed[] = {PD::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_NEEDS_KEY,
                                          PD::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_KEY,
                                          PD::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY,
                                          PD::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_NVRAM_KEY,
                                          PD::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING,
                                          PD::ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK,
                                          PD::ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND,
                                          PD::ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE};
    for (const char* name : removed)
        c.drive.Clear(name);
    const Common::ReplyReader reply(c.reply);
    const unsigned char faults = reply.u8(PDS(bEncryptionFlags));
    const bool encrypted = (reply.u32(PDS(dwMiscDriveFlags)) >> 1) & 1;
    // Fault bits count only for a drive that is marked encrypted by bit 1 of the misc flags.
    // Otherwise they are ignored and the attributes stay cleared.
    if (faults != 0 && encrypted) {
        // Bits are counted from the lowest, and several may be set at once: 0x44 has bits 2 and 6,
        // so it publishes both the bad key and the KEK that was not found. Bits without a row here
        // publish nothing.
        static const struct {
            unsigned int bit;
            const char* name;
            const char* set;
        } faultBits[] = {{2, PD::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY, PD::ATTR_VALUE_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY_TRUE},
                         {4, PD::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING, PD::ATTR_VALUE_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING_TRUE},
                         {5, PD::ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK, PD::ATTR_VALUE_ENCRYPTION_UNABLE_TO_DECRYPT_KEK_TRUE},
                         {6, PD::ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND, PD::ATTR_VALUE_ENCRYPTION_KEK_NOT_FOUND_TRUE},
                         {7, PD::ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE, PD::ATTR_VALUE_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE_TRUE}};
        for (const auto& f : faultBits)
            if ((faults >> f.bit) & 1)
                publishText(c.drive, f.name, f.set);
    }
    publishBool(c.drive,
                {PD::ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE, PD::ATTR_VALUE_ENCRYPTION_ENCRYPTED_DRIVE_TRUE,
                 PD::ATTR_VALUE_ENCRYPTION_ENCRYPTED_DRIVE_FALSE},
                encrypted);
    // The name sits in a field of fixed width, so it is trimmed before it is published.
    if (encrypted)
        publishText(c.drive, PD::ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME,
                    Common::Trim(reply.text(PDS(sEncryptionKeyName), PDSW(sEncryptionKeyName))));
    // Bit 3 tells of volatile data keys and bit 4 of their backup. A word of 0x08 therefore gives
    // true for the first and false for the second.
    const unsigned int keys = reply.u16(PDS(wDriveEncryptionFlags));
    publishBool(c.drive,
                {PD::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE, PD::ATTR_VALUE_ENCRYPTION_DATA_KEYS_VOLATILE_TRUE,
                 PD::ATTR_VALUE_ENCRYPTION_DATA_KEYS_VOLATILE_FALSE},
                (keys >> 3) & 1);
    receiveBool(c.drive,
                {PD::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP,
                 PD::ATTR_VALUE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP_TRUE,
                 PD::ATTR_VALUE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP_FALSE},
                (keys >> 4) & 1);
}

// 22. Self-encrypting drive.
void ReadPhysicalDriveInfo::publishSelfEncryptingDrive(Context& c)
{
    // Both are cleared ahead of the support check, so a drive that fails the check loses them as
    // well.
    c.drive.Clear(PD::ATTR_NAME_DRIVE_SED_SECURITY_STATUS);
    c.drive.Clear(PD::ATTR_NAME_DRIVE_FEATURE_SED);
    const unsigned int f = Common::ReplyReader(c.reply).u32(PDS(dwDriveFeatureFlags));
    // Bit 0 marks the drive as self-encrypting. The other bits are read only when it is set and
    // the controller supports this information.
    if (!controllerIsTrue(c.controller, AC::ATTR_NAME_SED_INFO_SUPPORTED) || !(f & 1))
        return;
    publishText(c.drive, PD::ATTR_NAME_DRIVE_FEATURE_SED, PD::ATTR_VALUE_DRIVE_FEATURE_SED_TRUE);
    // Only the locked state has a value here; for a drive that is not locked the status stays
    // absent.
    if ((f >> 5) & 1)
        publishText(c.drive, PD::ATTR_NAME_DRIVE_SED_SECURITY_STATUS, PD::ATTR_VALUE_DRIVE_SED_SECURITY_STATUS_LOCKED);
    // Both bits are needed: 0x11000 has bits 12 and 16 and gives true, while 0x1000 is
    // foreign-owned without needing the reset key.
    const bool needsResetKey = ((f >> 12) & 1) && ((f >> 16) & 1);
    // Bit 32 stands for the foreign drive that needs its reset key.
    static const struct {
        const char* name;
        const char* on;
        const char* off;
        unsigned int bit;
    } flags[] = {{PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_OFS, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_OFS_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_OFS_FALSE, 9},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_OTHERWISE_OWNED, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_OTHERWISE_OWNED_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_OTHERWISE_OWNED_FALSE, 10},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_MAKER_OWNED, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_MAKER_OWNED_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_MAKER_OWNED_FALSE, 11},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED_FALSE, 12},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_OPAL, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_OPAL_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_OPAL_FALSE, 13},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_ENTERPRISE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_ENTERPRISE_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_ENTERPRISE_FALSE, 14},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_INCOMPATIBLE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_INCOMPATIBLE_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_INCOMPATIBLE_FALSE, 15},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_DATA_LOCKED, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_DATA_LOCKED_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_DATA_LOCKED_FALSE, 19},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY, PD::ATTR_VALUE_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY_FALSE, 32},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_IS_LOCKED_OUT, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_LOCKED_OUT_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_IS_LOCKED_OUT_FALSE, 17},
                 {PD::ATTR_NAME_DRIVE_MANAGED_SED_USED_UNDER_REMOTE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_USED_UNDER_REMOTE_TRUE, PD::ATTR_VALUE_DRIVE_MANAGED_SED_USED_UNDER_REMOTE_FALSE, 18}};
    // Every row publishes true or false, so these need no clearing beforehand. For f = 0x2201,
    // bits 9 and 13 make the OFS and Opal rows true and the rest false. The test for 32 must come
    // before the shift, because shifting a 32-bit value by 32 is undefined.
    for (const auto& row : flags)
        publishBool(c.drive, {row.name, row.on, row.off}, row.bit == 32 ? needsResetKey : ((f >> row.bit) & 1) != 0);
    // Key identifiers are fetched only for a foreign-owned drive, which is bit 12.
    if (!((f >> 12) & 1))
        return;
    // Cleared before the number check and the commands, so that a skipped or failed read leaves no
    // identifier instead of an old one.
    c.drive.Clear(PD::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER);
    c.drive.Clear(PD::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER);
    // The command carries only the low byte of the drive number: a higher
    // number would name another drive.
    if (c.number > 0xFF)
        return;
    BMICDevice& bmic = c.drive;
    // Bit 18, published above as use under remote, chooses the command and with it the reply's
    // layout: identifiers with lengths, or plain text fields.
    if ((f >> 18) & 1) {
        SenseManagedSEDForeignKeyIdentifierExtended command(c.number);
        // A failed read or a missing buffer ends the step without an error. The flags published
        // above stay, and both identifiers stay absent.
        if (!optionalRead(command, bmic) || !command.m_buffer.get())
            return;
        const Common::ReplyReader reply(command.m_buffer);
        // Each identifier is cut to the 256 bytes of its field.
        const unsigned int keySize = std::min(reply.u32(kExtendedKeyLength), kExtendedKeyField);
        // The identifier is taken as raw bytes and converted to text afterwards. A stated length
        // of 20 reads 20 bytes, one of 300 reads 256 and so stays out of the next field.
        const std::string key = reply.raw(kExtendedKey, keySize);
        publishText(c.drive, PD::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER,
                    Conversion::arrayToString(reinterpret_cast<const unsigned char*>(key.data()), key.size(), ""));
        if (needsResetKey) {
            const unsigned int resetSize = std::min(reply.u32(kExtendedResetKeyLength), kExtendedKeyField);
            // The reset identifier comes from the same reply, so no second command is sent. Its
            // own length is used, and its start does not depend on the first identifier's length.
            const std::string bytes = reply.raw(kExtendedResetKey, resetSize);
            publishText(c.drive, PD::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER,
                        Conversion::arrayToString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                                  ""));
        }
    } else {
        // This reply carries no lengths, so each identifier is read as text from its whole 32-byte
        // field.
        SenseManagedSEDForeignKeyIdentifier command(c.number);
        if (!optionalRead(command, bmic) || !command.m_buffer.get())
            return;
        const Common::ReplyReader reply(command.m_buffer);
        publishText(c.drive, PD::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER,
                    reply.text(kShortKey, kShortKeyField));
        if (needsResetKey)
            publishText(c.drive, PD::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER,
                        reply.text(kShortResetKey, kShortKeyField));
    }
}

// 23. Self-encrypting-drive qualification, whatever the controller supports.
void ReadPhysicalDriveInfo::publishSelfEncryptingDriveQualification(Context& c)
{
    // A drive with none of the three bits set publishes nothing below, so clearing is what removes
    // an earlier result.
    c.drive.Clear(PD::ATTR_NAME_DRIVE_SED_QUAL);
    const unsigned int f = Common::ReplyReader(c.reply).u32(PDS(dwDriveFeatureFlags));
    // Only one result is published, and the order decides it: a failure outranks progress, and
    // enabled locking outranks a set range length. For example, 0x140 has bits 6 and 8 and reports
    // the locking failure, not the qualification in progress.
    if ((f >> 6) & 1)
        publishText(c.drive, PD::ATTR_NAME_DRIVE_SED_QUAL, PD::ATTR_VALUE_DRIVE_SED_QUAL_FAILED_LOCKING_ENABLED);
    else if ((f >> 7) & 1)
        publishText(c.drive, PD::ATTR_NAME_DRIVE_SED_QUAL, PD::ATTR_VALUE_DRIVE_SED_QUAL_FAILED_RANGE_LENGTH_SET);
    else if ((f >> 8) & 1)
        publishText(c.drive, PD::ATTR_NAME_DRIVE_SED_QUAL, PD::ATTR_VALUE_DRIVE_SED_QUAL_IN_PROGRESS);
}

}  // namespace Operations
