#ifndef VORN_STORAGEMOD_REMOTEVOLUMENAMES_H
#define VORN_STORAGEMOD_REMOTEVOLUMENAMES_H

// Name constants of the RemoteVolume device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace RemoteVolume {
VORN_NAME(ATTR_VALUE_TYPE_REMOTE_VOLUME);
}  // namespace RemoteVolume
}  // namespace StorageMod
}  // namespace Interface

#endif
