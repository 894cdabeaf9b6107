#ifndef VORN_STORAGEMOD_SEPNAMES_H
#define VORN_STORAGEMOD_SEPNAMES_H

// Name constants of the SEP device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace SEP {
VORN_NAME(ATTR_VALUE_TYPE_SEP);
VORN_NAME(ATTR_NAME_DEVICE_NUMBER);
VORN_NAME(ATTR_NAME_PRODUCT_ID);
VORN_NAME(ATTR_NAME_FIRMWARE_REVISION);
VORN_NAME(ATTR_NAME_SEP_TYPE);
VORN_NAME(ATTR_VALUE_SEP_TYPE_SIMPLE);
VORN_NAME(ATTR_VALUE_SEP_TYPE_DIRECT_SGPIO);
VORN_NAME(ATTR_VALUE_SEP_TYPE_SGPIO_OVER_SMP);
VORN_NAME(ATTR_VALUE_SEP_TYPE_SSP);
VORN_NAME(ATTR_VALUE_SEP_TYPE_DIRECT_I2C);
}  // namespace SEP
}  // namespace StorageMod
}  // namespace Interface

#endif
