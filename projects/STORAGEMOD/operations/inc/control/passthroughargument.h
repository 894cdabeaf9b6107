// The arguments shared by the raw pass-through operations (SCSI, controller
// command, SMP, ATA): a request record or a command object, both handed over
// as a raw pointer the caller owns, and the checks a record passes before
// anything is sent.
#ifndef VORN_OPERATIONS_PASSTHROUGHARGUMENT_H
#define VORN_OPERATIONS_PASSTHROUGHARGUMENT_H

#include <typeinfo>

#include "any.h"
#include "attributevalue.h"
#include "deviceoperation.h"
#include "filter.h"
#include "operationreturn.h"
#include "sysmodrequests.h"
#include "vornmodnames.h"

namespace Interface {
namespace StorageMod {
namespace Device {
VORN_NAME(ATTR_NAME_SCSI_REQUEST);
VORN_NAME(ATTR_NAME_SCSI_COMMAND);
VORN_NAME(ATTR_NAME_BMIC_REQUEST);
VORN_NAME(ATTR_NAME_BMIC_COMMAND);
VORN_NAME(ATTR_NAME_SMP_REQUEST);
VORN_NAME(ATTR_NAME_SMP_COMMAND);
VORN_NAME(ATTR_NAME_ATA_REQUEST);
VORN_NAME(ATTR_NAME_ATA_COMMAND);
VORN_NAME(OPERATION_WRITE_SCSI_COMMAND);
VORN_NAME(OPERATION_READ_SCSI_COMMAND);
VORN_NAME(OPERATION_WRITE_BMIC_COMMAND);
VORN_NAME(OPERATION_READ_BMIC_COMMAND);
VORN_NAME(OPERATION_SEND_SMP_COMMAND);
VORN_NAME(OPERATION_SEND_ATA_COMMAND);
}  // namespace Device
namespace UnavailableOperationReason {
VORN_NAME(ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_SCSI_DEVICE);
VORN_NAME(ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_BMIC_DEVICE);
VORN_NAME(ATTR_VALUE_UNAVAILABLE_REASON_NOT_AN_ATA_DEVICE);
}  // namespace UnavailableOperationReason
}  // namespace StorageMod
}  // namespace Interface

class SCSIDevice;
class BMICDevice;

namespace Operations {
namespace PassThrough {

// The largest SMP request or response frame part a record may name.
const unsigned int SMP_FRAME_LIMIT = 1016;

// The pointer an argument holds when its value is exactly a T* (types
// compared by name, so a value made in the client library matches) and
// not null; null otherwise.
template <class T>
T* ArgumentPointer(const Core::DeviceOperation& operation, const char* name)
{
    const Core::AttributeValue value = operation.getArgAnyValue(name);
    const Common::Any& any = value.getAny();
    if (any.empty() || !Common::Any::sameType(any.type(), typeid(T*)))
        return nullptr;
    return any.value<T*>();
}

// Sends the caller's controller command object (argument
// ATTR_NAME_BMIC_COMMAND) to `bmic`, or refuses it unsent as an invalid
// argument: no command object, or one longer than a controller command
// carries. The result is the command's.
void SendCallersBmicCommand(const Core::DeviceOperation& operation, BMICDevice& bmic, Core::OperationReturn& result);

// Whether a caller's record can be sent as it stands: every length that is
// not 0 comes with a buffer, a CDB has 1 to 16 bytes, SMP frame parts stay
// within their limit.
bool IsSendable(const Interface::SysMod::Command::SCSIRequest& request);
bool IsSendable(const Interface::SysMod::Command::BMICRequest& request);
bool IsSendable(const Interface::SysMod::Command::SMPRequest& request);
bool IsSendable(const Interface::SysMod::Command::ATARequest& request);

// A record whose data is longer than one command to the device carries
// (`limit`: its driver's pass-through or its host's largest transfer; 0
// unknown) is refused unsent: ARGUMENT_INVALID naming `argument`, and a
// text naming the limit. True when refused.
bool LongerThanDeviceCarries(std::uint32_t length, std::uint32_t limit, const char* argument,
                             Core::OperationReturn& result);

// Finds the array controller from the device (the device first, then in
// the direction given) and answers the online-activation verdict for it;
// available when none is found.
Core::FilterReturn ActivationVerdict(Common::shared_ptr<Core::Device> device, unsigned int direction,
                                     unsigned int refuseWhilePending);

// The caller's SCSI record (the operation's ATTR_NAME_SCSI_REQUEST
// argument), checked before anything is sent: null, with the result saying
// why, when the argument holds no record, the record is not sendable or its
// data is longer than the device carries.
// What the transport wrote into a copy of the caller's record, handed back
// to the record: the statuses, the sense bytes stored and the data bytes
// received (a short reply is as long as it came back).
void CopyAnswer(const Interface::SysMod::Command::SCSIRequest& done, Interface::SysMod::Command::SCSIRequest& caller);

Interface::SysMod::Command::SCSIRequest* CheckedSCSIRequest(const Core::DeviceOperation& operation,
                                                            const SCSIDevice& device, Core::OperationReturn& result);

// A SCSI command whose node's driver takes no SCSI commands (SG_IO answered
// ENOTTY: an NVMe namespace or controller node, a control node) reached no
// device: the result becomes "not supported" and says so in words, naming
// the node. Any other result is left as it is.
void SayWhenTheNodeTakesNoScsiCommands(const SCSIDevice& device, Core::OperationReturn& result);

// A raw command whose node was found busy or dead since `busyBefore`
// (Core::SysMod::BusyNodes::Sequence() before the command: another program
// holds it, an NVMe controller resets or is dead, a SAS adapter stayed
// busy) reached no device: the result says so in words from the node's
// state, naming the node ("/dev/sg0 is held by another program: nothing
// reached the device; run again once it is free"), and carries the state
// (ATTR_NAME_NODE_STATE). Any other result is left as it is.
void SayWhenTheNodeWasBusy(std::uint64_t busyBefore, Core::OperationReturn& result);
// The sequence number to give it: Core::SysMod::BusyNodes::Sequence().
std::uint64_t BusySequence();

// The filter of both controller-command operations: the activation verdict
// of the controller at or below the device, then a device that takes
// controller commands.
class BmicDeviceFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override;
};

}  // namespace PassThrough
}  // namespace Operations

#endif
