#ifndef VORN_STORAGEMOD_ARRAYNAMES_H
#define VORN_STORAGEMOD_ARRAYNAMES_H

// Name constants of the Array device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Array {
VORN_NAME(ATTR_VALUE_TYPE_ARRAY);
}  // namespace Array
}  // namespace StorageMod
}  // namespace Interface

#endif
