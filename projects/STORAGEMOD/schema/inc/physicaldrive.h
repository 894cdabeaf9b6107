#ifndef VORN_SCHEMA_PHYSICALDRIVE_H
#define VORN_SCHEMA_PHYSICALDRIVE_H

#include <string>

#include "bmicforwarddevice.h"
#include "bufferlayouts.h"
#include "cloneableinherit.h"
#include "copyptr.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorphysicaldrive.h"

namespace Schema {

// What a drive's interface value (ATTR_NAME_INTERFACE) says: the bus, the
// medium, and, by the form it takes, whether the drive has 4K blocks. One
// table holds every value in both forms.
struct DriveInterface {
    enum Bus { BUS_OTHER, BUS_SATA, BUS_SAS, BUS_NVME };
    enum Medium { MEDIUM_UNKNOWN, MEDIUM_HDD, MEDIUM_SSD };
    const char* value;    // the drive of 512-byte blocks
    const char* value4K;  // the same drive of 4K blocks
    Bus bus;
    Medium medium;

    // The row of an interface value in either form, or null for a value
    // that is none; *blocks4K tells which form it was.
    static const DriveInterface* Find(const std::string& value, bool* blocks4K = nullptr);
    // Whether the value names a drive on that bus whose medium is known.
    static bool IsDrive(const std::string& value, Bus bus);
    // The value of a drive on that bus (SATA, SAS or NVMe) with that medium
    // (unknown: the medium was not read) and block size; null for another
    // bus.
    static const char* Value(Bus bus, Medium medium, bool blocks4K);
};

// One drive (or one LUN of a multi-actuator drive) behind an array
// controller, below the controller or a drive cage. Controller commands
// climb to the controller; SCSI and ATA commands go to the drive's handle.
class PhysicalDrive
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, PhysicalDrive>,
      public BMICForwardDevice,
      public ConcreteSCSIDevice,
      public ConcreteATADevice,
      public DeviceOperationRegistry<PhysicalDrive> {
public:
    // The drive's role on the controller.
    enum EnDriveType : unsigned int {
        DRIVE_TYPE_DATA = 0,
        DRIVE_TYPE_SPARE = 1,
        DRIVE_TYPE_UNASSIGNED = 2,
        DRIVE_TYPE_HBA_MODE = 3,
        DRIVE_TYPE_HBA_MODE_PENDING = 4,
        DRIVE_TYPE_ARRAY_DATA = 5,
        DRIVE_TYPE_ARRAY_SPARE = 6,
        DRIVE_TYPE_UNSUPPORTED_FOR_RAID = 7
    };

    // Publishes the type, the drive number, the LUN and (for a known drive
    // type) the drive type.
    PhysicalDrive(const std::string& handle, const unsigned int& number, const EnDriveType& type,
                  const unsigned char& lun);
    virtual ~PhysicalDrive();

    // Same class and the same drive number.
    virtual bool operator==(const Core::Device& other) const;
    // Every attribute removed; the drive type and the handle (the node of
    // this look) taken from another drive.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    // Storage system identity, ",PD:", the device-number attribute, ".",
    // the LUN.
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    unsigned int physicalDriveNumber() const { return m_number; }
    EnDriveType driveType() const { return m_type; }
    unsigned char lun() const { return m_lun; }

    // Multi-actuator numbering: every LUN of a drive with more than one LUN
    // has the number physical x 1000 + 500 + LUN.
    static bool isPDMultiActuator(const unsigned int& number);
    static unsigned int PDLogToPhys(const unsigned int& number);
    static unsigned int PDPhysToLog(const unsigned int& number, const unsigned char& actuator);

    // Identify-physical-drive data to value constants.
    static std::string interfaceType(const unsigned char& code);
    static std::string interfaceTypeEx(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status);
    static std::string protocolType(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status);
    static std::string mediaType(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status);
    static std::string shingledMagneticRecordingSupport(const Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status);
    static std::string lastFailureReason(const unsigned char& code);
    static std::string negotiatedLinkRate(const unsigned char& code, const bool& pcie);
    static std::string negotiatedPhysicalLinkRate(const unsigned char& code, const bool& pcie);
    static std::string maximumLinkRate(const unsigned char& code, const bool& pcie);

    // Sends identify physical drive (15h) for the drive number and LUN
    // through controller; status receives the reply (zeros when nothing
    // came back) whether or not the command succeeded. The device is not
    // consulted.
    static Core::OperationReturn identifyPhysicalDrive(Common::shared_ptr<Core::Device> device,
                                                       BMICDevice& controller, const unsigned short& number,
                                                       Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>& status,
                                                       const unsigned char& lun);

private:
    unsigned int m_number;
    unsigned char m_lun;
    EnDriveType m_type;
};

} // namespace Schema

#endif
