// OPERATION_WRITE_FLASH_FBWC: downloads a firmware image, lent by the
// client, for an array controller's flash-backed write cache module: the
// whole image in one controller command 6Ch. Offered on controllers in
// order, not activating firmware online, of the ZORLETH and DORVEK firmware
// families, reporting the cache module supported and installed. The
// controller's 16-bit length field bounds the image to 65535 bytes.
#ifndef VORN_FLASH_WRITEFLASHFBWC_H
#define VORN_FLASH_WRITEFLASHFBWC_H

#include "arraycontroller.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "visitorarraycontroller.h"

namespace Operations {

class WriteFlashFBWC : public Schema::VisitorArrayController,
                       public Core::DeviceOperation,
                       public Core::CapabilityPublisher {
public:
    // The largest image the controller command can describe.
    static constexpr unsigned int kMaxImageSize = 0xFFFF;

    WriteFlashFBWC();
    ~WriteFlashFBWC() override;

    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class WriteFlashFBWCFilter : public Core::Filter {
public:
    ~WriteFlashFBWCFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
