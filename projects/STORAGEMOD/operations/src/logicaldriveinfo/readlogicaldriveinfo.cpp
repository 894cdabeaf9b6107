/*
 * Reads a logical drive's configuration, status, erase progress and surface state from its
 * controller and publishes them as attributes, mostly on the drive but partly on its physical
 * drives, array and controller. The order of the steps matters, because later ones read attributes
 * that earlier ones published: the stripe step needs the stripe size, the status step the block
 * totals and the caching association, the surface step the RAID level and the status. A bottom-up
 * pass skips these steps and settles the logical drive type and the boot target from what is
 * already known. If the configuration or status command fails, the drive gets back the attributes
 * it had before; a failure in a smaller part costs only that part's values. SSD cache replies are
 * first decoded into plain structures and then published by separate helpers.
 */
#include "readlogicaldriveinfo.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "array.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "attributepublish.h"
#include "attributepublisher.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "conversion.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "discoveryhelpers.h"
#include "globalcapabilitymask.h"
#include "logicaldrive.h"
#include "logicaldriveinfonames.h"
#include "logicaldriveflags.h"
#include "logicaldrivenames.h"
#include "optionalread.h"
#include "lunhostcommands.h"
#include "physicaldrivenames.h"
#include "recoveryprogress.h"
#include "replyreader.h"
#include "sanitize.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace LD = Interface::StorageMod::LogicalDrive;
namespace AC = Interface::StorageMod::ArrayController;
namespace AR = Interface::StorageMod::Array;
namespace PD = Interface::StorageMod::PhysicalDrive;

namespace {

using AttributePublish::numberOf;
using AttributePublish::percentText;
using AttributePublish::publishBool;
using AttributePublish::publishNumber;
using AttributePublish::publishText;
using AttributePublish::receive;
using AttributePublish::receiveBool;

// These give byte offsets within the reply layouts. Fields are fetched through a reply reader by
// offset, not through a pointer to the structure.
#define LDC(member) offsetof(_LOGICAL_DRIVE_CONFIG, member)
#define LDS(member) offsetof(_LOGICAL_DRIVE_STATUS, member)
#define SS(member) offsetof(_SURFACE_STATUS, member)

Core::OperationReturn success()
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

std::string text(unsigned long long value) { return Conversion::toString(value); }

// Pads to at least two digits for the timestamp text: 7 gives "07" and 12 gives "12".
std::string twoDigits(unsigned int value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// The device finders take a shared pointer, while the visit and its helpers hold the drive by
// reference.
Common::shared_ptr<Core::Device> self(Schema::LogicalDrive& drive) { return drive.getDevicePtr(); }

}  // namespace

ReadLogicalDriveInfo::ReadLogicalDriveInfo() : Core::DeviceOperation(MODIFIER_ALL) {}
ReadLogicalDriveInfo::~ReadLogicalDriveInfo() {}
std::string ReadLogicalDriveInfo::nameImpl() const { return LD::OPERATION_READ_LOGICAL_DRIVE_INFO; }
Core::DeviceOperation::EnType ReadLogicalDriveInfo::eTypeImpl() const { return READ; }

// Only the low three bits count, so 9 reads the same as 1. The codes without a case of their own,
// 0, 2, 6 and 7, are shown as erasing.
std::string ReadLogicalDriveInfo::eraseStatusText(unsigned int code)
{
    switch (code & 7) {
    case 1:
        return LD::ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE;
    case 3:
        return LD::ATTR_VALUE_ERASE_STATUS_COMPLETED;
    case 4:
        return LD::ATTR_VALUE_ERASE_STATUS_FAILED;
    case 5:
        return LD::ATTR_VALUE_ERASE_STATUS_ABORTED;
    default:
        return LD::ATTR_VALUE_ERASE_STATUS_ERASING;
    }
}

// The mask keeps the index within the eight entries. The last entry repeats the second, so codes 1
// and 7 give the same text; removing it would let code 7 read past the table.
std::string ReadLogicalDriveInfo::erasePatternText(unsigned int code)
{
    static const char* const patterns[] = {LD::ATTR_VALUE_ERASE_PATTERN_1,
                                           LD::ATTR_VALUE_ERASE_PATTERN_2,
                                           LD::ATTR_VALUE_ERASE_PATTERN_3,
                                           LD::ATTR_VALUE_ERASE_PATTERN_4,
                                           LD::ATTR_VALUE_ERASE_RESTRICTED_SANITIZE,
                                           LD::ATTR_VALUE_ERASE_UNRESTRICTED_SANITIZE,
                                           LD::ATTR_VALUE_ERASE_UNMAP,
                                           LD::ATTR_VALUE_ERASE_PATTERN_2};
    return patterns[code & 7];
}

// ---------------------------------------------------------------------------
// The visit.

Core::OperationReturn ReadLogicalDriveInfo::visit(Schema::LogicalDrive& drive)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result = success();
    // Without an operation context the visit counts as a full read.
    const bool bottomUp = getOperationContext() && getOperationContext()->isBottomUpReenumerateContext();
    const unsigned short n = drive.logicalDriveNumber();
    // A part that did not answer leaves only what it reads unknown: the
    // rest is read, and the read then says it did not answer whole.
    bool partial = false;
    // The type also depends on attributes of a second logical drive, the mirror peer, which a full
    // read of this drive may come before. It is therefore settled in the bottom-up pass alone.
    if (bottomUp) {
        publishLogicalDriveType(drive);
    } else {
        // What the drive showed before: a read that fails this look keeps it.
        Core::AttributeSource earlier;
        earlier.Receive(static_cast<const Core::AttributeSource&>(drive));
        // These values are published only when a condition holds, such as a running erase or a
        // nonzero backup timestamp, so an old one would outlive its condition. The state is
        // cleared because the configuration step only adds to it.
        static const char* const stale[] = {LD::ATTR_NAME_STATE,           LD::ATTR_NAME_ERASE_STATUS,
                                            LD::ATTR_NAME_ERASE_PATTERN,   LD::ATTR_NAME_ERASE_PERCENT_COMPLETE,
                                            LD::ATTR_NAME_BACKUP_TIMESTAMP, LD::ATTR_NAME_BOOT_TARGET};
        for (const char* name : stale)
            drive.Clear(name);
        BMICDevice& bmic = drive;
        if (result) {
            SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(n);
            // A failure is recorded in the result, which makes the later steps skip themselves and
            // leads to the block that restores the earlier attributes.
            if (DeviceCommandReturn::executeCommand(config, bmic, result)) {
                // General information goes first because it publishes the stripe size the stripe
                // step multiplies. Its return value alone decides whether the read counts as
                // partial; the other three steps report nothing back.
                partial = !publishGeneralInfo(drive, config.m_buffer);
                publishSizeInfo(drive, config.m_buffer);
                publishAcceleratorInfo(drive, config.m_buffer);
                publishStripeInfo(drive, config.m_buffer);
            }
        }
        if (result) {
            SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(n);
            // By now the configuration step has published the blocks per drive, the useable blocks
            // and the caching association, which the status step reads back from the drive.
            if (DeviceCommandReturn::executeCommand(status, bmic, result)) {
                publishStatusInfo(drive, status.m_buffer);
                publishSpareInfo(drive, status.m_buffer);
                publishManagedSEDVolumeInfo(drive, status.m_buffer);
            }
        }
        if (result)
            publishEncryptionMixingWarning(drive);
        // The erase command covers the controller's drives in one reply, from which the word for
        // this drive number is taken. A failure here does not touch the result: the erase
        // attributes, cleared above, simply stay absent.
        if (result && drive.getValueFor(LD::ATTR_NAME_STATUS) == LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS) {
            SenseControllerCommand<SenseDriveEraseProgressTrait> erase;
            if (erase(bmic)) {
                EraseWord word{0};
                if (EraseWord::Read(erase.Sent(), true, n, word)) {
                    publishText(drive, LD::ATTR_NAME_ERASE_STATUS, eraseStatusText(word.state()));
                    // The pattern and percentage are shown only while the word says the erase is
                    // running, whereas the status text is published for any word that could be
                    // read.
                    if (word.running()) {
                        publishText(drive, LD::ATTR_NAME_ERASE_PATTERN, erasePatternText(word.pattern()));
                        publishNumber(drive, LD::ATTR_NAME_ERASE_PERCENT_COMPLETE, word.percent());
                    }
                }
            }
        }
        // Runs after the status step because publishSurfaceInfo stops early for a RAID 0 or failed
        // drive, judged by attributes. If the command fails, the earlier surface values remain,
        // since their clearing happens inside that method.
        if (result) {
            SenseControllerCommand<SenseSurfaceStatusTrait> surface;
            if (surface(bmic))
                publishSurfaceInfo(drive, surface.m_buffer);
        }
        // Everything is dropped before the copy is received, so that values from a half-finished
        // look do not mix with the earlier set.
        if (!result) {
            drive.Clear();
            drive.Receive(earlier);
            // The drives it showed rebuilding (or waiting) stay so, as its
            // own values do: marked as an earlier look's, and not across a
            // write.
            Common::shared_ptr<Core::Device> system = storageSystemFinder(self(drive));
            // The map links device numbers to the status texts given to those physical drives.
            // Only publishStatusInfo empties it, and that runs only after a good status reply, so
            // on this path it still holds the earlier look's entries. Without a storage system the
            // loop does not start.
            for (Common::map<unsigned int, std::string>::const_iterator it = drive.markedDrives().begin();
                 system && it != drive.markedDrives().end(); ++it) {
                Core::DeviceFinder finder(system);
                finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                    Core::AttributeValue(std::string(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE))));
                finder.AddAttribute(
                    Core::Attribute(PD::ATTR_NAME_DEVICE_NUMBER, Core::AttributeValue(std::to_string(it->first))));
                // A physical drive that can no longer be found is passed over.
                Common::shared_ptr<Core::Device> marked = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
                if (marked)
                    drive.keepOnOtherFromEarlierPass(name(), *marked, PD::ATTR_NAME_STATUS,
                                                     Core::AttributeValue(it->second));
            }
        }
    }
    if (result) {
        // Reached in a bottom-up pass as well, where the identifier compared is one already on the
        // drive. After a failed read it is skipped, because the restored attributes carry the
        // earlier boot target.
        Common::shared_ptr<Core::Device> controller = arrayControllerFinder(self(drive));
        if (controller && controller->hasAttribute(AC::ATTR_NAME_BOOT_VOLUME_PRIMARY)) {
            // Only identifiers present and non-empty on both sides match: a
            // drive without one is no boot target of a controller without a
            // secondary.
            const std::string id = drive.getValueFor(LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
            const std::string primary = controller->getValueFor(AC::ATTR_NAME_BOOT_VOLUME_PRIMARY);
            const std::string secondary = controller->getValueFor(AC::ATTR_NAME_BOOT_VOLUME_SECONDARY);
            if (!id.empty() && (id == primary || id == secondary))
                publishText(drive, LD::ATTR_NAME_BOOT_TARGET, LD::ATTR_VALUE_BOOT_TARGET_TRUE);
        }
    }
    // Has to stay last. If a partial read became a failure sooner, the block above would throw
    // away the values that were read and the boot target would not be decided.
    if (result && partial)
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
    return result;
}

// ---------------------------------------------------------------------------
// Type and mirror peer.

Common::shared_ptr<Core::Device> mirrorPeerLogicalDriveFinder(Common::shared_ptr<Core::Device> drive)
{
    // Looks below the same storage system for a logical drive whose own signature equals the other
    // signature of this one. A null drive, a missing signature or a missing storage system gives
    // an empty pointer, as callers must expect.
    if (!drive || !drive->hasAttribute(LD::ATTR_NAME_SIGNATURE) || !drive->hasAttribute(LD::ATTR_NAME_SIGNATURE_OTHER))
        return Common::shared_ptr<Core::Device>();
    const std::string other = drive->getValueFor(LD::ATTR_NAME_SIGNATURE_OTHER);
    Common::shared_ptr<Core::Device> system = storageSystemFinder(drive->pParent());
    if (!system)
        return Common::shared_ptr<Core::Device>();
    Core::DeviceFinder finder(system);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                        Core::AttributeValue(std::string(LD::ATTR_VALUE_TYPE_LOGICAL_DRIVE))));
    finder.AddAttribute(Core::Attribute(LD::ATTR_NAME_SIGNATURE, Core::AttributeValue(other)));
    return finder.find(Core::DeviceFinder::DIRECTION_DOWN);
}

// Decides the type in a fixed order. The cache property bit wins outright; next a drive with both
// signatures is judged as half of a split mirror; anything else is a data drive. The signatures
// must already be on the drive, as the configuration reply is used here only for its property
// byte.
void ReadLogicalDriveInfo::publishLogicalDriveType(Schema::LogicalDrive& drive)
{
    std::string value = LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
    // Kept apart from the visit's result, so a failed command here does not make the bottom-up
    // pass fail.
    Core::OperationReturn privateResult = success();
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(drive.logicalDriveNumber());
    BMICDevice& bmic = drive;
    if (!DeviceCommandReturn::executeCommand(config, bmic, privateResult)) {
        // Nothing sound came back: the type keeps its earlier value rather
        // than being decided from a zero reply.
        return;
    }
    // Cleared only once a good reply is in hand, which is what lets the early return above keep
    // the old type.
    drive.Clear(LD::ATTR_NAME_LOGICAL_DRIVE_TYPE);
    const unsigned char property = Common::ReplyReader(config.m_buffer).u8(LDC(bZUQScratchPadLogicalDriveProperty));
    if (property & 0x04) {
        value = LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE;
    } else if (drive.hasAttribute(LD::ATTR_NAME_SIGNATURE) && drive.hasAttribute(LD::ATTR_NAME_SIGNATURE_OTHER)) {
        const bool backup = property & 0x02;
        // This is the type that stands when no peer is found or the peer is not a split mirror
        // sibling: a backup half alone is an orphan, the other half an ordinary data drive.
        const char* orphanOrData =
            backup ? LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN : LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
        value = orphanOrData;
        Common::shared_ptr<Core::Device> peerDevice = mirrorPeerLogicalDriveFinder(self(drive));
        // The cast gives null both for an empty pointer and for a device of another class, so the
        // one test of peer below covers both cases.
        Schema::LogicalDrive* peer = dynamic_cast<Schema::LogicalDrive*>(peerDevice.get());
        if (peer && drive.isSplitMirrorSibling(arrayControllerFinder(self(drive)), *peer)) {
            const bool hidden = peer->getValueFor(LD::ATTR_NAME_IS_VOLUME_HIDDEN) == LD::ATTR_VALUE_IS_VOLUME_HIDDEN_TRUE;
            const bool stamped = peer->hasAttribute(LD::ATTR_NAME_BACKUP_TIMESTAMP);
            // The two halves are judged differently. A backup counts as an orphan if its peer is
            // hidden, or carries a backup timestamp, or has failed; any one is enough. The other
            // half is a primary only if its peer is both hidden and stamped, so a peer that is
            // hidden but has no timestamp leaves it a data drive.
            if (backup)
                value = (hidden || stamped || peer->getValueFor(LD::ATTR_NAME_STATUS) == LD::ATTR_VALUE_STATUS_FAILED)
                            ? LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP_ORPHAN
                            : LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_BACKUP;
            else
                value = (hidden && stamped) ? LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_PRIMARY
                                            : LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA;
        }
    }
    publishText(drive, LD::ATTR_NAME_LOGICAL_DRIVE_TYPE, value);
}

// ---------------------------------------------------------------------------
// Configuration.

std::string ReadLogicalDriveInfo::cleanVolumeLabel(const unsigned char* label, unsigned long length)
{
    // Cleans a fixed-length label by walking it from the end. If the last byte is zero, the
    // unprintable bytes at the end become terminators and are cut off; unprintable bytes elsewhere
    // become spaces. The bytes A, B, 0x01, C, 0, 0 give "AB C". If the last byte is not zero there
    // is no padding to cut, so A, B, 0x01 give "AB" followed by a space.
    std::string out(length, '\0');
    // The length is tested first, so an empty label reads no byte and gives an empty string.
    bool tail = length > 0 && label[length - 1] == 0;
    // The index is compared and then lowered, so the body runs from length - 1 down to 0 without
    // the unsigned counter wrapping inside the loop.
    for (unsigned long i = length; i-- > 0;) {
        const unsigned char c = label[i];
        if (c >= 0x20 && c <= 0x7E) {
            out[i] = static_cast<char>(c);
            tail = false;
        } else {
            out[i] = tail ? '\0' : ' ';
        }
    }
    // Building from the C string cuts at the first terminator. Those stand only at the end, since
    // tail does not become true again once a printable byte has been met.
    return std::string(out.c_str());
}

// Publishes the identity, RAID, stripe and parity values from the configuration reply, then asks
// the drive itself for its name and unique identifier. It returns false only if the identify
// command neither succeeded nor was answered; visit then reports the read as partial but keeps
// what was published.
bool ReadLogicalDriveInfo::publishGeneralInfo(Schema::LogicalDrive& drive,
                                              const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& reply)
{
    const Common::ReplyReader r(reply);
    publishText(drive, LD::ATTR_NAME_SIGNATURE, text(r.u32(LDC(dwSignature))));
    publishText(drive, LD::ATTR_NAME_SIGNATURE_OTHER, text(r.u32(LDC(dwOtherVolumeSignature))));
    // One byte feeds two attributes: bit 0x02 marks the volume hidden here, and bit 0x01 is used
    // further down for boot support.
    const unsigned char bios = r.u8(LDC(bBIOSDisableFlag));
    publishBool(drive,
                {LD::ATTR_NAME_IS_VOLUME_HIDDEN, LD::ATTR_VALUE_IS_VOLUME_HIDDEN_TRUE,
                 LD::ATTR_VALUE_IS_VOLUME_HIDDEN_FALSE},
                bios & 0x02);
    // Only the value 1 counts as a mix. The raw flag is published as well, so other values can
    // still be told apart by a reader of the attributes.
    const unsigned char mix = r.u8(LDC(bDriveTypeMixFlag));
    publishBool(drive, {LD::ATTR_NAME_DRIVE_MIX, LD::ATTR_VALUE_DRIVE_MIX_TRUE, LD::ATTR_VALUE_DRIVE_MIX_FALSE},
                mix == 1);
    publishNumber(drive, LD::ATTR_NAME_DRIVE_MIX_FLAG, mix);
    const unsigned char distribution = r.u8(LDC(bDataDistributionMode));
    const unsigned short consumed = static_cast<unsigned short>(r.u16(LDC(wDrivesConsumedForFaultTolerance)));
    // The level is not in one field: it follows from the low byte of the fault tolerance mode, the
    // data distribution mode and the number of drives consumed. The text is kept because the
    // parity branch below depends on it.
    const std::string raid = Schema::LogicalDrive::faultTolerance(
        static_cast<unsigned char>(r.u16(LDC(wFaultToleranceMode)) & 0xFF), distribution, consumed);
    publishText(drive, LD::ATTR_NAME_RAID, raid);
    // The count is published for distribution mode 7 alone, so it is cleared first for a drive
    // whose mode has changed.
    drive.Clear(LD::ATTR_NAME_PARITY_GROUP_COUNT);
    if (distribution == 7)
        publishNumber(drive, LD::ATTR_NAME_PARITY_GROUP_COUNT, r.u8(LDC(bNumberOfParityGroups)));
    const unsigned int stripe = r.u16(LDC(wDistributionBlocks));
    const unsigned int blockSize = r.u16(LDC(wBlockSize));
    publishNumber(drive, LD::ATTR_NAME_STRIPE_SIZE, stripe);
    // Blocks times bytes per block, then divided by 1024: 128 blocks of 512 bytes are 65536 bytes,
    // or 64 KB. Both factors are 16-bit reads, so the product fits in 32 bits.
    publishNumber(drive, LD::ATTR_NAME_STRIPE_SIZE_KB, static_cast<unsigned int>((blockSize * stripe) >> 10));
    unsigned long long dataOffset = 0, blocksPerDrive = 0;
    // Only the data offset is published here. The blocks per drive from the same call are
    // published by publishSizeInfo, which makes the call again.
    Schema::LogicalDrive::ReadDataOffsetAndBlocksPerDrive(drive, reply, dataOffset, blocksPerDrive);
    publishText(drive, LD::ATTR_NAME_DATA_OFFSET, text(dataOffset));
    publishText(drive, LD::ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE, text(consumed));
    // Parity values belong only to levels outside the four tested below, so a drive that moved to
    // RAID 10, for example, must lose the ones it had.
    drive.Clear(LD::ATTR_NAME_PARITY_SHIFT);
    drive.Clear(LD::ATTR_NAME_PARITY_DISTRIBUTION);
    if (raid != LD::ATTR_VALUE_RAID_0 && raid != LD::ATTR_VALUE_RAID_1 && raid != LD::ATTR_VALUE_RAID_10 &&
        raid != LD::ATTR_VALUE_RAID_1E) {
        const unsigned char shift = r.u8(LDC(bParityShiftFactor));
        // Just the codes 0, 4 and 0x40 have a text; another one, such as 2, is shown as unknown
        // and not rounded to a neighbour.
        const char* shiftText = shift == 0      ? LD::ATTR_VALUE_PARITY_SHIFT_EVERY_STRIPE
                                : shift == 4    ? LD::ATTR_VALUE_PARITY_SHIFT_EVERY_16_STRIPES
                                : shift == 0x40 ? LD::ATTR_VALUE_PARITY_SHIFT_NEVER
                                                : LD::ATTR_VALUE_PARITY_SHIFT_UNKNOWN;
        static const char* const distributions[] = {
            LD::ATTR_VALUE_PARITY_DISTRIBUTION_LEFT_ASYMMETRIC, LD::ATTR_VALUE_PARITY_DISTRIBUTION_RIGHT_ASYMMETRIC,
            LD::ATTR_VALUE_PARITY_DISTRIBUTION_LEFT_SYMMETRIC, LD::ATTR_VALUE_PARITY_DISTRIBUTION_RIGHT_SYMMETRIC};
        publishText(drive, LD::ATTR_NAME_PARITY_SHIFT, shiftText);
        // The mask keeps the index within the four entries, so a mode byte of 6 reads as 2, left
        // symmetric.
        publishText(drive, LD::ATTR_NAME_PARITY_DISTRIBUTION, distributions[r.u8(LDC(bParityDistributionMode)) & 3]);
    }
    // The bit disables booting, so the text for a set bit is the DISABLED one. Swapping the two
    // texts to look like the calls around it would reverse the meaning.
    publishBool(drive,
                {LD::ATTR_NAME_BOOT_SUPPORT, LD::ATTR_VALUE_BOOT_SUPPORT_DISABLED, LD::ATTR_VALUE_BOOT_SUPPORT_ENABLED},
                bios & 0x01);
    // Adds to the state instead of replacing it; visit has emptied the state before this step, so
    // the entry does not come from an earlier look.
    if (r.u8(LDC(bConfigurationFlags)) & 0x01)
        drive.AddState(LD::ATTR_VALUE_STATE_POTENTIAL_STRIPE_SIZE_LOCK_UP);

    // Cleared so that the presence test further down tells whether this identify reply gave an
    // identifier.
    drive.Clear(LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    BMICDevice& bmic = drive;
    SenseLogicalDriveCommand<IdentifyLogicalDriveTrait> identify(drive.logicalDriveNumber());
    const bool identified = identify(bmic);
    if (identified) {
        const Common::ReplyReader id(identify.m_buffer);
        const std::string label = id.raw(offsetof(_IDENTIFY_LOGICAL_DRIVE, sVolumeLabel), 64);
        publishText(drive, LD::ATTR_NAME_LOGICAL_DRIVE_NAME,
                    cleanVolumeLabel(reinterpret_cast<const unsigned char*>(label.data()), label.size()));
        const std::string page83 = id.raw(offsetof(_IDENTIFY_LOGICAL_DRIVE, bPage83Identifier), 16);
        // A short field or one of zero bytes only counts as no identifier, which leaves the
        // attribute absent and lets the query below try.
        if (page83.size() == 16 && page83.find_first_not_of('\0') != std::string::npos)
            publishText(drive, LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER,
                        Conversion::arrayToString(reinterpret_cast<const unsigned char*>(page83.data()), 16, ""));
    }
    // Second source for the identifier, asked through the drive's SCSI interface when the identify
    // command failed or gave none. The buffer is zeroed beforehand, so bytes the query does not
    // fill have a defined value. Whether this query succeeds has no effect on the return value.
    if (!drive.hasAttribute(LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER)) {
        _VolumeIdentifier identifier;
        std::memset(&identifier, 0, sizeof(identifier));
        VolumeIdentification query(identifier);
        SCSIDevice& scsi = drive;
        if (query(scsi))
            publishText(drive, LD::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER,
                        Conversion::arrayToString(identifier.naa, 16, ""));
    }
    const unsigned int stamp = r.u32(LDC(dwZUQScratchPadBackupTimestamp));
    // Zero means no timestamp, and the attribute stays absent. Otherwise the parts are packed from
    // the low end: 6 bits of minutes, 5 of hours, 5 of days, 4 of months, and the rest years. A
    // low half of 0x7245 gives minute 5, hour 9 and day 14.
    if (stamp != 0) {
        const unsigned int minute = stamp & 0x3F, hour = (stamp >> 6) & 0x1F, day = (stamp >> 11) & 0x1F,
                           month = (stamp >> 16) & 0x0F, year = stamp >> 20;
        publishText(drive, LD::ATTR_NAME_BACKUP_TIMESTAMP,
                    std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day) + " " + twoDigits(hour) + ":" +
                        twoDigits(minute));
    }
    publishBool(drive,
                {AR::ATTR_NAME_SPARE_REBUILD_MODE, AR::ATTR_VALUE_SPARE_REBUILD_MODE_ROAMING,
                 AR::ATTR_VALUE_SPARE_REBUILD_MODE_DEDICATED},
                r.u8(LDC(bMoreUnitFlags)) & LogicalDriveFlags::kMoreUnitRoamingSpares);
    // A controller without it answers with nothing, or refuses it.
    return identified || answered(identify);
}

// The warning of an encrypted drive on an array of the accelerated I/O path
// whose controller cannot mix the two: decided on this read's encryption
// flag, so it runs after the status step that publishes it.
void ReadLogicalDriveInfo::publishEncryptionMixingWarning(Schema::LogicalDrive& drive)
{
    // The warning has no false value in use here: it is either present and true or absent, so it
    // must go before the conditions are tested again.
    drive.Clear(AC::ATTR_NAME_ENCRYPTION_JOSKARN_MIXING_WARNING);
    Common::shared_ptr<Core::Device> array = arrayFinderUp(self(drive));
    // Both the array's acceleration mode and the drive's encryption flag must match before the
    // controller is looked up. A missing array or controller means no warning.
    if (array && array->getValueFor(AR::ATTR_NAME_ACCELERATION_MODE) == AR::ATTR_VALUE_ACCELERATION_MODE_ACCELERATED_IO_PATH &&
        drive.getValueFor(LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION) == LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON) {
        Common::shared_ptr<Core::Device> controller = arrayControllerFinder(self(drive));
        if (controller && controller->getValueFor(AC::ATTR_NAME_ENCRYPTION_JOSKARN_MIXING_SUPPORTED) ==
                              AC::ATTR_VALUE_ENCRYPTION_JOSKARN_MIXING_SUPPORTED_FALSE)
            publishText(drive, AC::ATTR_NAME_ENCRYPTION_JOSKARN_MIXING_WARNING,
                        AC::ATTR_VALUE_ENCRYPTION_JOSKARN_MIXING_WARNING_TRUE);
    }
}

// Publishes the geometry and the block counts. The blocks per drive and useable blocks it leaves
// are the totals that publishStatusInfo later divides by, so it has to run before that step.
void ReadLogicalDriveInfo::publishSizeInfo(Schema::LogicalDrive& drive,
                                           const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& reply)
{
    const Common::ReplyReader r(reply);
    // The geometry sits in a table nested in the configuration, so each field below is found at
    // the table's offset plus its own offset within the table.
    const std::size_t table = LDC(logicalDriveParamTable);
    publishText(drive, LD::ATTR_NAME_HEADS, text(r.u8(table + offsetof(_DRIVE_PARAM_TABLE, bMaxHeads))));
    publishText(drive, LD::ATTR_NAME_SECTORS, text(r.u8(table + offsetof(_DRIVE_PARAM_TABLE, bSectorsPerTrack))));
    publishText(drive, LD::ATTR_NAME_CYLINDERS, text(r.u16(table + offsetof(_DRIVE_PARAM_TABLE, wMaxCylinders))));
    unsigned long long dataOffset = 0, blocksPerDrive = 0;
    Schema::LogicalDrive::ReadDataOffsetAndBlocksPerDrive(drive, reply, dataOffset, blocksPerDrive);
    // Counts the blocks on all assigned drives, including those used for redundancy, so it can
    // exceed the useable blocks. The blocks per drive are 64 bits wide, which makes the
    // multiplication 64-bit too.
    publishText(drive, LD::ATTR_NAME_TOTAL_BLOCKS, text(r.u16(LDC(wAssignedDrives)) * blocksPerDrive));
    publishText(drive, LD::ATTR_NAME_BLOCKS_PER_DRIVE, text(blocksPerDrive));
    unsigned long long usable = r.u32(LDC(dwBlocksOnVolume));
    // All ones in the 32-bit count marks a volume whose size is held in the 64-bit field instead.
    // Below that value the 32-bit count is used as it stands.
    if (usable == 0xFFFFFFFFull)
        usable = r.u64(LDC(qwBigBlocksInLogicalDrive));
    const unsigned long long blockSize = r.u16(LDC(wBlockSize));
    publishText(drive, LD::ATTR_NAME_BLOCK_SIZE, text(blockSize));
    publishNumber(drive, LD::ATTR_NAME_USEABLE_BLOCKS, usable);
    // For 1,000,000 blocks of 512 bytes this gives 512,000,000 bytes, or 500,000 KB; a remainder
    // below 1 KB is dropped.
    publishNumber(drive, LD::ATTR_NAME_VOLUME_SIZE_KB, (usable * blockSize) >> 10);
    if (r.u8(LDC(bZUQScratchPadLogicalDriveProperty)) & 0x01)
        publishText(drive, LD::ATTR_NAME_IS_BIG_LOGICAL_DRIVE, LD::ATTR_VALUE_IS_BIG_LOGICAL_DRIVE_TRUE);
    Common::shared_ptr<Core::Device> array = arrayFinderUp(self(drive));
    if (array) {
        const unsigned long long alignment = numberOf(*array, AR::ATTR_NAME_ALIGNMENT_SIZE);
        const unsigned long long block = numberOf(*array, AR::ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE);
        // Tests whether the data starts on a multiple of the array's alignment, in bytes. With
        // 512-byte blocks and an alignment of 262144, an offset of 2048 blocks is 1048576 bytes
        // and aligned, while 63 blocks are 32256 bytes and not. An alignment of 0 counts as
        // aligned, which also keeps the modulo from dividing by zero.
        const bool aligned = alignment == 0 || (block * dataOffset) % alignment == 0;
        publishBool(drive, {LD::ATTR_NAME_ALIGNED, LD::ATTR_VALUE_ALIGNED_TRUE, LD::ATTR_VALUE_ALIGNED_FALSE}, aligned);
    }
}

// Scales the drive's stripe to the whole volume and then checks whether the controller's
// transformation cache can hold what a transformation needs. It reads the stripe sizes back from
// the drive, so publishGeneralInfo must have run.
void ReadLogicalDriveInfo::publishStripeInfo(Schema::LogicalDrive& drive,
                                             const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& reply)
{
    // The method can return at three points before the last value is set, so old values are
    // removed at the start.
    drive.Clear(AC::ATTR_NAME_STRIPE_SIZE_FULL_VOLUME);
    drive.Clear(AC::ATTR_NAME_STRIPE_SIZE_FULL_VOLUME_KB);
    drive.Clear(LD::ATTR_NAME_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM);
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(self(drive));
    const unsigned long long m =
        static_cast<unsigned long long>(drive.GetUserFullStripeMultiplier(0, std::string(), 0xFFFF));
    const unsigned long long stripe = numberOf(drive, LD::ATTR_NAME_STRIPE_SIZE);
    const unsigned long long stripeKB = numberOf(drive, LD::ATTR_NAME_STRIPE_SIZE_KB);
    // With a stripe of 256 KB and a multiplier of 4, the full stripe is 1024 KB. These two values
    // are published even when no controller is found.
    publishNumber(drive, AC::ATTR_NAME_STRIPE_SIZE_FULL_VOLUME, stripe * m);
    publishNumber(drive, AC::ATTR_NAME_STRIPE_SIZE_FULL_VOLUME_KB, stripeKB * m);
    // A cache drive, marked by property bit 0x04, gets the full stripe sizes but no verdict on
    // transformation.
    if (Common::ReplyReader(reply).u8(LDC(bZUQScratchPadLogicalDriveProperty)) & 0x04)
        return;
    if (!controller)
        return;
    const unsigned long long cache = numberOf(*controller, AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB);
    // Without this return, a cache size of 0 would mark as too large any stripe with a nonzero
    // product below.
    if (cache == 0)
        return;
    const unsigned long long t = drive.GetTransformationStripeMultiplier(0, std::string(), 0xFFFF);
    // A need equal to the cache still fits. For example, a multiplier of 8 and a stripe of 256 KB
    // need 2048 KB, which is too large for a cache of 1024 KB but not for one of 2048 KB.
    publishBool(drive,
                {LD::ATTR_NAME_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM,
                 LD::ATTR_VALUE_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM_TRUE,
                 LD::ATTR_VALUE_STRIPE_SIZE_TOO_LARGE_FOR_TRANSFORM_FALSE},
                cache < t * stripeKB);
}

namespace {

// The whole value is matched, not its single bits: 0x03 has a meaning of its own, and a
// combination without a case, such as 0x30, is unknown.
const char* cacheStateText(unsigned int state)
{
    switch (state) {
    case 0x01: return LD::ATTR_VALUE_LU_CACHE_STATE_GOOD;
    case 0x02: return LD::ATTR_VALUE_LU_CACHE_STATE_LIMITED;
    case 0x03: return LD::ATTR_VALUE_LU_CACHE_STATE_DDR_UNSAFE;
    case 0x04: return LD::ATTR_VALUE_LU_CACHE_STATE_CACHE_LUN_OFFLINE;
    case 0x08: return LD::ATTR_VALUE_LU_CACHE_STATE_PRIMARY_LUN_OFFLINE;
    case 0x10: return LD::ATTR_VALUE_LU_CACHE_STATE_DESTROYED;
    case 0x20: return LD::ATTR_VALUE_LU_CACHE_STATE_FLUSHING;
    case 0x40: return LD::ATTR_VALUE_LU_CACHE_STATE_CONFIGURING;
    case 0x80: return LD::ATTR_VALUE_LU_CACHE_STATE_PAIR_FAIL_AT_POWERUP;
    default: return LD::ATTR_VALUE_LU_CACHE_STATE_UNKNOWN;
    }
}

// The current and the requested policy share the same codes but have separate attribute texts; the
// flag selects which set is used. Code 0 and codes above 3 are unknown in both.
const char* writePolicyText(unsigned int code, bool requested)
{
    switch (code) {
    case 1: return requested ? LD::ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_READONLY : LD::ATTR_VALUE_CACHE_WRITE_POLICY_READONLY;
    case 2:
        return requested ? LD::ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_WRITETHROUGH
                         : LD::ATTR_VALUE_CACHE_WRITE_POLICY_WRITETHROUGH;
    case 3: return requested ? LD::ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_WRITEBACK : LD::ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK;
    default: return requested ? LD::ATTR_VALUE_CACHE_WRITE_POLICY_REQUESTED_UNKNOWN : LD::ATTR_VALUE_CACHE_WRITE_POLICY_UNKNOWN;
    }
}

// Where the SSD cache reads keep what they say: the configuration before
// its pair fields is at most this long; the statistics and settings replies
// have no layout of their own.
constexpr unsigned int kConfigLengthWithoutPairFields = 268;
// Both roles come from the same byte. A nonzero byte with neither bit set is a case of its own for
// publishAcceleratorInfo: not paired, yet not reported as having no association.
constexpr unsigned char kPairCacheLunBit = 0x01;
constexpr unsigned char kPairPrimaryLunBit = 0x02;
// Byte offsets into the statistics reply: the state is read as one byte and the two line counts as
// 32-bit values.
constexpr unsigned long long kStatisticsState = 3;
constexpr unsigned long long kStatisticsDirtyLines = 4;
constexpr unsigned long long kStatisticsStartingDirtyLines = 108;
// Byte offsets into the settings reply, each for a value of one byte.
constexpr unsigned long long kSettingsRequestedWritePolicy = 13;
constexpr unsigned long long kSettingsWritePolicyReason = 14;
// The cache state of a pair the controller destroyed.
constexpr unsigned int kCacheStateDestroyed = 0x10;

}  // namespace

// Works on the reply alone and sends nothing, so the meaning of the bytes is kept apart from the
// decisions made on them. The pair fields are decoded even when the reply is too short to contain
// them; pairFieldsPresent is how a caller finds that out.
LogicalDriveCacheConfig decodeLogicalDriveCacheConfig(const Common::ReplyReader& config)
{
    LogicalDriveCacheConfig decoded;
    decoded.pairBits = config.u8(LDC(bLUCacheBits));
    decoded.cacheLun = (decoded.pairBits & kPairCacheLunBit) != 0;
    decoded.primaryLun = (decoded.pairBits & kPairPrimaryLunBit) != 0;
    decoded.otherUnit = static_cast<unsigned short>(config.u16(LDC(wLUCacheOtherUnitNumber)));
    decoded.ioBypass = (config.u8(LDC(bMoreUnitFlags)) & LogicalDriveFlags::kMoreUnitIoBypass) != 0;
    // The fixed length must be greater than the limit: a length of 268 means no pair fields.
    decoded.pairFieldsPresent = config.u32(LDC(dwFixedStructureLength)) > kConfigLengthWithoutPairFields;
    decoded.writePolicy = config.u8(LDC(bLUCacheWritePolicy));
    decoded.algorithm = config.u8(LDC(bLUCacheCachingAlgorithm));
    // Halving turns a count of 512-byte blocks into KB, so 128 blocks become 64 KB.
    decoded.cacheLineSizeKB = static_cast<unsigned int>(config.u32(LDC(dwCacheLineSizeBlocks)) >> 1);
    return decoded;
}

// Keeps the state as a raw number, because the caller compares it with the destroyed code before
// cacheStateText turns it into a text.
LogicalDriveCacheStatistics decodeLogicalDriveCacheStatistics(const Common::ReplyReader& statistics)
{
    LogicalDriveCacheStatistics decoded;
    decoded.state = statistics.u8(kStatisticsState);
    decoded.dirtyLines = statistics.u32(kStatisticsDirtyLines);
    decoded.startingDirtyLines = statistics.u32(kStatisticsStartingDirtyLines);
    return decoded;
}

LogicalDriveCacheSettings decodeLogicalDriveCacheSettings(const Common::ReplyReader& settings)
{
    LogicalDriveCacheSettings decoded;
    decoded.requestedWritePolicy = settings.u8(kSettingsRequestedWritePolicy);
    decoded.writePolicyReason = settings.u8(kSettingsWritePolicyReason);
    return decoded;
}

namespace {

// Whether the controller's cache serves this drive; a failed read counts as
// no (a drive beyond the disabled bitmap counts as clear).
bool controllerCacheServes(BMICDevice& bmic, unsigned short n, bool permanentlyDisabled)
{
    SenseControllerCommand<SenseControllerCacheConfigStatusTrait> cache;
    if (!optionalRead(cache, bmic))
        return false;
    const CacheDisabledMap disabled(bmic, cache.m_buffer);
    // Three things can turn the cache off for a drive: the controller's permanent state passed in
    // by the caller, the global disable byte, and the drive's own bit in the bitmap. One of them
    // is enough.
    return !permanentlyDisabled &&
           Common::ReplyReader(cache.m_buffer).u8(offsetof(_CACHE_CONFIG_STATUS, bDisableFlag)) == 0 &&
           !disabled.isSet(n);
}

// An empty result means the statistics could not be read. The caller then carries on without a
// cache state and cannot notice a destroyed pair.
std::optional<LogicalDriveCacheStatistics> readCacheStatistics(BMICDevice& bmic, unsigned short n)
{
    SenseControllerCacheConfigStatistics statistics(n);
    if (!optionalRead(statistics, bmic))
        return std::nullopt;
    return decodeLogicalDriveCacheStatistics(Common::ReplyReader(statistics.m_buffer));
}

// The settings are sent whatever the controller's caching version; a
// version-1 controller's reply is not used.
std::optional<LogicalDriveCacheSettings> readCacheSettings(BMICDevice& bmic, unsigned short unit, bool versionOne)
{
    SenseControllerCacheConfigSettings settings(unit);
    // The read stands first in the condition, so the command is sent for a version-1 controller
    // too; swapping the operands would stop that.
    if (!optionalRead(settings, bmic) || versionOne)
        return std::nullopt;
    return decodeLogicalDriveCacheSettings(Common::ReplyReader(settings.m_buffer));
}

// The accelerator of a drive that is in no pair, or the cache drive of one.
void publishOwnAccelerator(Core::AttributeSubscriber& drive, bool cacheServes, const LogicalDriveCacheConfig& config)
{
    // The first match wins: a drive served by the controller cache is shown that way even if its
    // I/O bypass flag is set, and only a drive with neither is shown as disabled.
    publishText(drive, LD::ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR,
                cacheServes       ? LD::ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_CONTROLLER_CACHE
                : config.ioBypass ? LD::ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_IO_BYPASS
                                  : LD::ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_ALL_DISABLED);
}

void publishNoAssociation(Core::AttributeSubscriber& drive)
{
    publishText(drive, LD::ATTR_NAME_CACHING_ASSOCIATION, LD::ATTR_VALUE_CACHING_ASSOCIATION_NONE);
}

// Publishes both numbers of the pair from either side, this drive under its own role and the
// partner under the other. Cache drive 3 with partner 1 gets cache LUN 3 and primary LUN 1, and so
// does primary drive 1 with partner 3. If both role bits are set, the cache role is taken.
void publishAssociation(Core::AttributeSubscriber& drive, const LogicalDriveCacheConfig& config, unsigned short n)
{
    if (config.cacheLun) {
        publishText(drive, LD::ATTR_NAME_CACHING_ASSOCIATION, LD::ATTR_VALUE_CACHING_ASSOCIATION_CACHE_LUN);
        publishNumber(drive, LD::ATTR_NAME_PRIMARY_LUN, config.otherUnit);
        publishNumber(drive, LD::ATTR_NAME_CACHE_LUN, n);
    } else {
        publishText(drive, LD::ATTR_NAME_CACHING_ASSOCIATION, LD::ATTR_VALUE_CACHING_ASSOCIATION_PRIMARY_LUN);
        publishNumber(drive, LD::ATTR_NAME_CACHE_LUN, config.otherUnit);
        publishNumber(drive, LD::ATTR_NAME_PRIMARY_LUN, n);
    }
}

// The accelerator of a drive in a pair: a cache drive's own, a primary
// drive's the SSD cache.
void publishPairAccelerator(Core::AttributeSubscriber& drive, bool cacheServes, const LogicalDriveCacheConfig& config)
{
    if (config.cacheLun)
        publishOwnAccelerator(drive, cacheServes, config);
    else
        publishText(drive, LD::ATTR_NAME_LOGICAL_DRIVE_ACCELERATOR, LD::ATTR_VALUE_LOGICAL_DRIVE_ACCELERATOR_SSD_CACHE);
}

// A destroyed pair: a primary drive is in no association any more.
void publishDestroyedPair(Core::AttributeSubscriber& drive, bool cacheServes, const LogicalDriveCacheConfig& config)
{
    // Only a primary drive is told that it has no association. For a cache drive the attribute
    // stays absent, as the caller has cleared it beforehand.
    if (config.primaryLun)
        publishNoAssociation(drive);
    publishOwnAccelerator(drive, cacheServes, config);
}

void publishStatistics(Core::AttributeSubscriber& drive, const LogicalDriveCacheConfig& config,
                       const LogicalDriveCacheStatistics& statistics)
{
    publishText(drive, LD::ATTR_NAME_LU_CACHE_STATE, cacheStateText(statistics.state));
    // A dirty line count is shown only for a drive that has a role in a pair, while the cache
    // state above is shown regardless.
    if (config.cacheLun || config.primaryLun)
        publishText(drive, LD::ATTR_NAME_DIRTY_CACHE_LINES, text(statistics.dirtyLines));
    // A starting count of 0 means there is no flush to measure, and skipping it also avoids
    // dividing by zero.
    if (statistics.startingDirtyLines != 0) {
        publishText(drive, LD::ATTR_NAME_STARTING_DIRTY_CACHE_LINES, text(statistics.startingDirtyLines));
        // More dirty lines than when the flush began is no progress, not a
        // negative one.
        const double starting = static_cast<double>(statistics.startingDirtyLines);
        // The share of lines written since the flush began: from 1000 lines down to 250 gives
        // 0.75. The subtraction is done in floating point so that a grown count becomes negative
        // and can be raised to 0 below.
        double progress = (starting - static_cast<double>(statistics.dirtyLines)) / starting;
        if (progress < 0)
            progress = 0;
        publishText(drive, LD::ATTR_NAME_CACHE_FLUSH_PROGRESS_PERCENT, percentText(progress));
    }
}

void publishSettings(Core::AttributeSubscriber& drive, const LogicalDriveCacheSettings& settings)
{
    const unsigned int reason = settings.writePolicyReason;
    // Reason 5 has the combined text of reasons 1 and 4. Reasons 2, 3 and those above 5 are shown
    // as unknown.
    publishText(drive, LD::ATTR_NAME_CACHE_WRITE_POLICY_STATUS,
                reason == 0   ? LD::ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_OK
                : reason == 1 ? LD::ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_DDR_UNSAFE
                : reason == 4 ? LD::ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_CACHE_LUN_DEGRADED
                : reason == 5 ? LD::ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_DDR_UNSAFE_AND_LUN_DEGRADED
                              : LD::ATTR_VALUE_CACHE_WRITE_POLICY_STATUS_UNKNOWN);
    publishText(drive, LD::ATTR_NAME_CACHE_WRITE_POLICY_REQUESTED,
                writePolicyText(settings.requestedWritePolicy, true));
}

const char* cacheAlgorithmText(unsigned int algorithm)
{
    static const char* const algorithms[] = {LD::ATTR_VALUE_CACHE_ALGORITHM_UNKNOWN, LD::ATTR_VALUE_CACHE_ALGORITHM_HASHING,
                                             LD::ATTR_VALUE_CACHE_ALGORITHM_HASHING2, LD::ATTR_VALUE_CACHE_ALGORITHM_REGIONAL,
                                             LD::ATTR_VALUE_CACHE_ALGORITHM_SIMPLE};
    // The bound matches the five entries of the table; a larger code gets the same text as code 0
    // instead of reading past the end.
    return algorithm <= 4 ? algorithms[algorithm] : LD::ATTR_VALUE_CACHE_ALGORITHM_UNKNOWN;
}

}  // namespace

// Decides which cache serves the drive and what is shown of its SSD cache pair. The controller
// cache is settled first, since the accelerator of an unpaired drive or a cache drive depends on
// it. After that come the cases: no SSD caching support, no pair, a destroyed pair, a pair byte
// without a role, and finally a working pair with its settings.
void ReadLogicalDriveInfo::publishAcceleratorInfo(Schema::LogicalDrive& drive,
                                                  const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& reply)
{
    const unsigned short n = drive.logicalDriveNumber();
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(self(drive));
    // With no controller found, the cache is not taken as permanently disabled; the cache command
    // below then decides alone.
    const bool permanentlyDisabled =
        controller && controller->getValueFor(AC::ATTR_NAME_CACHE_STATUS) == AC::ATTR_VALUE_CACHE_STATUS_PERMANENTLY_DISABLED;
    BMICDevice& bmic = drive;
    const bool cacheServes = controllerCacheServes(bmic, n, permanentlyDisabled);
    publishText(drive, LD::ATTR_NAME_ARRAY_ACCELERATOR,
                cacheServes ? LD::ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED : LD::ATTR_VALUE_ARRAY_ACCELERATOR_DISABLED);
    const bool ssdCaching =
        controller && controller->getValueFor(AC::ATTR_NAME_SSD_CACHING_SUPPORTED) == AC::ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE;
    // Most paths below return early and publish only some of these, so they are removed together
    // here. The logical drive accelerator is not in the list because each path publishes it.
    static const char* const stale[] = {LD::ATTR_NAME_CACHING_ASSOCIATION,      LD::ATTR_NAME_PRIMARY_LUN,
                                        LD::ATTR_NAME_CACHE_LUN,                LD::ATTR_NAME_LU_CACHE_STATE,
                                        LD::ATTR_NAME_CACHE_ALGORITHM,          LD::ATTR_NAME_CACHE_WRITE_POLICY,
                                        LD::ATTR_NAME_SSD_CACHING_CACHE_LINE_SIZE_KB, LD::ATTR_NAME_DIRTY_CACHE_LINES,
                                        LD::ATTR_NAME_STARTING_DIRTY_CACHE_LINES, LD::ATTR_NAME_CACHE_FLUSH_PROGRESS_PERCENT};
    for (const char* name : stale)
        drive.Clear(name);
    const LogicalDriveCacheConfig config = decodeLogicalDriveCacheConfig(Common::ReplyReader(reply));
    const bool paired = config.cacheLun || config.primaryLun;
    const char* const policy = writePolicyText(config.writePolicy, false);

    // Without SSD caching only a pair the configuration carries is shown.
    if (!ssdCaching) {
        // A configuration too short for the pair fields is treated like one with an empty pair
        // byte, whatever the byte reads as.
        if (!config.pairFieldsPresent || config.pairBits == 0) {
            publishNoAssociation(drive);
            publishOwnAccelerator(drive, cacheServes, config);
        } else if (!paired) {
            publishOwnAccelerator(drive, cacheServes, config);
        } else {
            // The pair is shown from the configuration alone on this path; no statistics or
            // settings command is sent. The association published here is what later makes
            // publishStatusInfo report the drive as unsupported on this controller.
            publishAssociation(drive, config, n);
            publishText(drive, LD::ATTR_NAME_CACHE_WRITE_POLICY, policy);
            publishPairAccelerator(drive, cacheServes, config);
        }
        return;
    }
    // A drive outside a pair stops here, before the statistics command is sent for it.
    if (config.pairBits == 0) {
        publishNoAssociation(drive);
        publishOwnAccelerator(drive, cacheServes, config);
        return;
    }
    // A destroyed pair's primary drive shows nothing of the pair; its cache
    // drive shows the state and lines first.
    if (const std::optional<LogicalDriveCacheStatistics> statistics = readCacheStatistics(bmic, n)) {
        const bool destroyed = statistics->state == kCacheStateDestroyed;
        if (destroyed && !config.cacheLun) {
            publishDestroyedPair(drive, cacheServes, config);
            return;
        }
        publishStatistics(drive, config, *statistics);
        // The cache drive of a destroyed pair ends here with its state and line counts, without
        // association, write policy, algorithm or line size.
        if (destroyed) {
            publishDestroyedPair(drive, cacheServes, config);
            return;
        }
    }
    // The pair byte is set but names no role, so there is no partner to show; a cache state
    // published above stays.
    if (!paired) {
        publishOwnAccelerator(drive, cacheServes, config);
        return;
    }
    publishAssociation(drive, config, n);
    publishText(drive, LD::ATTR_NAME_CACHE_WRITE_POLICY, policy);
    const bool versionOne = controller && controller->getValueFor(AC::ATTR_NAME_SSD_CACHING_VERSION) == "1";
    // The settings are asked of the cache drive, so a primary drive passes its partner's number
    // and a cache drive its own. For primary drive 1 with cache drive 3 the command goes to unit
    // 3. The statistics above, in contrast, are read for the drive's own number.
    if (const std::optional<LogicalDriveCacheSettings> settings =
            readCacheSettings(bmic, config.primaryLun ? config.otherUnit : n, versionOne))
        publishSettings(drive, *settings);
    publishText(drive, LD::ATTR_NAME_CACHE_ALGORITHM, cacheAlgorithmText(config.algorithm));
    publishNumber(drive, LD::ATTR_NAME_SSD_CACHING_CACHE_LINE_SIZE_KB, config.cacheLineSizeKB);
    publishPairAccelerator(drive, cacheServes, config);
}

// ---------------------------------------------------------------------------
// Surface.

void ReadLogicalDriveInfo::publishSurfaceInfo(Schema::LogicalDrive& drive, const Common::copy_ptr<_SURFACE_STATUS>& reply)
{
    // Several of these depend on the controller's support, the reply's length or the drive's
    // state, and the method returns early for some drives, so old values are removed before any of
    // that is tested.
    static const char* const stale[] = {LD::ATTR_NAME_PARITY_INITIALIZATION_STATUS,
                                        LD::ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_IN_PROGRESS,
                                        LD::ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME,
                                        LD::ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT,
                                        LD::ATTR_NAME_SURFACE_ANALYSIS_BLOCKS_REASSIGNED,
                                        LD::ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR,
                                        LD::ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE,
                                        LD::ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETION_TIMESTAMP,
                                        LD::ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_LAST_PASS_TIME_SECONDS};
    for (const char* name : stale)
        drive.Clear(name);
    const unsigned short n = drive.logicalDriveNumber();
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(self(drive));
    // Starts as not completed; only a believable completion date below changes it.
    publishText(drive, LD::ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED,
                LD::ATTR_VALUE_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED_FALSE);
    const Common::ReplyReader r(reply);
    // The length the controller reports for the fixed part tells which later offset fields exist.
    // It is compared with a field's own offset before the array behind that field is used.
    const unsigned int fixed = r.u32(SS(dwFixedStructureLength));
    BMICDevice& bmic = drive;
    // Built outside the branch because it serves two attributes: the last pass time here and the
    // analysis pass time at the end of the method.
    const SurfaceAnalysisPassTime passTime(bmic, reply);
    if (controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_SURFACE_SCAN_DATE_TIME_COMPLETION_SUPPORTED)) {
        // The dates and times exist only in the extended layout; an entry
        // beyond an array is not read.
        if (fixed > SS(dwOffsetToSurfaceScanPassCompletionTimeArray)) {
            const SurfaceScanPassCompletionDate dates(bmic, reply);
            const SurfaceScanPassCompletionTime times(bmic, reply);
            if (n < dates.size() && n < times.size()) {
                const unsigned int date = dates.at(n), time = times.at(n);
                // The date holds the year in its upper half, then the month and day in one byte
                // each: a lower half of 0x0A05 is month 10, day 5. The time is in seconds since
                // midnight, so 3725 becomes 01:02:05 and 86399 is the last second of a day.
                const unsigned int year = date >> 16, month = (date >> 8) & 0xFF, day = date & 0xFF;
                // An entry of all ones, or one outside these limits, is taken as no completed
                // scan, and both the timestamp and the completed flag stay as set above. The year
                // limits also keep the text at 19 characters, well within the buffer.
                if (date != 0xFFFFFFFFu && year >= 2001 && year <= 2099 && month <= 12 && day <= 31 && time <= 86399) {
                    char stamp[32];
                    std::snprintf(stamp, sizeof(stamp), "%d-%02d-%02d %02d:%02d:%02d", static_cast<int>(year),
                                  static_cast<int>(month), static_cast<int>(day), static_cast<int>(time / 3600),
                                  static_cast<int>((time % 3600) / 60), static_cast<int>(time % 60));
                    publishText(drive, LD::ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETION_TIMESTAMP, stamp);
                    publishText(drive, LD::ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED,
                                LD::ATTR_VALUE_SURFACE_SCAN_LOGICAL_DRIVE_COMPLETED_TRUE);
                }
            }
        }
        // Does not need the extended layout, only that the array has an entry for this drive.
        if (n < passTime.size())
            publishNumber(drive, LD::ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_LAST_PASS_TIME_SECONDS, passTime.at(n));
    }
    // A RAID 0 or failed drive gets no parity or analysis values, but keeps the completion values
    // published above. Both attributes come from earlier steps of the same visit.
    if (drive.getValueFor(LD::ATTR_NAME_RAID) == LD::ATTR_VALUE_RAID_0 ||
        drive.getValueFor(LD::ATTR_NAME_STATUS) == LD::ATTR_VALUE_STATUS_FAILED)
        return;
    const SurfaceAnalysisStatus status(bmic, reply);
    if (n >= status.size())
        return;
    const unsigned int w = status.at(n);
    // Bit 0x10 stands for an error in the previous pass and bit 0x20 for one in the current pass;
    // both together have a text of their own.
    const bool b4 = w & 0x10, b5 = w & 0x20;
    publishText(drive, LD::ATTR_NAME_SURFACE_ANALYSIS_UNCORRECTED_ERROR,
                b4 && b5 ? LD::ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_BOTH_PASSES
                : b5     ? LD::ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_CURRENT_PASS
                : b4     ? LD::ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_PREVIOUS_PASS
                         : LD::ATTR_VALUE_SURFACE_ANALYSIS_UNCORRECTED_ERROR_NONE);
    // Without bit 0x08 no initialization status is published. With it, the first match counts:
    // failed before completed before in progress, and not started if none of these bits is set. A
    // word of 0x0B, with both the failed and completed bits, is therefore shown as failed.
    if (w & 0x08) {
        const char* value = LD::ATTR_VALUE_PARITY_INITIALIZATION_STATUS_NOT_STARTED;
        if (w & 0x02) {
            value = LD::ATTR_VALUE_PARITY_INITIALIZATION_STATUS_FAILED;
        } else if (w & 0x01) {
            value = LD::ATTR_VALUE_PARITY_INITIALIZATION_STATUS_COMPLETED;
        } else if (w & 0x80) {
            value = LD::ATTR_VALUE_PARITY_INITIALIZATION_STATUS_IN_PROGRESS;
        } else if (w & 0x200) {
            value = LD::ATTR_VALUE_PARITY_INITIALIZATION_STATUS_IN_PROGRESS;
            // The extended layout has a percentage for each drive. The shorter one has a single
            // percentage belonging to the volume named in the reply, so it is used only if that
            // volume is this drive; otherwise the status is shown without a percentage.
            if (fixed > SS(dwOffsetToExtendedInitializationPercentComplete)) {
                const InitializationPercentComplete percent(bmic, reply);
                if (n < percent.size())
                    publishNumber(drive, LD::ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE,
                                  static_cast<unsigned char>(percent.at(n)));
            } else if (r.u16(SS(wCurrentVolume)) == n) {
                publishNumber(drive, LD::ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE,
                              r.u8(SS(bInitializationPercentageComplete)));
            }
        }
        publishText(drive, LD::ATTR_NAME_PARITY_INITIALIZATION_STATUS, value);
    }
    publishBool(drive,
                {LD::ATTR_NAME_SURFACE_SCAN_LOGICAL_DRIVE_IN_PROGRESS,
                 LD::ATTR_VALUE_SURFACE_SCAN_LOGICAL_DRIVE_IN_PROGRESS_TRUE,
                 LD::ATTR_VALUE_SURFACE_SCAN_LOGICAL_DRIVE_IN_PROGRESS_FALSE},
                w & 0x100);
    const SurfaceAnalysisPassCount passCount(bmic, reply);
    const BlocksReassigned reassigned(bmic, reply);
    // The arrays are built separately and may differ in size, so the drive number is checked
    // against the array it is about to index.
    if (n < passTime.size())
        publishNumber(drive, LD::ATTR_NAME_SURFACE_ANALYSIS_PASS_TIME, passTime.at(n));
    if (n < passCount.size())
        publishNumber(drive, LD::ATTR_NAME_SURFACE_ANALYSIS_PASS_COUNT, passCount.at(n));
    if (n < reassigned.size())
        publishNumber(drive, LD::ATTR_NAME_SURFACE_ANALYSIS_BLOCKS_REASSIGNED, reassigned.at(n));
}

// ---------------------------------------------------------------------------
// Status.

void ReadLogicalDriveInfo::publishStatusInfo(Schema::LogicalDrive& drive,
                                             const Common::copy_ptr<_LOGICAL_DRIVE_STATUS>& reply)
{
    // An older controller's shorter reply ends at the length it reports: the
    // encryption and cabling flags past it were not sent.
    const Common::ReplyReader r = ControllerCommandDetail::SentPart<SenseLogicalDriveStatusTrait>(reply);
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(drive.pParent());
    // Published first, because the progress branches below read the status back. It may be
    // replaced near the end of the method, after they have used it.
    publishText(drive, LD::ATTR_NAME_STATUS, Schema::LogicalDrive::volumeStatus(reply));
    // Fetched before it is known whether the byte was sent. The value is used only inside the
    // block that has checked this with holds.
    const unsigned char encryption = r.u8(LDS(bEncryptionFlags));
    if (controller && controller->hasAttributeAndIs(AC::ATTR_NAME_ENCRYPTION_ENABLED, AC::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE) &&
        r.holds(LDS(bEncryptionFlags), 1)) {
        receiveBool(drive,
                    {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON,
                     LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_OFF},
                    encryption & 0x01);
        // A result of its own, so that a failure of this extra configuration read does not fail
        // the visit.
        Core::OperationReturn privateResult = success();
        SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(drive.logicalDriveNumber());
        BMICDevice& bmic = drive;
        // A failed configuration read leaves the five booleans as they were
        // instead of deciding them from a zero reply.
        if (DeviceCommandReturn::executeCommand(config, bmic, privateResult) && (encryption & 0x01) &&
            !(Common::ReplyReader(config.m_buffer).u8(LDC(bZUQScratchPadLogicalDriveProperty)) & 0x04)) {
            // One row per flag: the attribute, its mask in the encryption byte and its two texts.
            // The table is used only for an encrypted drive that is not a cache drive, which is
            // why the configuration's property byte is read again above.
            struct Bit {
                const char* name;
                unsigned char mask;
                const char* yes;
                const char* no;
            };
            static const Bit bits[] = {
                {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT, 0x02, LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT_TRUE,
                 LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_KEYWAIT_FALSE},
                {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT, 0x04,
                 LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT_TRUE, LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_REKEY_WAIT_FALSE},
                {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING, 0x08,
                 LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING_TRUE,
                 LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_REKEY_RUNNING_FALSE},
                {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING, 0x10,
                 LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING_TRUE,
                 LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ENCODE_WAITING_FALSE},
                {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING, 0x20,
                 LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING_TRUE,
                 LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ENCODE_RUNNING_FALSE}};
            for (const Bit& b : bits)
                receiveBool(drive, {b.name, b.yes, b.no}, encryption & b.mask);
        }
        // Two checks are needed: the length the controller reports must reach past this field, and
        // the part of the reply that was sent must contain it.
        if (r.u32(LDS(dwFixedStructureLength)) > LDS(bAdditionalEncryptionFlags) &&
            r.holds(LDS(bAdditionalEncryptionFlags), 1)) {
            const unsigned char more = r.u8(LDS(bAdditionalEncryptionFlags));
            receiveBool(drive,
                        {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE,
                         LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_TRUE,
                         LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_FALSE},
                        more & 0x01);
            receiveBool(drive,
                        {LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP,
                         LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP_TRUE,
                         LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP_FALSE},
                        more & 0x02);
            // The status is a three-bit code in bits 2 to 4 of the byte. For 0x0D the keys are
            // volatile, the backup bit is clear and the code is 3, a restore in progress. Codes 5
            // to 7 are filled with the no-op text, so the masked index always finds an entry.
            static const char* const codes[] = {
                LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_NO_OP,
                LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_BACKUP_IN_PROGRESS,
                LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_BACKUP_AND_SET_IN_PROGRESS,
                LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_RESTORE_IN_PROGRESS,
                LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_DELETE_IN_PROGRESS,
                LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_NO_OP,
                LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_NO_OP,
                LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS_NO_OP};
            receive(drive, LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION_DATA_KEYS_VOLATILE_STATUS,
                    std::string(codes[(more >> 2) & 7]));
        }
    }
    // On a controller without multi-path support, or with a reply that ends before this byte, the
    // attribute is left as it is and not set to OK.
    if (controller && controller->hasAttributeAndIs(AC::ATTR_NAME_MULTI_PATH_SUPPORTED, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE) &&
        r.holds(LDS(bRedundantCablingFlags), 1))
        receiveBool(drive,
                    {LD::ATTR_NAME_MULTI_DOMAIN_STATUS, LD::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE,
                     LD::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK},
                    r.u8(LDS(bRedundantCablingFlags)) & LogicalDriveFlags::kRedundantCablingPathFailure);
    const BlocksLeft left = blocksLeftToRecover(r);
    const unsigned long long blocksLeft = left.blocks;
    const bool known = left.known;
    // Which of these apply depends on the status, and a drive with none of the statuses tested
    // below gets none of them. Clearing makes the rebuild values disappear once the rebuild is
    // over.
    static const char* const progress[] = {LD::ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, LD::ATTR_NAME_BLOCKS_LEFT_TO_EXPAND,
                                           LD::ATTR_NAME_REBUILD_PERCENT_COMPLETE,
                                           LD::ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE,
                                           LD::ATTR_NAME_EXPAND_PERCENT_COMPLETE,
                                           LD::ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE_EXTENDED};
    for (const char* name : progress)
        drive.Clear(name);
    const std::string status = drive.getValueFor(LD::ATTR_NAME_STATUS);
    double percent = 0;
    // Holds the physical drives marked by the latest good look and is refilled only while the
    // drive is recovering. The visit uses it to put the marks back if a later read fails.
    drive.markedDrives().clear();
    if (status == LD::ATTR_VALUE_STATUS_RECOVERING) {
        BMICDevice& bmic = drive;
        const ReplacementDriveMap replacement(bmic, reply);
        Common::shared_ptr<Core::Device> system = storageSystemFinder(self(drive));
        // The rebuilding drive is named in up to three places, tried in turn. All ones in the
        // one-byte field sends the search to the two-byte field, which can name a drive such as
        // 300, and all ones there sends it to the table of percentages.
        const unsigned int big = r.u8(LDS(bBigDriveRebuilding));
        const unsigned int extended = r.u16(LDS(wExtendedDriveRebuilding));
        if (big != 0xFF) {
            publishPhysDriveRebuildingInfo(system, static_cast<unsigned short>(big), replacement, &drive.markedDrives());
        } else if (extended != 0xFFFF) {
            publishPhysDriveRebuildingInfo(system, static_cast<unsigned short>(extended), replacement, &drive.markedDrives());
        } else {
            const DriveRebuildPercentage table(bmic, reply);
            for (unsigned long long i = 0; i < table.size(); ++i) {
                const unsigned int value = table.at(i);
                // Only 1 to 99 means a rebuild under way; 0 and 100 are passed over. Several
                // drives can match. One set to waiting by an earlier call becomes rebuilding on
                // its own turn, and one already rebuilding is not set back, as only drives with
                // status OK become waiting.
                if (value >= 1 && value <= 99)
                    publishPhysDriveRebuildingInfo(system, static_cast<unsigned short>(i), replacement, &drive.markedDrives());
            }
        }
        publishText(drive, LD::ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, text(blocksLeft));
        // A rebuild is measured against the blocks of one drive, and the fault tolerance share is
        // worked out only from a percentage that could be given. The blocks left are published
        // above in either case.
        if (progressPercent(numberOf(drive, LD::ATTR_NAME_BLOCKS_PER_DRIVE), blocksLeft, known, percent)) {
            publishText(drive, LD::ATTR_NAME_REBUILD_PERCENT_COMPLETE, percentText(percent));
            double share = 0;
            if (faultTolerancePercent(numberOf(drive, LD::ATTR_NAME_DRIVES_FOR_FAULT_TOLERANCE),
                                      replacement.count(), percent, share))
                publishText(drive, LD::ATTR_NAME_REBUILD_FAULT_TOLERANCE_PERCENT_COMPLETE, percentText(share));
        }
    } else if (status == LD::ATTR_VALUE_STATUS_READY_FOR_RECOVERY) {
        // A drive waiting for its rebuild shows the blocks left beside a percentage fixed at 0, so
        // the block total is not needed.
        publishText(drive, LD::ATTR_NAME_BLOCKS_LEFT_TO_REBUILD, text(blocksLeft));
        publishText(drive, LD::ATTR_NAME_REBUILD_PERCENT_COMPLETE, percentText(0));
    } else if (status == LD::ATTR_VALUE_STATUS_EXPANDING || status == LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING ||
               status == LD::ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION) {
        publishText(drive, LD::ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, text(blocksLeft));
        // Expansion is measured against the volume's useable blocks, not the blocks of one drive.
        if (progressPercent(numberOf(drive, LD::ATTR_NAME_USEABLE_BLOCKS), blocksLeft, known, percent))
            publishText(drive, LD::ATTR_NAME_EXPAND_PERCENT_COMPLETE, percentText(percent));
    } else if (status == LD::ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION) {
        publishText(drive, LD::ATTR_NAME_BLOCKS_LEFT_TO_EXPAND, text(blocksLeft));
        publishText(drive, LD::ATTR_NAME_EXPAND_PERCENT_COMPLETE, percentText(0));
    } else if (status == LD::ATTR_VALUE_STATUS_RPI_IN_PROGRESS) {
        // Shown as a percentage only; with an unusable total or unknown blocks left, nothing is
        // published for this status.
        if (progressPercent(numberOf(drive, LD::ATTR_NAME_BLOCKS_PER_DRIVE), blocksLeft, known, percent))
            publishNumber(drive, LD::ATTR_NAME_PARITY_INITIALIZATION_PERCENTAGE_EXTENDED, percent);
    }
    // This flag and the expand failure below are present only when true, so the old value has to
    // go before the byte is tested.
    drive.Clear(LD::ATTR_NAME_MEDIA_EXCHANGE_READY);
    if (r.u8(LDS(bMediaExchanged)))
        publishText(drive, LD::ATTR_NAME_MEDIA_EXCHANGE_READY, LD::ATTR_VALUE_MEDIA_EXCHANGE_READY_TRUE);
    drive.Clear(LD::ATTR_NAME_EXPAND_FAILURE);
    if (r.u8(LDS(bExpandFailure)))
        publishText(drive, LD::ATTR_NAME_EXPAND_FAILURE, LD::ATTR_VALUE_EXPAND_FAILURE_TRUE);
    // A drive without a caching association is in no cache pair: it keeps
    // its real status.
    const bool ssdCaching =
        controller && controller->hasAttributeAndIs(AC::ATTR_NAME_SSD_CACHING_SUPPORTED, AC::ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE);
    // Replaces the status published at the top, so it must stay after the progress branches, which
    // need the real one. It relies on the caching association from publishAcceleratorInfo. With no
    // controller found, SSD caching counts as unsupported.
    if (!ssdCaching && drive.hasAttribute(LD::ATTR_NAME_CACHING_ASSOCIATION) &&
        drive.getValueFor(LD::ATTR_NAME_CACHING_ASSOCIATION) != LD::ATTR_VALUE_CACHING_ASSOCIATION_NONE)
        publishText(drive, LD::ATTR_NAME_STATUS, LD::ATTR_VALUE_STATUS_UNSUPPORTED_ON_THIS_CONTROLLER);
    if (controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_MISSING_DRIVE_COUNT_SUPPORTED))
        publishNumber(drive, LD::ATTR_NAME_MISSING_DRIVE_COUNT,
                      static_cast<unsigned short>(r.u16(LDS(wMissingDriveCount))));
}

// Marks one physical drive as rebuilding and the other replacement drives in the map as waiting.
// The drives changed are also recorded in the optional map by device number, so that visit can
// restore their status after a later failed read. Without a storage system nothing is changed.
void ReadLogicalDriveInfo::publishPhysDriveRebuildingInfo(Common::shared_ptr<Core::Device> storageSystem,
                                                          unsigned short rebuildingIndex, const ReplacementDriveMap& map,
                                                          Common::map<unsigned int, std::string>* marked)
{
    if (!storageSystem)
        return;
    // Searches downward from the storage system by type and device number; an empty pointer means
    // there is no such drive, which both uses below test for.
    auto findDrive = [&storageSystem](unsigned long long index) {
        Core::DeviceFinder finder(storageSystem);
        finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                            Core::AttributeValue(std::string(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE))));
        finder.AddAttribute(Core::Attribute(PD::ATTR_NAME_DEVICE_NUMBER, Core::AttributeValue(std::to_string(index))));
        return finder.find(Core::DeviceFinder::DIRECTION_DOWN);
    };
    Common::shared_ptr<Core::Device> rebuilding = findDrive(rebuildingIndex);
    // Set whatever status the drive had, including waiting. A drive that is not found is not
    // recorded either, but the loop over the waiting drives still runs.
    if (rebuilding) {
        publishText(*rebuilding, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_REBUILDING);
        if (marked)
            (*marked)[rebuildingIndex] = PD::ATTR_VALUE_STATUS_REBUILDING;
    }
    for (unsigned long long i = 0; i < map.size(); ++i) {
        if (!map.isSet(i) || i == rebuildingIndex)
            continue;
        Common::shared_ptr<Core::Device> waiting = findDrive(i);
        // Only a drive shown as OK becomes waiting, so a failed drive or one marked as rebuilding
        // by another call keeps its status.
        if (waiting && waiting->getValueFor(PD::ATTR_NAME_STATUS) == PD::ATTR_VALUE_STATUS_OK) {
            publishText(*waiting, PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_REBUILD_WAIT);
            if (marked)
                (*marked)[static_cast<unsigned int>(i)] = PD::ATTR_VALUE_STATUS_REBUILD_WAIT;
        }
    }
}

// Splits the spare status byte into separate attributes: the low six bits only when the
// experimental switch is on, the top two only when predictive spare rebuild is enabled on the
// storage system. Where a condition is not met, those attributes are left untouched.
void ReadLogicalDriveInfo::publishSpareInfo(Schema::LogicalDrive& drive,
                                            const Common::copy_ptr<_LOGICAL_DRIVE_STATUS>& reply)
{
    const unsigned char spare = Common::ReplyReader(reply).u8(LDS(bSpareStatus));
    Common::shared_ptr<Core::Device> system = storageSystemFinder(drive.pParent());
    if (Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableExperimental) {
        // Bits 0-5 of the spare status, in order.
        static const AttributePublish::Flag bits[] = {
            {LD::ATTR_NAME_VOLUME_SPARE_STATUS_DESIGNATED, LD::ATTR_VALUE_VOLUME_SPARE_STATUS_DESIGNATED_TRUE,
             LD::ATTR_VALUE_VOLUME_SPARE_STATUS_DESIGNATED_FALSE},
            {LD::ATTR_NAME_VOLUME_SPARE_STATUS_REBUILDING, LD::ATTR_VALUE_VOLUME_SPARE_STATUS_REBUILDING_TRUE,
             LD::ATTR_VALUE_VOLUME_SPARE_STATUS_REBUILDING_FALSE},
            {LD::ATTR_NAME_VOLUME_SPARE_STATUS_SPARE_REBUILT, LD::ATTR_VALUE_VOLUME_SPARE_STATUS_SPARE_REBUILT_TRUE,
             LD::ATTR_VALUE_VOLUME_SPARE_STATUS_SPARE_REBUILT_FALSE},
            {LD::ATTR_NAME_VOLUME_SPARE_STATUS_ONLINE_SPARE_FAILED,
             LD::ATTR_VALUE_VOLUME_SPARE_STATUS_ONLINE_SPARE_FAILED_TRUE,
             LD::ATTR_VALUE_VOLUME_SPARE_STATUS_ONLINE_SPARE_FAILED_FALSE},
            {LD::ATTR_NAME_VOLUME_SPARE_STATUS_ACTIVATED, LD::ATTR_VALUE_VOLUME_SPARE_STATUS_ACTIVATED_TRUE,
             LD::ATTR_VALUE_VOLUME_SPARE_STATUS_ACTIVATED_FALSE},
            {LD::ATTR_NAME_VOLUME_SPARE_STATUS_AVAILABLE_FOR_ACTIVATION,
             LD::ATTR_VALUE_VOLUME_SPARE_STATUS_AVAILABLE_FOR_ACTIVATION_TRUE,
             LD::ATTR_VALUE_VOLUME_SPARE_STATUS_AVAILABLE_FOR_ACTIVATION_FALSE}};
        // The row number is also the bit number, so the order of the table must not change. A byte
        // of 0x12 sets bits 1 and 4 and shows rebuilding and activated as true, the other four as
        // false.
        for (unsigned int i = 0; i < 6; ++i)
            publishBool(drive, bits[i], spare & (1u << i));
    }
    // Bits 0x40 and 0x80 lie above the six in the table and do not depend on the experimental
    // switch.
    if (system && system->getValueFor(AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD) == AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED) {
        publishBool(drive,
                    {LD::ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE,
                     LD::ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE_TRUE,
                     LD::ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_ACTIVE_FALSE},
                    spare & 0x40);
        publishBool(drive,
                    {LD::ATTR_NAME_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE,
                     LD::ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE_TRUE,
                     LD::ATTR_VALUE_VOLUME_SPARE_STATUS_PREDICTIVE_REBUILD_COMPLETE_FALSE},
                    spare & 0x80);
    }
}

// Publishes the two managed SED flags on up to three devices: the drive, its controller and its
// array. On a controller without this support nothing is changed.
void ReadLogicalDriveInfo::publishManagedSEDVolumeInfo(Schema::LogicalDrive& drive,
                                                       const Common::copy_ptr<_LOGICAL_DRIVE_STATUS>& reply)
{
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(self(drive));
    if (!controller || !controller->hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_MANAGED_SED_SUPPORTED))
        return;
    const Common::ReplyReader r = ControllerCommandDetail::SentPart<SenseLogicalDriveStatusTrait>(reply);
    // A shorter reply that ends before this byte must not be read as "not secured", so the
    // attributes are left alone.
    if (!r.holds(LDS(bManagedSEDVolumeFlags), 1))
        return;
    const unsigned char flags = r.u8(LDS(bManagedSEDVolumeFlags));
    publishBool(drive,
                {LD::ATTR_NAME_MANAGED_SED_VOLUME_SECURED, LD::ATTR_VALUE_MANAGED_SED_VOLUME_SECURED_TRUE,
                 LD::ATTR_VALUE_MANAGED_SED_VOLUME_SECURED_FALSE},
                flags & 0x01);
    // The busy bit describes the controller although it arrives in a drive's status, so it is
    // published on the controller, anew with each drive that is read.
    publishBool(*controller,
                {LD::ATTR_NAME_MANAGED_SED_CONTROLLER_BUSY, LD::ATTR_VALUE_MANAGED_SED_CONTROLLER_BUSY_TRUE,
                 LD::ATTR_VALUE_MANAGED_SED_CONTROLLER_BUSY_FALSE},
                flags & 0x02);
    Common::shared_ptr<Core::Device> array = arrayFinderUp(self(drive));
    // The array takes the secured bit of the drive just read, so among several drives on one array
    // the last one read decides. The cast makes sure the device found really is an array.
    if (array && dynamic_cast<Schema::Array*>(array.get()))
        publishBool(*array,
                    {AR::ATTR_NAME_MANAGED_SED_ARRAY_SECURED, AR::ATTR_VALUE_MANAGED_SED_ARRAY_SECURED_TRUE,
                     AR::ATTR_VALUE_MANAGED_SED_ARRAY_SECURED_FALSE},
                    flags & 0x01);
}

}  // namespace Operations
