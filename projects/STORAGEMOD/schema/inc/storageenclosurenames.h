#ifndef VORN_STORAGEMOD_STORAGEENCLOSURENAMES_H
#define VORN_STORAGEMOD_STORAGEENCLOSURENAMES_H

// Name constants of the StorageEnclosure device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace StorageEnclosure {
VORN_NAME(ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
VORN_NAME(ATTR_NAME_BOX);
VORN_NAME(ATTR_NAME_SERIAL_NUMBER);
VORN_NAME(OPERATION_DISCOVER_DRIVE_CAGES);
VORN_NAME(OPERATION_DISCOVER_STORAGE_ENCLOSURES);
VORN_NAME(ATTR_NAME_BOX_INDEX);
VORN_NAME(OPERATION_ASSOCIATION_STORAGE_ENCLOSURE_PORT);
VORN_NAME(ASSOCIATION_STORAGE_ENCLOSURE_PORT);
}  // namespace StorageEnclosure
}  // namespace StorageMod
}  // namespace Interface

#endif
