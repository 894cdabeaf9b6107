#ifndef VORN_STORAGEMOD_STORAGEVOLUMENAMES_H
#define VORN_STORAGEMOD_STORAGEVOLUMENAMES_H

// Name constants of the StorageVolume device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace StorageVolume {
VORN_NAME(ATTR_VALUE_TYPE_STORAGE_VOLUME);
}  // namespace StorageVolume
}  // namespace StorageMod
}  // namespace Interface

#endif
