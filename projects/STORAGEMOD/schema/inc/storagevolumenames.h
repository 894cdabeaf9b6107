#ifndef VORN_STORAGEMOD_STORAGEVOLUMENAMES_H
#define VORN_STORAGEMOD_STORAGEVOLUMENAMES_H

// Name constants of the StorageVolume device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace StorageVolume {
VORN_NAME(ATTR_VALUE_TYPE_STORAGE_VOLUME);
VORN_NAME(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
VORN_NAME(ATTR_NAME_VOLUME_MODEL);
VORN_NAME(ATTR_NAME_VOLUME_SERIAL_NUMBER);
VORN_NAME(ATTR_NAME_DRIVE_ACCESS_NAME);
VORN_NAME(ATTR_NAME_VOLUME_IN_USE);
VORN_NAME(ATTR_VALUE_VOLUME_IN_USE_TRUE);
VORN_NAME(ATTR_VALUE_VOLUME_IN_USE_FALSE);
VORN_NAME(ASSOCIATION_STORAGE_VOLUME_DEVICE);
}  // namespace StorageVolume
}  // namespace StorageMod
}  // namespace Interface

#endif
