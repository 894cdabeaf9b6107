#ifndef VORN_OPERATIONS_READOFASTATUS_H
#define VORN_OPERATIONS_READOFASTATUS_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"

namespace Schema {
class ArrayController;
}

namespace Operations {

// Refreshes the online firmware activation state of an array controller:
// its status, progress and activation delay, read with the activation
// initiate-status sense (D4h, sub-command 3). The attributes go to the
// controller; the result carries only the status, and a failed command's
// status attributes. Offered only once the client activates it by name;
// then every top-down re-enumeration runs it.
class ReadOFAStatus : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    ReadOFAStatus();
    virtual ~ReadOFAStatus();
    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // Removes the four activation attributes, then publishes them anew from
    // the controller's support and enablement flags and, when both are set,
    // from the initiate-status reply; a failed command is recorded in result
    // and leaves the four attributes absent.
    static void PublishOFAAttributes(Schema::ArrayController& controller, Core::OperationReturn& result);
};

}  // namespace Operations

#endif
