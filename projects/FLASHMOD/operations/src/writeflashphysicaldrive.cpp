#include "writeflashphysicaldrive.h"

#include "flashmodnames.h"
#include "physicaldrivenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::PhysicalDrive;

const char* const sArgumentNames[] = {
    Names::ATTR_NAME_BUFFER_ADDRESS,
    Names::ATTR_NAME_BUFFER_SIZE,
    Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE,
    Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE,
    Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND,
    Names::ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE,
    Names::ATTR_NAME_NVME_FIRMWARE_SLOT,
    Names::ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION,
};

bool SpeaksNvme(Core::Device& drive)
{
    return drive.hasAttributeAndIs(Interface::StorageMod::PhysicalDrive::ATTR_NAME_PROTOCOL,
                                   Interface::StorageMod::PhysicalDrive::ATTR_VALUE_PROTOCOL_NVME);
}

Core::OperationReturn WithUniqueId(Core::OperationReturn result, Core::Device& drive)
{
    Core::AttributePublisher::Publish(result, Interface::VORNMod::OperationReturn::ATTR_NAME_UNIQUE_ID,
                                      drive.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID));
    return result;
}

} // namespace

WriteFlashPhysicalDrive::WriteFlashPhysicalDrive() : Core::DeviceOperation(7u) {}

WriteFlashPhysicalDrive::~WriteFlashPhysicalDrive() {}

DriveFlash::Arguments WriteFlashPhysicalDrive::arguments() const
{
    DriveFlash::Arguments found;
    for (const char* name : sArgumentNames)
        if (hasArgument(name))
            found[name] = getArgValue(name);
    return found;
}

Core::OperationReturn WriteFlashPhysicalDrive::visit(Schema::PhysicalDrive& device)
{
    SCSIDevice& scsi = device;
    return WithUniqueId(DriveFlash::FlashScsiDrive(scsi, arguments(), SpeaksNvme(device)), device);
}

Core::OperationReturn WriteFlashPhysicalDrive::visit(Schema::NonVeldraPhysicalDrive& device)
{
    if (SpeaksNvme(device)) {
        NVMEDevice& nvme = device;
        return WithUniqueId(DriveFlash::FlashNvmeDrive(nvme, arguments(), false), device);
    }
    SCSIDevice& scsi = device;
    return WithUniqueId(DriveFlash::FlashScsiDrive(scsi, arguments(), false), device);
}

std::string WriteFlashPhysicalDrive::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_PHYSICAL_DRIVE;
}

Core::DeviceOperation::EnType WriteFlashPhysicalDrive::eTypeImpl() const
{
    return static_cast<EnType>(1);
}

} // namespace Operations
