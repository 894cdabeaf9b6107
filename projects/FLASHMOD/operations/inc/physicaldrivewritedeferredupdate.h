// OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE: stages a drive firmware
// update on the array controller for the next reboot. The client's image is
// wrapped into a staging request (header, status and request blocks, the
// drive-command instructions the controller will run, then the firmware),
// handed to the controller in 32 KiB segments (36h) and queued (37h). The
// drive itself receives nothing now.
#ifndef VORN_FLASH_PHYSICALDRIVEWRITEDEFERREDUPDATE_H
#define VORN_FLASH_PHYSICALDRIVEWRITEDEFERREDUPDATE_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "drovanel.h"
#include "physicaldrive.h"
#include "visitorphysicaldrive.h"

#include <vector>

namespace Operations {

class PhysicalDriveWriteDeferredUpdate : public Schema::VisitorPhysicalDrive,
                                         public Core::DeviceOperation,
                                         public Core::CapabilityPublisher {
public:
    // The controller takes the staged image in segments of this size; the
    // segment index and count are one byte each.
    static constexpr unsigned int kSegmentSize = 32768;
    static constexpr unsigned int kMaxSegments = 255;

    // The staging image of one drive: model, firmware version (at most four
    // characters), serial number and update engine come from the drive; its
    // instructions add the drive's reset and restart steps to the download.
    class PhysicalDriveDrovanel : public Drovanel {
    public:
        PhysicalDriveDrovanel();
        ~PhysicalDriveDrovanel() override;
        void buildInstructions(unsigned char* image, unsigned long imageSize, int mode, bool option,
                               unsigned long chunkSize) override;
        std::string getDeviceModel() const override;
        std::string getDeviceFirmwareVersion() const override;
        std::string getDeviceSerialNumber() const override;
        std::string getUpdateEngine() const override;
    };

    PhysicalDriveWriteDeferredUpdate();
    ~PhysicalDriveWriteDeferredUpdate() override;

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    Core::OperationReturn transfer(Schema::PhysicalDrive& drive, PhysicalDriveDrovanel& builder);
    // The controller's status after the segments, before anything is
    // queued: it must show this image freshly checked, changed from
    // `before` (the status read before the segments; empty when unread).
    Core::OperationReturn checkStaged(Schema::PhysicalDrive& drive, PhysicalDriveDrovanel& builder,
                                      const std::vector<unsigned char>& before);
    Core::OperationReturn activate(Schema::PhysicalDrive& drive);
    // The controller's status of the staged update read back: it must hold
    // this image's request and stamp, queued for the next reboot.
    Core::OperationReturn confirm(Schema::PhysicalDrive& drive, PhysicalDriveDrovanel& builder);
    Common::shared_ptr<Core::Capability> getTransferSizeCapabilityPtr(Common::shared_ptr<Core::Device> device);
};

} // namespace Operations

#endif
