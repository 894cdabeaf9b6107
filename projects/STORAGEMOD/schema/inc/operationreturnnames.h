#ifndef VORN_STORAGEMOD_OPERATIONRETURNNAMES_H
#define VORN_STORAGEMOD_OPERATIONRETURNNAMES_H

// Name constants of the storage module's operation results: status texts
// it adds to the command-status registry. Every constant is a text equal to
// its own name.

#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace OperationReturn {
VORN_NAME(ATTR_VALUE_STATUS_INVALID_FIELD_IN_CDB);
VORN_NAME(ATTR_VALUE_STATUS_INVALID_FIELD_IN_PARAMETER_LIST);
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_SCSI_DEVICE);
// A logical drive's deletion stopped at its volume's boot records.
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_MBR_NOT_CLEARED);
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_GPT_NOT_CLEARED);
// The logical drives whose boot records were left as they were.
VORN_NAME(ATTR_NAME_BOOT_RECORDS_NOT_WRITTEN);
// A write the controller took, read back: not applied, or not read again.
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_APPLIED);
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_CONFIRMED);
// A deletion not sent: the drive has no drives assigned already, or its
// number now names another volume.
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NO_MEMBERS);
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_DELETION_NOT_THE_NAMED_VOLUME);
// Why a write failed, in words, beside its reason.
VORN_NAME(ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT);
// The state of the node a command found busy or dead, and so never reached
// its device (its handle's status word: NODE_HELD, RESETTING, ADAPTER_BUSY,
// CONTROLLER_DEAD); the comment names the node and says the state.
VORN_NAME(ATTR_NAME_NODE_STATE);
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_BOOT_ENTRY_NOT_CLEARED);
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_BOOT_ENTRY_NOT_CONFIRMED);
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_BLINK_NOT_APPLIED);
VORN_NAME(ATTR_VALUE_OPERATION_FAILURE_REASON_BLINK_NOT_CONFIRMED);
}  // namespace OperationReturn
}  // namespace StorageMod
}  // namespace Interface

#endif
