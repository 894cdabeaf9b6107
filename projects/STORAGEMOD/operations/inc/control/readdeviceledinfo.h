#ifndef VORN_OPERATIONS_READDEVICELEDINFO_H
#define VORN_OPERATIONS_READDEVICELEDINFO_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"
#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace ArrayController {
VORN_NAME(OPERATION_READ_DEVICE_LED_INFO);
}  // namespace ArrayController
}  // namespace StorageMod
}  // namespace Interface

namespace Operations {

// Reports, in its result, the identify duration, the time elapsed and the
// drive numbers whose identify LED is on, from the maintenance page.
class ReadDeviceLEDInfo : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    ReadDeviceLEDInfo();
    virtual ~ReadDeviceLEDInfo();
    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
};

}  // namespace Operations

#endif
