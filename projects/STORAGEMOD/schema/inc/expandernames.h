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
VORN_NAME(ATTR_NAME_PORT);
VORN_NAME(ATTR_VALUE_PORT_UNKNOWN);
VORN_NAME(ATTR_NAME_BOX);
VORN_NAME(ATTR_NAME_VENDOR_ID);
VORN_NAME(ATTR_NAME_PRODUCT_ID);
VORN_NAME(ATTR_NAME_FIRMWARE_REVISION);
VORN_NAME(ATTR_NAME_WWID);
VORN_NAME(ATTR_NAME_ACTIVE_PATH_PORT);
VORN_NAME(ATTR_NAME_ACTIVE_PATH_BOX);
}  // namespace Expander
}  // namespace StorageMod
}  // namespace Interface

#endif
