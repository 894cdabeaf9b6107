#ifndef VORN_STORAGEMOD_FAILEDARRAYCONTROLLERNAMES_H
#define VORN_STORAGEMOD_FAILEDARRAYCONTROLLERNAMES_H

// Name constants of the FailedArrayController device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace FailedArrayController {
VORN_NAME(ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
VORN_NAME(ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE);
// ATTR_NAME_STATUS of a failed controller, from its adapter's status word.
VORN_NAME(ATTR_VALUE_STATUS_COMMUNICATION_FAILED);
VORN_NAME(ATTR_VALUE_STATUS_OFFLINE);
VORN_NAME(ATTR_VALUE_STATUS_POWEROFF);
VORN_NAME(ATTR_VALUE_STATUS_SYS_PQI_DRIVER_CONFLICT);
VORN_NAME(ATTR_VALUE_STATUS_MISSING_NODE);
VORN_NAME(ATTR_VALUE_STATUS_LOCKED_UP);
// Its node busy for a moment: held by another program, or resetting; the
// controller is not read this look.
VORN_NAME(ATTR_VALUE_STATUS_NODE_HELD);
VORN_NAME(ATTR_VALUE_STATUS_RESETTING);
VORN_NAME(ATTR_VALUE_STATUS_UNKNOWN);
}  // namespace FailedArrayController
}  // namespace StorageMod
}  // namespace Interface

#endif
