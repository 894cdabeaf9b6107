#ifndef VORN_STORAGEMOD_SLOTNAMES_H
#define VORN_STORAGEMOD_SLOTNAMES_H

// Name constants of the Slot device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Slot {
VORN_NAME(ATTR_VALUE_TYPE_SLOT);
}  // namespace Slot
}  // namespace StorageMod
}  // namespace Interface

#endif
