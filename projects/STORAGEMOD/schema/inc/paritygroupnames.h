#ifndef VORN_STORAGEMOD_PARITYGROUPNAMES_H
#define VORN_STORAGEMOD_PARITYGROUPNAMES_H

// Name constants of the ParityGroup device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace ParityGroup {
VORN_NAME(ATTR_VALUE_TYPE_PARITY_GROUP);
VORN_NAME(ATTR_NAME_PARITY_GROUP_NUMBER);
VORN_NAME(OPERATION_ASSOCIATION_PARITY_GROUP_PHYSICAL_DRIVE);
VORN_NAME(ASSOCIATION_DATA_DRIVE);
}  // namespace ParityGroup
}  // namespace StorageMod
}  // namespace Interface

#endif
