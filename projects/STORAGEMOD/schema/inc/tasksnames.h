#ifndef VORN_STORAGEMOD_TASKSNAMES_H
#define VORN_STORAGEMOD_TASKSNAMES_H

// Name constants of the Tasks device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Tasks {
VORN_NAME(ATTR_VALUE_TYPE_TASK);
}  // namespace Tasks
}  // namespace StorageMod
}  // namespace Interface

#endif
