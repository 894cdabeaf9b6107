// Configuration helpers of the logical-drive class: stamping, signatures,
// sizing and deletion of its configuration, and the boot record of a new
// logical drive written through the controller.
#include "logicaldrive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "operationreturnnames.h"
#include "array.h"
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "controllerfeaturenames.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "bigendian.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "drivemaps.h"
#include "logicaldrivenames.h"
#include "lunhostcommands.h"
#include "pair.h"
#include "replyreader.h"
#include "requestwriter.h"
#include "scsicommand.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Schema {

namespace {

namespace AC = Interface::StorageMod::ArrayController;

// _LOGICAL_DRIVE_CONFIG members by offset.
const unsigned int LC_SIGNATURE = offsetof(_LOGICAL_DRIVE_CONFIG, dwSignature);
const unsigned int LC_FAULT_TOLERANCE = offsetof(_LOGICAL_DRIVE_CONFIG, wFaultToleranceMode);
const unsigned int LC_ASSIGNED_DRIVES = offsetof(_LOGICAL_DRIVE_CONFIG, wAssignedDrives);
const unsigned int LC_BLOCKS = offsetof(_LOGICAL_DRIVE_CONFIG, qwBigBlocksInLogicalDrive);
const unsigned int LC_BLOCK_SIZE = offsetof(_LOGICAL_DRIVE_CONFIG, wBlockSize);
const unsigned int LC_MORE_UNIT_FLAGS = offsetof(_LOGICAL_DRIVE_CONFIG, bMoreUnitFlags);
const unsigned int LC_FAST_PARITY = offsetof(_LOGICAL_DRIVE_CONFIG, bFastParityInitialization);
const unsigned int LC_PARITY_GROUPS = offsetof(_LOGICAL_DRIVE_CONFIG, bNumberOfParityGroups);
// The drive parameter table sits inside the configuration, so one of its fields is read at the sum
// of two offsets, such as LC_PARAM_TABLE + PT_HEADS.
const unsigned int LC_PARAM_TABLE = offsetof(_LOGICAL_DRIVE_CONFIG, logicalDriveParamTable);
const unsigned int LC_DISTRIBUTION_BLOCKS = offsetof(_LOGICAL_DRIVE_CONFIG, wDistributionBlocks);
const unsigned int LC_DATA_DISTRIBUTION = offsetof(_LOGICAL_DRIVE_CONFIG, bDataDistributionMode);
const unsigned int LC_DRIVES_FOR_FAULT_TOLERANCE = offsetof(_LOGICAL_DRIVE_CONFIG, wDrivesConsumedForFaultTolerance);
const unsigned int LC_DATA_OFFSET = offsetof(_LOGICAL_DRIVE_CONFIG, dwDataOffset);
const unsigned int LC_CONFIG_MOD = offsetof(_LOGICAL_DRIVE_CONFIG, bZUQScratchPadConfigModMajorVer);
const unsigned int LC_GUI_MAJOR = offsetof(_LOGICAL_DRIVE_CONFIG, bZUQScratchPadGUIMajorVer);
const unsigned int LC_GUI_MINOR = offsetof(_LOGICAL_DRIVE_CONFIG, bZUQScratchPadGUIMinorVer);
const unsigned int LC_GUI_OPTIONS = offsetof(_LOGICAL_DRIVE_CONFIG, bZUQScratchPadGUIOptions);
const unsigned int LC_LD_PROPERTY = offsetof(_LOGICAL_DRIVE_CONFIG, bZUQScratchPadLogicalDriveProperty);
const unsigned int LC_ALIGN_EXPONENT = offsetof(_LOGICAL_DRIVE_CONFIG, bZUQScratchPadVolumeAlignExponent);
// Read together with LC_DATA_OFFSET: SetDataOffset puts the full 64-bit offset here when it
// saturates the 32-bit field.
const unsigned int LC_EXTENDED_OFFSET = offsetof(_LOGICAL_DRIVE_CONFIG, qwExtendedOffsetToData);
const unsigned int LC_EXTENDED_BLOCKS_PER_DRIVE = offsetof(_LOGICAL_DRIVE_CONFIG, qwExtendedBlocksPerDrive);
const unsigned int LC_CACHE_WRITE_POLICY = offsetof(_LOGICAL_DRIVE_CONFIG, bLUCacheWritePolicy);
// _DRIVE_PARAM_TABLE members by offset.
const unsigned int PT_CYLINDERS = offsetof(_DRIVE_PARAM_TABLE, wMaxCylinders);
const unsigned int PT_HEADS = offsetof(_DRIVE_PARAM_TABLE, bMaxHeads);
const unsigned int PT_SECTORS = offsetof(_DRIVE_PARAM_TABLE, bSectorsPerTrack);
const unsigned int PT_PRECOMP_CYLINDER = offsetof(_DRIVE_PARAM_TABLE, wPreCompCylinder);
const unsigned int PT_DRIVE_CONTROL = offsetof(_DRIVE_PARAM_TABLE, bDriveControl);
const unsigned int PT_LANDING_ZONE = offsetof(_DRIVE_PARAM_TABLE, wLandingZone);
const unsigned int PT_CHECKSUM = offsetof(_DRIVE_PARAM_TABLE, bChecksum);
// SetDriveParameterTable sums sizeof table bytes into the checksum, so padding added by a change
// to the structure would move fields and alter the sum; the build stops instead.
static_assert(sizeof(_DRIVE_PARAM_TABLE) == 16, "drive parameter table is 16 bytes");

// A field of the configuration (1, 2, 4 or 8 bytes); 0 where it lies outside
// the buffer.
unsigned long long getLE(const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config, unsigned int at, unsigned int width)
{
    const Common::ReplyReader r(config);
    switch (width) {
    case 1: return r.u8(at);
    case 2: return r.u16(at);
    case 4: return r.u32(at);
    // A width other than 1, 2 or 4 lands here and reads 8 bytes, so a wrong width is not reported
    // but takes in the neighbouring fields.
    default: return r.u64(at);
    }
}

// A null device counts as one without the feature, so Stamp can be called without a controller and
// then decides from the configuration alone.
bool isTrue(const Common::shared_ptr<Core::Device>& device, const char* name)
{
    return device && device->hasAttributeAndIsTrue(name);
}

// Fills `now` with local time. On false its contents must not be used, which is why both callers
// leave before they read a field.
bool localNow(std::tm& now)
{
    const std::time_t t = std::time(nullptr);
    return t != static_cast<std::time_t>(-1) && localtime_r(&t, &now) != nullptr;
}

}  // namespace

// Tells whether a member drive must hold more blocks than a 32-bit count can express. The total is
// spread over the data drives in stripes and the fullest drive's share is compared with FFFFFFFFh;
// with 512-byte blocks that is the 2 TiB mark. Stamp uses the answer to choose version 10.
bool LogicalDrive::isGreaterThan2TiBPDDriveRequired(BMICDevice& bmic,
                                                    const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config)
{
    const DriveAssignmentMap assigned(bmic, config);
    const unsigned short drives = static_cast<unsigned short>(assigned.count());
    const std::string raid =
        faultTolerance(static_cast<unsigned char>(getLE(config, LC_FAULT_TOLERANCE, 2) & 0xFF),
                       static_cast<unsigned char>(getLE(config, LC_DATA_DISTRIBUTION, 1)),
                       static_cast<unsigned short>(getLE(config, LC_DRIVES_FOR_FAULT_TOLERANCE, 2)));
    // Starts at 0 so that a RAID level or drive count which yields no data drives ends in the
    // early false below instead of a division by zero. The call's own return value plays no part
    // in the result.
    unsigned short dataDrives = 0;
    isDriveCountValidFor(raid, drives, static_cast<unsigned short>(getLE(config, LC_PARITY_GROUPS, 1)), dataDrives);
    const unsigned long long stripe = getLE(config, LC_DISTRIBUTION_BLOCKS, 2);
    // Without data drives or a stripe size there is nothing to divide.
    if (dataDrives == 0 || stripe == 0)
        return false;
    // A cylinder count of FFFFh means that the geometry cannot express the size, and the 64-bit
    // block count is taken. Otherwise the size is cylinders * heads * sectors: 1000 * 255 * 32
    // gives 8160000 blocks.
    const unsigned long long cylinders = getLE(config, LC_PARAM_TABLE + PT_CYLINDERS, 2);
    const unsigned long long total = cylinders == 0xFFFF ? getLE(config, LC_BLOCKS, 8)
                                                         : cylinders * getLE(config, LC_PARAM_TABLE + PT_HEADS, 1) *
                                                               getLE(config, LC_PARAM_TABLE + PT_SECTORS, 1);
    const unsigned long long stripes = total / stripe;
    const unsigned long long rows = total / (dataDrives * stripe);
    // The fullest drive's share. With 3 data drives and a stripe of 128, 1000 blocks make 7 whole
    // stripes and 2 full rows; the seventh stripe opens a third row, so the share is 128 * 3 =
    // 384. With 800 blocks the 6 stripes fill 2 rows exactly and the 32 blocks left over go on
    // top: 32 + 256 = 288.
    const unsigned long long perDrive =
        stripes % dataDrives != 0 ? stripe * (rows + 1) : (total % stripe) + rows * stripe;
    // Either source is enough: the per-drive count already stored in the configuration, or the one
    // just computed. FFFFFFFFh itself still fits and gives false.
    return getLE(config, LC_EXTENDED_BLOCKS_PER_DRIVE, 8) > 0xFFFFFFFFull || perDrive > 0xFFFFFFFFull;
}

// Marks the configuration with the version number that its features call for. The fields tested
// here (block count, flags, geometry, alignment, cache policy) must be filled in before the call,
// because a later change to them does not update the stamp.
void LogicalDrive::Stamp(Common::shared_ptr<Core::Device> controller, BMICDevice& bmic,
                         Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config)
{
    Common::RequestWriter fields(config);
    fields.u8(LC_GUI_MAJOR, 0);
    fields.u8(LC_GUI_MINOR, 0);
    fields.u8(LC_GUI_OPTIONS, 8);
    const unsigned long long blocks = getLE(config, LC_BLOCKS, 8);
    const unsigned int moreUnitFlags = static_cast<unsigned int>(getLE(config, LC_MORE_UNIT_FLAGS, 1));
    const unsigned int property = static_cast<unsigned int>(getLE(config, LC_LD_PROPERTY, 1));
    // The value that stays when no test below matches, which includes a configuration whose block
    // count is still 0.
    unsigned int version = 4;
    // The first match wins and the tests run from the highest version down, so their order is part
    // of the result. A controller with 4K RAID support gets 17 even if the volume is also larger
    // than MAX_LOGICAL_DRIVE_BOUNDARY, which alone would give 9. A test for a newer version
    // belongs above the lower ones.
    if (isTrue(controller, AC::ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT))
        version = 20;
    else if (isTrue(controller, AC::ATTR_NAME_SSD_CACHING_CONFIG_CACHE_LINE_SUPPORTED))
        version = 19;
    else if (isTrue(controller, AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION))
        version = 18;
    else if (isTrue(controller, AC::ATTR_NAME_4K_RAID_SUPPORTED))
        version = 17;
    else if (getLE(config, LC_CACHE_WRITE_POLICY, 1) == 3)
        version = 16;
    else if (getLE(config, LC_ALIGN_EXPONENT, 1) != 0 || isTrue(controller, AC::ATTR_NAME_ENCRYPTION_SUPPORTED))
        version = 15;
    else if (moreUnitFlags & 0x08)
        version = 14;
    else if ((property & 0x04) || (moreUnitFlags & 0x01))
        version = 13;
    else if ((property & 0x02) || (getLE(config, LC_FAST_PARITY, 1) & 0x01))
        version = 11;
    else if (isGreaterThan2TiBPDDriveRequired(bmic, config))
        version = 10;
    else if (blocks > MAX_LOGICAL_DRIVE_BOUNDARY)
        version = 9;
    else if (getLE(config, LC_PARAM_TABLE + PT_SECTORS, 1) == 32 &&
             getLE(config, LC_PARAM_TABLE + PT_CYLINDERS, 2) == MAX_CYLINDERS && blocks != 0)
        version = 8;
    else if (SpareAssignmentMap(bmic, config).count() > 1)
        version = 7;
    else if (blocks != 0)
        version = 5;
    fields.u8(LC_CONFIG_MOD, version);
}

// Packs the local time and `n` into 32 bits: seconds in bits 0-5, minutes 6-11, hours 12-16, day
// 17-21, zero-based month 22-25, and the low 6 bits of `n` in 26-31. The year is left out, and two
// calls within one second differ only through `n`; 1 and 65 count as the same `n` here.
unsigned int LogicalDrive::GenerateSignature(const unsigned short& n)
{
    std::tm now;
    // 0 is free to mean failure: the day of the month is at least 1, so a signature built from a
    // real time has a bit set.
    if (!localNow(now))
        return 0;
    // At 13:05:09 this is 9 + 320 + 53248 = D149h. From 16:00 on the hour needs a fifth bit and
    // reaches bit 16, beyond the lower half.
    const unsigned int low = (static_cast<unsigned int>(now.tm_sec) & 63) +
                             ((static_cast<unsigned int>(now.tm_min) & 63) << 6) +
                             (static_cast<unsigned int>(now.tm_hour) << 12);
    // The day is shifted left by one to leave bit 0 of this half empty for the hour's fifth bit.
    // Without that gap the addition below would carry into the day in the evening hours.
    const unsigned int high = ((static_cast<unsigned int>(now.tm_mday) & 31) << 1) +
                              ((static_cast<unsigned int>(now.tm_mon) & 15) << 6) +
                              (static_cast<unsigned int>(n) << 10);
    return low + (high << 16);
}

// Packs local time to the minute, with the year in the top bits and minutes at the bottom, so a
// later local time compares as a larger number. Stamps made within one minute are equal. A `stamp`
// of 0 means that the time could not be read.
void LogicalDrive::GenerateBackupTimestamp(unsigned int& stamp)
{
    stamp = 0;
    std::tm now;
    if (!localNow(now))
        return;
    // Minutes take bits 0-5, hours 6-10, day 11-15, month 16-19 and the year 20-31; 13:05 puts 5 +
    // 832 = 837 in the low 11 bits. The month is counted from 1 here, unlike in GenerateSignature,
    // and tm_year counts from 1900.
    stamp = (static_cast<unsigned int>(now.tm_min) & 63) + ((static_cast<unsigned int>(now.tm_hour) & 31) << 6) +
            ((static_cast<unsigned int>(now.tm_mday) & 31) << 11) +
            ((static_cast<unsigned int>(now.tm_mon + 1) & 15) << 16) +
            (static_cast<unsigned int>(now.tm_year + 1900) << 20);
}

// Stores the offset in the form the controller can hold. A false return means that neither offset
// field was written, so the caller must not send the configuration as if the new offset were in
// it.
bool LogicalDrive::SetDataOffset(Core::Device& drive, Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config,
                                 const unsigned long long& offset)
{
    Common::RequestWriter fields(config);
    // The comparison is strict because FFFFFFFFh doubles as the marker for the extended field. A
    // smaller offset needs no controller lookup, and the extended field keeps whatever it held.
    if (offset < 0xFFFFFFFFull) {
        fields.u32(LC_DATA_OFFSET, static_cast<unsigned int>(offset));
        return true;
    }
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(drive.getDevicePtr());
    const bool supported =
        controller &&
        controller->hasAttributeAndIs(
            Interface::StorageMod::ArrayController::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED,
            Interface::StorageMod::ArrayController::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE);
    // Where the controller holds 64-bit offsets a saturated 32-bit field
    // means "take the extended field": FFFFFFFFh itself goes there too.
    if (supported) {
        fields.u32(LC_DATA_OFFSET, 0xFFFFFFFFu);
        fields.u64(LC_EXTENDED_OFFSET, offset);
        return true;
    }
    // Without 64-bit support the saturated value has no second meaning, so this one offset still
    // fits the 32-bit field as a plain number.
    if (offset == 0xFFFFFFFFull) {
        fields.u32(LC_DATA_OFFSET, 0xFFFFFFFFu);
        return true;
    }
    // An offset the controller cannot hold is refused: writing its low 32
    // bits would point the drive's data elsewhere.
    return false;
}

// Fills in the geometry and then the checksum that makes the table's 16 bytes add up to 0 modulo
// 256. Bytes not set here count in the sum as well, so the caller must have given them their final
// values; a later change to the table makes the checksum wrong.
void LogicalDrive::SetDriveParameterTable(_DRIVE_PARAM_TABLE& table, const unsigned char& heads,
                                          const unsigned char& sectors, const unsigned short& cylinders)
{
    unsigned char* p = reinterpret_cast<unsigned char*>(&table);
    Common::RequestWriter fields(p, sizeof table);
    fields.u16(PT_CYLINDERS, cylinders);
    fields.u8(PT_HEADS, heads);
    fields.u16(PT_PRECOMP_CYLINDER, 0xFFFF);
    // More than 8 heads sets bit 3 of the control byte: 8 heads give 0, 9 give 8.
    fields.u8(PT_DRIVE_CONTROL, heads < 9 ? 0 : 8);
    fields.u16(PT_LANDING_ZONE, cylinders);
    fields.u8(PT_SECTORS, sectors);
    // The old checksum must be gone before the bytes are added up, or it would be counted in its
    // own replacement.
    fields.u8(PT_CHECKSUM, 0);
    unsigned char sum = 0;
    for (unsigned int i = 0; i < sizeof table; ++i)
        sum = static_cast<unsigned char>(sum + p[i]);
    // The complement of the sum: 9Ch leads to 64h, and together they make 100h. A sum of 0 gives
    // 100h, which the cast turns back into 0.
    fields.u8(PT_CHECKSUM, static_cast<unsigned char>(0x100 - sum));
}

// Works out the largest size in blocks into `result`: scale, round to whole cylinders, then apply
// the limits. The order matters, since the limits are compared with the rounded size. With
// `noLimit` set the rounding still takes place and just the caps are skipped.
void LogicalDrive::MaxUserSize(const bool& noLimit, const bool& bootLimit, const bool&,
                               const unsigned long long& blocks, const unsigned char& sectorsPerTrack,
                               const unsigned short& unit, const unsigned short& divisor, const unsigned short& factor,
                               unsigned long long& result, unsigned short, const bool& clampToBoot)
{
    result = blocks;
    // A zero divisor or unit would divide by zero below, and without sectors there is no cylinder,
    // so the answer is size 0.
    if (divisor == 0 || unit == 0 || sectorsPerTrack == 0) {
        result = 0;
        return;
    }
    // The whole units in the quotient are multiplied by `factor`, while the remainder is added
    // once. With 1000 blocks, divisor 3, unit 128 and factor 2: 333 splits into 256 and 77, and
    // the result is 512 + 77 = 589.
    const unsigned long long per = blocks / divisor;
    const unsigned long long rest = per % unit;
    result = (per - rest) * factor + rest;
    // A cylinder is counted with 255 heads: 8160 blocks at 32 sectors per track, 16065 at 63.
    const unsigned long long cylinder = static_cast<unsigned long long>(sectorsPerTrack) * 255;
    // Sizes below the boot boundary of their geometry are cut to whole cylinders: at 32 sectors
    // 20000 becomes 16320, two cylinders. A size at or above the boundary, or with another sector
    // count, is left as it is.
    if ((sectorsPerTrack == 32 && result < MAX_BOOT_BOUNDARY_32) ||
        (sectorsPerTrack == 63 && result < MAX_BOOT_BOUNDARY_63))
        result -= result % cylinder;
    if (noLimit)
        return;
    if (result > MAX_LOGICAL_DRIVE_BOUNDARY)
        result = MAX_LOGICAL_DRIVE_BOUNDARY;
    // With `bootLimit` the boot boundary is applied if `clampToBoot` is set too; without
    // `clampToBoot` the size keeps the general limit from above, and the cylinder limit of the
    // other branch is not applied either.
    if (bootLimit) {
        if (sectorsPerTrack == 32 && result > MAX_BOOT_BOUNDARY_32 && clampToBoot)
            result = MAX_BOOT_BOUNDARY_32;
        if (sectorsPerTrack == 63 && result > MAX_BOOT_BOUNDARY_63 && clampToBoot)
            result = MAX_BOOT_BOUNDARY_63;
    } else {
        const unsigned long long largest = cylinder * MAX_CYLINDERS;
        if (result > largest)
            result = largest;
    }
}

// Gives the larger of the controller's two stripe sizes. 512 is the fallback when there is no
// controller or when neither attribute yields a usable number, so the result is not 0 and a caller
// can divide by it.
unsigned short LogicalDrive::maxStripeAlignment(Common::shared_ptr<Core::Device> device, const unsigned short&)
{
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    unsigned short a = 0, b = 0;
    if (controller) {
        const unsigned int ra = controller->getDWordValueFor(AC::ATTR_NAME_RAID_45_STRIPE_SIZE);
        const unsigned int rb = controller->getDWordValueFor(AC::ATTR_NAME_RAID_6_STRIPE_SIZE);
        // A value too wide for 16 bits is dropped, not truncated: 10100h would otherwise pass as
        // 100h, a plausible but wrong alignment.
        a = ra <= 0xFFFF ? static_cast<unsigned short>(ra) : 0;
        b = rb <= 0xFFFF ? static_cast<unsigned short>(rb) : 0;
    }
    const unsigned short larger = a > b ? a : b;
    return larger != 0 ? larger : 512;
}

namespace {

// Builds the failure that Delete returns: a fixed reason for programs to test and a sentence for
// people. It serves the refusals before the write and also the cases in which the write went out
// but did not prove itself.
Core::OperationReturn DeletionRefused(const char* reason, const std::string& why)
{
    Core::OperationReturn refused(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(refused, Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON,
                                      std::string(reason));
    Core::AttributePublisher::Publish(refused, Interface::StorageMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT, why);
    return refused;
}

// Deletes logical drive `number`: `signature`, when given, is the volume
// signature of the drive the caller named.
Core::OperationReturn Delete(BMICDevice& bmic, unsigned short number, const unsigned int* signature)
{
    namespace Reasons = Interface::StorageMod::OperationReturn;
    // Each command gets this object to report into, so a command that fails ends the function with
    // its own error details.
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> sense(number);
    if (!DeviceCommandReturn::executeCommand(sense, bmic, result))
        return result;
    // The delete goes only to the drive the caller named, while it still
    // has drives: a configuration without drives is a drive already
    // deleted (a retry after a deletion that was not confirmed), and the
    // number may since name another volume.
    if (sense.m_buffer.byteSize() < LC_ASSIGNED_DRIVES + 2)
        return DeletionRefused(Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_APPLIED,
                               "the logical drive's configuration came back short: no delete was sent");
    // Reading beyond the buffer gives 0, so without the length check above a short reply would
    // look like a drive with no members left.
    const Common::ReplyReader config(sense.m_buffer);
    // This test comes before the member count, so that a number which now belongs to another
    // volume is reported as such. With a null `signature` it is skipped.
    if (signature != nullptr && config.u32(LC_SIGNATURE) != *signature)
        return DeletionRefused(Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_THE_NAMED_VOLUME,
                               "logical drive " + std::to_string(number) +
                                   " now carries another volume's signature: no delete was sent");
    if (config.u16(LC_ASSIGNED_DRIVES) == 0)
        return DeletionRefused(Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NO_MEMBERS,
                               "logical drive " + std::to_string(number) +
                                   " has no drives assigned already (an earlier deletion may have taken): no delete was sent");
    // A logical drive without drives is no logical drive: the controller
    // deletes it. The rest of the configuration goes back as it was read.
    SetLogicalDriveCommand<SetLogicalDriveConfigurationTrait> set(number);
    set.m_buffer = sense.m_buffer;
    Common::RequestWriter(set.m_buffer).u16(LC_ASSIGNED_DRIVES, 0);
    if (!DeviceCommandReturn::executeCommand(set, bmic, result))
        return result;
    // The controller's configuration read again is the evidence: a drive
    // it still reports drives for was not deleted, and one whose
    // configuration cannot be read again is not known to be.
    SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> check(number);
    // The second read reports into an object of its own, so `result` keeps the outcome of the
    // delete command, which is what the caller gets on success.
    Core::OperationReturn reread(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    const bool read = DeviceCommandReturn::executeCommand(check, bmic, reread) &&
                      check.m_buffer.byteSize() >= LC_ASSIGNED_DRIVES + 2;
    if (read && Common::ReplyReader(check.m_buffer).u16(LC_ASSIGNED_DRIVES) == 0)
        return result;
    return read ? DeletionRefused(Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_APPLIED,
                                  "the controller still reports drives assigned to logical drive " + std::to_string(number))
                : DeletionRefused(Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_CONFIRMED,
                                  "the logical drive's configuration could not be read again after the delete; "
                                  "look with 'vorn show' before trying again");
}

}  // namespace

// Deletes by number alone: no signature is compared, so the caller has to know that the number
// still names the intended volume. The check for assigned drives and the read afterwards still
// apply.
Core::OperationReturn LogicalDrive::bmicDelete(BMICDevice& bmic, unsigned short number)
{
    return Delete(bmic, number, nullptr);
}

Core::OperationReturn LogicalDrive::bmicDelete(Schema::LogicalDrive& drive)
{
    // The signature the drive was discovered with names the volume.
    std::uint64_t value = 0;
    // A missing attribute, or text that is not a decimal number up to FFFFFFFFh, leaves `named`
    // false. The delete then goes ahead without the signature comparison, as in the overload that
    // takes a number.
    const bool named = drive.hasAttribute(Interface::StorageMod::LogicalDrive::ATTR_NAME_SIGNATURE) &&
                       Conversion::parseDecimal(drive.getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_SIGNATURE),
                                                0xFFFFFFFFu, value);
    const unsigned int signature = static_cast<unsigned int>(value);
    // Null is passed for an unknown signature because 0 would be compared as a real value and
    // would refuse a drive whose signature is not 0.
    return Delete(drive, drive.logicalDriveNumber(), named ? &signature : nullptr);
}

namespace {

// Passes commands on with a fixed 32-bit parameter and the block buffer's
// own size (the per-opcode size cache serves one block size only).
class BlockChannel : public BMICDevice {
public:
    // Keeps a reference to `inner`, so the channel must not outlive it; the functions below create
    // it on the stack for a single read and write.
    BlockChannel(BMICDevice& inner, unsigned int parameter, unsigned int size)
        : m_inner(inner), m_parameter(parameter), m_size(size)
    {
    }
    unsigned short maxLogicalUnits() const override { return m_inner.maxLogicalUnits(); }
    unsigned short maxPhysicalUnits() const override { return m_inner.maxPhysicalUnits(); }
    bool sendBMICCommand(BmicCommand& command) const override
    {
        // Replaces whatever parameter the command put in its own request, just before it goes out,
        // so the read and the write that share a channel carry the same one.
        command.Request().parameter = m_parameter;
        return m_inner.sendBMICCommand(command);
    }
    unsigned int readSizeFromCacheFor(unsigned char const&) override { return m_size; }
    // Sizes reported back are dropped. Handed on to the inner device, the size of a 512-byte block
    // could be used later for a 4K one under the same opcode.
    void WriteSizeToCacheFor(unsigned char const&, unsigned int const&) override {}

private:
    BMICDevice& m_inner;
    unsigned int m_parameter;
    unsigned int m_size;
};

// Zeroes the block by read, clear and write. If the read fails, nothing is written. True means
// that the controller took the write; the block is not read back for comparison.
template <class ReadCommand, class WriteCommand, class Buffer>
bool ZeroLogicalTargetMBR(BMICDevice& bmic, unsigned short drive, unsigned int blockSize)
{
    BlockChannel channel(bmic, 1, sizeof(Buffer));
    ReadCommand read(drive);
    read.SetNumMaxRetries(0);
    if (!read(channel))
        return false;
    WriteCommand write(drive);
    write.m_buffer = read.m_buffer;
    // The smaller of the two sizes bounds the clearing, so a block size larger than the buffer
    // cannot write past its end.
    std::memset(write.m_buffer.bytes(), 0, std::min<unsigned long long>(blockSize, write.m_buffer.byteSize()));
    return write(channel);
}

// Where the master boot record keeps the disk signature (4 bytes).
const unsigned int MBR_DISK_SIGNATURE = 440;

// True means that the block carries a signature already or that the write was accepted, so it does
// not tell the caller whether anything changed. An existing signature is left alone.
template <class ReadCommand, class WriteCommand, class Buffer>
bool SetLogicalTargetMBRSigatureIfZero(BMICDevice& bmic, unsigned short drive, bool flag, unsigned int signature)
{
    BlockChannel channel(bmic, flag ? 0 : 1, sizeof(Buffer));
    ReadCommand read(drive);
    read.SetNumMaxRetries(0);
    if (!read(channel))
        return false;
    const Common::ReplyReader block(read.m_buffer);
    // Only a block that holds the field and no signature yet gets one.
    if (!block.holds(MBR_DISK_SIGNATURE, 4))
        return false;
    if (block.u32(MBR_DISK_SIGNATURE) != 0)
        return true;
    // The most significant byte goes first: 11223344h is stored as the bytes 11 22 33 44. The test
    // for zero above does not depend on byte order. The field has to be set before the buffer is
    // assigned to the write command, which sends that content.
    ConvertValueToBigEndianByteArray(read.m_buffer.bytes() + MBR_DISK_SIGNATURE, 4, signature);
    WriteCommand write(drive);
    write.m_buffer = read.m_buffer;
    return write(channel);
}

// The read, the write and the buffer type given to the templates must be of one block size, since
// the channel reports sizeof(Buffer) for both commands.
typedef SenseLogicalDriveCommand<ReadLogicalDriveTrait<_READ_WRITE_BUFFER_512> > Read512;
typedef SetLogicalDriveCommand<WriteLogicalDriveTrait<_READ_WRITE_BUFFER_512> > Write512;
typedef SenseLogicalDriveCommand<ReadLogicalDriveTrait<_READ_WRITE_BUFFER_4K> > Read4K;
typedef SetLogicalDriveCommand<WriteLogicalDriveTrait<_READ_WRITE_BUFFER_4K> > Write4K;

}  // namespace

// Picks the commands by the block size in the configuration. A size other than 512 or 4096,
// including the 0 read from a configuration too short to hold the field, returns false before any
// command is sent.
bool LogicalDrive::ZeroMBR(BMICDevice& bmic, unsigned short n, const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config)
{
    const unsigned int blockSize = static_cast<unsigned int>(getLE(config, LC_BLOCK_SIZE, 2));
    if (blockSize == 512)
        return ZeroLogicalTargetMBR<Read512, Write512, _READ_WRITE_BUFFER_512>(bmic, n, blockSize);
    if (blockSize == 4096)
        return ZeroLogicalTargetMBR<Read4K, Write4K, _READ_WRITE_BUFFER_4K>(bmic, n, blockSize);
    return false;
}

// The signature comes from the configuration passed in, so it must be set there before the call.
// Block sizes are handled as in ZeroMBR.
bool LogicalDrive::SetMBRSignatureIfZero(BMICDevice& bmic, unsigned short n, bool flag,
                                         const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config)
{
    const unsigned int blockSize = static_cast<unsigned int>(getLE(config, LC_BLOCK_SIZE, 2));
    const unsigned int signature = static_cast<unsigned int>(getLE(config, LC_SIGNATURE, 4));
    if (blockSize == 512)
        return SetLogicalTargetMBRSigatureIfZero<Read512, Write512, _READ_WRITE_BUFFER_512>(bmic, n, flag, signature);
    if (blockSize == 4096)
        return SetLogicalTargetMBRSigatureIfZero<Read4K, Write4K, _READ_WRITE_BUFFER_4K>(bmic, n, flag, signature);
    return false;
}

}  // namespace Schema
