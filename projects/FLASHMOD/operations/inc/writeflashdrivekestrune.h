// OPERATION_WRITE_FLASH_DRIVE_KESTRUNE: sends a carrier firmware image, lent
// by the client, to the intelligent carrier of one drive behind an array
// controller: one controller command 6Ch carrying the whole image, which
// the controller above the drive hands to the carrier addressed by the
// drive's number. Offered on controllers of the ZORLETH and DORVEK firmware
// families, not activating firmware online, for a carrier that passed its
// authentication. The controller's 16-bit length field bounds the image to
// 65535 bytes.
#ifndef VORN_FLASH_WRITEFLASHDRIVEKESTRUNE_H
#define VORN_FLASH_WRITEFLASHDRIVEKESTRUNE_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "physicaldrive.h"
#include "visitorphysicaldrive.h"

namespace Operations {

class WriteFlashDriveKestrune : public Schema::VisitorPhysicalDrive,
                                public Core::DeviceOperation,
                                public Core::CapabilityPublisher {
public:
    // The largest image the controller command can describe.
    static constexpr unsigned int kMaxImageSize = 0xFFFF;

    WriteFlashDriveKestrune();
    ~WriteFlashDriveKestrune() override;

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

    // The array controller the drive belongs to: its storage system when
    // that is an array controller; null otherwise.
    static Common::shared_ptr<Core::Device> ControllerOf(Common::shared_ptr<Core::Device> drive);
};

class WriteFlashDriveKestruneFilter : public Core::Filter {
public:
    ~WriteFlashDriveKestruneFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
