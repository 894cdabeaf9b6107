/*
 * Declares a write operation that acts on a device through visit, with its name, type and filter
 * supplied by overrides.
 */
#ifndef VORN_OPERATIONS_WRITESCSICOMMAND_H
#define VORN_OPERATIONS_WRITESCSICOMMAND_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "passthroughargument.h"
#include "sharedptr.h"

namespace Operations {

class WriteSCSICommand : public Core::DeviceOperation {
public:
    WriteSCSICommand();
    virtual ~WriteSCSICommand();
    // Takes the base Device, so the signature itself does not narrow the kind of device.
    virtual Core::OperationReturn visit(Core::Device& device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

}  // namespace Operations

#endif
