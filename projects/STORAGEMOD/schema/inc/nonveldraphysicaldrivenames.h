#ifndef VORN_STORAGEMOD_NONVELDRAPHYSICALDRIVENAMES_H
#define VORN_STORAGEMOD_NONVELDRAPHYSICALDRIVENAMES_H

// Name constants of the NonVeldraPhysicalDrive device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace NonVeldraPhysicalDrive {
VORN_NAME(ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE);
VORN_NAME(ASSOCIATION_STORAGE_VOLUME_DEVICE);
}  // namespace NonVeldraPhysicalDrive
}  // namespace StorageMod
}  // namespace Interface

#endif
