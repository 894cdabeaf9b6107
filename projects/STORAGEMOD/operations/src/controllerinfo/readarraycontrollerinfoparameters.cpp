// Controller parameters of the controller information read: port mode,
// logging, spare and sanitize policies, boot volumes, priorities, queue
// depth, drive write-cache policies, error handling and PCIe settings, most
// of them behind a support attribute an earlier publisher put on the
// controller. The replies are decoded first (controllerparameters.h); the
// publishing steps below read only the decoded values and the gates.
#include "readarraycontrollerinfo.h"

#include <optional>

#include "arraycontroller.h"
#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllerparameters.h"
#include "controllersettingsnames.h"
#include "controllertraits.h"
#include "featurepagereader.h"

namespace Operations {

namespace AC = Interface::StorageMod::ArrayController;
using namespace ControllerInfo;

namespace {

// Maps a 2-bit policy code to its text. The mask makes the switch total: a wider value such as 6
// (binary 110) is cut to 2 and reads as disable. dwcValue calls this after it has picked the two
// bits of one column.
const char* dwcCode(unsigned int code)
{
    switch (code & 3u) {
    case 0: return AC::ATTR_VALUE_DWC_POLICY_DWC_DEFAULT;
    case 1: return AC::ATTR_VALUE_DWC_POLICY_DWC_ENABLE;
    case 2: return AC::ATTR_VALUE_DWC_POLICY_DWC_DISABLE;
    default: return AC::ATTR_VALUE_DWC_POLICY_DWC_UNCHANGED;
    }
}

// The decoder cuts the code to two bits, so 0 to 3 can arrive here. Codes 0 and 3 both end at the
// last return and read as no lock.
const char* sanitizeLock(unsigned int code)
{
    if (code == 1)
        return AC::ATTR_VALUE_SANITIZE_LOCK_FREEZE;
    if (code == 2)
        return AC::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE;
    return AC::ATTR_VALUE_SANITIZE_LOCK_NONE;
}

// Uses the same codes as sanitizeLock, but the pending attribute has value constants of its own. A
// new lock code therefore has to be added to both functions, or the current and pending lock would
// describe the same code differently.
const char* pendingSanitizeLock(unsigned int code)
{
    if (code == 1)
        return AC::ATTR_VALUE_PENDING_SANITIZE_LOCK_FREEZE;
    if (code == 2)
        return AC::ATTR_VALUE_PENDING_SANITIZE_LOCK_ANTIFREEZE;
    return AC::ATTR_VALUE_PENDING_SANITIZE_LOCK_NONE;
}

// Codes 1 to 5 run from the mildest setting to the most aggressive. Zero and everything above 5
// fall to the default text, so an unknown code still publishes a value.
const char* latencySetting(unsigned int code)
{
    switch (code) {
    case 1: return AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_LOW_250;
    case 2: return AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_MIDDLE_100;
    case 3: return AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_MIDDLE_50;
    case 4: return AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_AGGRESSIVE_30;
    case 5: return AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_AGGRESSIVE_10;
    default: return AC::ATTR_VALUE_FLEXIBLE_LATENCY_SCHEDULER_SETTING_DEFAULT;
    }
}

// The code is the depth itself, not an index: 8 gives the text for a depth of 8. Without logical
// drives the code is ignored and the result is automatic, which is also what 0xFFFF means. Another
// number, such as 5, gives an empty string that publishPriorities hands on to publishText
// unchanged.
std::string queueDepth(unsigned short logicalDrives, unsigned int code)
{
    if (logicalDrives == 0)
        return AC::ATTR_VALUE_QUEUE_DEPTH_AUTOMATIC;
    switch (code) {
    case 2: return AC::ATTR_VALUE_QUEUE_DEPTH_2;
    case 4: return AC::ATTR_VALUE_QUEUE_DEPTH_4;
    case 8: return AC::ATTR_VALUE_QUEUE_DEPTH_8;
    case 16: return AC::ATTR_VALUE_QUEUE_DEPTH_16;
    case 32: return AC::ATTR_VALUE_QUEUE_DEPTH_32;
    case 0xFFFF: return AC::ATTR_VALUE_QUEUE_DEPTH_AUTOMATIC;
    default: return std::string();
    }
}

// The drive write-cache policy names: a row per drive class, in the order
// of the policy bytes (one a class), a column per 2-bit code of the byte.
enum DWCColumn { DWC_CONFIGURED, DWC_UNCONFIGURED, DWC_HBA, DWC_COLUMNS };
// Bit position of each column's code in a policy byte, indexed by DWCColumn. For example 0x24
// (binary 10 01 00) holds 0 for configured, 1 for unconfigured and 2 for HBA, which reads as
// default, enable and disable. The top two bits of the byte are not read.
const unsigned int sDWCShift[DWC_COLUMNS] = {0, 2, 4};
// One drive class: its attribute names, indexed by DWCColumn, and whether publishDWCColumn has to
// leave it out when NVMe configuration is not supported.
struct DWCRow {
    const char* names[DWC_COLUMNS];
    bool nvme;
};
// The row number is also the index of the class's policy byte, so rows must not be reordered or
// inserted without a matching change of the byte order. A swap of two rows would still compile and
// publish one class's policy under the other's name.
const DWCRow sDWCRows[] = {
    {{AC::ATTR_NAME_DWC_POLICY_SAS_HDD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_SAS_HDD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_SAS_HDD_HBA}, false},
    {{AC::ATTR_NAME_DWC_POLICY_SAS_SSD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_SAS_SSD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_SAS_SSD_HBA}, false},
    {{AC::ATTR_NAME_DWC_POLICY_SATA_HDD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_SATA_HDD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_SATA_HDD_HBA}, false},
    {{AC::ATTR_NAME_DWC_POLICY_SATA_SSD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_SATA_SSD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_SATA_SSD_HBA}, false},
    {{AC::ATTR_NAME_DWC_POLICY_NVME_HDD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_NVME_HDD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_NVME_HDD_HBA}, true},
    {{AC::ATTR_NAME_DWC_POLICY_NVME_SSD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_NVME_SSD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_NVME_SSD_HBA}, true},
};
// Derived from the table, so the loops below and the size assertion in publishDriveWriteCache
// follow when a row is added.
const std::size_t DWC_ROWS = sizeof(sDWCRows) / sizeof(sDWCRows[0]);

// One column's value of a drive class's policy byte: only the configured
// column keeps "unchanged" (3), the others read it as the default (0).
std::string dwcValue(unsigned char policy, DWCColumn column)
{
    // Take the byte 0x0F. The configured column reads 3 and stays unchanged. The unconfigured
    // column reads (0x0F >> 2) & 3 = 3, which is turned into 0 and so into default. The HBA column
    // reads 0, default as well.
    const unsigned int code = (static_cast<unsigned int>(policy) >> sDWCShift[column]) & 3u;
    return dwcCode(column != DWC_CONFIGURED && code == 3u ? 0u : code);
}

// Publishes one column of every drive class (NVMe classes only with NVMe
// configuration support).
void publishDWCColumn(Core::Device& device, const unsigned char* policy, DWCColumn column, bool nvme)
{
    // A skipped NVMe row still uses up its index, so the rows after it would keep their own policy
    // byte. The caller has to pass at least DWC_ROWS bytes, because the length is not checked
    // here.
    for (std::size_t row = 0; row < DWC_ROWS; ++row)
        if (!sDWCRows[row].nvme || nvme)
            publishText(device, sDWCRows[row].names[column], dwcValue(policy[row], column));
}

}  // namespace

// The value of one drive write-cache policy attribute, from its name and
// the six policy bytes (one a drive class, three 2-bit codes a byte); empty
// for a name that is no policy attribute.
std::string DecodeDWCPolicy(std::string const& name, unsigned char const* policy)
{
    // A linear search through the same table that publishing uses, ending in the same dwcValue, so
    // the text for a name matches what publishDWCColumn publishes for that byte. The gates are not
    // looked at: an NVMe name is decoded whether or not the controller supports NVMe
    // configuration. The policy pointer must cover all six bytes.
    for (std::size_t row = 0; row < DWC_ROWS; ++row)
        for (unsigned int column = 0; column < DWC_COLUMNS; ++column)
            if (name == sDWCRows[row].names[column])
                return dwcValue(policy[row], static_cast<DWCColumn>(column));
    return std::string();
}

// Short forms for the byte offset of a reply member, used by the decoders to read through the
// reply reader instead of through a struct pointer. Both are undefined again after the last
// decoder, so the publishing code cannot reach into the raw replies with them.
#define CP(member) offsetof(_CONTROLLER_PARAMETERS, member)
#define IC(member) offsetof(_IDENTIFY_CONTROLLER, member)

namespace {

// bControllerConfigurationFlags
constexpr unsigned int kConfigInconsistencyRepair = 2;
// These constants are bit positions for bit(), not masks: 3 means the bit worth 8.
constexpr unsigned int kConfigDegradedPerformanceOptimization = 3;
constexpr unsigned int kConfigInconsistencyEventNotification = 4;
constexpr unsigned int kConfigRaid1WriteBuffering = 6;
// This bit has inverted sense: set means that coalescing is off. The decoded field keeps that
// sense, and publishEventsAndCoalescing negates it.
constexpr unsigned int kConfigRequestCoalescingDisabled = 7;
// bDriveConfigurationFlags
constexpr unsigned int kDriveWriteCache = 0;
constexpr unsigned int kDriveFailWithSmartErrors = 6;
constexpr unsigned int kDrivePredictiveSpareRebuild = 7;
// dwMoreConfigFlags
constexpr unsigned int kMoreConfigManualRebuild = 2;
// dwMoreNVRAMFlags
constexpr unsigned int kNvramRightPhysEnabled = 5;
// Also inverted: the bit says to skip missing spares, while the published attribute says whether
// to look for them.
constexpr unsigned int kNvramSkipMissingSparesAtBoot = 9;
constexpr unsigned int kNvramNotifyDriverOnEvent = 14;
constexpr unsigned int kNvramPersistentLogMoreRecent = 16;
constexpr unsigned int kNvramSpindownSpares = 22;
// bConnectorModeFlags and bSanitizePolicy: 2-bit codes.
constexpr unsigned int kTwoBitCode = 3;
// The sanitize policy byte holds two codes, the lock in force in bits 0 and 1 and the pending one
// in bits 4 and 5.
constexpr unsigned int kPendingSanitizeLockShift = 4;
// The identify reply's words.
constexpr unsigned int kYetMoreDriveWriteCacheNotShown = 14;
constexpr unsigned int kEvenMoreRaid1WriteBuffering = 5;
constexpr unsigned int kEvenMoreRaid1WriteBufferingConfigurable = 6;
constexpr unsigned int kEvenMorePredictiveSpareRebuild = 15;
constexpr unsigned int kRebootReasonsMrrsOverrideSize = 7;
// The RAID feature page.
constexpr unsigned int kRaidFlagsRaid1WriteBuffering = 3;
constexpr unsigned int kRaidSparesPredictiveRebuild = 2;
constexpr unsigned int kRaidPageLengthWithSpareFlags = 3;
// The subsystem reply's port tables: how many entries each holds, and the
// connection modes a port is counted in (255: the port reports none).
constexpr std::size_t kPortEntries =
    sizeof(_SUBSYSTEM_PARAMETERS::additionalInternalPortInfo) / sizeof(_ADDITIONAL_PHYSICAL_PORT_INFO);
// kPortEntries is computed from the internal table alone, yet decodePortModes uses it as the bound
// for both. If the tables came to differ in size, this stops the build before the loop could run
// past the external one.
static_assert(sizeof(_SUBSYSTEM_PARAMETERS::additionalExternalPortInfo) ==
                  kPortEntries * sizeof(_ADDITIONAL_PHYSICAL_PORT_INFO),
              "both port tables hold as many entries");
// Modes 0 to 2 double as indexes into the counter array of decodePortModes, which asserts these
// values.
constexpr unsigned int kPortModeArray = 0;
constexpr unsigned int kPortModeHba = 1;
constexpr unsigned int kPortModeMixed = 2;
// Serves two purposes in decodePortModes: the mode of a port that reports none, and the mark that
// no reference mode has been found yet.
constexpr unsigned int kPortModeNone = 255;

// Copies N bytes of the reply into an array returned by value, so the decoded parameters hold no
// pointer into the reply.
template <std::size_t N>
std::array<unsigned char, N> bytesAt(const Common::ReplyReader& reply, std::size_t offset)
{
    // Zeroed first, so a byte that the copy does not fill reads as 0 and not as an indeterminate
    // value.
    std::array<unsigned char, N> bytes{};
    reply.copy(offset, N, bytes.data());
    return bytes;
}

}  // namespace

// Turns the raw reply into plain values without asking whether the controller supports a setting.
// That question belongs to the publishing functions, so a field decoded here may be meaningless
// until its gate has been checked.
ControllerParameters decodeControllerParameters(const Common::ReplyReader& r)
{
    ControllerParameters p;
    const unsigned int config = r.u8(CP(bControllerConfigurationFlags));
    p.inconsistencyRepair = bit(config, kConfigInconsistencyRepair);
    p.degradedPerformanceOptimization = bit(config, kConfigDegradedPerformanceOptimization);
    p.inconsistencyEventNotification = bit(config, kConfigInconsistencyEventNotification);
    p.raid1WriteBuffering = bit(config, kConfigRaid1WriteBuffering);
    p.requestCoalescingDisabled = bit(config, kConfigRequestCoalescingDisabled);
    p.queueDepthCode = r.u16(CP(wQueueDepth));
    // Any nonzero elevator state counts as sorting disabled, not just 1.
    p.elevatorSortDisabled = r.u8(CP(bElevatorState)) != 0;
    p.rebuildPriority = r.u8(CP(bRebuildPriority));
    p.expandPriority = r.u8(CP(bExpandPriority));
    p.postPromptTimeout = r.u8(CP(bPOSTPromptTimeout));
    const unsigned int drive = r.u8(CP(bDriveConfigurationFlags));
    p.driveWriteCache = bit(drive, kDriveWriteCache);
    p.failDrivesWithSmartErrors = bit(drive, kDriveFailWithSmartErrors);
    p.predictiveSpareRebuild = bit(drive, kDrivePredictiveSpareRebuild);
    p.primaryBootVolume = bytesAt<16>(r, CP(sPrimaryBootLUN));
    p.secondaryBootVolume = bytesAt<16>(r, CP(sSecondaryBootLUN));
    // The reply states its own length, and the flags word counts only if that length reaches past
    // the word's start. A length equal to the offset ends right before the word and gives false,
    // which is later published as automatic rebuild. The length test must stay on the left, so
    // that the word is not consulted when it is not part of the structure.
    p.manualRebuildMode = r.u32(CP(dwTotalStructureLength)) > CP(dwMoreConfigFlags) &&
                          bit(r.u32(CP(dwMoreConfigFlags)), kMoreConfigManualRebuild);
    const unsigned int nvram = r.u32(CP(dwMoreNVRAMFlags));
    p.rightPhysEnabled = bit(nvram, kNvramRightPhysEnabled);
    p.skipMissingSparesAtBoot = bit(nvram, kNvramSkipMissingSparesAtBoot);
    p.notifyDriverOnEvent = bit(nvram, kNvramNotifyDriverOnEvent);
    p.persistentLogMoreRecent = bit(nvram, kNvramPersistentLogMoreRecent);
    p.spindownSpares = bit(nvram, kNvramSpindownSpares);
    p.latencySettingCode = r.u16(CP(wElevatorLatencySetting));
    p.dcacheErrorHandling = r.u8(CP(bDcacheErrorHandling));
    p.icacheErrorHandling = r.u8(CP(bIcacheErrorHandling));
    // Only the low two bits are kept, because publishConnectorExpanderAndSanitize compares the
    // result with 1 and 2. With the upper bits left in, 0x11 would match neither.
    p.connectorModeFlags = r.u8(CP(bConnectorModeFlags)) & kTwoBitCode;
    // One byte gives both lock codes. For example 0x21 yields 1 (freeze) for the current lock and
    // (0x21 >> 4) & 3 = 2 (antifreeze) for the pending one.
    const unsigned int sanitize = r.u8(CP(bSanitizePolicy));
    p.sanitizeLock = sanitize & kTwoBitCode;
    p.pendingSanitizeLock = (sanitize >> kPendingSanitizeLockShift) & kTwoBitCode;
    // Ties the literal 6 of the copy below to the size of the reply member, so a change of the
    // structure breaks the build and not the copy.
    static_assert(sizeof(_CONTROLLER_PARAMETERS::bDriveWriteCachePolicy) == 6, "a policy byte for every drive class");
    p.driveWriteCachePolicy = bytesAt<6>(r, CP(bDriveWriteCachePolicy));
    p.expanderSpinupMinDuration = static_cast<unsigned short>(r.u16(CP(wExpanderSpinupMinDuration)));
    p.scanDevicesTimeout = static_cast<unsigned short>(r.u16(CP(wScanDevicesTimeOutPeriod)));
    p.pcieRelaxedOrderingCurrent = r.u8(CP(bPCIeRelaxedOrderingCurrent)) != 0;
    p.pcieRelaxedOrderingPending = r.u8(CP(bPCIeRelaxedOrderingPending)) != 0;
    p.pcieMaxPayloadSize = r.u8(CP(bPCIeMaxPayloadSize));
    p.pcieMaxReadRequestSize = r.u8(CP(bPCIeMaxReadRequestSize));
    p.pcieMrrsOverride = r.u8(CP(bPCIeMRRSOverride));
    // Zero means that errors are reported, the opposite of the tests on the relaxed ordering bytes
    // above.
    p.prebootHealthReportErrors = r.u8(CP(bPrebootHealthReporting)) == 0;
    return p;
}

// The identify reply must not be null, since it is dereferenced for the drive count.
// publishParameterInfo checks this before calling.
ParameterIdentify decodeParameterIdentify(const Common::copy_ptr<_IDENTIFY_CONTROLLER>& identify)
{
    ParameterIdentify decoded;
    const Common::ReplyReader r(identify);
    decoded.logicalDrives = logicalDriveCount(*identify);
    decoded.driveWriteCacheNotShown = bit(r.u32(IC(dwYetMoreControllerFlags)), kYetMoreDriveWriteCacheNotShown);
    // The word with the RAID 1 and spare flags is read only if this check accepts the reply.
    // Otherwise the three fields keep the initial values of ParameterIdentify.
    if (ReadArrayControllerInfo::isEvenMoreControllerFlagsValid(identify)) {
        const unsigned int evenMore = r.u32(IC(dwEvenMoreControllerFlags));
        decoded.raid1WriteBufferingSupported = bit(evenMore, kEvenMoreRaid1WriteBuffering);
        decoded.raid1WriteBufferingConfigurable = bit(evenMore, kEvenMoreRaid1WriteBufferingConfigurable);
        decoded.predictiveSpareRebuildSupported = bit(evenMore, kEvenMorePredictiveSpareRebuild);
    }
    decoded.mrrsOverrideSize =
        bit(ControllerCommandDetail::SentPart<IdentifyControllerTrait>(identify).u32(IC(dwRebootReasons)),
            kRebootReasonsMrrsOverrideSize);
    return decoded;
}

// Walks the internal ports and then the external ones, counting the modes and comparing them with
// the first mode reported. It stops at the first port that differs, so after a mismatch the
// counters cover the ports up to and including that one, not the whole controller.
PortModes decodePortModes(const Common::ReplyReader& subsystem)
{
    PortModes modes;
    // Pointers into the result, indexed by mode, so that counting a port needs no switch. The
    // order has to follow the kPortMode values.
    unsigned int* const counters[] = {&modes.arrayPorts, &modes.hbaPorts, &modes.mixedPorts};
    static_assert(kPortModeArray == 0 && kPortModeHba == 1 && kPortModeMixed == 2, "a counter a mode, in mode order");
    const std::size_t tables[] = {offsetof(_SUBSYSTEM_PARAMETERS, additionalInternalPortInfo),
                                  offsetof(_SUBSYSTEM_PARAMETERS, additionalExternalPortInfo)};
    const unsigned int counts[] = {subsystem.u8(offsetof(_SUBSYSTEM_PARAMETERS, bInternalPortCount)),
                                   subsystem.u8(offsetof(_SUBSYSTEM_PARAMETERS, bExternalPortCount))};
    // Declared outside the loops because internal and external ports are compared with one
    // another: internal ports all in array mode and external ports all in HBA mode do not match.
    unsigned int reference = kPortModeNone;
    for (int t = 0; t < 2; ++t) {
        // The port count comes from the reply and may exceed the table, so the second condition
        // caps it at the number of entries.
        for (unsigned int i = 0; i < counts[t] && i < kPortEntries; ++i) {
            // The address is the start of the table, plus i whole entries, plus the place of the
            // mode within an entry.
            const unsigned int mode = subsystem.u8(tables[t] + i * sizeof(_ADDITIONAL_PHYSICAL_PORT_INFO) +
                                                   offsetof(_ADDITIONAL_PHYSICAL_PORT_INFO, bConnectionMode));
            // A port that reports no mode leaves the reference unset, and the next port gets to
            // set it. For the modes 255, 1, 1 the reference becomes 1, two HBA ports are counted
            // and nothing mismatches.
            if (reference == kPortModeNone)
                reference = mode;
            // The bound protects the three-element array. A mode from 3 to 254 is not counted, but
            // it still takes part in the comparison below.
            if (mode <= kPortModeMixed)
                ++*counters[mode];
            // This test has to follow the counting. For the modes 0, 0, 1 the third port is
            // counted before the function returns, leaving two array ports and one HBA port, and
            // publishPortMode needs both to be nonzero to arrive at mixed.
            if (reference != kPortModeNone && mode != kPortModeNone && mode != reference) {
                modes.allMatch = false;
                return modes;
            }
        }
    }
    return modes;
}

// An absent page leaves RaidSupport at its initial values.
RaidSupport decodeRaidSupportPage(const FeaturePage& page)
{
    RaidSupport support;
    if (page.present()) {
        support.raid1WriteBuffering = bit(page.byte(offsetof(RaidFeaturePage, bFlags)), kRaidFlagsRaid1WriteBuffering);
        // The spare flags are looked at only if the page is at least 3 long. A page of length 2
        // still gives the write buffering flag, but reports no predictive spare rebuild.
        support.predictiveSpareRebuild = page.length() >= kRaidPageLengthWithSpareFlags &&
                                         bit(page.byte(offsetof(RaidFeaturePage, bFlagsForSpares)), kRaidSparesPredictiveRebuild);
    }
    return support;
}

#undef CP
#undef IC

namespace {

// The test in front of each optional setting. It reads attributes of the device itself, so those
// have to be in place before publishParameterInfo runs.
bool gate(Core::Device& device, const char* name) { return device.hasAttributeAndIsTrue(name); }

// 1. Port mode. Without the subsystem reply the ports were not read: the
// mode is not published (no ports read is not "every port matching").
void publishPortMode(Core::Device& device, const std::optional<PortModes>& ports)
{
    if (!ports)
        return;
    const PortModes& modes = *ports;
    publishBool(device, {AC::ATTR_NAME_ALL_PORTS_MATCH, AC::ATTR_VALUE_ALL_PORTS_MATCH_TRUE, AC::ATTR_VALUE_ALL_PORTS_MATCH_FALSE}, modes.allMatch);
    // Mixed is the starting value and remains unless exactly one of the other two kinds was
    // counted alone. It therefore also stands when all three counts are zero, for example when
    // every port reports no mode.
    const char* mode = AC::ATTR_VALUE_CONTROLLER_MODE_MIXED;
    if (modes.arrayPorts != 0 && modes.hbaPorts == 0 && modes.mixedPorts == 0)
        mode = AC::ATTR_VALUE_CONTROLLER_MODE_VELDRA;
    else if (modes.arrayPorts == 0 && modes.hbaPorts != 0 && modes.mixedPorts == 0)
        mode = AC::ATTR_VALUE_CONTROLLER_MODE_HBA;
    publishText(device, AC::ATTR_NAME_CONTROLLER_MODE, mode);
}

// 2. Logging and spares.
void publishLoggingAndSpares(Core::Device& device, const ControllerParameters& p)
{
    if (gate(device, Gate::ATTR_NAME_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED))
        publishText(device, AC::ATTR_NAME_PERSISTENT_LOGGING_POLICY,
                p.persistentLogMoreRecent ? AC::ATTR_VALUE_PERSISTENT_LOGGING_POLICY_MORE_RECENT_OCCURRED
                                          : AC::ATTR_VALUE_PERSISTENT_LOGGING_POLICY_LEAST_RECENT_CONSUMED);
    if (gate(device, Gate::ATTR_NAME_SPINDOWN_SPARES_SUPPORTED))
        publishText(device, AC::ATTR_NAME_SPINDOWN_SPARES_POLICY,
                p.spindownSpares ? AC::ATTR_VALUE_SPINDOWN_SPARES_POLICY_ENABLED
                                 : AC::ATTR_VALUE_SPINDOWN_SPARES_POLICY_DISABLED);
    if (gate(device, Gate::ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED))
        publishBool(device, {AC::ATTR_NAME_PREBOOT_HEALTH_REPORT_ERRORS, AC::ATTR_VALUE_PREBOOT_HEALTH_REPORT_ERRORS_TRUE, AC::ATTR_VALUE_PREBOOT_HEALTH_REPORT_ERRORS_FALSE}, p.prebootHealthReportErrors);
}

// 5. Boot volumes.
void publishBootVolumes(Core::Device& device, const ControllerParameters& p)
{
    // One gate covers both volumes. The 16 identifier bytes are published as they were read, with
    // no special case for a volume that is not set.
    if (!gate(device, AC::ATTR_NAME_BOOT_VOLUME_SUPPORTED))
        return;
    publishText(device, AC::ATTR_NAME_BOOT_VOLUME_PRIMARY, hexOf(p.primaryBootVolume.data(), p.primaryBootVolume.size()));
    publishText(device, AC::ATTR_NAME_BOOT_VOLUME_SECONDARY, hexOf(p.secondaryBootVolume.data(), p.secondaryBootVolume.size()));
}

// 7. Connector mode, expander timing, sanitize lock.
void publishConnectorExpanderAndSanitize(Core::Device& device, const ControllerParameters& p)
{
    // Both attributes come from one code, so at most one of them is true: 1 sets the first, 2 the
    // second, and 0 or 3 leave both false.
    if (gate(device, Gate::ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED)) {
        publishBool(device, {AC::ATTR_NAME_PORT_MODE_CHANGED_WITHOUT_USER_INPUT, AC::ATTR_VALUE_PORT_MODE_CHANGED_WITHOUT_USER_INPUT_TRUE, AC::ATTR_VALUE_PORT_MODE_CHANGED_WITHOUT_USER_INPUT_FALSE}, p.connectorModeFlags == 1);
        publishBool(device, {AC::ATTR_NAME_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED, AC::ATTR_VALUE_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED_TRUE, AC::ATTR_VALUE_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED_FALSE}, p.connectorModeFlags == 2);
    }
    if (gate(device, Gate::ATTR_NAME_EXPANDER_MINIMUM_SPINUP_TIME_SUPPORTED)) {
        receive(device, AC::ATTR_NAME_EXPANDER_MINIMUM_SCAN_DURATION_SECONDS, Core::AttributeValue(p.expanderSpinupMinDuration));
        receive(device, AC::ATTR_NAME_EXPANDER_SCAN_TIMEOUT_SECONDS, Core::AttributeValue(p.scanDevicesTimeout));
    }
    if (gate(device, Gate::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED)) {
        publishText(device, AC::ATTR_NAME_SANITIZE_LOCK, sanitizeLock(p.sanitizeLock));
        publishText(device, AC::ATTR_NAME_PENDING_SANITIZE_LOCK, pendingSanitizeLock(p.pendingSanitizeLock));
        // Compares the decoded codes and not the two texts, which come from different sets of
        // constants.
        publishBool(device, {AC::ATTR_NAME_SANITIZE_LOCK_CHANGED, AC::ATTR_VALUE_SANITIZE_LOCK_CHANGED_TRUE, AC::ATTR_VALUE_SANITIZE_LOCK_CHANGED_FALSE}, p.sanitizeLock != p.pendingSanitizeLock);
    }
}

// 8. Drive write cache: the policy of each drive class and use, or without
// policy support the one setting.
void publishDriveWriteCache(Core::Device& device, const ControllerParameters& p, const ParameterIdentify& id)
{
    // Without policy support the single setting is published, unless the identify reply says not
    // to show it. A controller with no logical drives reads as disabled even if its write cache
    // bit is set. The return keeps the policy attributes below from being published alongside.
    if (!gate(device, Gate::ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT)) {
        if (!id.driveWriteCacheNotShown)
            publishText(device, AC::ATTR_NAME_DRIVE_WRITE_CACHE,
                    id.logicalDrives != 0 && p.driveWriteCache ? AC::ATTR_VALUE_DRIVE_WRITE_CACHE_ENABLED
                                                               : AC::ATTR_VALUE_DRIVE_WRITE_CACHE_DISABLED);
        return;
    }
    // Mixed and HBA ports count only when the controller also supports the mixed HBA mode, while
    // RAID support stands by itself. With x false and r true, for example, m and h are false and
    // just the configured column is published.
    const bool x = gate(device, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED);
    const bool r = gate(device, AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID);
    const bool m = x && gate(device, AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED);
    const bool h = x && gate(device, AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA);
    const bool n = gate(device, Gate::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION);
    publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_CONFIGURED, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_CONFIGURED_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_CONFIGURED_FALSE}, r || m);
    publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_UNCONFIGURED, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_UNCONFIGURED_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_UNCONFIGURED_FALSE}, m);
    publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_HBA, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_HBA_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_HBA_FALSE}, h);
    // SAS and SATA are reported as supported without a gate, matching the table, where only the
    // NVMe rows are conditional.
    publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_SAS, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_SAS_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_SAS_FALSE}, true);
    publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_SATA, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_SATA_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_SATA_FALSE}, true);
    publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_NVME, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_NVME_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_NVME_FALSE}, n);
    // publishDWCColumn indexes the bytes by table row, so adding a seventh row without a seventh
    // byte must fail here and not read past the array.
    static_assert(sizeof(ControllerParameters::driveWriteCachePolicy) >= DWC_ROWS, "a policy byte for every drive class");
    const unsigned char* policy = p.driveWriteCachePolicy.data();
    // Configured drives exist with RAID or mixed ports, unconfigured ones are covered for mixed
    // ports alone. With m true and n false this publishes two columns of four classes, eight
    // attributes in all.
    if (r || m) {
        publishDWCColumn(device, policy, DWC_CONFIGURED, n);
        if (m)
            publishDWCColumn(device, policy, DWC_UNCONFIGURED, n);
    }
    // Kept apart from the block above because a controller may support HBA ports together with the
    // others or without them.
    if (h)
        publishDWCColumn(device, policy, DWC_HBA, n);
}

// 10 to 12. Priorities, elevator sort and the VOD settings.
void publishPriorities(Core::Device& device, const ControllerParameters& p, unsigned short L, bool transformer)
{
    // L is the number of logical drives. Several settings here describe the handling of logical
    // drives, so with L at 0 they take a fixed value and the stored flag is ignored.
    if (transformer)
        publishText(device, AC::ATTR_NAME_EXPAND_PRIORITY, Schema::ArrayController::expandPriority(L, p.expandPriority));
    // The rapid rebuild gate is passed on as an argument and does not decide whether to publish: a
    // rebuild priority is published either way, and the helper uses the gate to choose the text.
    publishText(device, AC::ATTR_NAME_REBUILD_PRIORITY,
            Schema::ArrayController::rebuildPriority(gate(device, Gate::ATTR_NAME_RAPID_REBUILD_SUPPORTED), L, p.rebuildPriority));
    publishText(device, AC::ATTR_NAME_ELEVATOR_SORT,
            L != 0 && p.elevatorSortDisabled ? AC::ATTR_VALUE_ELEVATOR_SORT_DISABLED : AC::ATTR_VALUE_ELEVATOR_SORT_ENABLED);

    // Everything after this return depends on VOD support, including the two settings with gates
    // of their own. A setting that does not depend on it has to go above this line.
    if (!gate(device, Gate::ATTR_NAME_VOD_SUPPORTED))
        return;
    publishText(device, AC::ATTR_NAME_QUEUE_DEPTH, queueDepth(L, p.queueDepthCode));
    if (gate(device, Gate::ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED))
        publishText(device, AC::ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION,
                L != 0 && p.degradedPerformanceOptimization ? AC::ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_ENABLED
                                                            : AC::ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_DISABLED);
    if (gate(device, Gate::ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED))
        publishText(device, AC::ATTR_NAME_INCONSISTENCY_REPAIR_POLICY,
                L != 0 && p.inconsistencyRepair ? AC::ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_ENABLED
                                                : AC::ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_DISABLED);
}

// 13. Inconsistency events and request coalescing.
void publishEventsAndCoalescing(Core::Device& device, const ControllerParameters& p)
{
    // With the gate closed the attribute stays absent, because publishParameterInfo cleared it
    // before this step.
    if (gate(device, Gate::ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL))
        publishBool(device, {AC::ATTR_NAME_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION, AC::ATTR_VALUE_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION_TRUE, AC::ATTR_VALUE_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION_FALSE},
                    p.inconsistencyEventNotification);
    publishBool(device, {AC::ATTR_NAME_FIRMWARE_REQUEST_COALESCING, AC::ATTR_VALUE_FIRMWARE_REQUEST_COALESCING_TRUE, AC::ATTR_VALUE_FIRMWARE_REQUEST_COALESCING_FALSE}, !p.requestCoalescingDisabled);
}

// 15, 16. RAID 1 write buffering and predictive spare rebuild, from the
// support the page (or without pages the identify reply) gives.
void publishWriteBufferingAndSpares(Core::Device& device, const ControllerParameters& p, const RaidSupport& support,
                                    bool configurable)
{
    // The two support flags are published even when false, whereas the setting itself follows only
    // if buffering is supported. Its old value has been cleared by publishParameterInfo.
    publishBool(device, {AC::ATTR_NAME_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING_TRUE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING_FALSE}, support.raid1WriteBuffering);
    publishBool(device, {AC::ATTR_NAME_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING_TRUE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING_FALSE}, configurable);
    if (support.raid1WriteBuffering)
        publishBool(device, {AC::ATTR_NAME_RAID1_WRITE_BUFFERING, AC::ATTR_VALUE_RAID1_WRITE_BUFFERING_TRUE, AC::ATTR_VALUE_RAID1_WRITE_BUFFERING_FALSE}, p.raid1WriteBuffering);
    publishBool(device, {AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD_SUPPORTED, AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_SUPPORTED_TRUE, AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_SUPPORTED_FALSE}, support.predictiveSpareRebuild);
    // Has no gate and does not depend on the spare rebuild support published around it.
    publishText(device, AC::ATTR_NAME_FAIL_DRIVES_WITH_SMART_ERRORS,
            p.failDrivesWithSmartErrors ? AC::ATTR_VALUE_FAIL_DRIVES_WITH_SMART_ERRORS_ENABLED
                                        : AC::ATTR_VALUE_FAIL_DRIVES_WITH_SMART_ERRORS_DISABLED);
    if (support.predictiveSpareRebuild)
        publishText(device, AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD,
                p.predictiveSpareRebuild ? AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED
                                         : AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_DISABLED);
}

// 17. Gated settings.
void publishGatedSettings(Core::Device& device, const ControllerParameters& p)
{
    if (gate(device, Gate::ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED))
        publishBool(device, {AC::ATTR_NAME_RIGHT_PHYS_ENABLED, AC::ATTR_VALUE_RIGHT_PHYS_ENABLED_TRUE, AC::ATTR_VALUE_RIGHT_PHYS_ENABLED_FALSE}, p.rightPhysEnabled);
    // Negated because the decoded flag says to skip the search: a set bit publishes false.
    if (gate(device, Gate::ATTR_NAME_LOOK_FOR_SPARES_DURING_LOAD_SWITCH_SUPPORTED))
        publishBool(device, {AC::ATTR_NAME_LOOK_FOR_MISSING_SPARES_AT_BOOT, AC::ATTR_VALUE_LOOK_FOR_MISSING_SPARES_AT_BOOT_TRUE, AC::ATTR_VALUE_LOOK_FOR_MISSING_SPARES_AT_BOOT_FALSE}, !p.skipMissingSparesAtBoot);
    if (gate(device, Gate::ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED))
        publishBool(device, {AC::ATTR_NAME_NOTIFY_DRIVER_ON_EVENT, AC::ATTR_VALUE_NOTIFY_DRIVER_ON_EVENT_TRUE, AC::ATTR_VALUE_NOTIFY_DRIVER_ON_EVENT_FALSE}, p.notifyDriverOnEvent);
    if (gate(device, Gate::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED))
        publishText(device, AC::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SETTING, latencySetting(p.latencySettingCode));
    // The two cache error handling values go out as raw numbers, with no translation into named
    // settings.
    if (gate(device, Gate::ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED))
        receive(device, AC::ATTR_NAME_DCACHE_ERROR_HANDLING_VALUE, Core::AttributeValue(p.dcacheErrorHandling));
    if (gate(device, Gate::ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED))
        receive(device, AC::ATTR_NAME_ICACHE_ERROR_HANDLING_VALUE, Core::AttributeValue(p.icacheErrorHandling));
}

// 9 to 18: array mode only.
void publishArrayModeSettings(Core::Device& device, Schema::ArrayController& controller, const ControllerParameters& p,
                              const ParameterIdentify& id, const ReadArrayControllerInfo::SenseFeature& senseFeature,
                              bool featurePagesSupported)
{
    // Decides two things in this function: whether an expand priority is published, and whether
    // the rebuild mode is published at the end.
    const bool transformer = ReadArrayControllerInfo::isATransformer(controller);
    publishPriorities(device, p, id.logicalDrives, transformer);
    publishEventsAndCoalescing(device, p);

    // 14. Two support flags, from page 2/1 or the identify reply.
    RaidSupport support;
    // The two sources are not merged. If feature pages are supported but this page is absent, the
    // flags of the identify reply are not used as a fallback.
    if (featurePagesSupported)
        support = decodeRaidSupportPage(FeaturePage(senseFeature, true, 2, 1));
    else
        support = {id.raid1WriteBufferingSupported, id.predictiveSpareRebuildSupported};
    // Whether write buffering can be configured comes from the identify reply in both cases, even
    // when the support flags came from the page.
    publishWriteBufferingAndSpares(device, p, support, id.raid1WriteBufferingConfigurable);
    publishGatedSettings(device, p);

    // 18.
    if (transformer)
        publishText(device, AC::ATTR_NAME_CURRENT_REBUILD_MODE,
                p.manualRebuildMode ? AC::ATTR_VALUE_CURRENT_REBUILD_MODE_MANUAL : AC::ATTR_VALUE_CURRENT_REBUILD_MODE_AUTOMATIC);
}

// 19, 20. PCIe relaxed ordering and payload sizes.
void publishPcie(Core::Device& device, const ControllerParameters& p, const ParameterIdentify& id)
{
    // The current and the pending value are published separately, so a change that has not taken
    // effect yet shows as two different texts.
    if (gate(device, Gate::ATTR_NAME_PCIE_RELAXED_ORDERING_SUPPORTED)) {
        publishText(device, AC::ATTR_NAME_PCIE_RELAXED_ORDERING_CURRENT,
                p.pcieRelaxedOrderingCurrent ? AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_CURRENT_ENABLED
                                             : AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_CURRENT_DISABLED);
        publishText(device, AC::ATTR_NAME_PCIE_RELAXED_ORDERING_PENDING,
                p.pcieRelaxedOrderingPending ? AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_PENDING_ENABLED
                                             : AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_PENDING_DISABLED);
    }
    if (gate(device, Gate::ATTR_NAME_MPS_MRRS_SUPPORTED)) {
        receive(device, AC::ATTR_NAME_PCIE_MAX_PAYLOAD_SIZE, Core::AttributeValue(p.pcieMaxPayloadSize));
        receive(device, AC::ATTR_NAME_PCIE_MAX_READ_REQUEST_SIZE, Core::AttributeValue(p.pcieMaxReadRequestSize));
        receive(device, AC::ATTR_NAME_PCIE_MRRS_OVERRIDE, Core::AttributeValue(p.pcieMrrsOverride));
        // Cleared before the test, so that a size left by an earlier read disappears when the
        // controller no longer reports one.
        device.Clear(AC::ATTR_NAME_PCIE_MRRS_OVERRIDE_SIZE);
        // The size has no byte of its own. The flag in the identify reply tells whether the
        // override byte is also to be published as a size, so the same number then appears under
        // both names.
        if (id.mrrsOverrideSize)
            receive(device, AC::ATTR_NAME_PCIE_MRRS_OVERRIDE_SIZE, Core::AttributeValue(p.pcieMrrsOverride));
    }
}

}  // namespace

// Decodes the replies once and then runs the publishing steps in a fixed order. The steps share no
// state beyond the device, so their order matters where one clears an attribute that a later one
// sets.
void ReadArrayControllerInfo::publishParameterInfo(Core::Device& device, Identify const& identify,
                                                   Common::copy_ptr<_CONTROLLER_PARAMETERS> const& parameters,
                                                   Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& subsystem,
                                                   std::string const& /*unused*/, SenseFeature const& senseFeature,
                                                   bool featurePagesSupported)
{
    // Without either reply nothing is published and nothing is cleared: the device keeps the
    // values it had.
    if (identify.get() == nullptr || parameters.get() == nullptr)
        return;
    const ControllerParameters p = decodeControllerParameters(Common::ReplyReader(parameters));
    const ParameterIdentify id = decodeParameterIdentify(identify);
    // Stays empty without the subsystem reply, which lets publishPortMode tell ports that were not
    // read from ports that were read and match.
    std::optional<PortModes> ports;
    if (subsystem.get() != nullptr)
        ports = decodePortModes(Common::ReplyReader(subsystem));

    if (gate(device, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED))
        publishPortMode(device, ports);
    publishLoggingAndSpares(device, p);
    publishText(device, AC::ATTR_NAME_POST_PROMPT_TIMEOUT, std::to_string(static_cast<unsigned int>(p.postPromptTimeout)));
    publishBootVolumes(device, p);
    // 6. A value of an earlier read does not outlive its gate.
    device.Clear(AC::ATTR_NAME_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION);
    // These clears must come before publishArrayModeSettings, which puts the attributes back when
    // their conditions hold. Placed after it, they would remove what was just read.
    device.Clear(AC::ATTR_NAME_RAID1_WRITE_BUFFERING);
    device.Clear(AC::ATTR_NAME_FIRMWARE_REQUEST_COALESCING);
    publishConnectorExpanderAndSanitize(device, p);
    publishDriveWriteCache(device, p, id);
    // The cast gives null for a device that is not an array controller, and the mode is asked only
    // after that test. Outside array mode the three attributes cleared above stay absent.
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(&device);
    if (controller != nullptr && controller->isVeldraMode())
        publishArrayModeSettings(device, *controller, p, id, senseFeature, featurePagesSupported);
    // Runs in every mode, since the PCIe settings depend on their own gates and not on array mode.
    publishPcie(device, p, id);
}

}  // namespace Operations
