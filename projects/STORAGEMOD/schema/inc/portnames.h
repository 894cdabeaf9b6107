#ifndef VORN_STORAGEMOD_PORTNAMES_H
#define VORN_STORAGEMOD_PORTNAMES_H

// Name constants of the Port device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Port {
VORN_NAME(ATTR_VALUE_TYPE_PORT);
}  // namespace Port
}  // namespace StorageMod
}  // namespace Interface

#endif
