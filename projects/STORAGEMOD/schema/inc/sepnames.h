#ifndef VORN_STORAGEMOD_SEPNAMES_H
#define VORN_STORAGEMOD_SEPNAMES_H

// Name constants of the SEP device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace SEP {
VORN_NAME(ATTR_VALUE_TYPE_SEP);
}  // namespace SEP
}  // namespace StorageMod
}  // namespace Interface

#endif
