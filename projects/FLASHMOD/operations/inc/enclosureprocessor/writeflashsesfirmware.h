// SES firmware download to one enclosure processor in the write-buffer
// mode the client chooses (01h, 05h, 07h, 0Eh, 0Fh, or EFh: 0Eh then
// 0Fh), from a lent image; below an array controller the operation then
// waits until the controller reports the processor again.
#ifndef VORN_FLASH_WRITEFLASHSESFIRMWARE_H
#define VORN_FLASH_WRITEFLASHSESFIRMWARE_H

#include <cstdint>
#include <string>

#include "capability.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "visitorsep.h"

namespace Operations {

class WriteFlashSESFirmware : public Schema::VisitorSEP, public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    WriteFlashSESFirmware();
    ~WriteFlashSESFirmware() override;

    Core::OperationReturn visit(Schema::SEP& sep) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;
    Common::shared_ptr<Core::Capability> getTransferSizeCapabilityPtr(Common::shared_ptr<Core::Device> device);

    // The largest transfer the controller's driver carries (3F000h for the
    // drivers that limit it, else FFFFFFh, also without a controller).
    static std::uint32_t getMaxPlatformTransferSize(Common::shared_ptr<Core::Device> device);

protected:
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class WriteFlashSESFirmwareFilter : public Core::Filter {
public:
    ~WriteFlashSESFirmwareFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
