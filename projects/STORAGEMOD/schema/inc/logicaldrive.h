#ifndef VORN_SCHEMA_LOGICALDRIVE_H
#define VORN_SCHEMA_LOGICALDRIVE_H

#include <string>

#include "bmicforwarddevice.h"
#include "bufferlayouts.h"
#include "cloneableinherit.h"
#include "copyptr.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorlogicaldrive.h"

namespace Schema {

// A logical drive of an array, known by its drive number and reached by
// the operating system's handle of its volume. Identity: the storage
// system's, ",LD:" and the drive number (the number alone while no storage
// system is above it). Home of the logical-drive rules that several
// operations share: code mappers, stripe rules, data offset, split-mirror
// sibling test.
class LogicalDrive
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, LogicalDrive>,
      public BMICForwardDevice,
      public ConcreteSCSIDevice,
      public ConcreteLogicalIODevice,
      public DeviceOperationRegistry<LogicalDrive> {
public:
    LogicalDrive(const unsigned short& number, const std::string& handle);
    virtual ~LogicalDrive();

    // A device whose type is logical drive with the same drive number text.
    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    // The drive number attribute (0 when missing).
    unsigned short logicalDriveNumber() const;
    // The block size attribute, 512 when missing.
    unsigned short logicalDriveBlockSize() const;

    static std::string volumeStatus(const Common::copy_ptr<_LOGICAL_DRIVE_STATUS>& status);
    static std::string faultTolerance(const unsigned char& faultToleranceMode, const unsigned char& dataDistributionMode,
                                      const unsigned short& drivesConsumedForFaultTolerance);
    static std::string dataDistributionMode(const unsigned char& code);
    static std::string expandFailureReason(const unsigned char& code);
    static std::string transformationCapabilityStatus(const unsigned char& code);

    // False for a status of a drive that cannot serve I/O.
    static bool IsStatusOK(Schema::LogicalDrive* drive);
    bool hasBadSEDStatus() const;

    // Appends a value to the drive's state list (duplicates kept).
    void AddState(const std::string& state);

    // Whether other is the split-mirror twin of this drive on controller.
    bool isSplitMirrorSibling(Common::shared_ptr<Core::Device> controller, const Schema::LogicalDrive& other) const;

    // The data offset and blocks per drive of a configuration, the 64-bit
    // fields replacing a saturated 32-bit one on controllers with drives
    // above 2 TiB.
    static void ReadDataOffsetAndBlocksPerDrive(Core::Device& drive, const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config,
                                                unsigned long long& dataOffset, unsigned long long& blocksPerDrive);

    static bool isDriveCountValidFor(const std::string& raid, unsigned short drives, unsigned short parityGroups,
                                     unsigned short& dataDrives);
    static unsigned short CalcFullStripeMultiplier(unsigned short drives, std::string raid, unsigned short parityGroups);
    static long long CalcUserFullStripeMultiplier(unsigned short drives, std::string raid, unsigned short parityGroups);
    static unsigned short CalcTransformationStripeMultiplier(unsigned short drives, std::string raid,
                                                             unsigned short parityGroups);
    // The same on this drive, after the defaults: 0 drives = the parent
    // array's data drives, empty raid = the drive's RAID, 0xFFFF groups =
    // the drive's parity-group count.
    unsigned short GetFullStripeMultiplier(unsigned short drives, std::string raid, unsigned short parityGroups) const;
    long long GetUserFullStripeMultiplier(unsigned short drives, std::string raid, unsigned short parityGroups) const;
    unsigned short GetTransformationStripeMultiplier(unsigned short drives, std::string raid,
                                                     unsigned short parityGroups) const;

    // Whether the storage volume that backs this drive is in use.
    bool isLogicalDriveInUse() const;
};

void GetLogicalDriveDefaultsFor(const Schema::LogicalDrive& drive, unsigned short& drives, std::string& raid,
                                unsigned short& parityGroups);

} // namespace Schema

#endif
