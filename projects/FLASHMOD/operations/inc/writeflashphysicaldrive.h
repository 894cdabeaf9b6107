// OPERATION_WRITE_FLASH_PHYSICAL_DRIVE: downloads a firmware image lent by
// the client into one drive. Drives behind an array controller, and drives
// behind a host bus adapter that do not speak NVMe, take the SCSI path;
// NVMe drives behind a host bus adapter take the NVMe path.
#ifndef VORN_FLASH_WRITEFLASHPHYSICALDRIVE_H
#define VORN_FLASH_WRITEFLASHPHYSICALDRIVE_H

#include "deviceoperation.h"
#include "driveflash.h"
#include "nonveldraphysicaldrive.h"
#include "physicaldrive.h"
#include "visitornonveldraphysicaldrive.h"
#include "visitorphysicaldrive.h"

namespace Operations {

class WriteFlashPhysicalDrive : public Schema::VisitorPhysicalDrive,
                                public Schema::VisitorNonVeldraPhysicalDrive,
                                public Core::DeviceOperation {
public:
    WriteFlashPhysicalDrive();
    ~WriteFlashPhysicalDrive() override;

    Core::OperationReturn visit(Schema::PhysicalDrive& device) override;
    Core::OperationReturn visit(Schema::NonVeldraPhysicalDrive& device) override;

    std::string nameImpl() const override;
    EnType eTypeImpl() const override;

private:
    DriveFlash::Arguments arguments() const;
};

} // namespace Operations

#endif
