/*
 * Sends a caller's SMP request to an expander. The caller passes either a raw request record,
 * which is copied into a private command and gets its response fields back, or a ready command
 * object, which is run directly. The record wins when both are given. The filter admits only
 * devices whose SCSI side says it can send SMP commands, and both paths report failure and a busy
 * node in the same way.
 */
#include "sendsmpcommand.h"

#include <cstring>
#include <string>

#include "device.h"
#include "attributepublisher.h"
#include "devicecommandreturn.h"
#include "expander.h"
#include "filter.h"
#include "filterreturn.h"
#include "scsicommand.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;

// Adds no behaviour of its own: the request block and the sending come from SMPCommand, and
// visit() fills the block before running it.
class PrivateSMPCommand : public SMPCommand {
public:
    ~PrivateSMPCommand() override {}
};

// The bytes of the record the response writes: response frame type and
// function (10, 11), function result and fourth response byte (28, 29).
void CopyResponseBytes(const Interface::SysMod::Command::SMPRequest& from, Interface::SysMod::Command::SMPRequest& to)
{
    // Copying field by field leaves the rest of the caller's record, such as what it asked for, as
    // the caller wrote it.
    to.frameType = from.frameType;
    to.function = from.function;
    to.functionResult = from.functionResult;
    to.responseLength = from.responseLength;
    to.osError = from.osError;
}

// A request that did not go through fails, with the node's error where it
// reached no device.
void PublishFailure(Core::OperationReturn& result, SMPCommand& command)
{
    result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
    // An osError of 0 adds no low-level status, so the result then shows a plain failure.
    if (command.Request()->osError != 0)
        Core::AttributePublisher::Publish(result, Status::ATTR_NAME_LOW_LEVEL_STATUS,
                                          std::to_string(command.Request()->osError));
}

class SendSMPCommandFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        Core::FilterReturn verdict = PassThrough::ActivationVerdict(device, 2, 1);
        // A null device gives a null scsi, so the test below covers both a missing device and one
        // without a SCSI side.
        SCSIDevice* scsi = device ? dynamic_cast<SCSIDevice*>(device.get()) : nullptr;
        // Every refusal ends up as NOT_APPLICABLE, even where ActivationVerdict had given a reason
        // of its own.
        if (!verdict.allowed || scsi == nullptr || !scsi->CanSendSMPCommand())
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        return verdict;
    }
};

}  // namespace

SendSMPCommand::SendSMPCommand() : Core::DeviceOperation(MODIFIER_NONE) {}
SendSMPCommand::~SendSMPCommand() {}
std::string SendSMPCommand::nameImpl() const { return Dev::OPERATION_SEND_SMP_COMMAND; }
// An SMP request can change an expander (a phy control, a zone): typed as a
// write, so that its filter is asked again when it is performed.
Core::DeviceOperation::EnType SendSMPCommand::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> SendSMPCommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new SendSMPCommandFilter());
}

Core::OperationReturn SendSMPCommand::visit(Schema::Expander& expander)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    // Read before anything is sent; SayWhenTheNodeWasBusy needs the value from before the command.
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    SCSIDevice& scsi = expander;
    if (hasArgument(Dev::ATTR_NAME_SMP_REQUEST)) {
        Interface::SysMod::Command::SMPRequest* request =
            PassThrough::ArgumentPointer<Interface::SysMod::Command::SMPRequest>(*this, Dev::ATTR_NAME_SMP_REQUEST);
        // The null test has to come first, as IsSendable is given the record by reference.
        if (request == nullptr || !PassThrough::IsSendable(*request)) {
            DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Dev::ATTR_NAME_SMP_REQUEST,
                                                 result);
            return result;
        }
        PrivateSMPCommand command;
        // The command works on its own copy, so what the run changes reaches the caller only
        // through CopyResponseBytes.
        std::memcpy(command.Request(), request, sizeof *request);
        const bool sent = command(scsi);
        // Done whether or not the send succeeded, so a caller can read the function result and
        // osError of a failed request too.
        CopyResponseBytes(*command.Request(), *request);
        if (!sent)
            PublishFailure(result, command);
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
        return result;
    }
    if (!hasArgument(Dev::ATTR_NAME_SMP_COMMAND)) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Dev::ATTR_NAME_SMP_COMMAND,
                                             result);
        return result;
    }
    // This is the caller's own object, not a copy: its request block keeps the response after the
    // run, so nothing is copied back.
    SMPCommand* command = PassThrough::ArgumentPointer<SMPCommand>(*this, Dev::ATTR_NAME_SMP_COMMAND);
    if (command == nullptr) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Dev::ATTR_NAME_SMP_COMMAND,
                                             result);
        return result;
    }
    if (!(*command)(scsi))
        PublishFailure(result, *command);
    PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
    return result;
}

}  // namespace Operations
