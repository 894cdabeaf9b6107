#ifndef VORN_STORAGEMOD_TAPEDRIVENAMES_H
#define VORN_STORAGEMOD_TAPEDRIVENAMES_H

// Name constants of the TapeDrive device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace TapeDrive {
VORN_NAME(ATTR_VALUE_TYPE_TAPE_DRIVE);
VORN_NAME(ATTR_NAME_DEVICE_NUMBER);
}  // namespace TapeDrive
}  // namespace StorageMod
}  // namespace Interface

#endif
