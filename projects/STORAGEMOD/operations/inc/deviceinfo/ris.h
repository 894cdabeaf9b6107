#ifndef VORN_OPERATIONS_RIS_H
#define VORN_OPERATIONS_RIS_H

#include <string>

#include "bufferlayouts.h"
#include "copyptr.h"
#include "sharedptr.h"

namespace Core {
class Device;
}

namespace Schema {
class PhysicalDrive;
}

namespace Operations {

// The reserved information sector of a drive: the block range, outside the
// user data, where an array controller keeps its records (the serial number
// of the controller that wrote it, the drives as that controller saw them).
// The constructor reads the range straight from the drive; the getters
// answer only for a sector that IsValidRIS accepted.
class RIS {
public:
    explicit RIS(Schema::PhysicalDrive* drive);
    explicit RIS(Common::shared_ptr<Core::Device> device);
    ~RIS();

    void Initialize();
    bool ReadRIS();
    static unsigned long long getDataLocation(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> const& identify);
    static unsigned int getDataSize(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> const& identify);

    bool IsValidRIS() const;
    std::string GetCtrlSerialNumber() const;
    unsigned char GetBoxIndex() const;
    unsigned char GetBayInBox() const;
    unsigned char GetDriveIndex() const;
    std::string GetDeviceID() const;

    // The largest range read (bytes); a larger one is not read at all.
    enum { MAX_DATA_BYTES = 16 * 1024 * 1024 };
    // Where the sector keeps its fields.
    enum {
        CRC_OFFSET = 8,
        SIGNATURE_OFFSET = 16,
        VERSION_OFFSET = 24,
        LENGTH_OFFSET = 40,
        SERIAL_OFFSET = 4232,
        SERIAL_LENGTH = 16,
        RECORDS_OFFSET = 21296,
        RECORD_LENGTH = 32
    };

    unsigned long long dataLength() const { return mDataLength; }

private:
    RIS(const RIS&);
    RIS& operator=(const RIS&);
    unsigned long long recordOffset() const;

    unsigned char mDriveIndex;
    Common::shared_ptr<Core::Device> mDevice;
    Schema::PhysicalDrive* mDrive;
    Common::shared_ptr<Core::Device> mStorageSystem;
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> mIdentify;
    unsigned char* mData;
    unsigned long long mDataLength;
};

}  // namespace Operations

#endif
