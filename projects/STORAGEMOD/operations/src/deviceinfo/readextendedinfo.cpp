/*
 * Reads a drive's wear, power-on time and related log data and publishes them as attributes. The
 * filter decides which drives are offered the operation, and each visit picks a SAS, SATA or NVMe
 * path from the drive's interface. A path asks which log pages exist (NVMe tries the native health
 * log before that), reads the ones it knows and publishes what arrived. The wear-out estimate
 * needs both usage and hours, so it follows them, and on SAS and NVMe it is skipped once a
 * wear-out trip is seen. A failed read does not change the operation's success result.
 */
#include "readextendedinfo.h"

#include <cstdio>
#include <cstring>

#include "attributepublish.h"
#include "attributepublisher.h"
#include "attributevalue.h"
#include "bitset.h"
#include "conversion.h"
#include "device.h"
#include "discoveryhelpers.h"
#include "filter.h"
#include "filterreturn.h"
#include "hostbusadapternames.h"
#include "nonveldraphysicaldrive.h"
#include "optionalread.h"
#include "pagereaders.h"
#include "pair.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace PD = Interface::StorageMod::PhysicalDrive;

namespace HBA = Interface::StorageMod::HostBusAdapter;

const unsigned int kLogTimeout = 15;

// The wear fields of the vendor wear page (SCSI log page 36h, ATA log B6h
// alike): power-on hours, the share of the rated life used (hundredths of
// a percent) and the log-full word (FFFFh when full); the page must reach
// past the last of them.
constexpr unsigned long long kWearPowerOnHours = 18;
constexpr unsigned long long kWearLifeUsed = 26;
constexpr unsigned long long kWearLogFull = 28;
// The log-full word starts at 28 and takes two bytes, so a page ending before byte 30 would leave
// it partly unread.
constexpr unsigned long long kWearFieldsEnd = 30;
constexpr unsigned int kWearLogFullValue = 0xFFFF;
// Informational-exceptions page 2Fh read at its parameter 0004h: the
// parameter code, then the 32-bit power-cycle count; the reply must reach
// past the count.
constexpr unsigned long long kCyclesParameterCode = 4;
constexpr unsigned int kCyclesParameter = 0x0004;
constexpr unsigned long long kCyclesCount = 8;
constexpr unsigned long long kCyclesEnd = 12;

using AttributePublish::percentText;
using AttributePublish::publishText;
using AttributePublish::publishValue;

// Each set bit becomes a lower-case hex code and a blank, in rising order, so bits 11h and 15h
// give "11 15 " with the last blank kept. An empty set gives an empty text. Codes from 100h take
// three digits, which the 8-byte buffer still holds with blank and terminator.
template <std::size_t N>
std::string pageListText(const Common::bitset<N>& pages)
{
    std::string text;
    char code[8];
    for (std::size_t p = 0; p < N; ++p) {
        if (!pages.test(p))
            continue;
        std::snprintf(code, sizeof code, "%02x ", static_cast<unsigned int>(p));
        text += code;
    }
    return text;
}

// The bytes of a log page that both arrived and lie inside the page the
// drive describes (4-byte header and its page length), within `size`.
unsigned int logPageEnd(const unsigned char* page, unsigned int size)
{
    if (size < 4)
        return 0;
    // The length is big-endian and excludes the header: bytes 00h 0Ch give 4 + 12 = 16. With 512
    // bytes at hand the end is 16; with 10 it is 10.
    const unsigned int end = 4u + ((static_cast<unsigned int>(page[2]) << 8) | page[3]);
    return end < size ? end : size;
}

// The end of a log page the command read: its page length, within the
// bytes the transport received (a short reply ends where it ended).
unsigned int readPageEnd(const ScsiCommand& command, const unsigned char* page, unsigned int size)
{
    // The buffers are zeroed before the read, so bytes that never arrived look like real zeros;
    // bounding by the received count keeps callers from publishing them.
    const std::uint32_t received = command.dwDataReceived();
    return logPageEnd(page, received < size ? received : size);
}

}  // namespace

unsigned int ReadExtendedInfo::LogPageEnd(const unsigned char* page, unsigned int size)
{
    return logPageEnd(page, size);
}

namespace {

// A pass-through log read with the long time-out.
template <class Command>
bool sendLog(Command& command, SCSIDevice& scsi)
{
    command.PassThrough(true);
    command.NoCache(true);
    command.SetTimeout(kLogTimeout);
    return optionalRead(command, scsi);
}

// One page of an ATA log into a zero-filled 512-byte buffer.
bool readLog(ATADevice& ata, unsigned char address, unsigned char page, unsigned char (&buffer)[512])
{
    // A transfer that stops early then leaves zeros instead of stale stack bytes, which the
    // directory scan would take for listed logs.
    std::memset(buffer, 0, sizeof buffer);
    ATAReadLogExt command(address, page, 1, buffer, 512);
    return optionalRead(command, ata);
}

bool hasInterface(const Core::Device& drive, const char* value)
{
    return drive.hasAttributeAndIs(PD::ATTR_NAME_INTERFACE, value);
}

}  // namespace

ReadExtendedInfo::ReadExtendedInfo() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadExtendedInfo::~ReadExtendedInfo() {}
std::string ReadExtendedInfo::nameImpl() const { return PD::OPERATION_READ_EXTENDED_INFO; }
Core::DeviceOperation::EnType ReadExtendedInfo::eTypeImpl() const { return READ; }

Common::shared_ptr<Core::Filter> ReadExtendedInfo::pFilterImpl() const
{
    class ReadExtendedInfoFilter : public Core::Filter {
    public:
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            // The verdict is returned in its default state for a match; otherwise it carries a
            // not-applicable reason. A null device matches nothing, since the pointer is tested
            // before it is dereferenced.
            Core::FilterReturn verdict;
            static const char* const offered[] = {PD::ATTR_VALUE_INTERFACE_SAS_SSD,
                                                  PD::ATTR_VALUE_INTERFACE_SATA_SSD_4K,
                                                  PD::ATTR_VALUE_INTERFACE_SATA_SSD,
                                                  PD::ATTR_VALUE_INTERFACE_NVME_HDD,
                                                  PD::ATTR_VALUE_INTERFACE_NVME_HDD_4K,
                                                  PD::ATTR_VALUE_INTERFACE_NVME_SSD,
                                                  PD::ATTR_VALUE_INTERFACE_NVME_SSD_4K};
            for (const char* value : offered)
                if (device && hasInterface(*device, value))
                    return verdict;
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new ReadExtendedInfoFilter());
}

Core::OperationReturn ReadExtendedInfo::visit(Schema::PhysicalDrive& drive)
{
    const Discovery::PassReads passReads(*this);
    // The drive is passed in two roles: the device that receives the attributes and the transport
    // that runs the commands. Other interface values lead to no read, and success is returned
    // either way.
    if (hasInterface(drive, PD::ATTR_VALUE_INTERFACE_SAS_SSD))
        PublishLogInfoSAS(drive, drive);
    else if (hasInterface(drive, PD::ATTR_VALUE_INTERFACE_SATA_SSD))
        PublishLogInfoSATA(drive, drive);
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

Core::OperationReturn ReadExtendedInfo::visit(Schema::NonVeldraPhysicalDrive& drive)
{
    const Discovery::PassReads passReads(*this);
    Common::shared_ptr<Core::Device> storageSystem = storageSystemFinder(drive.getDevicePtr());
    const bool sas = hasInterface(drive, PD::ATTR_VALUE_INTERFACE_SAS);
    const bool sasSsd = hasInterface(drive, PD::ATTR_VALUE_INTERFACE_SAS_SSD);
    const bool sata = hasInterface(drive, PD::ATTR_VALUE_INTERFACE_SATA);
    const bool sataSsd = hasInterface(drive, PD::ATTR_VALUE_INTERFACE_SATA_SSD);
    bool nvme = Schema::DriveInterface::IsDrive(drive.getValueFor(PD::ATTR_NAME_INTERFACE), Schema::DriveInterface::BUS_NVME);
    // The adapter type is consulted only when the drive's own interface value did not settle it.
    if (!nvme && storageSystem)
        nvme = storageSystem->hasAttributeAndIs(HBA::ATTR_NAME_ADAPTER_TYPE, HBA::ATTR_VALUE_ADAPTER_TYPE_NVME);
    // NVMe is tested first, so a drive behind an NVMe adapter takes this path even if its
    // interface reads SAS or SATA. The third argument serves the SCSI fallback.
    if (nvme)
        PublishLogInfoNVME(drive, drive, drive);
    else if (sas || sasSsd)
        PublishLogInfoSAS(drive, drive);
    else if (sata || sataSsd)
        PublishLogInfoSATA(drive, drive);
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

// ---------------------------------------------------------------------------
// Wear computations.

double ReadExtendedInfo::CappedUsage(double used) { return used > 100.0 ? 100.0 : used; }

// Projects the average wear so far onto the life that is left. With 10 percent used after 2400
// hours the drive wears 10 / 2400 * 24 = 0.1 percent a day, so the remaining 90 percent last 900
// days. Usage of 100 percent or more leaves 0 days.
unsigned int ReadExtendedInfo::RemainingDays(double usedPercent, double powerOnHours)
{
    double remaining = 100.0 - usedPercent;
    if (usedPercent > 100.0) {
        remaining = 0.0;
        usedPercent = 100.0;
    }
    const double days = remaining / ((usedPercent / powerOnHours) * 24.0);
    // Written as a negation so that NaN, which 0 percent at 0 hours produces, also ends as 0 days.
    if (!(days > 0.0))
        return 0;
    // Converting a double beyond the 32-bit range to unsigned int is undefined, so large and
    // infinite results are held at the maximum. Usage of 0 percent with hours above 0 gives
    // infinity.
    if (days >= 4294967295.0)
        return 4294967295u;
    return static_cast<unsigned int>(days);
}

namespace {

// Both callers pass usage and hours above zero. The utilization limits are tested from the highest
// down: 98.5 gives the 2-percent warning, 96 the 5-percent one and 94 none. The 56-day warning
// includes day 56 itself.
void publishWear(Core::Device& drive, double usedPercent, double powerOnHours)
{
    const unsigned int days = ReadExtendedInfo::RemainingDays(usedPercent, powerOnHours);
    const double used = usedPercent > 100.0 ? 100.0 : usedPercent;
    publishText(drive, PD::ATTR_NAME_EXINFO_SSD_REMAINING_DAYS_UNTIL_WEAROUT, Conversion::toString(days));
    publishText(drive, PD::ATTR_NAME_EXINFO_HAS_56DAY_WARNING,
          days <= 56 ? PD::ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_TRUE : PD::ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE);
    publishText(drive, PD::ATTR_NAME_EXINFO_HAS_UTILIZATION_WARNING,
          used >= 98.0   ? PD::ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_2PERCENT
          : used >= 95.0 ? PD::ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_5PERCENT
                         : PD::ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE);
}

}  // namespace

// Without usage or hours there is no rate, and this form then leaves the wear attributes
// untouched, unlike PublishDaysUntilWearout. The negated test also turns away NaN.
void ReadExtendedInfo::PublishWearoutValues(double usedPercent, unsigned long long powerOnHours, Core::Device& drive)
{
    if (!(usedPercent > 0.0) || powerOnHours == 0)
        return;
    publishWear(drive, usedPercent, static_cast<double>(powerOnHours));
}

void ReadExtendedInfo::PublishDaysUntilWearout(Core::Device& drive, double usedPercent, double powerOnHours)
{
    if (powerOnHours > 0.0 && usedPercent > 0.0) {
        publishWear(drive, usedPercent, powerOnHours);
        return;
    }
    // No rate can be worked out here, so both warnings are cleared, while the remaining-days
    // attribute is not written.
    publishText(drive, PD::ATTR_NAME_EXINFO_HAS_56DAY_WARNING, PD::ATTR_VALUE_EXINFO_HAS_56DAY_WARNING_FALSE);
    publishText(drive, PD::ATTR_NAME_EXINFO_HAS_UTILIZATION_WARNING, PD::ATTR_VALUE_EXINFO_HAS_UTILIZATION_WARNING_NONE);
}

// Takes the hours from log 04h, page 01h, as a little-endian 32-bit number: bytes 10h 27h 00h 00h
// give 10000. A return of 0 is ambiguous on its own; `read` tells a failed read from a true zero.
unsigned int ReadExtendedInfo::ReadStandardPagePowerOnHours(ATADevice& ata, bool& read)
{
    unsigned char page[512];
    read = readLog(ata, 0x04, 0x01, page);
    if (!read)
        return 0;
    return static_cast<unsigned int>(page[16]) | (static_cast<unsigned int>(page[17]) << 8) |
           (static_cast<unsigned int>(page[18]) << 16) | (static_cast<unsigned int>(page[19]) << 24);
}

unsigned int ReadExtendedInfo::ReadStandardPagePowerOnHours(ATADevice& ata)
{
    // The flag is dropped here, so the caller cannot tell a failed read from 0 hours.
    bool read = false;
    return ReadStandardPagePowerOnHours(ata, read);
}

unsigned char ReadExtendedInfo::ReadStandardPageUsage(ATADevice& ata, bool& read)
{
    unsigned char page[512];
    read = readLog(ata, 0x04, 0x07, page);
    if (!read)
        return 0;
    // The byte can hold up to 255, so values past 100 are held at 100.
    return page[8] > 100 ? 100 : page[8];
}

unsigned char ReadExtendedInfo::ReadStandardPageUsage(ATADevice& ata)
{
    bool read = false;
    return ReadStandardPageUsage(ata, read);
}

// ---------------------------------------------------------------------------
// SAS.

ReadExtendedInfo::SASWear ReadExtendedInfo::ReadSASWear(SCSIDevice& scsi, const Common::bitset<256ul>* listed)
{
    SASWear wear;
    // Without a list the standard pages are simply tried. With one, both 11h and 15h must be
    // present; otherwise the vendor page 36h is the fallback.
    const bool standard = !listed || (listed->test(0x11) && listed->test(0x15));
    if (standard) {
        _SSMLOG_PAGE_11 media;
        std::memset(&media, 0, sizeof media);
        ReadSSMLogPage readMedia(media);
        // Only bytes inside the page the drive returned (byte 11; bytes 8-11).
        if (optionalRead(readMedia, scsi) && readPageEnd(readMedia, reinterpret_cast<const unsigned char*>(&media), sizeof media) >= 12) {
            wear.used = ReadExtendedInfo::CappedUsage(media.percentageUsedEnduranceIndicator);
            wear.usedRead = true;
        }
        _PDLOG_PAGE_15 scan;
        std::memset(&scan, 0, sizeof scan);
        ReadPDLogPage readScan(scan);
        if (optionalRead(readScan, scsi) && readPageEnd(readScan, reinterpret_cast<const unsigned char*>(&scan), sizeof scan) >= 12) {
            // Whole hours in 32 bits: no wrap after 65535 hours.
            wear.hours = static_cast<unsigned int>(scan.accumulatedPowerOnMinutes / 60.0);
            wear.hoursRead = true;
        }
        // Page 36h is not tried after the standard pair, even when those reads fail, and
        // logFullRead is not set on this branch.
        return wear;
    }
    if (!listed->test(0x36))
        return wear;
    _WLL_PAGE_36 page;
    std::memset(&page, 0, sizeof page);
    ReadWLLPage read(page);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&page);
    if (sendLog(read, scsi) && readPageEnd(read, bytes, sizeof page) >= kWearFieldsEnd) {
        const Common::ReplyReader fields(bytes, sizeof page);
        wear.hours = fields.be16(kWearPowerOnHours);
        wear.hoursRead = true;
        // A raw 1250 becomes 12.5 percent; raw values above 10000 are capped at 100.
        wear.used = ReadExtendedInfo::CappedUsage(fields.be16(kWearLifeUsed) / 100.0);
        wear.usedRead = true;
        wear.logFull = fields.be16(kWearLogFull) == kWearLogFullValue;
        wear.logFullRead = true;
    }
    return wear;
}

// Each value depends on its own flag, so a figure that was not read causes no write instead of
// publishing a default as if it were measured.
void ReadExtendedInfo::PublishSASWear(Core::Device& drive, const SASWear& wear)
{
    if (wear.hoursRead)
        publishText(drive, PD::ATTR_NAME_EXINFO_POWER_ON_HOURS, Conversion::toString(wear.hours));
    if (wear.usedRead)
        publishText(drive, PD::ATTR_NAME_EXINFO_SSD_UTILIZATION, percentText(wear.used));
    if (wear.logFullRead)
        publishText(drive, PD::ATTR_NAME_EXINFO_LOG_FULL,
              wear.logFull ? PD::ATTR_VALUE_EXINFO_LOG_FULL_TRUE : PD::ATTR_VALUE_EXINFO_LOG_FULL_FALSE);
}

void ReadExtendedInfo::PublishLogInfoSAS(Core::Device& drive, SCSIDevice& scsi)
{
    Common::bitset<256ul> pages;
    pages.reset();
    ReadSupportedLogPages list(pages);
    // Without the page list nothing is published, not even the supported flag.
    if (!sendLog(list, scsi))
        return;
    drive.Receive(Core::Attribute(PD::ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST, Core::AttributeValue(pageListText(pages))));

    const SASWear wear = ReadSASWear(scsi, &pages);
    PublishSASWear(drive, wear);
    const double used = wear.used;
    const unsigned int hours = wear.hours;
    // Support rests on the usage figure alone; hours without usage still count as unsupported.
    const bool supported = wear.usedRead;
    bool trip = false;

    publishText(drive, PD::ATTR_NAME_EXINFO_SUPPORTED,
          supported ? PD::ATTR_VALUE_EXINFO_SUPPORTED_TRUE : PD::ATTR_VALUE_EXINFO_SUPPORTED_FALSE);

    if (pages.test(0x2F)) {
        _WLL_PAGE_2F_PARAM_0 exceptions;
        std::memset(&exceptions, 0, sizeof exceptions);
        ReadWLLSmartPageParam0 readExceptions(exceptions);
        // Bytes 8 and 9 are compared, so the page must reach 10. Both must match for a trip; if
        // the read fails or the page is too short, trip stays false and its attribute is not
        // written.
        if (sendLog(readExceptions, scsi) && readPageEnd(readExceptions, exceptions.bytes, sizeof exceptions) >= 10) {
            trip = exceptions.bytes[8] == 0x5D && exceptions.bytes[9] == 0x73;
            publishText(drive, PD::ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT,
                  trip ? PD::ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_TRUE
                       : PD::ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE);
        }
        _WLL_PAGE_2F_PARAM_4 cycles;
        // Zeroing matters for the parameter test below: if the reply ends before its code, the
        // code reads 0000h and is refused.
        std::memset(&cycles, 0, sizeof cycles);
        ReadWLLSmartPageParam4 readCycles(cycles);
        // A drive that ignores the parameter pointer answers from parameter
        // 0000h: only parameter 0004h carries the count.
        const Common::ReplyReader fields(cycles.bytes, sizeof cycles);
        if (sendLog(readCycles, scsi) && fields.be16(kCyclesParameterCode) == kCyclesParameter &&
            readPageEnd(readCycles, cycles.bytes, sizeof cycles) >= kCyclesEnd)
            publishText(drive, PD::ATTR_NAME_EXINFO_POWER_CYCLES, Conversion::toString(fields.be32(kCyclesCount)));
    }

    // Runs after page 2Fh because a tripped drive gets no estimate of days.
    if (supported && !trip)
        PublishDaysUntilWearout(drive, used, static_cast<double>(hours));
}

// ---------------------------------------------------------------------------
// SATA.

void ReadExtendedInfo::PublishLogInfoSATA(Core::Device& drive, ATADevice& ata)
{
    // The directory holds one 16-bit word per log address, 256 words in 512 bytes, and a nonzero
    // word marks the log as listed. Address 30h, for example, is at bytes 96 and 97.
    unsigned char directory[512];
    if (!readLog(ata, 0x00, 0x00, directory))
        return;
    Common::bitset<256ul> listed;
    listed.reset();
    for (unsigned int a = 0; a < 256; ++a)
        if (directory[2 * a] != 0 || directory[2 * a + 1] != 0)
            listed.set(a);
    drive.Receive(Core::Attribute(PD::ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST, Core::AttributeValue(pageListText(listed))));

    bool supported = false;
    // B6h wins over 04h when both are listed. If its read fails, 04h is not tried and the drive is
    // published as unsupported.
    if (listed.test(0xB6)) {
        unsigned char wear[512];
        if (readLog(ata, 0xB6, 0x00, wear)) {
            const Common::ReplyReader fields(wear, sizeof wear);
            const unsigned int hours = fields.be16(kWearPowerOnHours);
            publishText(drive, PD::ATTR_NAME_EXINFO_POWER_ON_HOURS, Conversion::toString(hours));
            const double used = ReadExtendedInfo::CappedUsage(fields.be16(kWearLifeUsed) / 100.0);
            publishText(drive, PD::ATTR_NAME_EXINFO_SSD_UTILIZATION, percentText(used));
            PublishWearoutValues(used, hours, drive);
            publishText(drive, PD::ATTR_NAME_EXINFO_LOG_FULL,
                  fields.be16(kWearLogFull) == kWearLogFullValue ? PD::ATTR_VALUE_EXINFO_LOG_FULL_TRUE : PD::ATTR_VALUE_EXINFO_LOG_FULL_FALSE);
            supported = true;
        }
    } else if (listed.test(0x04)) {
        // Only statistics actually read are published and count as support.
        bool hoursRead = false, usageRead = false;
        const unsigned int hours = ReadStandardPagePowerOnHours(ata, hoursRead);
        const unsigned char usage = ReadStandardPageUsage(ata, usageRead);
        if (hoursRead)
            publishText(drive, PD::ATTR_NAME_EXINFO_POWER_ON_HOURS, Conversion::toString(hours));
        if (usageRead)
            publishText(drive, PD::ATTR_NAME_EXINFO_SSD_UTILIZATION, Conversion::toString(usage));
        if (hoursRead && usageRead)
            PublishWearoutValues(usage, hours, drive);
        supported = hoursRead || usageRead;
    }
    publishText(drive, PD::ATTR_NAME_EXINFO_SUPPORTED,
          supported ? PD::ATTR_VALUE_EXINFO_SUPPORTED_TRUE : PD::ATTR_VALUE_EXINFO_SUPPORTED_FALSE);
}

// ---------------------------------------------------------------------------
// NVMe.

void ReadExtendedInfo::PublishLogInfoNVME(Core::Device& drive, NVMEDevice& nvme, SCSIDevice& scsi)
{
    // Three outcomes follow: a native log is published and ends the method, a missing answer
    // leaves the drive's attributes alone, and an answered failure falls through to the SCSI pages
    // at the end.
    NVMEGetSmartLog smart;
    const bool native = optionalRead(smart, nvme);
    // A drive kept because its controller did not answer this look (its
    // node busy for a moment), or whose log did not answer, keeps what it
    // read before: whether it has the log is not read this look.
    if (!native && (!answered(smart) || drive.hasAttribute(HBA::ATTR_NAME_NOT_ANSWERING)))
        return;
    // Support means the native log; a drive read through the SCSI fallback is published as
    // unsupported even if its temperature is found.
    publishText(drive, PD::ATTR_NAME_EXINFO_SUPPORTED, native ? PD::ATTR_VALUE_EXINFO_SUPPORTED_TRUE : PD::ATTR_VALUE_EXINFO_SUPPORTED_FALSE);
    if (native) {
        const _NVM_GET_LOG_PAGE_SMART_HEALTH_INFORMATION_LOG_ENTRY& log = *smart.result();
        // An NVMe SSD; a drive already known to use 4096-byte blocks keeps
        // the 4K form.
        bool blocks4k = false;
        // The old interface value must be read before the next line overwrites it.
        Schema::DriveInterface::Find(drive.getValueFor(PD::ATTR_NAME_INTERFACE), &blocks4k);
        publishText(drive, PD::ATTR_NAME_INTERFACE, blocks4k ? PD::ATTR_VALUE_INTERFACE_NVME_SSD_4K : PD::ATTR_VALUE_INTERFACE_NVME_SSD);
        publishText(drive, PD::ATTR_NAME_PROTOCOL, PD::ATTR_VALUE_PROTOCOL_NVME);
        publishText(drive, PD::ATTR_NAME_MEDIA_TYPE, PD::ATTR_VALUE_MEDIA_TYPE_SSD);
        const unsigned char warning = log.criticalWarning;
        // Bits 0 to 3 signal a predicted failure. Bit 4 does not: a warning of 10h leaves the
        // status OK, though the backup-device warning below turns true.
        publishText(drive, PD::ATTR_NAME_STATUS, (warning & 0x0F) ? PD::ATTR_VALUE_STATUS_PREDICTIVE_FAILURE : PD::ATTR_VALUE_STATUS_OK);
        // One bit of the critical warning each, from bit 0 on.
        static const struct {
            const char* name;
            const char* on;
            const char* off;
        } warnings[] = {{PD::ATTR_NAME_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD, PD::ATTR_VALUE_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD_TRUE,
                         PD::ATTR_VALUE_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD_FALSE},
                        {PD::ATTR_NAME_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD, PD::ATTR_VALUE_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD_TRUE,
                         PD::ATTR_VALUE_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD_FALSE},
                        {PD::ATTR_NAME_WARNING_DEVICE_RELIABILITY_DEGRADED, PD::ATTR_VALUE_WARNING_DEVICE_RELIABILITY_DEGRADED_TRUE,
                         PD::ATTR_VALUE_WARNING_DEVICE_RELIABILITY_DEGRADED_FALSE},
                        {PD::ATTR_NAME_WARNING_MEDIA_IN_READ_ONLY_MODE, PD::ATTR_VALUE_WARNING_MEDIA_IN_READ_ONLY_MODE_TRUE,
                         PD::ATTR_VALUE_WARNING_MEDIA_IN_READ_ONLY_MODE_FALSE},
                        {PD::ATTR_NAME_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED, PD::ATTR_VALUE_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED_TRUE,
                         PD::ATTR_VALUE_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED_FALSE}};
        // The row index is the bit number, so the rows must keep their order, and a new row needs
        // the bound of 5 raised with it.
        for (unsigned int bit = 0; bit < 5; ++bit)
            publishText(drive, warnings[bit].name, (warning >> bit) & 1 ? warnings[bit].on : warnings[bit].off);
        // Kelvin to Celsius; 273 K or less has no reading to publish.
        const unsigned int kelvin = log.compositeTemperature[0] | (log.compositeTemperature[1] << 8);
        // The subtraction is unsigned, so this test also prevents a wrap; 310 K is published as
        // 37.
        if (kelvin > 273)
            publishValue(drive, PD::ATTR_NAME_CURRENT_TEMPERATURE, Core::AttributeValue(static_cast<unsigned short>(kelvin - 273)));
        const unsigned char used = log.percentageUsed;
        unsigned long long hours = 0;
        // The log stores the lowest byte first, so the bytes are gathered from the top down: 10h
        // 27h followed by zeros gives 10000.
        for (int i = 7; i >= 0; --i)
            hours = (hours << 8) | log.powerOnHours[i];
        // A usage byte of 120 is published as 100, while the trip test and the estimate below take
        // the raw value.
        publishText(drive, PD::ATTR_NAME_EXINFO_SSD_UTILIZATION,
              Conversion::toString(static_cast<unsigned int>(ReadExtendedInfo::CappedUsage(used))));
        publishText(drive, PD::ATTR_NAME_EXINFO_POWER_ON_HOURS, Conversion::toString(hours));
        // A trip needs both bit 2 of the warning and usage of at least 100; either one alone still
        // gets the estimate.
        const bool tripped = (warning & 0x04) && used >= 100;
        if (!tripped)
            PublishDaysUntilWearout(drive, used, static_cast<double>(hours));
        publishText(drive, PD::ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT,
              tripped ? PD::ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_TRUE
                      : PD::ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE);
        return;
    }

    Common::bitset<512ul> pages;
    pages.reset();
    ReadNVMESupportedLogPages list(pages);
    if (!sendLog(list, scsi))
        return;
    drive.Receive(Core::Attribute(PD::ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST, Core::AttributeValue(pageListText(pages))));
    if (!pages.test(0x2F))
        return;
    _WLL_PAGE_2F_PARAM_0 exceptions;
    std::memset(&exceptions, 0, sizeof exceptions);
    ReadWLLSmartPageParam0 readExceptions(exceptions);
    if (!sendLog(readExceptions, scsi))
        return;
    // The fallback is recorded on the storage system, not on the drive, once the exceptions page
    // has been read, whether or not it holds a usable temperature.
    Common::shared_ptr<Core::Device> storageSystem = storageSystemFinder(drive.getDevicePtr());
    if (storageSystem)
        publishText(*storageSystem, HBA::ATTR_NAME_NVME_DATA_EXTRACTION_METHOD, HBA::ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_SCSI_FALLBACK);
    // The byte counts only if the page reaches 11 bytes. Values 0 and 255 are left out; 1 to 254
    // are published unchanged, without the Kelvin conversion of the native path.
    const unsigned char temperature = exceptions.bytes[10];
    if (readPageEnd(readExceptions, exceptions.bytes, sizeof exceptions) >= 11 && temperature >= 1 && temperature <= 254)
        publishValue(drive, PD::ATTR_NAME_CURRENT_TEMPERATURE, Core::AttributeValue(temperature));
}

}  // namespace Operations
