#ifndef VORN_STORAGEMOD_DISKEXTENTNAMES_H
#define VORN_STORAGEMOD_DISKEXTENTNAMES_H

// Name constants of the DiskExtent device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace DiskExtent {
VORN_NAME(ATTR_VALUE_TYPE_DISK_EXTENT);
}  // namespace DiskExtent
}  // namespace StorageMod
}  // namespace Interface

#endif
