#ifndef VORN_STORAGEMOD_FAILEDARRAYCONTROLLERNAMES_H
#define VORN_STORAGEMOD_FAILEDARRAYCONTROLLERNAMES_H

// Name constants of the FailedArrayController device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace FailedArrayController {
VORN_NAME(ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
}  // namespace FailedArrayController
}  // namespace StorageMod
}  // namespace Interface

#endif
