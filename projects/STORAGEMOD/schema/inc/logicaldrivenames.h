#ifndef VORN_STORAGEMOD_LOGICALDRIVENAMES_H
#define VORN_STORAGEMOD_LOGICALDRIVENAMES_H

// Name constants of the LogicalDrive device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace LogicalDrive {
VORN_NAME(ATTR_VALUE_TYPE_LOGICAL_DRIVE);
}  // namespace LogicalDrive
}  // namespace StorageMod
}  // namespace Interface

#endif
