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
VORN_NAME(OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES);
// What host bus adapter discovery publishes beyond the adapter's identity.
VORN_NAME(ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA);
VORN_NAME(ATTR_NAME_BUS_TYPE);
VORN_NAME(ATTR_VALUE_BUS_TYPE_PCI);
VORN_NAME(ATTR_NAME_SLOT);
VORN_NAME(ATTR_VALUE_SLOT_UNKNOWN);
VORN_NAME(ATTR_NAME_SUBSYSTEM_ID_HEX);
VORN_NAME(ATTR_NAME_DEVICE_ID_HEX);
VORN_NAME(ATTR_NAME_HBA_NAME);
VORN_NAME(ATTR_VALUE_HBA_NAME_MODEL_1);
VORN_NAME(ATTR_VALUE_HBA_NAME_MODEL_2);
VORN_NAME(ATTR_VALUE_HBA_NAME_MODEL_3);
VORN_NAME(ATTR_VALUE_HBA_NAME_MODEL_4);
VORN_NAME(ATTR_VALUE_HBA_NAME_MODEL_5);
VORN_NAME(ATTR_NAME_STATUS);
VORN_NAME(ATTR_VALUE_STATUS_OK);
// A SAS adapter's status as it reported it (failed, offline, powered off,
// or a value no status of these names), or not read where its status
// request did not answer this look.
VORN_NAME(ATTR_VALUE_STATUS_FAILED);
VORN_NAME(ATTR_VALUE_STATUS_OFFLINE);
VORN_NAME(ATTR_VALUE_STATUS_POWEROFF);
VORN_NAME(ATTR_VALUE_STATUS_UNKNOWN);
VORN_NAME(ATTR_VALUE_STATUS_NOT_READ);
// The adapter's node busy for a moment (held by another program, an NVMe
// controller resetting, a SAS adapter busy with another program's request
// through every retry): its devices are not read this look.
VORN_NAME(ATTR_VALUE_STATUS_NODE_HELD);
VORN_NAME(ATTR_VALUE_STATUS_RESETTING);
VORN_NAME(ATTR_VALUE_STATUS_ADAPTER_BUSY);
// An NVMe controller the kernel gave up on (its reset failed, or it is
// being removed): failed, and its drives are not reachable.
VORN_NAME(ATTR_VALUE_STATUS_CONTROLLER_DEAD);
// A SAS adapter that could not be told from another at the same bus,
// device and function in a different PCI domain: listed by its PCI
// address, without a node; nothing is sent to it.
VORN_NAME(ATTR_VALUE_STATUS_NOT_TOLD_APART);
VORN_NAME(ATTR_NAME_FIRMWARE_VERSION);
VORN_NAME(ATTR_NAME_OPTION_ROM_VERSION);
VORN_NAME(ATTR_NAME_SERIAL_NUMBER);
// On a device behind the adapter (a drive, or an enclosure whose processor
// is silent) that a failed listing kept because it did not answer at its
// place, and on an array controller or drive kept because its node was
// busy for a moment (held by another program, resetting): it did not
// answer this look, and its other values are from an earlier look. A
// device that answers is published without it.
// Every device whose values come from an earlier look carries it (a read
// that did not answer kept them, a failed listing kept the device), with
// the time of the look they come from; a device one of whose listings did
// not answer this look carries it as a failed listing, and one a read of
// which did not answer with nothing of an earlier look shown in its place
// (a first look, or one after a write) as not read; both, as not read and
// a failed listing.
VORN_NAME(ATTR_NAME_NOT_ANSWERING);
VORN_NAME(ATTR_VALUE_NOT_ANSWERING_TRUE);
VORN_NAME(ATTR_VALUE_NOT_ANSWERING_LISTING);
VORN_NAME(ATTR_VALUE_NOT_ANSWERING_NOT_READ);
VORN_NAME(ATTR_VALUE_NOT_ANSWERING_NOT_READ_AND_LISTING);
VORN_NAME(ATTR_NAME_VALUES_FROM);
}  // namespace HostBusAdapter
}  // namespace StorageMod
}  // namespace Interface

#endif
