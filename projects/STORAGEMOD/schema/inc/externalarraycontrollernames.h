#ifndef VORN_STORAGEMOD_EXTERNALARRAYCONTROLLERNAMES_H
#define VORN_STORAGEMOD_EXTERNALARRAYCONTROLLERNAMES_H

// Name constants of the ExternalArrayController device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace ExternalArrayController {
VORN_NAME(ATTR_VALUE_TYPE_EXTERNAL_ARRAY_CONTROLLER);
VORN_NAME(ATTR_NAME_DEVICE_NUMBER);
VORN_NAME(ATTR_NAME_REMOTE_ENCLOSURE_BOX_INDEX);
}  // namespace ExternalArrayController
}  // namespace StorageMod
}  // namespace Interface

#endif
