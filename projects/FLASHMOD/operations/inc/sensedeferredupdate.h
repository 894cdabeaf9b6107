// OPERATION_SENSE_DEFERRED_UPDATE_STATUS: reads back, with controller
// command 27h, the status and request blocks of the update staged for one
// drive, and copies the controller's 156-byte reply unchanged into a
// writable buffer the client registered. Nothing else is published.
#ifndef VORN_FLASH_SENSEDEFERREDUPDATE_H
#define VORN_FLASH_SENSEDEFERREDUPDATE_H

#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "physicaldrive.h"
#include "visitorphysicaldrive.h"

namespace Operations {

class SenseDeferredUpdate : public Schema::VisitorPhysicalDrive,
                            public Core::DeviceOperation,
                            public Core::CapabilityPublisher {
public:
    // The reply, and the only buffer size accepted.
    static constexpr unsigned int kReplySize = 156;

    SenseDeferredUpdate();
    ~SenseDeferredUpdate() override;

    Core::OperationReturn visit(Schema::PhysicalDrive& drive) override;
    Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device) override;
    std::string nameImpl() const override;
    EnType eTypeImpl() const override;
    Common::shared_ptr<Core::Filter> pFilterImpl() const override;
};

} // namespace Operations

#endif
