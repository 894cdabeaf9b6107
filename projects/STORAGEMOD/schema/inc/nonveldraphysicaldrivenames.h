#ifndef VORN_STORAGEMOD_NONVELDRAPHYSICALDRIVENAMES_H
#define VORN_STORAGEMOD_NONVELDRAPHYSICALDRIVENAMES_H

// Name constants of the NonVeldraPhysicalDrive device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace NonVeldraPhysicalDrive {
VORN_NAME(ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE);
VORN_NAME(ASSOCIATION_STORAGE_VOLUME_DEVICE);
// Found by the non-array drive discovery: the NVMe drive's firmware slots.
VORN_NAME(ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT);
VORN_NAME(ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_TRUE);
VORN_NAME(ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_FALSE);
VORN_NAME(ATTR_NAME_NVME_FW_SLOT_COUNT);
VORN_NAME(ATTR_NAME_NVME_FW_SLOT_1_READ_ONLY);
VORN_NAME(ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_TRUE);
VORN_NAME(ATTR_VALUE_NVME_FW_SLOT_1_READ_ONLY_FALSE);
}  // namespace NonVeldraPhysicalDrive
}  // namespace StorageMod
}  // namespace Interface

#endif
