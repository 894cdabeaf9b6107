// What the backplane NVRAM read and write share: an array-controller
// operation sent as a write (both reach the NVRAM pass-through), whose
// argument tree offers the I2C ids found on the controller, and whose filter
// checks the controller, the firmware family and that an NVRAM was found.
#ifndef VORN_FLASH_NVRAMOPERATION_H
#define VORN_FLASH_NVRAMOPERATION_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "visitorarraycontroller.h"

namespace Operations {

class NVRAMOperation : public Schema::VisitorArrayController,
                       public Core::DeviceOperation,
                       public Core::CapabilityPublisher {
public:
    ~NVRAMOperation() override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;

protected:
    explicit NVRAMOperation(bool forWrite);
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;

private:
    const bool m_forWrite;
};

// The controller status and online activation checks (a pending activation
// refuses a write), a family that reaches NVRAMs, for a read a controller
// firmware of 0.02 or later, then an NVRAM found.
class NVRAMFilter : public Core::Filter {
public:
    ~NVRAMFilter() override;
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;

protected:
    explicit NVRAMFilter(bool forWrite);

private:
    const bool m_forWrite;
};

} // namespace Operations

#endif
