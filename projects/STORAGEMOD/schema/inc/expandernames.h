#ifndef VORN_STORAGEMOD_EXPANDERNAMES_H
#define VORN_STORAGEMOD_EXPANDERNAMES_H

// Name constants of the Expander device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Expander {
VORN_NAME(ATTR_VALUE_TYPE_EXPANDER);
VORN_NAME(ATTR_NAME_DEVICE_NUMBER);
}  // namespace Expander
}  // namespace StorageMod
}  // namespace Interface

#endif
