// OPERATION_WRITE_FLASH_PHYSICAL_DRIVE: downloads a firmware image lent by
// the client into one drive. Drives behind an array controller, and drives
// behind a host bus adapter that do not speak NVMe, take the SCSI path;
// NVMe drives behind a host bus adapter take the NVMe path.
//
// The capability tree lists the arguments each drive accepts and marks, for
// the download mode, the value the perform step uses when the argument is
// absent. The filter hides the operation on failed drives, on drives of a
// controller that is not in order or is activating firmware online, and on
// locked self-encrypting drives. A drive of an array controller with no
// controller above it is not applicable and cannot be reached.
#ifndef VORN_FLASH_WRITEFLASHPHYSICALDRIVE_H
#define VORN_FLASH_WRITEFLASHPHYSICALDRIVE_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "driveflash.h"
#include "filter.h"
#include "nonveldraphysicaldrive.h"
#include "physicaldrive.h"
#include "visitornonveldraphysicaldrive.h"
#include "visitorphysicaldrive.h"

namespace Operations {

class WriteFlashPhysicalDrive : public Schema::VisitorPhysicalDrive,
                                public Schema::VisitorNonVeldraPhysicalDrive,
                                public Core::DeviceOperation,
                                public Core::CapabilityPublisher {
public:
    WriteFlashPhysicalDrive();
    ~WriteFlashPhysicalDrive() override;

    Core::OperationReturn visit(Schema::PhysicalDrive& device) override;
    Core::OperationReturn visit(Schema::NonVeldraPhysicalDrive& device) override;

    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    // The largest single transfer the platform carries for the drive:
    // 3F000h below a controller run by "archba.sys" or "aacraid", FFFFFFh
    // otherwise (a drive with no controller above it included).
    static unsigned int getMaxPlatformTransferSize(Common::shared_ptr<Core::Device> device);

private:
    DriveFlash::Arguments arguments() const;
    Common::shared_ptr<Core::Capability> getScsiDriveCapabilityPtr(Common::shared_ptr<Core::Device> device);
    Common::shared_ptr<Core::Capability> getNvmeDriveCapabilityPtr(Common::shared_ptr<Core::Device> device);
    Common::shared_ptr<Core::Capability> getTransferSizeCapabilityPtr(Common::shared_ptr<Core::Device> device,
                                                                      const char* argumentName);
};

class WriteFlashPhysicalDriveFilter : public Core::Filter {
public:
    ~WriteFlashPhysicalDriveFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
