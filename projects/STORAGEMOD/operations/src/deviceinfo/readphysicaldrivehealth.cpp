/*
 * Turns the identify reply held in the shared Context into health attributes of the drive, with
 * further commands to the drive or its controller where the reply is not enough. The steps run
 * from visit once identify has succeeded, and they need the interface step before them: the log
 * step looks for the published interface text, and the wear step looks up the copy kept in the
 * Context. The log pages are table driven, one row tying an attribute name to a place in the
 * controller's log structure. Support flags, authentication and temperatures come straight from
 * the reply, while SSD wear comes from the reply or from the drive's own pages, depending on the
 * controller.
 */
#include "readphysicaldriveinfo.h"

#include <cstddef>
#include <cstdlib>

#include "attributepublish.h"
#include "attributepublisher.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "optionalread.h"
#include "physicaldrive.h"
#include "physicaldrivereply.h"
#include "readextendedinfo.h"
#include "replyreader.h"
#include "vornmodnames.h"

// The read's steps of health: the NVMe drive's health logs, drive and
// carrier authentication, SSD wear, temperatures.

namespace Operations {

using namespace PhysicalDriveRead;

// 8. NVMe health logs: the controller reads both logs for the drive.
void ReadPhysicalDriveInfo::publishNVMeHealthLogs(Context& c)
{
    // The test is on the published text, not on the reply, so publishInterfaceAndMedia has to run
    // first. A substring match is enough here, because any interface text containing NVME
    // qualifies.
    if (c.drive.getValueFor(PD::ATTR_NAME_INTERFACE).find("NVME") == std::string::npos)
        return;
    const Common::ReplyReader reply(c.reply);
    bool health = false, extended = false;
    // Bit 0 of the device flags gates both support bits: when it is clear, the two flags stay
    // false and are published as unsupported. With it set, a misc value of 0x00040000 gives health
    // alone, 0x00080000 extended alone and 0x000C0000 both.
    if (reply.u8(PDS(bDeviceFlags)) & 0x01) {
        const unsigned int misc = reply.u32(PDS(dwMiscDriveFlags));
        health = (misc >> 18) & 1;
        extended = (misc >> 19) & 1;
    }
    publishBool(c.drive,
                {PD::ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT, PD::ATTR_VALUE_DRIVE_HEALTH_LOG_SUPPORT_TRUE,
                 PD::ATTR_VALUE_DRIVE_HEALTH_LOG_SUPPORT_FALSE},
                health);
    publishBool(c.drive,
                {PD::ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT, PD::ATTR_VALUE_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT_TRUE,
                 PD::ATTR_VALUE_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT_FALSE},
                extended);
    // The device number is held as decimal text. Text without leading digits converts to 0, and
    // only the low 16 bits reach the command.
    const unsigned long number = std::strtoul(c.drive.getValueFor(PD::ATTR_NAME_DEVICE_NUMBER).c_str(), nullptr, 10);
    SensePhysicalDriveCommand<ReadNVMELogPagesTrait, false> command(static_cast<unsigned short>(number & 0xFFFF));
    BMICDevice& bmic = c.drive;
    // Both support attributes are already published at this point, so a log read that fails costs
    // only the log rows. One buffer serves both pages; the flags below choose which rows are taken
    // from it.
    if (!optionalRead(command, bmic) || !command.m_buffer.get())
        return;
    if (health)
        PublishLogPage1(c.drive, command.m_buffer);
    if (extended)
        PublishLogPage2(c.drive, command.m_buffer);
}

namespace {

// How a log member becomes an attribute value: the U forms publish a number of that many bits, HEX
// publishes the member's bytes as a string.
enum LogForm { U8, U16, U32, U64, HEX };
// One published attribute. Only HEX uses the width; the numeric forms read as many bytes as the
// form implies, so the form has to agree with the member's real size. A U16 row on a four-byte
// member would publish just two of its bytes.
struct LogRow {
    const char* name;
    unsigned int offset;
    unsigned int width;
    LogForm form;
};

// A member of the controller's NVMe log layout: its offset and width.
#define LOG_MEMBER(member) offsetof(_NVME_LOG_PAGE, member), sizeof(static_cast<_NVME_LOG_PAGE*>(nullptr)->member)

// LOG_MEMBER expands to two initialisers, the offset and the width, which is why a row written
// with three entries fills four fields. The null pointer in it is never followed, since sizeof
// does not evaluate its operand. Rows are published in table order, and a new row here is all it
// takes to publish another member.
const LogRow kLogPage1[] = {
    {PD::ATTR_NAME_LOG1_CRITICAL_WARNING, LOG_MEMBER(bCriticalWarning), U8},
    {PD::ATTR_NAME_LOG1_COMPOSITE_TEMP, LOG_MEMBER(wCompositeTemperature), U16},
    {PD::ATTR_NAME_LOG1_AVAILABLE_SPARE, LOG_MEMBER(bAvailableSpare), U8},
    {PD::ATTR_NAME_LOG1_AVAILABLE_SPARE_THRESHOLD, LOG_MEMBER(bAvailableSpareThreshold), U8},
    {PD::ATTR_NAME_LOG1_PERCENTAGE_USED, LOG_MEMBER(bPercentageUsed), U8},
    {PD::ATTR_NAME_LOG1_ENDURANCE_GROUP_CRITICAL_WARNING, LOG_MEMBER(bEnduranceGroupCriticalWarning), U8},
    {PD::ATTR_NAME_LOG1_DATA_UNITS_READ, LOG_MEMBER(bDataUnitsRead), HEX},
    {PD::ATTR_NAME_LOG1_DATA_UNITS_WRITTEN, LOG_MEMBER(bDataUnitsWritten), HEX},
    {PD::ATTR_NAME_LOG1_HOST_READ_COMMANDS, LOG_MEMBER(bHostReadCommands), HEX},
    {PD::ATTR_NAME_LOG1_HOST_WRITE_COMMANDS, LOG_MEMBER(bHostWriteCommands), HEX},
    {PD::ATTR_NAME_LOG1_CONTROLLER_BUSY_TIME, LOG_MEMBER(bControllerBusyTime), HEX},
    {PD::ATTR_NAME_LOG1_POWER_CYCLES, LOG_MEMBER(bPowerCycles), HEX},
    {PD::ATTR_NAME_LOG1_POWER_ON_HOURS, LOG_MEMBER(bPowerOnHours), HEX},
    {PD::ATTR_NAME_LOG1_UNSAFE_SHUTDOWNS, LOG_MEMBER(bUnsafeShutdowns), HEX},
    {PD::ATTR_NAME_LOG1_DATA_INTEGRITY_ERRORS, LOG_MEMBER(bDataIntegretyErrors), HEX},
    {PD::ATTR_NAME_LOG1_ERROR_INFO_LOG_ENTRIES, LOG_MEMBER(bErrorInfoLogEntries), HEX},
    {PD::ATTR_NAME_LOG1_WARNING_COMPOSITE_TEMP_TIME, LOG_MEMBER(dwWarningCompositeTempTime), U32},
    {PD::ATTR_NAME_LOG1_CRITICAL_COMPOSITE_TEMP_TIME, LOG_MEMBER(dwCriticalCompositeTempTime), U32},
    {PD::ATTR_NAME_LOG1_TEMP_SENSOR_1, LOG_MEMBER(wTempSensor1), U16},
    {PD::ATTR_NAME_LOG1_TEMP_SENSOR_2, LOG_MEMBER(wTempSensor2), U16},
    {PD::ATTR_NAME_LOG1_TEMP_SENSOR_3, LOG_MEMBER(wTempSensor3), U16},
    {PD::ATTR_NAME_LOG1_TEMP_SENSOR_4, LOG_MEMBER(wTempSensor4), U16},
    {PD::ATTR_NAME_LOG1_TEMP_SENSOR_5, LOG_MEMBER(wTempSensor5), U16},
    {PD::ATTR_NAME_LOG1_TEMP_SENSOR_6, LOG_MEMBER(wTempSensor6), U16},
    {PD::ATTR_NAME_LOG1_TEMP_SENSOR_7, LOG_MEMBER(wTempSensor7), U16},
    {PD::ATTR_NAME_LOG1_TEMP_SENSOR_8, LOG_MEMBER(wTempSensor8), U16},
    {PD::ATTR_NAME_LOG1_TEMP1_TRANSITION_COUNT, LOG_MEMBER(dwTemp1TransitionCount), U32},
    {PD::ATTR_NAME_LOG1_TEMP2_TRANSITION_COUNT, LOG_MEMBER(dwTemp2TransitionCount), U32},
    {PD::ATTR_NAME_LOG1_TEMP1_TOTAL_TIME, LOG_MEMBER(dTotalTimeTemp1), U32},
    {PD::ATTR_NAME_LOG1_TEMP2_TOTAL_TIME, LOG_MEMBER(dTotalTimeTemp2), U32},
};

// These offsets are in the same _NVME_LOG_PAGE structure as those of the first table, not in a
// second buffer, so both tables can be applied to one reply.
const LogRow kLogPage2[] = {
    {PD::ATTR_NAME_LOG2_PHYSICAL_MEDIA_UNITS_WRITTEN, LOG_MEMBER(bPhysicalMediaUnitsWritten), HEX},
    {PD::ATTR_NAME_LOG2_PHYSICAL_MEDIA_UNITS_READ, LOG_MEMBER(bPhysicalMediaUnitsRead), HEX},
    {PD::ATTR_NAME_LOG2_BAD_USER_NAND_BLOCKS_RAW, LOG_MEMBER(dwBadUserNandBlocksRaw), U32},
    {PD::ATTR_NAME_LOG2_BAD_USER_NAND_BLOCKS_NORMALIZED, LOG_MEMBER(dwBadUserNandBlocksNormalized), U32},
    {PD::ATTR_NAME_LOG2_BAD_SYSTEM_NAND_BLOCKS_RAW, LOG_MEMBER(dwBadSystemNandBlocksRaw), U32},
    {PD::ATTR_NAME_LOG2_BAD_SYSTEM_NAND_BLOCKS_NORMALIZED, LOG_MEMBER(dwBadSystemNandBlocksNormalized), U32},
    {PD::ATTR_NAME_LOG2_XOR_RECOVERY_COUNT, LOG_MEMBER(qwXORRecoveryCount), U64},
    {PD::ATTR_NAME_LOG2_UNCORRECTABLE_READ_ERROR_COUNT, LOG_MEMBER(qwUncorrectableReadErrorCount), U64},
    {PD::ATTR_NAME_LOG2_SOFT_ECC_ERROR_COUNT, LOG_MEMBER(qwSoftECCErrorCount), U64},
    {PD::ATTR_NAME_LOG2_END_TO_END_CORRECTION_COUNT_DETECTED, LOG_MEMBER(dwEndToEndCorrectionCountDetected), U32},
    {PD::ATTR_NAME_LOG2_END_TO_END_CORRECTION_COUNT_CORRECTED, LOG_MEMBER(dwEndToEndCorrectionCountCorrected), U32},
    {PD::ATTR_NAME_LOG2_SYSTEM_DATA_PERCENT_USED, LOG_MEMBER(bSystemDataPercentUsed), U8},
    {PD::ATTR_NAME_LOG2_REFRESH_COUNT, LOG_MEMBER(bRefreshCount), HEX},
    {PD::ATTR_NAME_LOG2_USER_DATA_ERASE_COUNT_MAX, LOG_MEMBER(dwUserDataEraseCountMax), U32},
    {PD::ATTR_NAME_LOG2_USER_DATA_ERASE_COUNT_MIN, LOG_MEMBER(dwUserDataEraseCountMin), U32},
    {PD::ATTR_NAME_LOG2_THERMAL_THROTTLING_STATUS, LOG_MEMBER(bThermalThrottlingStatus), U8},
    {PD::ATTR_NAME_LOG2_THERMAL_THROTTLING_EVENTS, LOG_MEMBER(bThermalThrottlingEvents), U8},
    {PD::ATTR_NAME_LOG2_DSSD_ERRATA_VERSION, LOG_MEMBER(bDSSDErrataVersion), U8},
    {PD::ATTR_NAME_LOG2_DSSD_POINT_VERSION, LOG_MEMBER(wDSSDPointVersion), U16},
    {PD::ATTR_NAME_LOG2_DSSD_MINOR_VERSION, LOG_MEMBER(wDSSDMinorVersion), U16},
    {PD::ATTR_NAME_LOG2_DSSD_MAJOR_VERSION, LOG_MEMBER(bDSSDMajorVersion), U8},
    {PD::ATTR_NAME_LOG2_PCIE_CORRECTABLE_ERROR_COUNT, LOG_MEMBER(qwPCIECorrectableErrorCount), U64},
    {PD::ATTR_NAME_LOG2_INCOMPLETE_SHUTDOWNS, LOG_MEMBER(dwIncompleteShutdowns), U32},
    {PD::ATTR_NAME_LOG2_PERCENT_FREE_BLOCKS, LOG_MEMBER(bPercentFreeBlocks), U8},
    {PD::ATTR_NAME_LOG2_CAPACITOR_HEALTH, LOG_MEMBER(wCapacitorHealth), U16},
    {PD::ATTR_NAME_LOG2_NVME_ERRATA_VERSION, LOG_MEMBER(bNVMEErrataVersion), U8},
    {PD::ATTR_NAME_LOG2_UNALIGNED_IO_COUNT, LOG_MEMBER(qwUnalignedIOCount), U64},
    {PD::ATTR_NAME_LOG2_SECURITY_VERSION_NUMBER, LOG_MEMBER(qwSecurityVersionNumber), U64},
    {PD::ATTR_NAME_LOG2_TOTAL_NAMESPACE_UTILIZATION, LOG_MEMBER(qwTotalNamespaceUtilization), U64},
    {PD::ATTR_NAME_LOG2_PLP_START_COUNT, LOG_MEMBER(bPLPStartCount), HEX},
    {PD::ATTR_NAME_LOG2_ENDURANCE_ESTIMATE, LOG_MEMBER(bEnduranceEstimate), HEX},
    {PD::ATTR_NAME_LOG2_PCI_LINK_RETRAINING_COUNT, LOG_MEMBER(qwPCILinkRetrainingCount), U64},
    {PD::ATTR_NAME_LOG2_POWER_STATE_CHANGE_COUNT, LOG_MEMBER(qwPowerStateChangeCount), U64},
    {PD::ATTR_NAME_LOG2_LOG_PAGE_VERSION, LOG_MEMBER(wLogPageVersion), U16},
    {PD::ATTR_NAME_LOG2_LOG_PAGE_GUID, LOG_MEMBER(bLogPageGUID), HEX},
};

#undef LOG_MEMBER

// Walks a table over the log buffer. Taking the table by reference to an array lets the compiler
// deduce its length, so no count has to be kept in step with the rows. Zero values are published
// like others: a row is not skipped for what it holds.
template <std::size_t N>
void publishLogRows(Schema::PhysicalDrive& drive, const Common::copy_ptr<_NVME_LOG_PAGE>& page, const LogRow (&rows)[N])
{
    const Common::ReplyReader reply(page);
    for (const LogRow& row : rows) {
        Core::AttributeValue value;
        // The casts fix the type the attribute value is built from, so that a one-byte member is
        // stored as an unsigned char and an eight-byte one as an unsigned long long.
        switch (row.form) {
        case U8: value = Core::AttributeValue(static_cast<unsigned char>(reply.u8(row.offset))); break;
        case U16: value = Core::AttributeValue(static_cast<unsigned short>(reply.u16(row.offset))); break;
        case U32: value = Core::AttributeValue(static_cast<unsigned int>(reply.u32(row.offset))); break;
        case U64: value = Core::AttributeValue(static_cast<unsigned long long>(reply.u64(row.offset))); break;
        case HEX: {
            unsigned char bytes[16] = {0};
            for (unsigned int i = 0; i < row.width && i < sizeof bytes; ++i)
                bytes[i] = reply.u8(row.offset + i);
            value = Core::AttributeValue(Conversion::arrayToStringR(bytes, row.width, ""));
            break;
        }
        }
        Core::AttributePublisher::Publish(drive, Core::Attribute(row.name, value), false);
    }
}

}  // namespace

// Called only when the reply announced the health log; the page must already hold the controller's
// answer.
void ReadPhysicalDriveInfo::PublishLogPage1(Schema::PhysicalDrive& drive, const Common::copy_ptr<_NVME_LOG_PAGE>& page)
{
    publishLogRows(drive, page, kLogPage1);
}

// Counterpart for the extended log, called with the same buffer as the first page.
void ReadPhysicalDriveInfo::PublishLogPage2(Schema::PhysicalDrive& drive, const Common::copy_ptr<_NVME_LOG_PAGE>& page)
{
    publishLogRows(drive, page, kLogPage2);
}

// 9. Drive and carrier authentication.
void ReadPhysicalDriveInfo::publishAuthentication(Context& c)
{
    // Without a controller the text is empty and does not match, so nothing at all is published,
    // not even the carrier versions.
    if (controllerText(c.controller, AC::ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT) !=
        AC::ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_TRUE)
        return;
    const Common::ReplyReader reply(c.reply);
    const unsigned char drive = reply.u8(PDS(bDriveAuthentication));
    const unsigned char carrier = reply.u8(PDS(bKestruneAuthentication));
    // A carrier byte of 0 settles both attributes as not applicable, and the drive byte is then
    // ignored. Otherwise a drive byte of 0 would be shown as a failure.
    if (carrier == 0) {
        publishText(c.drive, PD::ATTR_NAME_CARRIER_AUTHENTICATION_STATUS,
                    PD::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
        publishText(c.drive, PD::ATTR_NAME_DRIVE_AUTHENTICATION_STATUS,
                    PD::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
    } else {
        // The codes are compared whole, not as bits: 0x80 is the one good value, 0x00 and 0x01
        // have failure texts of their own, and anything else, 0x81 for instance, is a plain
        // failure.
        publishText(c.drive, PD::ATTR_NAME_DRIVE_AUTHENTICATION_STATUS,
                    drive == 0x00   ? PD::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT0
                    : drive == 0x01 ? PD::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT1
                    : drive == 0x80 ? PD::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_OK
                                    : PD::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL);
        // Here 1 is good and 2 means no communication; from 3 upwards the status is a failure.
        // Zero cannot arrive here, having been handled above.
        publishText(c.drive, PD::ATTR_NAME_CARRIER_AUTHENTICATION_STATUS,
                    carrier == 0x01   ? PD::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK
                    : carrier == 0x02 ? PD::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NO_COMMUNICATION
                                      : PD::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_FAIL);
    }
    // The versions are published whatever the authentication outcome, including for a carrier byte
    // of 0.
    publishText(c.drive, PD::ATTR_NAME_CARRIER_APPLICATION_VERSION,
                decimal(reply.u8(PDS(bKestruneApplicationVersion))));
    publishText(c.drive, PD::ATTR_NAME_CARRIER_BOOTLOADER_VERSION, decimal(reply.u8(PDS(bKestruneBootloaderVersion))));
}

// 10. SSD wear: the controller's gas gauge, else the drive's own logs; of
// every solid-state drive, whatever its block size.
void ReadPhysicalDriveInfo::publishSSDWear(Context& c)
{
    // Find gives a null pointer for an interface text it does not know; such a drive, like one
    // whose medium is not SSD, gets no wear attributes.
    const Schema::DriveInterface* kind = Schema::DriveInterface::Find(c.interfaceText);
    if (!kind || kind->medium != Schema::DriveInterface::MEDIUM_SSD)
        return;
    const Common::ReplyReader reply(c.reply);
    // Once the controller supports the gas gauge, this branch always ends in a return. The drive's
    // own pages are not consulted as a second source, even when the gauge reports no data for this
    // drive.
    if (controllerIsTrue(c.controller, AC::ATTR_NAME_GASGAUGE_SUPPORTED)) {
        const unsigned int extra = reply.u16(PDS(wExtraDeviceFlags));
        const bool present = (extra >> 10) & 1;
        publishBool(c.drive,
                    {PD::ATTR_NAME_EXINFO_SUPPORTED, PD::ATTR_VALUE_EXINFO_SUPPORTED_TRUE,
                     PD::ATTR_VALUE_EXINFO_SUPPORTED_FALSE},
                    present);
        if (!present)
            return;
        // The word carries two things: bit 15 says that the log is full, and with that bit clear
        // the value is the endurance used in hundredths of a percent. For example 1234 becomes
        // 12.34 before the cap is applied.
        const unsigned int endurance = reply.u16(PDS(wPercentEnduranceUsed));
        const bool full = (endurance >> 15) & 1;
        publishBool(c.drive,
                    {PD::ATTR_NAME_EXINFO_LOG_FULL, PD::ATTR_VALUE_EXINFO_LOG_FULL_TRUE,
                     PD::ATTR_VALUE_EXINFO_LOG_FULL_FALSE},
                    full);
        const unsigned int hours = reply.u16(PDS(wPowerOnHours));
        publishText(c.drive, PD::ATTR_NAME_EXINFO_POWER_ON_HOURS, decimal(hours));
        const bool trip = (extra >> 9) & 1;
        publishBool(c.drive,
                    {PD::ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT,
                     PD::ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_TRUE,
                     PD::ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE},
                    trip);
        // With a full log the number is not usable as a percentage, so used stays 0.0 and no
        // utilization is published.
        double used = 0.0;
        if (!full) {
            used = ReadExtendedInfo::CappedUsage(endurance / 100.0);
            publishText(c.drive, PD::ATTR_NAME_EXINFO_SSD_UTILIZATION, AttributePublish::percentText(used));
        }
        // After a wearout trip no wearout values are published; the trip flag itself already tells
        // the state.
        if (!trip)
            ReadExtendedInfo::PublishWearoutValues(used, hours, c.drive);
        return;
    }
    // From here on the drive is asked directly, in the way its bus requires. A drive on another
    // bus, NVMe among them, matches neither branch and gets no wear attributes from this step.
    if (kind->bus == Schema::DriveInterface::BUS_SAS) {
        // The same pages, the same cap, as the extended information read.
        const ReadExtendedInfo::SASWear wear =
            ReadExtendedInfo::ReadSASWear(static_cast<SCSIDevice&>(c.drive), nullptr);
        // The SAS values go out in any case, but the wearout values are computed only if usage or
        // hours is above zero, since two zeros give nothing to project from.
        ReadExtendedInfo::PublishSASWear(c.drive, wear);
        if (wear.used != 0.0 || wear.hours != 0)
            ReadExtendedInfo::PublishWearoutValues(wear.used, wear.hours, c.drive);
    } else if (kind->bus == Schema::DriveInterface::BUS_SATA) {
        // The flags tell a statistic that was read as zero from one that was not read. Zero usage
        // with 500 hours still leads to wearout values, provided both reads succeeded.
        bool hoursRead = false, usageRead = false;
        ATADevice& ata = c.drive;
        const unsigned int hours = ReadExtendedInfo::ReadStandardPagePowerOnHours(ata, hoursRead);
        const double used = ReadExtendedInfo::ReadStandardPageUsage(ata, usageRead);
        // The computation needs both statistics actually read.
        if (hoursRead && usageRead && (used != 0.0 || hours != 0))
            ReadExtendedInfo::PublishWearoutValues(used, hours, c.drive);
    }
}

// 20.9. Temperatures, as the controller reports them.
void ReadPhysicalDriveInfo::publishTemperatures(Context& c)
{
    // removeStaleAttributes has cleared the three temperatures earlier in the visit, so a reading
    // rejected here leaves the attribute absent instead of showing the previous value.
    const Common::ReplyReader reply(c.reply);
    const unsigned long long size = reply.size();
    const unsigned char current = reply.u8(PDS(bCurrentTemperature));
    // The offset must lie inside the reply, and 0 and 255 are not taken as temperatures; 1 to 254
    // are published as they stand.
    if (size > PDS(bCurrentTemperature) && current >= 1 && current <= 254)
        receive(c.drive, PD::ATTR_NAME_CURRENT_TEMPERATURE, Core::AttributeValue(current));
    const unsigned char threshold = reply.u8(PDS(bTemperatureThreshold));
    // A threshold of 0 counts as not reported. Unlike the current temperature, 255 is let through
    // here.
    if (size > PDS(bTemperatureThreshold) && threshold != 0)
        receive(c.drive, PD::ATTR_NAME_TEMPERATURE_THRESHOLD, Core::AttributeValue(threshold));
    const unsigned char maximum = reply.u8(PDS(bMaximumTemperature));
    // The vendor test keeps the maximum from being published for the drives of one controller
    // vendor, whatever the byte holds; the other two temperatures are not affected.
    if (size > PDS(bMaximumTemperature) && controllerText(c.controller, AC::ATTR_NAME_CONTROLLER_VENDOR_ID) != "Cisco" &&
        maximum != 0)
        receive(c.drive, PD::ATTR_NAME_MAXIMUM_TEMPERATURE, Core::AttributeValue(maximum));
}

}  // namespace Operations
