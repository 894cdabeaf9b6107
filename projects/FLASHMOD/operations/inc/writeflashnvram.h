// Writes a lent image (1 to 256 bytes) into a backplane NVRAM through the
// controller's NVRAM pass-through (46h), reads it back and compares.
#ifndef VORN_FLASH_WRITEFLASHNVRAM_H
#define VORN_FLASH_WRITEFLASHNVRAM_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "visitorarraycontroller.h"

namespace Operations {

class WriteFlashNVRAM : public Schema::VisitorArrayController, public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    WriteFlashNVRAM();
    ~WriteFlashNVRAM() override;
    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

protected:
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class WriteFlashNVRAMFilter : public Core::Filter {
public:
    ~WriteFlashNVRAMFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
