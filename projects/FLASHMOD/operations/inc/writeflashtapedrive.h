// OPERATION_WRITE_FLASH_TAPE_DRIVE: downloads a firmware image, lent by the
// client, into a tape drive behind an array controller with SCSI WRITE
// BUFFER commands. Modes 4 and 5 send the whole image in one command; 6, 7
// and 0Eh send it in transfer-size pieces at increasing offsets; EFh sends
// 0Eh pieces, then a mode 0Fh activation. Without a mode argument the mode
// is 7; every command carries the chosen buffer id. Sizes that the
// command's 24-bit offset and length fields cannot carry are refused
// before anything is sent.
#ifndef VORN_FLASH_WRITEFLASHTAPEDRIVE_H
#define VORN_FLASH_WRITEFLASHTAPEDRIVE_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "tapedrive.h"
#include "visitortapedrive.h"

namespace Operations {

class WriteFlashTapeDrive : public Schema::VisitorTapeDrive,
                            public Core::DeviceOperation,
                            public Core::CapabilityPublisher {
public:
    WriteFlashTapeDrive();
    ~WriteFlashTapeDrive() override;

    Core::OperationReturn visit(Schema::TapeDrive& drive) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

private:
    Common::shared_ptr<Core::Capability> getTransferSizeCapabilityPtr(Common::shared_ptr<Core::Device> device);
    Core::OperationReturn flash(Schema::TapeDrive& drive);
};

class WriteFlashTapeDriveFilter : public Core::Filter {
public:
    ~WriteFlashTapeDriveFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
