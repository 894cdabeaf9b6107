// Controller parameters of the controller information read: port mode,
// logging, spare and sanitize policies, boot volumes, priorities, queue
// depth, drive write-cache policies, error handling and PCIe settings, most
// of them behind a support attribute an earlier publisher put on the
// controller.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "featurepagereader.h"

namespace Operations {

namespace AC = Interface::StorageMod::ArrayController;
using namespace ControllerInfo;

namespace {

const unsigned int PORT_ENTRIES = 8;
const std::size_t PORT_ENTRY_SIZE = 32;
const std::size_t CONNECTION_MODE = 9;

const char* dwcCode(unsigned int code)
{
    switch (code & 3u) {
    case 0: return AC::ATTR_VALUE_DWC_POLICY_DWC_DEFAULT;
    case 1: return AC::ATTR_VALUE_DWC_POLICY_DWC_ENABLE;
    case 2: return AC::ATTR_VALUE_DWC_POLICY_DWC_DISABLE;
    default: return AC::ATTR_VALUE_DWC_POLICY_DWC_UNCHANGED;
    }
}

const char* sanitizeLock(unsigned int code)
{
    if (code == 1)
        return AC::ATTR_VALUE_SANITIZE_LOCK_FREEZE;
    if (code == 2)
        return AC::ATTR_VALUE_SANITIZE_LOCK_ANTIFREEZE;
    return AC::ATTR_VALUE_SANITIZE_LOCK_NONE;
}

const char* pendingSanitizeLock(unsigned int code)
{
    if (code == 1)
        return AC::ATTR_VALUE_PENDING_SANITIZE_LOCK_FREEZE;
    if (code == 2)
        return AC::ATTR_VALUE_PENDING_SANITIZE_LOCK_ANTIFREEZE;
    return AC::ATTR_VALUE_PENDING_SANITIZE_LOCK_NONE;
}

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
const unsigned int sDWCShift[DWC_COLUMNS] = {0, 2, 4};
struct DWCRow {
    const char* names[DWC_COLUMNS];
    bool nvme;
};
const DWCRow sDWCRows[] = {
    {{AC::ATTR_NAME_DWC_POLICY_SAS_HDD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_SAS_HDD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_SAS_HDD_HBA}, false},
    {{AC::ATTR_NAME_DWC_POLICY_SAS_SSD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_SAS_SSD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_SAS_SSD_HBA}, false},
    {{AC::ATTR_NAME_DWC_POLICY_SATA_HDD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_SATA_HDD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_SATA_HDD_HBA}, false},
    {{AC::ATTR_NAME_DWC_POLICY_SATA_SSD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_SATA_SSD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_SATA_SSD_HBA}, false},
    {{AC::ATTR_NAME_DWC_POLICY_NVME_HDD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_NVME_HDD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_NVME_HDD_HBA}, true},
    {{AC::ATTR_NAME_DWC_POLICY_NVME_SSD_CONFIGURED, AC::ATTR_NAME_DWC_POLICY_NVME_SSD_UNCONFIGURED, AC::ATTR_NAME_DWC_POLICY_NVME_SSD_HBA}, true},
};
const std::size_t DWC_ROWS = sizeof(sDWCRows) / sizeof(sDWCRows[0]);

// One column's value of a drive class's policy byte: only the configured
// column keeps "unchanged" (3), the others read it as the default (0).
std::string dwcValue(unsigned char policy, DWCColumn column)
{
    const unsigned int code = (static_cast<unsigned int>(policy) >> sDWCShift[column]) & 3u;
    return dwcCode(column != DWC_CONFIGURED && code == 3u ? 0u : code);
}

// Publishes one column of every drive class (NVMe classes only with NVMe
// configuration support).
void publishDWCColumn(Core::Device& device, const unsigned char* policy, DWCColumn column, bool nvme)
{
    for (std::size_t row = 0; row < DWC_ROWS; ++row)
        if (!sDWCRows[row].nvme || nvme)
            publishText(device, sDWCRows[row].names[column], dwcValue(policy[row], column));
}

bool gate(Core::Device& device, const char* name) { return device.hasAttributeAndIsTrue(name); }

}  // namespace

// The value of one drive write-cache policy attribute, from its name and
// the six policy bytes (one a drive class, three 2-bit codes a byte); empty
// for a name that is no policy attribute.
std::string DecodeDWCPolicy(std::string const& name, unsigned char const* policy)
{
    for (std::size_t row = 0; row < DWC_ROWS; ++row)
        for (unsigned int column = 0; column < DWC_COLUMNS; ++column)
            if (name == sDWCRows[row].names[column])
                return dwcValue(policy[row], static_cast<DWCColumn>(column));
    return std::string();
}

void ReadArrayControllerInfo::publishParameterInfo(Core::Device& device, Identify const& identify,
                                                   Common::copy_ptr<_CONTROLLER_PARAMETERS> const& parameters,
                                                   Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& subsystem,
                                                   std::string const& /*unused*/, SenseFeature const& senseFeature,
                                                   bool featurePagesSupported)
{
    if (identify.get() == nullptr || parameters.get() == nullptr)
        return;
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(&device);
    const _CONTROLLER_PARAMETERS& p = *parameters;
    const _IDENTIFY_CONTROLLER& id = *identify;

    // 1. Port mode, over at most the 8 entries of each port table.
    if (gate(device, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        unsigned int counters[3] = {0, 0, 0};
        unsigned int reference = 255;
        bool allMatch = true;
        if (subsystem.get() != nullptr) {
            const unsigned char* bytes = bytesOf(subsystem);
            const std::size_t tables[2] = {offsetof(_SUBSYSTEM_PARAMETERS, additionalInternalPortInfo),
                                           offsetof(_SUBSYSTEM_PARAMETERS, additionalExternalPortInfo)};
            const unsigned int counts[2] = {subsystem->bInternalPortCount, subsystem->bExternalPortCount};
            for (int t = 0; t < 2 && allMatch; ++t) {
                for (unsigned int i = 0; i < counts[t] && i < PORT_ENTRIES; ++i) {
                    const unsigned int mode = bytes[tables[t] + i * PORT_ENTRY_SIZE + CONNECTION_MODE];
                    if (reference == 255)
                        reference = mode;
                    const bool match = reference == 255 || mode == 255 || mode == reference;
                    if (mode <= 2)
                        ++counters[mode];
                    if (!match) {
                        allMatch = false;
                        break;
                    }
                }
            }
        }
        publishBool(device, {AC::ATTR_NAME_ALL_PORTS_MATCH, AC::ATTR_VALUE_ALL_PORTS_MATCH_TRUE, AC::ATTR_VALUE_ALL_PORTS_MATCH_FALSE}, allMatch);
        const char* mode = AC::ATTR_VALUE_CONTROLLER_MODE_MIXED;
        if (counters[0] != 0 && counters[1] == 0 && counters[2] == 0)
            mode = AC::ATTR_VALUE_CONTROLLER_MODE_VELDRA;
        else if (counters[0] == 0 && counters[1] != 0 && counters[2] == 0)
            mode = AC::ATTR_VALUE_CONTROLLER_MODE_HBA;
        publishText(device, AC::ATTR_NAME_CONTROLLER_MODE, mode);
    }

    // 2. Logging and spares.
    if (gate(device, Gate::ATTR_NAME_PERSISTENT_EVENT_LOG_POLICY_CHANGE_SUPPORTED))
        publishText(device, AC::ATTR_NAME_PERSISTENT_LOGGING_POLICY,
                bit(p.dwMoreNVRAMFlags, 16) ? AC::ATTR_VALUE_PERSISTENT_LOGGING_POLICY_MORE_RECENT_OCCURRED
                                            : AC::ATTR_VALUE_PERSISTENT_LOGGING_POLICY_LEAST_RECENT_CONSUMED);
    if (gate(device, Gate::ATTR_NAME_SPINDOWN_SPARES_SUPPORTED))
        publishText(device, AC::ATTR_NAME_SPINDOWN_SPARES_POLICY,
                bit(p.dwMoreNVRAMFlags, 22) ? AC::ATTR_VALUE_SPINDOWN_SPARES_POLICY_ENABLED
                                            : AC::ATTR_VALUE_SPINDOWN_SPARES_POLICY_DISABLED);
    if (gate(device, Gate::ATTR_NAME_PREBOOT_HEALTH_REPORTING_SUPPORTED))
        publishBool(device, {AC::ATTR_NAME_PREBOOT_HEALTH_REPORT_ERRORS, AC::ATTR_VALUE_PREBOOT_HEALTH_REPORT_ERRORS_TRUE, AC::ATTR_VALUE_PREBOOT_HEALTH_REPORT_ERRORS_FALSE}, p.bPrebootHealthReporting == 0);

    // 3, 4.
    const unsigned short L = logicalDriveCount(id);
    publishText(device, AC::ATTR_NAME_POST_PROMPT_TIMEOUT, std::to_string(static_cast<unsigned int>(p.bPOSTPromptTimeout)));

    // 5. Boot volumes.
    if (gate(device, AC::ATTR_NAME_BOOT_VOLUME_SUPPORTED)) {
        publishText(device, AC::ATTR_NAME_BOOT_VOLUME_PRIMARY, hexOf(p.sPrimaryBootLUN, sizeof p.sPrimaryBootLUN));
        publishText(device, AC::ATTR_NAME_BOOT_VOLUME_SECONDARY, hexOf(p.sSecondaryBootLUN, sizeof p.sSecondaryBootLUN));
    }

    // 6.
    device.Clear(AC::ATTR_NAME_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION);
    device.Clear(AC::ATTR_NAME_RAID1_WRITE_BUFFERING);
    device.Clear(AC::ATTR_NAME_FIRMWARE_REQUEST_COALESCING);

    // 7. Connector mode, expander timing, sanitize lock.
    if (gate(device, Gate::ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED)) {
        const unsigned int flags = p.bConnectorModeFlags & 3u;
        publishBool(device, {AC::ATTR_NAME_PORT_MODE_CHANGED_WITHOUT_USER_INPUT, AC::ATTR_VALUE_PORT_MODE_CHANGED_WITHOUT_USER_INPUT_TRUE, AC::ATTR_VALUE_PORT_MODE_CHANGED_WITHOUT_USER_INPUT_FALSE}, flags == 1);
        publishBool(device, {AC::ATTR_NAME_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED, AC::ATTR_VALUE_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED_TRUE, AC::ATTR_VALUE_PORT_MODE_CONFLICT_USER_INPUT_REQUIRED_FALSE}, flags == 2);
    }
    if (gate(device, Gate::ATTR_NAME_EXPANDER_MINIMUM_SPINUP_TIME_SUPPORTED)) {
        receive(device, AC::ATTR_NAME_EXPANDER_MINIMUM_SCAN_DURATION_SECONDS,
                Core::AttributeValue(static_cast<unsigned short>(p.wExpanderSpinupMinDuration)));
        receive(device, AC::ATTR_NAME_EXPANDER_SCAN_TIMEOUT_SECONDS,
                Core::AttributeValue(static_cast<unsigned short>(p.wScanDevicesTimeOutPeriod)));
    }
    if (gate(device, Gate::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED)) {
        const unsigned int current = p.bSanitizePolicy & 3u;
        const unsigned int pending = (p.bSanitizePolicy >> 4) & 3u;
        publishText(device, AC::ATTR_NAME_SANITIZE_LOCK, sanitizeLock(current));
        publishText(device, AC::ATTR_NAME_PENDING_SANITIZE_LOCK, pendingSanitizeLock(pending));
        publishBool(device, {AC::ATTR_NAME_SANITIZE_LOCK_CHANGED, AC::ATTR_VALUE_SANITIZE_LOCK_CHANGED_TRUE, AC::ATTR_VALUE_SANITIZE_LOCK_CHANGED_FALSE}, current != pending);
    }

    // 8. Drive write cache.
    if (gate(device, Gate::ATTR_NAME_DRIVE_WRITE_CACHE_POLICY_SUPPORT)) {
        const bool x = gate(device, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED);
        const bool r = gate(device, AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID);
        const bool m = x && gate(device, AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED);
        const bool h = x && gate(device, AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA);
        const bool n = gate(device, Gate::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION);
        publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_CONFIGURED, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_CONFIGURED_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_CONFIGURED_FALSE}, r || m);
        publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_UNCONFIGURED, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_UNCONFIGURED_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_UNCONFIGURED_FALSE}, m);
        publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_HBA, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_HBA_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_HBA_FALSE}, h);
        publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_SAS, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_SAS_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_SAS_FALSE}, true);
        publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_SATA, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_SATA_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_SATA_FALSE}, true);
        publishBool(device, {AC::ATTR_NAME_DWC_POLICY_SUPPORTS_NVME, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_NVME_TRUE, AC::ATTR_VALUE_DWC_POLICY_SUPPORTS_NVME_FALSE}, n);
        static_assert(sizeof p.bDriveWriteCachePolicy >= DWC_ROWS, "a policy byte for every drive class");
        const unsigned char* policy = p.bDriveWriteCachePolicy;
        if (r || m) {
            publishDWCColumn(device, policy, DWC_CONFIGURED, n);
            if (m)
                publishDWCColumn(device, policy, DWC_UNCONFIGURED, n);
        }
        if (h)
            publishDWCColumn(device, policy, DWC_HBA, n);
    } else if (!bit(id.dwYetMoreControllerFlags, 14)) {
        publishText(device, AC::ATTR_NAME_DRIVE_WRITE_CACHE,
                L != 0 && bit(p.bDriveConfigurationFlags, 0) ? AC::ATTR_VALUE_DRIVE_WRITE_CACHE_ENABLED
                                                             : AC::ATTR_VALUE_DRIVE_WRITE_CACHE_DISABLED);
    }

    // 9 to 18: array mode only.
    if (controller != nullptr && controller->isVeldraMode()) {
        const bool transformer = isATransformer(*controller);
        if (transformer)
            publishText(device, AC::ATTR_NAME_EXPAND_PRIORITY,
                    Schema::ArrayController::expandPriority(L, static_cast<unsigned char>(p.bExpandPriority)));
        publishText(device, AC::ATTR_NAME_REBUILD_PRIORITY,
                Schema::ArrayController::rebuildPriority(gate(device, Gate::ATTR_NAME_RAPID_REBUILD_SUPPORTED), L,
                                                         static_cast<unsigned char>(p.bRebuildPriority)));
        publishText(device, AC::ATTR_NAME_ELEVATOR_SORT,
                L != 0 && p.bElevatorState != 0 ? AC::ATTR_VALUE_ELEVATOR_SORT_DISABLED
                                                : AC::ATTR_VALUE_ELEVATOR_SORT_ENABLED);

        if (gate(device, Gate::ATTR_NAME_VOD_SUPPORTED)) {
            publishText(device, AC::ATTR_NAME_QUEUE_DEPTH, queueDepth(L, p.wQueueDepth));
            if (gate(device, Gate::ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION_SUPPORTED))
                publishText(device, AC::ATTR_NAME_DEGRADED_PERFORMANCE_OPTIMIZATION,
                        L != 0 && bit(p.bControllerConfigurationFlags, 3)
                            ? AC::ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_ENABLED
                            : AC::ATTR_VALUE_DEGRADED_PERFORMANCE_OPTIMIZATION_DISABLED);
            if (gate(device, Gate::ATTR_NAME_INCONSISTENCY_REPAIR_POLICY_SUPPORTED))
                publishText(device, AC::ATTR_NAME_INCONSISTENCY_REPAIR_POLICY,
                        L != 0 && bit(p.bControllerConfigurationFlags, 2)
                            ? AC::ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_ENABLED
                            : AC::ATTR_VALUE_INCONSISTENCY_REPAIR_POLICY_DISABLED);
        }

        if (gate(device, Gate::ATTR_NAME_FIRMWARE_SUPPORTS_INCONSISTENCY_EVENT_NOTIFICATION_CONTROL))
            publishBool(device, {AC::ATTR_NAME_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION, AC::ATTR_VALUE_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION_TRUE, AC::ATTR_VALUE_SURFACE_ANALYSIS_INCONSISTENCY_EVENT_NOTIFICATION_FALSE},
                        bit(p.bControllerConfigurationFlags, 4));
        publishBool(device, {AC::ATTR_NAME_FIRMWARE_REQUEST_COALESCING, AC::ATTR_VALUE_FIRMWARE_REQUEST_COALESCING_TRUE, AC::ATTR_VALUE_FIRMWARE_REQUEST_COALESCING_FALSE}, !bit(p.bControllerConfigurationFlags, 7));

        // 14. Two support flags, from page 2/1 or the identify reply.
        const bool valid = isEvenMoreControllerFlagsValid(identify);
        bool w = false;
        bool predictive = false;
        if (featurePagesSupported) {
            const FeaturePage page(senseFeature, true, 2, 1);
            if (page.present()) {
                w = bit(page.byte(offsetof(RaidFeaturePage, bFlags)), 3);
                predictive = page.length() >= 3 && bit(page.byte(offsetof(RaidFeaturePage, bFlagsForSpares)), 2);
            }
        } else {
            w = valid && bit(id.dwEvenMoreControllerFlags, 5);
            predictive = valid && bit(id.dwEvenMoreControllerFlags, 15);
        }
        const bool configurable = valid && bit(id.dwEvenMoreControllerFlags, 6);

        // 15, 16.
        publishBool(device, {AC::ATTR_NAME_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING_TRUE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_RAID1_WRITE_BUFFERING_FALSE}, w);
        publishBool(device, {AC::ATTR_NAME_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING_TRUE, AC::ATTR_VALUE_FIRMWARE_SUPPORTS_CONFIGURING_RAID1_WRITE_BUFFERING_FALSE}, configurable);
        if (w)
            publishBool(device, {AC::ATTR_NAME_RAID1_WRITE_BUFFERING, AC::ATTR_VALUE_RAID1_WRITE_BUFFERING_TRUE, AC::ATTR_VALUE_RAID1_WRITE_BUFFERING_FALSE}, bit(p.bControllerConfigurationFlags, 6));
        publishBool(device, {AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD_SUPPORTED, AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_SUPPORTED_TRUE, AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_SUPPORTED_FALSE}, predictive);
        publishText(device, AC::ATTR_NAME_FAIL_DRIVES_WITH_SMART_ERRORS,
                bit(p.bDriveConfigurationFlags, 6) ? AC::ATTR_VALUE_FAIL_DRIVES_WITH_SMART_ERRORS_ENABLED
                                                   : AC::ATTR_VALUE_FAIL_DRIVES_WITH_SMART_ERRORS_DISABLED);
        if (predictive)
            publishText(device, AC::ATTR_NAME_PREDICTIVE_SPARE_REBUILD,
                    bit(p.bDriveConfigurationFlags, 7) ? AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_ENABLED
                                                       : AC::ATTR_VALUE_PREDICTIVE_SPARE_REBUILD_DISABLED);

        // 17. Gated settings.
        if (gate(device, Gate::ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED))
            publishBool(device, {AC::ATTR_NAME_RIGHT_PHYS_ENABLED, AC::ATTR_VALUE_RIGHT_PHYS_ENABLED_TRUE, AC::ATTR_VALUE_RIGHT_PHYS_ENABLED_FALSE}, bit(p.dwMoreNVRAMFlags, 5));
        if (gate(device, Gate::ATTR_NAME_LOOK_FOR_SPARES_DURING_LOAD_SWITCH_SUPPORTED))
            publishBool(device, {AC::ATTR_NAME_LOOK_FOR_MISSING_SPARES_AT_BOOT, AC::ATTR_VALUE_LOOK_FOR_MISSING_SPARES_AT_BOOT_TRUE, AC::ATTR_VALUE_LOOK_FOR_MISSING_SPARES_AT_BOOT_FALSE}, !bit(p.dwMoreNVRAMFlags, 9));
        if (gate(device, Gate::ATTR_NAME_NOTIFY_DRIVER_ON_EVENT_SUPPORTED))
            publishBool(device, {AC::ATTR_NAME_NOTIFY_DRIVER_ON_EVENT, AC::ATTR_VALUE_NOTIFY_DRIVER_ON_EVENT_TRUE, AC::ATTR_VALUE_NOTIFY_DRIVER_ON_EVENT_FALSE}, bit(p.dwMoreNVRAMFlags, 14));
        if (gate(device, Gate::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SUPPORTED))
            publishText(device, AC::ATTR_NAME_FLEXIBLE_LATENCY_SCHEDULER_SETTING, latencySetting(p.wElevatorLatencySetting));
        if (gate(device, Gate::ATTR_NAME_DCACHE_ERROR_HANDLING_SUPPORTED))
            receive(device, AC::ATTR_NAME_DCACHE_ERROR_HANDLING_VALUE,
                    Core::AttributeValue(static_cast<unsigned char>(p.bDcacheErrorHandling)));
        if (gate(device, Gate::ATTR_NAME_ICACHE_ERROR_HANDLING_SUPPORTED))
            receive(device, AC::ATTR_NAME_ICACHE_ERROR_HANDLING_VALUE,
                    Core::AttributeValue(static_cast<unsigned char>(p.bIcacheErrorHandling)));

        // 18.
        if (transformer)
            publishText(device, AC::ATTR_NAME_CURRENT_REBUILD_MODE,
                    p.dwTotalStructureLength > 196 && bit(p.dwMoreConfigFlags, 2)
                        ? AC::ATTR_VALUE_CURRENT_REBUILD_MODE_MANUAL
                        : AC::ATTR_VALUE_CURRENT_REBUILD_MODE_AUTOMATIC);
    }

    // 19. PCIe relaxed ordering.
    if (gate(device, Gate::ATTR_NAME_PCIE_RELAXED_ORDERING_SUPPORTED)) {
        publishText(device, AC::ATTR_NAME_PCIE_RELAXED_ORDERING_CURRENT,
                p.bPCIeRelaxedOrderingCurrent != 0 ? AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_CURRENT_ENABLED
                                                   : AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_CURRENT_DISABLED);
        publishText(device, AC::ATTR_NAME_PCIE_RELAXED_ORDERING_PENDING,
                p.bPCIeRelaxedOrderingPending != 0 ? AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_PENDING_ENABLED
                                                   : AC::ATTR_VALUE_PCIE_RELAXED_ORDERING_PENDING_DISABLED);
    }

    // 20. PCIe payload sizes.
    if (gate(device, Gate::ATTR_NAME_MPS_MRRS_SUPPORTED)) {
        receive(device, AC::ATTR_NAME_PCIE_MAX_PAYLOAD_SIZE,
                Core::AttributeValue(static_cast<unsigned char>(p.bPCIeMaxPayloadSize)));
        receive(device, AC::ATTR_NAME_PCIE_MAX_READ_REQUEST_SIZE,
                Core::AttributeValue(static_cast<unsigned char>(p.bPCIeMaxReadRequestSize)));
        receive(device, AC::ATTR_NAME_PCIE_MRRS_OVERRIDE,
                Core::AttributeValue(static_cast<unsigned char>(p.bPCIeMRRSOverride)));
        device.Clear(AC::ATTR_NAME_PCIE_MRRS_OVERRIDE_SIZE);
        if (bit(id.dwRebootReasons, 7))
            receive(device, AC::ATTR_NAME_PCIE_MRRS_OVERRIDE_SIZE,
                    Core::AttributeValue(static_cast<unsigned char>(p.bPCIeMRRSOverride)));
    }
}

}  // namespace Operations
