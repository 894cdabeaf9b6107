#ifndef VORN_OPERATIONS_WRITEBUSRESCANTYPE_H
#define VORN_OPERATIONS_WRITEBUSRESCANTYPE_H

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
VORN_NAME(OPERATION_WRITE_BUS_RESCAN_TYPE);
VORN_NAME(ATTR_NAME_BUS_RESCAN_TYPE);
VORN_NAME(ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED);
VORN_NAME(ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED);
VORN_NAME(ATTR_VALUE_BUS_RESCAN_TYPE_ALL_DISABLED);
}  // namespace ModRoot
}  // namespace StorageMod
}  // namespace Interface

namespace Operations {

// The two module-wide permissions to ask a controller's driver to rescan
// for new logical drives: rescans in general, and the narrower permission
// for the rescan the controller information read issues during discovery.
// Both start allowed and live in memory only; this root-device operation is
// the only writer. Its argument ATTR_NAME_BUS_RESCAN_TYPE selects one of
// three states (all enabled, discovery disabled, all disabled); both
// permissions change together or not at all.
class WriteBusRescanType : public Schema::VisitorModRoot,
                           public Core::DeviceOperation,
                           public Core::CapabilityPublisher {
public:
    WriteBusRescanType();
    virtual ~WriteBusRescanType();
    virtual Core::OperationReturn visit(Schema::ModRoot& root);
    using Core::DeviceOperation::visit;
    // The three values, ALL_ENABLED marked default, the present state marked
    // current; built anew from the permissions on every call.
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;

    static bool isBusScanAllowed();
    static bool isDiscoveryBusScanAllowed();
};

}  // namespace Operations

#endif
