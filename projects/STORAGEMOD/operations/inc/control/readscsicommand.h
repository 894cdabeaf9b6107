/*
 * Declares a raw SCSI pass-through operation that adds no fields of its own to
 * Core::DeviceOperation.
 */
#ifndef VORN_OPERATIONS_READSCSICOMMAND_H
#define VORN_OPERATIONS_READSCSICOMMAND_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "passthroughargument.h"
#include "sharedptr.h"

namespace Operations {

class ReadSCSICommand : public Core::DeviceOperation {
public:
    ReadSCSICommand();
    virtual ~ReadSCSICommand();
    // Takes the general Core::Device, with no schema visitor base, so the parameter type alone
    // rules out no kind of device.
    virtual Core::OperationReturn visit(Core::Device& device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

}  // namespace Operations

#endif
