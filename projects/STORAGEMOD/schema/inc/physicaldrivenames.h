#ifndef VORN_STORAGEMOD_PHYSICALDRIVENAMES_H
#define VORN_STORAGEMOD_PHYSICALDRIVENAMES_H

// Name constants of the PhysicalDrive device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace PhysicalDrive {
VORN_NAME(ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
}  // namespace PhysicalDrive
}  // namespace StorageMod
}  // namespace Interface

#endif
