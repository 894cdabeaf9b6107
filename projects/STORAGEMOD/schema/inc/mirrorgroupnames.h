#ifndef VORN_STORAGEMOD_MIRRORGROUPNAMES_H
#define VORN_STORAGEMOD_MIRRORGROUPNAMES_H

// Name constants of the MirrorGroup device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace MirrorGroup {
VORN_NAME(ATTR_VALUE_TYPE_MIRROR_GROUP);
VORN_NAME(ATTR_NAME_MIRROR_GROUP_NUMBER);
VORN_NAME(OPERATION_ASSOCIATION_MIRROR_GROUP_PHYSICAL_DRIVE);
VORN_NAME(ASSOCIATION_DATA_DRIVE);
}  // namespace MirrorGroup
}  // namespace StorageMod
}  // namespace Interface

#endif
