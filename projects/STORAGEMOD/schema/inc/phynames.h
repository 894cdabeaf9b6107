#ifndef VORN_STORAGEMOD_PHYNAMES_H
#define VORN_STORAGEMOD_PHYNAMES_H

// Name constants of the Phy device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Phy {
VORN_NAME(ATTR_VALUE_TYPE_PHY);
}  // namespace Phy
}  // namespace StorageMod
}  // namespace Interface

#endif
