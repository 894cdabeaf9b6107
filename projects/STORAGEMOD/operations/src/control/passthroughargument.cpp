/*
 * Shared groundwork for operations that send a caller's own command to a device. A filter first
 * asks the controller near the device whether sending is allowed. The operation then takes the
 * caller's record out of its arguments, checks that its buffers and lengths agree and that the
 * device can carry it, and refuses it unsent otherwise. After a failed send, two helpers add to
 * the result why nothing reached the device: a node that takes no SCSI commands, or one that was
 * busy. The busy check needs a sequence number read before the send.
 */
#include "passthroughargument.h"

#include <cstdio>
#include <string>

#include "attributepublisher.h"
#include "busynodes.h"
#include "devicecommandreturn.h"
#include "device.h"
#include "bmiccommand.h"
#include "scsicommand.h"
#include "arraycontrollernames.h"
#include "devicefinder.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "devicehandle.h"
#include "operationreturnnames.h"
#include "transportmixins.h"

#include <cerrno>

namespace Operations {
namespace PassThrough {

// The outcome is left in the result alone, so a caller reads success or refusal there. The length
// is tested before the send because the command object comes from outside and may announce more
// data than a controller command can carry.
void SendCallersBmicCommand(const Core::DeviceOperation& operation, BMICDevice& bmic, Core::OperationReturn& result)
{
    namespace Dev = Interface::StorageMod::Device;
    namespace Status = Interface::VORNMod::OperationReturn;
    BmicCommand* command = ArgumentPointer<BmicCommand>(operation, Dev::ATTR_NAME_BMIC_COMMAND);
    // No command object, or one longer than a controller command carries:
    // the caller's argument, refused unsent, not a failure to reach the
    // controller.
    if (command == nullptr || !Interface::SysMod::Command::BMICLengthFits(command->Request())) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Dev::ATTR_NAME_BMIC_COMMAND,
                                             result);
        return;
    }
    DeviceCommandReturn::executeCommand(*command, bmic, result);
}

namespace {

// A length without a buffer would have the transfer use a null pointer. A buffer with length 0
// passes, as does null with 0, which is how a command without data or sense looks.
bool bufferAgrees(const void* buffer, std::uint32_t length)
{
    return length == 0 || buffer != nullptr;
}

}  // namespace

// The CDB must hold 1 to 16 bytes: byte 0 is the opcode, so an empty one names no command. A
// 32-byte CDB is refused here even when its buffers agree.
bool IsSendable(const Interface::SysMod::Command::SCSIRequest& request)
{
    return request.cdb != nullptr && request.cdbLength >= 1 && request.cdbLength <= 16 &&
           bufferAgrees(request.data, request.dataLength) && bufferAgrees(request.sense, request.senseLength);
}

// Besides the buffers, the data length must fit a controller command, the same test
// SendCallersBmicCommand makes on a command object.
bool IsSendable(const Interface::SysMod::Command::BMICRequest& request)
{
    return bufferAgrees(request.data, request.dataLength) && bufferAgrees(request.sense, request.senseLength) &&
           Interface::SysMod::Command::BMICLengthFits(request);
}

// Request and response are each held to the frame limit on their own, so one that is too long
// refuses the record even when the other is empty.
bool IsSendable(const Interface::SysMod::Command::SMPRequest& request)
{
    return bufferAgrees(request.requestData, request.requestDataLength) &&
           bufferAgrees(request.responseData, request.responseDataLength) &&
           request.requestDataLength <= SMP_FRAME_LIMIT && request.responseDataLength <= SMP_FRAME_LIMIT;
}

bool IsSendable(const Interface::SysMod::Command::ATARequest& request)
{
    return bufferAgrees(request.data, request.dataLength) && bufferAgrees(request.sense, request.senseLength);
}

// True means refused: the result then already holds the invalid argument and a text with both
// sizes, and the caller must not send. A limit of 0 sets no bound. With a limit of 65535, a length
// of 65535 passes and 65536 is refused.
bool LongerThanDeviceCarries(std::uint32_t length, std::uint32_t limit, const char* argument,
                             Core::OperationReturn& result)
{
    if (limit == 0 || length <= limit)
        return false;
    // 65535 bytes is the smartpqi driver's pass-through (it has no big
    // pass-through); a host's limit is whole KiB.
    char text[256];
    std::snprintf(text, sizeof text,
                  "One command to this device carries at most %u bytes%s; this command moves %u bytes. "
                  "Nothing was sent.",
                  limit, limit == 65535 ? " (the 64 KiB pass-through limit of its driver)" : " on its driver and host",
                  length);
    // The result is started anew, so whatever it held before this refusal is dropped.
    result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    DeviceCommandReturn::ArgumentProblem(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                         argument, result);
    Core::AttributePublisher::Publish(result, Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_EXTENDED_INFO,
                                      std::string(text));
    return true;
}

// Looks from the device in the given direction for an array controller and lets that controller's
// status decide. Without a device or a controller found, the default verdict is returned. The
// direction is cast unchecked, so it must be a value of the finder's EnDirection.
Core::FilterReturn ActivationVerdict(Common::shared_ptr<Core::Device> device, unsigned int direction,
                                     unsigned int refuseWhilePending)
{
    Core::FilterReturn verdict;
    if (!device)
        return verdict;
    Core::DeviceFinder finder(device);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)));
    Common::shared_ptr<Core::Device> controller = finder.find(static_cast<Core::DeviceFinder::EnDirection>(direction));
    if (controller)
        verdict = FilterOFAStatus(refuseWhilePending).apply(controller);
    return verdict;
}

// Brings the outcome of a sent copy back into the caller's record. Lengths only shrink: with room
// for 96 sense bytes and 18 returned, the caller reads 18, while a larger returned length leaves
// the caller's 96. A length therefore never claims more than the caller's buffer was said to hold.
void CopyAnswer(const Interface::SysMod::Command::SCSIRequest& done, Interface::SysMod::Command::SCSIRequest& caller)
{
    caller.osError = done.osError;
    caller.commandStatus = done.commandStatus;
    caller.scsiStatus = done.scsiStatus;
    // With no sense buffer there are no sense bytes to read, so the length is cleared whatever the
    // sent copy says.
    if (done.sense == nullptr)
        caller.senseLength = 0;
    else if (done.senseLength < caller.senseLength)
        caller.senseLength = done.senseLength;
    if (done.dataLength < caller.dataLength)
        caller.dataLength = done.dataLength;
}

// A null return means the result already tells why, so callers just return it. The record stays
// the caller's; nothing is copied here. The form is checked before the size, because the size test
// looks at the data length alone.
Interface::SysMod::Command::SCSIRequest* CheckedSCSIRequest(const Core::DeviceOperation& operation,
                                                            const SCSIDevice& device, Core::OperationReturn& result)
{
    namespace Dev = Interface::StorageMod::Device;
    Interface::SysMod::Command::SCSIRequest* request =
        ArgumentPointer<Interface::SysMod::Command::SCSIRequest>(operation, Dev::ATTR_NAME_SCSI_REQUEST);
    if (request == nullptr || !IsSendable(*request)) {
        DeviceCommandReturn::ArgumentProblem(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                             Dev::ATTR_NAME_SCSI_REQUEST, result);
        return nullptr;
    }
    if (LongerThanDeviceCarries(request->dataLength, device.bufferSizeLimit(), Dev::ATTR_NAME_SCSI_REQUEST, result))
        return nullptr;
    return request;
}

// Call this after a failed send, while the result carries its low-level status. That status is
// compared as decimal text with ENOTTY, and any other error leaves the result untouched.
void SayWhenTheNodeTakesNoScsiCommands(const SCSIDevice& device, Core::OperationReturn& result)
{
    namespace Status = Interface::VORNMod::OperationReturn;
    if (result.getValueFor(Status::ATTR_NAME_LOW_LEVEL_STATUS) != std::to_string(ENOTTY))
        return;
    // Only a ConcreteSCSIDevice has a handle to take the node's name from; for another device the
    // name stays empty and the text says "its node".
    std::string node;
    if (const ConcreteSCSIDevice* concrete = dynamic_cast<const ConcreteSCSIDevice*>(&device)) {
        Core::SysMod::DevicePropertyTable fields;
        Core::SysMod::toPropertyTable(concrete->handle(), fields);
        node = fields[Core::SysMod::SPID_DEVICE_NODE];
    }
    Core::AttributePublisher::Publish(result, Status::ATTR_NAME_STATUS, std::string(Status::ATTR_VALUE_STATUS_NOT_SUPPORTED));
    Core::AttributePublisher::Publish(
        result, Interface::StorageMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT,
        (node.empty() ? std::string("its node") : node) +
            " takes no SCSI commands (its driver answers SG_IO with ENOTTY): nothing reached the device");
}

std::uint64_t BusySequence() { return Core::SysMod::BusyNodes::Sequence(); }

// Pass the number BusySequence gave before the send. Entries up to it belong to earlier commands:
// with 7 noted before, an entry at 7 is skipped and one at 8 explains this failure. Only the first
// newer entry is published, and a successful result is left alone.
void SayWhenTheNodeWasBusy(std::uint64_t busyBefore, Core::OperationReturn& result)
{
    namespace Status = Interface::VORNMod::OperationReturn;
    namespace Storage = Interface::StorageMod::OperationReturn;
    if (result)
        return;
    for (const Core::SysMod::BusyNodes::Busy& busy : Core::SysMod::BusyNodes::Now()) {
        if (busy.noted <= busyBefore)
            continue;
        // Its words from its state: a controller the kernel gave up on is
        // dead, not resetting, and will not be free by running again.
        Core::AttributePublisher::Publish(
            result, Storage::ATTR_NAME_OPERATION_FAILURE_REASON_COMMENT,
            busy.path + " " + Core::SysMod::BusyNodes::StateWords(busy.state) +
                (busy.state == Core::SysMod::NODE_DEAD ? std::string(": nothing reached the device")
                                                       : std::string(": nothing reached the device; run again once it is free")));
        Core::AttributePublisher::Publish(result, Storage::ATTR_NAME_NODE_STATE,
                                          std::string(Core::SysMod::BusyNodes::StatusWord(busy.state)));
        return;
    }
}

// The controller's refusal comes first and is kept as the reason; only an allowed device is then
// tested for taking controller commands.
Core::FilterReturn BmicDeviceFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict = ActivationVerdict(device, 1, 0);
    if (!verdict.allowed)
        return verdict;
    if (!device || dynamic_cast<BMICDevice*>(device.get()) == nullptr)
        verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_A_BMIC_DEVICE;
    return verdict;
}

}  // namespace PassThrough
}  // namespace Operations
