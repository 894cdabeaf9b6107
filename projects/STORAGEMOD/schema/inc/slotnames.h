#ifndef VORN_STORAGEMOD_SLOTNAMES_H
#define VORN_STORAGEMOD_SLOTNAMES_H

// Name constants of the Slot device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Slot {
VORN_NAME(ATTR_VALUE_TYPE_SLOT);
// Found by the slot discovery.
VORN_NAME(ATTR_NAME_SLOT_DESIGNATION);
VORN_NAME(ATTR_NAME_SLOT_IN_USE);
VORN_NAME(ATTR_VALUE_SLOT_IN_USE_TRUE);
VORN_NAME(ATTR_VALUE_SLOT_IN_USE_FALSE);
VORN_NAME(ATTR_NAME_SLOT_TYPE);
VORN_NAME(ATTR_NAME_SLOT_ID);
VORN_NAME(ATTR_NAME_SLOT_BUS);
VORN_NAME(ATTR_NAME_SLOT_DEVICE_FUNCTION);
VORN_NAME(ATTR_NAME_SLOT_SEGMENT_NUMBER);
}  // namespace Slot
}  // namespace StorageMod
}  // namespace Interface

#endif
