#ifndef VORN_STORAGEMOD_REMOTEVOLUMENAMES_H
#define VORN_STORAGEMOD_REMOTEVOLUMENAMES_H

// Name constants of the RemoteVolume device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace RemoteVolume {
VORN_NAME(ATTR_VALUE_TYPE_REMOTE_VOLUME);
VORN_NAME(ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
VORN_NAME(ATTR_NAME_VOLUME_NUMBER);
VORN_NAME(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX);
VORN_NAME(OPERATION_ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER);
VORN_NAME(ASSOCIATION_REMOTE_VOLUME_EXTERNAL_CONTROLLER);
VORN_NAME(ASSOCIATION_STORAGE_VOLUME_DEVICE);
}  // namespace RemoteVolume
}  // namespace StorageMod
}  // namespace Interface

#endif
