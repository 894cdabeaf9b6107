#ifndef VORN_STORAGEMOD_UBMBACKPLANENAMES_H
#define VORN_STORAGEMOD_UBMBACKPLANENAMES_H

// Name constants of the UBMBackplane device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace UBMBackplane {
VORN_NAME(ATTR_VALUE_TYPE_UBM_BACKPLANE);
}  // namespace UBMBackplane
}  // namespace StorageMod
}  // namespace Interface

#endif
