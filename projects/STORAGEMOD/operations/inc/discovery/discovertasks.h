#ifndef VORN_OPERATIONS_DISCOVERTASKS_H
#define VORN_OPERATIONS_DISCOVERTASKS_H

#include <string>

#include "bmiccommand.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "transportmixins.h"
#include "visitorarraycontroller.h"

namespace Core {
class Device;
}

namespace Operations {

// The controller's background tasks: its surface scan, running while the
// controller reports a surface delay. A failed surface-status read leaves
// the task without a status and is not reported.
class DiscoverTasks : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverTasks();
    virtual ~DiscoverTasks();

    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn discover(Core::Device& device, BMICDevice& bmic, ConcreteSCSIDevice& scsi);
    Core::OperationReturn DiscoverSurfaceScan(Core::Device& controller, BMICDevice& bmic, ConcreteSCSIDevice& scsi);
};

}  // namespace Operations

#endif
