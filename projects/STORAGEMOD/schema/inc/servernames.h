#ifndef VORN_STORAGEMOD_SERVERNAMES_H
#define VORN_STORAGEMOD_SERVERNAMES_H

// Name constants of the Server device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Server {
VORN_NAME(ATTR_VALUE_TYPE_SERVER);
}  // namespace Server
}  // namespace StorageMod
}  // namespace Interface

#endif
