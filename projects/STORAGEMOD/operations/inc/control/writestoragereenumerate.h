#ifndef VORN_OPERATIONS_WRITESTORAGEREENUMERATE_H
#define VORN_OPERATIONS_WRITESTORAGEREENUMERATE_H

#include <string>

#include "capability.h"
#include "capabilitypublisher.h"
#include "device.h"
#include "deviceoperation.h"
#include "list.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Device {
VORN_NAME(OPERATION_WRITE_REENUMERATE);
VORN_NAME(ATTR_NAME_REENUMERATE_TYPE);
VORN_NAME(ATTR_VALUE_REENUMERATE_TYPE_DEFAULT);
VORN_NAME(ATTR_VALUE_REENUMERATE_TYPE_LOGICAL);
VORN_NAME(ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL);
}  // namespace Device
}  // namespace StorageMod
}  // namespace Interface

namespace Operations {

// Limits a re-enumeration to the logical side of a controller: arrays,
// logical drives and what hangs below them; the controller itself runs
// only its array discovery and keeps its other children.
class LogicalReenumeratePredicate : public Core::Device::ReenumeratePredicate {
public:
    bool canPerformDiscoverFor(Common::shared_ptr<Core::Device> device, const std::string& operationName) const override;
    bool canReenumerateChildrenFor(Common::shared_ptr<Core::Device> device, bool passes) const override;
    bool canRegisterWriteOperationsFor(Common::shared_ptr<Core::Device> device,
                                       const std::string& operationName) const override;
    bool canRemoveStaleChildrenFor(Common::shared_ptr<Core::Device> device) const override;
};

// True when every result of the list is a success (an empty list is).
bool isListOK(Common::list<Core::OperationReturn> const& results);

// Rebuilds a controller's subtree: fully, logically or physically (the
// controller itself, then its storage enclosures and everything below).
class WriteStorageReenumerate : public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    WriteStorageReenumerate();
    virtual ~WriteStorageReenumerate();
    virtual Core::OperationReturn visit(Core::Device& device);
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    // Runs the device's named discover operation (when offered), then
    // re-enumerates every device of the type below it; false when the
    // discovery or any re-enumeration did not succeed.
    static bool rebuild(Common::shared_ptr<Core::Device> device, const std::string& deviceType,
                        const std::string& discoverOperation);
};

}  // namespace Operations

#endif
