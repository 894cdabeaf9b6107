// Reads a backplane NVRAM's 256 bytes through the controller's NVRAM
// pass-through (46h) and writes them, raw, to a new or truncated file of the
// client's (never through a symbolic link).
#ifndef VORN_FLASH_READNVRAM_H
#define VORN_FLASH_READNVRAM_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "visitorarraycontroller.h"

namespace Operations {

class ReadNVRAM : public Schema::VisitorArrayController, public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    ReadNVRAM();
    ~ReadNVRAM() override;
    Core::OperationReturn visit(Schema::ArrayController& controller) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

protected:
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

class ReadNVRAMFilter : public Core::Filter {
public:
    ~ReadNVRAMFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

} // namespace Operations

#endif
