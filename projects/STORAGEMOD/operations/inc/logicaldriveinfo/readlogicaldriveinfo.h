#ifndef VORN_OPERATIONS_READLOGICALDRIVEINFO_H
#define VORN_OPERATIONS_READLOGICALDRIVEINFO_H

#include <optional>
#include <string>

#include "map.h"

#include "bufferlayouts.h"
#include "copyptr.h"
#include "deviceoperation.h"
#include "drivemaps.h"
#include "operationreturn.h"
#include "recoveryprogress.h"
#include "replyreader.h"
#include "sharedptr.h"
#include "visitorlogicaldrive.h"

namespace Core {
class Device;
}

namespace Schema {
class LogicalDrive;
}

namespace Operations {

// What a logical drive's configuration says about its SSD cache pair and
// its accelerator.
struct LogicalDriveCacheConfig {
    unsigned char pairBits = 0;   // 0: the drive is in no pair
    bool cacheLun = false;        // the drive caches another one
    bool primaryLun = false;      // another drive caches this one
    unsigned short otherUnit = 0; // the pair's other drive
    bool ioBypass = false;        // the controller's I/O bypass is on
    bool pairFieldsPresent = false; // the reply is long enough to carry the pair
    unsigned int writePolicy = 0;
    unsigned int algorithm = 0;
    unsigned int cacheLineSizeKB = 0;
};
LogicalDriveCacheConfig decodeLogicalDriveCacheConfig(const Common::ReplyReader& config);

// A cache pair's statistics (cache-configuration selector 1).
struct LogicalDriveCacheStatistics {
    unsigned int state = 0;
    unsigned int dirtyLines = 0;
    unsigned int startingDirtyLines = 0; // 0: no flush under way
};
LogicalDriveCacheStatistics decodeLogicalDriveCacheStatistics(const Common::ReplyReader& statistics);

// A cache pair's settings (cache-configuration selector 0).
struct LogicalDriveCacheSettings {
    unsigned int requestedWritePolicy = 0;
    unsigned int writePolicyReason = 0;
};
LogicalDriveCacheSettings decodeLogicalDriveCacheSettings(const Common::ReplyReader& settings);

// Fills a logical drive with what its controller reports: configuration,
// size and stripe (50h), status, spares, rebuilds and managed self-encrypting
// state (12h), erase progress (E5h), surface scan and parity initialisation
// (70h), boot target. The bottom-up pass of a re-enumeration only decides
// the drive's type (data, cache, half of a split mirror) and the boot
// target. A failed configuration or status read is recorded in the result
// and ends the run; the other reads only leave their attributes out.
class ReadLogicalDriveInfo : public Schema::VisitorLogicalDrive, public Core::DeviceOperation {
public:
    ReadLogicalDriveInfo();
    virtual ~ReadLogicalDriveInfo();
    virtual Core::OperationReturn visit(Schema::LogicalDrive& drive);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    static void publishLogicalDriveType(Schema::LogicalDrive& drive);

    // Configuration publishers.
    // False when the drive's identify (its name) was sent and did not
    // complete.
    static bool publishGeneralInfo(Schema::LogicalDrive& drive, const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& reply);
    static void publishSizeInfo(Schema::LogicalDrive& drive, const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& reply);
    static void publishStripeInfo(Schema::LogicalDrive& drive, const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& reply);
    static void publishAcceleratorInfo(Schema::LogicalDrive& drive,
                                       const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& reply);
    // Status publishers.
    static void publishStatusInfo(Schema::LogicalDrive& drive, const Common::copy_ptr<_LOGICAL_DRIVE_STATUS>& reply);
    static void publishEncryptionMixingWarning(Schema::LogicalDrive& drive);
    static void publishSpareInfo(Schema::LogicalDrive& drive, const Common::copy_ptr<_LOGICAL_DRIVE_STATUS>& reply);
    static void publishManagedSEDVolumeInfo(Schema::LogicalDrive& drive,
                                            const Common::copy_ptr<_LOGICAL_DRIVE_STATUS>& reply);
    // marked (when given) receives each drive number and the state given it.
    static void publishPhysDriveRebuildingInfo(Common::shared_ptr<Core::Device> storageSystem,
                                               unsigned short rebuildingIndex, const ReplacementDriveMap& map,
                                               Common::map<unsigned int, std::string>* marked = nullptr);
    static void publishSurfaceInfo(Schema::LogicalDrive& drive, const Common::copy_ptr<_SURFACE_STATUS>& reply);

    // The cleaned volume label: trailing zero or unprintable bytes cut,
    // inner ones turned to spaces.
    static std::string cleanVolumeLabel(const unsigned char* label, unsigned long length);
    // The erase word's texts; false when the pattern and percent do not apply.
    static std::string eraseStatusText(unsigned int code);
    static std::string erasePatternText(unsigned int code);
};

// The logical drive under the same storage system whose signature is this
// drive's other-volume signature, or an empty pointer.
Common::shared_ptr<Core::Device> mirrorPeerLogicalDriveFinder(Common::shared_ptr<Core::Device> drive);

}  // namespace Operations

#endif
