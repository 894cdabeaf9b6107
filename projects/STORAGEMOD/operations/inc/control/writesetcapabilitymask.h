#ifndef VORN_OPERATIONS_WRITESETCAPABILITYMASK_H
#define VORN_OPERATIONS_WRITESETCAPABILITYMASK_H

#include <string>

#include "capability.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "modrootnames.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "visitormodroot.h"

namespace Interface {
namespace StorageMod {
namespace ModRoot {
VORN_NAME(OPERATION_WRITE_SET_CAPABILITY_MASK);
}  // namespace ModRoot
}  // namespace StorageMod
}  // namespace Interface

namespace Operations {

// Sets the module-wide capability switches: one argument per switch, with
// its _ENABLE or _DISABLE value. The capability tree lists every settable
// switch with its fixed default and the value in force now.
class WriteSetCapabilityMask : public Schema::VisitorModRoot,
                               public Core::DeviceOperation,
                               public Core::CapabilityPublisher {
public:
    WriteSetCapabilityMask();
    virtual ~WriteSetCapabilityMask();
    virtual Core::OperationReturn visit(Schema::ModRoot& root);
    using Core::DeviceOperation::visit;
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;
};

}  // namespace Operations

#endif
