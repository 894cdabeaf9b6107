#ifndef VORN_STORAGEMOD_HOSTBUSADAPTERNAMES_H
#define VORN_STORAGEMOD_HOSTBUSADAPTERNAMES_H

// Name constants of the HostBusAdapter device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace HostBusAdapter {
VORN_NAME(ATTR_VALUE_TYPE_HBA);
}  // namespace HostBusAdapter
}  // namespace StorageMod
}  // namespace Interface

#endif
