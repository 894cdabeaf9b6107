#ifndef VORN_SCHEMA_LOGICALDRIVE_H
#define VORN_SCHEMA_LOGICALDRIVE_H

#include <string>

#include "bmicforwarddevice.h"
#include "bufferlayouts.h"
#include "cloneableinherit.h"
#include "copyptr.h"
#include "devicecomposite.h"
#include "map.h"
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
    // What reaches the device is taken from the one found now (nodes are
    // renumbered as devices come and go: the old handle may name another
    // device); the attributes are left to the merge that follows.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    // The states (rebuilding, waiting to rebuild) the last status read that
    // completed gave physical drives, by drive number: a read that fails
    // keeps them given.
    Common::map<unsigned int, std::string>& markedDrives() { return m_markedDrives; }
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

    // ---- configuration helpers ----------------------------------------
    static constexpr unsigned long long MAX_LOGICAL_DRIVE_BOUNDARY = 0xFFFFFFFFull;
    static constexpr unsigned short MAX_CYLINDERS = 65535;
    static constexpr unsigned long long MAX_BOOT_BOUNDARY_63 = 1052819775ull;
    static constexpr unsigned long long MAX_BOOT_BOUNDARY_32 = 534765600ull;

    // The configuration's format version from the controller's features and
    // the configuration itself.
    static void Stamp(Common::shared_ptr<Core::Device> controller, BMICDevice& bmic,
                      Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config);
    // From the local time; 0 when it cannot be had.
    static unsigned int GenerateSignature(const unsigned short& logicalDriveNumber);
    static void GenerateBackupTimestamp(unsigned int& stamp);
    // False for a configuration without stripe size or data drives.
    static bool isGreaterThan2TiBPDDriveRequired(BMICDevice& bmic, const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config);
    // False, the configuration unchanged, for an offset above 32 bits on a
    // controller that cannot hold one.
    static bool SetDataOffset(Core::Device& drive, Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config,
                              const unsigned long long& offset);
    // The checksum is the two's complement of the sum of the 16 bytes taken
    // with the checksum byte 0.
    static void SetDriveParameterTable(_DRIVE_PARAM_TABLE& table, const unsigned char& heads,
                                       const unsigned char& sectors, const unsigned short& cylinders);
    static void MaxUserSize(const bool& noLimit, const bool& bootLimit, const bool&, const unsigned long long& blocks,
                            const unsigned char& sectorsPerTrack, const unsigned short& unit,
                            const unsigned short& divisor, const unsigned short& factor, unsigned long long& result,
                            unsigned short, const bool& clampToBoot);
    static unsigned short maxStripeAlignment(Common::shared_ptr<Core::Device> device, const unsigned short&);

    // Boot records on the volume, read and written through the system's
    // block device. The boot signature sits at bytes 510 and 511 whatever
    // the block size. The GPT routines touch only a block that holds a
    // valid GPT header (signature, header CRC-32, its own block address)
    // whose backup lies inside the volume (its own usable block count), and
    // then only such a backup. Nothing is written unless the volume the
    // drive's handle reaches proves, by its identification page, to carry
    // the drive's volume identifier; ZeroGPT writes nothing when the number
    // names more than one logical drive below root.
    //
    // The writers answer what became of the volume: written (or nothing
    // to change), failed (a read or a write was refused), or skipped
    // (nothing written: the volume the handle reaches did not prove to be
    // this drive).
    enum VolumeWrite { VOLUME_WRITTEN, VOLUME_WRITE_FAILED, VOLUME_WRITE_SKIPPED };
    static bool HasMBR(Schema::LogicalDrive& drive);
    static VolumeWrite DeleteMBR(Schema::LogicalDrive& drive);
    static VolumeWrite RestoreMBR(Schema::LogicalDrive& drive);
    static VolumeWrite DeleteGPT(Schema::LogicalDrive& drive);
    static void ZeroGPT(Common::shared_ptr<Core::Device> root, unsigned short logicalDriveNumber,
                        const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>&);
    // The same on any block device of the given block size and block count.
    static bool HasMBROn(LogicalIODevice& volume, unsigned short blockSize);
    static bool ReplaceBootSignatureOn(LogicalIODevice& volume, unsigned short blockSize, unsigned char from0,
                                       unsigned char from1, unsigned char to0, unsigned char to1);
    static bool ClearGPTOn(LogicalIODevice& volume, unsigned short blockSize, unsigned long long totalBlocks, bool zero);
    // Whether a block read at `lba` holds a GPT header that checks out and
    // whose backup lies inside a volume of totalBlocks blocks.
    static bool isValidGPTHeader(const unsigned char* block, unsigned short blockSize, unsigned long long lba,
                                 unsigned long long totalBlocks, unsigned long long& backupLba);

    // Boot records through the controller, in blocks of the configuration's
    // wBlockSize (512 or 4096; any other size sends nothing and is false).
    // True when the block was written, or (signature) already held one;
    // false when the read or the write was refused.
    static bool ZeroMBR(BMICDevice& bmic, unsigned short logicalDriveNumber,
                        const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config);
    static bool SetMBRSignatureIfZero(BMICDevice& bmic, unsigned short logicalDriveNumber, bool flag,
                                      const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>& config);

    // Deletes the logical drive through the controller: its configuration
    // sent back with no drives assigned.
    static Core::OperationReturn bmicDelete(Schema::LogicalDrive& drive);
    static Core::OperationReturn bmicDelete(BMICDevice& bmic, unsigned short logicalDriveNumber);

    // Whether the controller holds the memory to move this drive to the
    // layout given.
    bool EnoughMemoryToTransform(unsigned short drives, std::string raid, unsigned short parityGroups,
                                 unsigned long long newStripeSizeKB) const;

    // Deletes the logical drives at or below root, cached volumes with
    // their cache first, clearing boot-volume entries that name them. The
    // first failure ends the deletion and is the result, also when it came
    // from the run over a cache array or another array: a cached volume
    // whose cache link could not be removed is not deleted.
    static Core::OperationReturn deleteLuns(Core::Device& root, BMICDevice& bmic, bool flag, bool nested);
    // The 16-byte boot-volume key of a volume's unique identifier: two
    // hexadecimal digits a byte, missing bytes zero; false for a text that
    // is not hexadecimal.
    static bool bootVolumeKey(const std::string& identifier, unsigned char (&key)[16]);

private:
    Common::map<unsigned int, std::string> m_markedDrives;
};

// Unlinks the drive from its SSD cache: true when the drive was a cached
// volume and the controller took the unlinking.
bool DeleteCaching(Schema::LogicalDrive& drive, bool flag);

void GetLogicalDriveDefaultsFor(const Schema::LogicalDrive& drive, unsigned short& drives, std::string& raid,
                                unsigned short& parityGroups);

} // namespace Schema

#endif
