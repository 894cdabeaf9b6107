#ifndef VORN_OPERATIONS_WRITECACHESETTINGS_H
#define VORN_OPERATIONS_WRITECACHESETTINGS_H

#include <string>

#include "capability.h"
#include "capabilitypublisher.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace ModRoot {
VORN_NAME(OPERATION_WRITE_CACHE_SETTINGS);
VORN_NAME(ATTR_NAME_COMMAND_CACHE);
VORN_NAME(ATTR_VALUE_COMMAND_CACHE_ENABLED);
VORN_NAME(ATTR_VALUE_COMMAND_CACHE_DISABLED);
VORN_NAME(ATTR_NAME_DEVICE_CACHE_DEFAULT);
VORN_NAME(ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED);
VORN_NAME(ATTR_VALUE_DEVICE_CACHE_DEFAULT_DISABLED);
}  // namespace ModRoot
namespace ArrayController {
VORN_NAME(ATTR_NAME_DEVICE_CACHE);
VORN_NAME(ATTR_VALUE_DEVICE_CACHE_ENABLED);
VORN_NAME(ATTR_VALUE_DEVICE_CACHE_DISABLED);
VORN_NAME(ATTR_NAME_CLEAR_DEVICE_CACHE);
VORN_NAME(ATTR_VALUE_CLEAR_DEVICE_CACHE_TRUE);
VORN_NAME(ATTR_VALUE_CLEAR_DEVICE_CACHE_FALSE);
}  // namespace ArrayController
namespace UnavailableOperationReason {
VORN_NAME(ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_CACHE_DISABLED);
VORN_NAME(ATTR_VALUE_UNAVAILABLE_REASON_DEVICE_NOT_YET_CACHED);
}  // namespace UnavailableOperationReason
}  // namespace StorageMod
}  // namespace Interface

namespace Operations {

// Switches the command-result cache: on the root, the whole cache and the
// default for devices found later; on an array controller, caching for that
// controller, and emptying what is cached for it.
class WriteCacheSettings : public Core::DeviceOperation, public Core::CapabilityPublisher {
public:
    WriteCacheSettings();
    virtual ~WriteCacheSettings();
    virtual Core::OperationReturn visit(Core::Device& device);
    virtual Common::shared_ptr<Core::Capability> getCapabilityPtr(Common::shared_ptr<Core::Device> device);
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    Core::OperationReturn updateCacheState(const std::string& handle);
};

}  // namespace Operations

#endif
