#ifndef VORN_OPERATIONS_CONTROLLERPARAMETERS_H
#define VORN_OPERATIONS_CONTROLLERPARAMETERS_H

// The replies the controller information read's parameter step uses,
// decoded into plain values apart from what it publishes of them: the
// controller parameters, the identify reply's words it reads, the port modes
// of the subsystem reply and the RAID feature page's two support bits.

#include <array>

#include "featurepagereader.h"
#include "replyreader.h"

namespace Operations {

// The controller parameters reply.
struct ControllerParameters {
    // bControllerConfigurationFlags
    bool inconsistencyRepair = false;
    bool degradedPerformanceOptimization = false;
    bool inconsistencyEventNotification = false;
    bool raid1WriteBuffering = false;
    bool requestCoalescingDisabled = false;
    unsigned int queueDepthCode = 0;
    bool elevatorSortDisabled = false; // bElevatorState nonzero
    unsigned char rebuildPriority = 0;
    unsigned char expandPriority = 0;
    unsigned char postPromptTimeout = 0;
    // bDriveConfigurationFlags
    bool driveWriteCache = false;
    bool failDrivesWithSmartErrors = false;
    bool predictiveSpareRebuild = false;
    std::array<unsigned char, 16> primaryBootVolume{};
    std::array<unsigned char, 16> secondaryBootVolume{};
    // dwMoreConfigFlags, only when the reply's stated length reaches it
    bool manualRebuildMode = false;
    // dwMoreNVRAMFlags
    bool rightPhysEnabled = false;
    bool skipMissingSparesAtBoot = false;
    bool notifyDriverOnEvent = false;
    bool persistentLogMoreRecent = false;
    bool spindownSpares = false;
    unsigned int latencySettingCode = 0;
    unsigned char dcacheErrorHandling = 0;
    unsigned char icacheErrorHandling = 0;
    unsigned int connectorModeFlags = 0; // bits 0-1
    unsigned int sanitizeLock = 0;       // bits 0-1
    unsigned int pendingSanitizeLock = 0; // bits 4-5
    // One policy byte a drive class: SAS HDD, SAS SSD, SATA HDD, SATA SSD,
    // NVMe HDD, NVMe SSD.
    std::array<unsigned char, 6> driveWriteCachePolicy{};
    unsigned short expanderSpinupMinDuration = 0;
    unsigned short scanDevicesTimeout = 0;
    bool pcieRelaxedOrderingCurrent = false;
    bool pcieRelaxedOrderingPending = false;
    unsigned char pcieMaxPayloadSize = 0;
    unsigned char pcieMaxReadRequestSize = 0;
    unsigned char pcieMrrsOverride = 0;
    bool prebootHealthReportErrors = false; // bPrebootHealthReporting zero
};
ControllerParameters decodeControllerParameters(const Common::ReplyReader& parameters);

// What the identify reply says that the parameter step uses. The three
// even-more flags are false when that word lies outside the reply's valid
// part.
struct ParameterIdentify {
    unsigned short logicalDrives = 0;
    bool driveWriteCacheNotShown = false; // dwYetMoreControllerFlags bit 14
    bool raid1WriteBufferingSupported = false;
    bool raid1WriteBufferingConfigurable = false;
    bool predictiveSpareRebuildSupported = false;
    bool mrrsOverrideSize = false; // dwRebootReasons bit 7
};
ParameterIdentify decodeParameterIdentify(const Common::copy_ptr<_IDENTIFY_CONTROLLER>& identify);

// The port walk over the subsystem reply's internal then external port
// entries (at most eight each): the ports counted in array, HBA and mixed
// mode, and whether every port visited agreed with the first one that has a
// mode. The walk stops at the first port that does not agree, after counting
// it.
struct PortModes {
    unsigned int arrayPorts = 0;
    unsigned int hbaPorts = 0;
    unsigned int mixedPorts = 0;
    bool allMatch = true;
};
PortModes decodePortModes(const Common::ReplyReader& subsystem);

// The RAID feature page's (2/1) support bits; a page not found, or of zero
// length, supports neither. Predictive spare rebuild needs a length of at
// least 3.
struct RaidSupport {
    bool raid1WriteBuffering = false;
    bool predictiveSpareRebuild = false;
};
RaidSupport decodeRaidSupportPage(const FeaturePage& page);

}  // namespace Operations

#endif
