#ifndef VORN_OPERATIONS_SENDSMPCOMMAND_H
#define VORN_OPERATIONS_SENDSMPCOMMAND_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "passthroughargument.h"
#include "sharedptr.h"
#include "visitorexpander.h"

namespace Operations {

// Sends a caller-built SAS management request to an expander, as a request
// record or as a command object; only success or failure is reported, the
// response frame arrives in the caller's buffer.
class SendSMPCommand : public Schema::VisitorExpander, public Core::DeviceOperation {
public:
    SendSMPCommand();
    virtual ~SendSMPCommand();
    virtual Core::OperationReturn visit(Schema::Expander& expander);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

}  // namespace Operations

#endif
