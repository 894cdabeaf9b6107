#ifndef VORN_STORAGEMOD_MODROOTNAMES_H
#define VORN_STORAGEMOD_MODROOTNAMES_H

// Name constants of the storage module on the root device: the operations
// the storage module registers there and their arguments. Every constant is
// a text equal to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace ModRoot {
VORN_NAME(ATTR_NAME_MASK_TYPE);
VORN_NAME(ATTR_VALUE_MASK_TYPE_ENABLED);
VORN_NAME(ATTR_VALUE_MASK_TYPE_DISABLED);
VORN_NAME(OPERATION_DISCOVER_ARRAY_CONTROLLERS);
VORN_NAME(OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY);
VORN_NAME(OPERATION_DISCOVER_SERVER);
VORN_NAME(OPERATION_DISCOVER_HOST_BUS_ADAPTERS);
}  // namespace ModRoot
}  // namespace StorageMod
}  // namespace Interface

#endif
