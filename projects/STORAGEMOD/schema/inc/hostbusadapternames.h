#ifndef VORN_STORAGEMOD_HOSTBUSADAPTERNAMES_H
#define VORN_STORAGEMOD_HOSTBUSADAPTERNAMES_H

// Name constants of the HostBusAdapter device class. Every constant is a text equal
// to its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace HostBusAdapter {
VORN_NAME(ATTR_VALUE_TYPE_HBA);

// Attributes the adapter's identity is built from, in the order tried.
VORN_NAME(ATTR_NAME_DEVICE_NODE_NAME);
VORN_NAME(ATTR_NAME_DEVICE_IDE_CHANNEL);
VORN_NAME(ATTR_NAME_WWN_PORT);
VORN_NAME(ATTR_NAME_SAS_ADDRESS);
VORN_NAME(ATTR_NAME_PCI_DOMAIN);
VORN_NAME(ATTR_NAME_PCI_BUS);
VORN_NAME(ATTR_NAME_PCI_DEVICE);
VORN_NAME(ATTR_NAME_PCI_FUNCTION);
VORN_NAME(ATTR_NAME_DEVICE_ID);
VORN_NAME(ATTR_NAME_SUBSYSTEM_ID);
VORN_NAME(ATTR_NAME_MARKETING_NAME);
// The SCSI host name that tells apart adapters whose other attributes give
// the same identity (SCSI hosts without a PCI function); added last.
VORN_NAME(ATTR_NAME_SCSI_HOST);
// The adapter's kind, and how its NVMe drives' data is read.
VORN_NAME(ATTR_NAME_ADAPTER_TYPE);
VORN_NAME(ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA);
VORN_NAME(ATTR_VALUE_ADAPTER_TYPE_NVME);
VORN_NAME(ATTR_NAME_NVME_DATA_EXTRACTION_METHOD);
VORN_NAME(ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NONE);
VORN_NAME(ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NATIVE);
VORN_NAME(ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_SCSI_FALLBACK);
}  // namespace HostBusAdapter
}  // namespace StorageMod
}  // namespace Interface

#endif
