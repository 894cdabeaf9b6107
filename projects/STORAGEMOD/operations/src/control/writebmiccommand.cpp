/*
 * Sends a caller's BMIC command to a device, given either as a command object or as a raw request
 * record. A command object is looked for first and handed to a shared helper; a record is wrapped
 * in a private command that loads it into its own block at each send. On both paths the busy
 * sequence is read before sending and passed on afterwards, so that a busy node can be mentioned
 * in the result.
 */
#include "writebmiccommand.h"

#include <cstring>

#include "device.h"
#include "bmiccommand.h"
#include "devicecommandreturn.h"
#include "filter.h"
#include "filterreturn.h"
#include "sysmodrequests.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;

// Sends the caller's record as it stands, at every attempt: the whole
// record, time-out and sense buffer included, replaces the command's own
// request block; the record itself is never written.
class PrivateBMICCommand : public BmicCommand {
public:
    // Only the pointer is kept, so building the command copies nothing yet.
    explicit PrivateBMICCommand(Interface::SysMod::Command::BMICRequest* request) : m_callerRequest(request) {}
    bool sendCommand(BMICDevice& device) override
    {
        // Copying here rather than in the constructor means a repeated attempt starts from the
        // caller's values again, not from what an earlier attempt left in the block.
        std::memcpy(&Request(), m_callerRequest, sizeof *m_callerRequest);
        return device.sendBMICCommand(*this);
    }

private:
    // Not owned. The record must stay valid until the command has finished, because each send
    // reads it anew.
    Interface::SysMod::Command::BMICRequest* m_callerRequest;
};

}  // namespace

WriteBMICCommand::WriteBMICCommand() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
WriteBMICCommand::~WriteBMICCommand() {}
std::string WriteBMICCommand::nameImpl() const { return Dev::OPERATION_WRITE_BMIC_COMMAND; }
Core::DeviceOperation::EnType WriteBMICCommand::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> WriteBMICCommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new PassThrough::BmicDeviceFilter());
}

Core::OperationReturn WriteBMICCommand::visit(Core::Device& device)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    BMICDevice* bmic = dynamic_cast<BMICDevice*>(&device);
    if (bmic == nullptr) {
        // Nothing can be sent: say so rather than claim a success.
        result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
        return result;
    }
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    // When both arguments are present the command object is used and the request record is not
    // looked at.
    if (hasArgument(Dev::ATTR_NAME_BMIC_COMMAND)) {
        PassThrough::SendCallersBmicCommand(*this, *bmic, result);
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
        return result;
    }
    if (hasArgument(Dev::ATTR_NAME_BMIC_REQUEST)) {
        Interface::SysMod::Command::BMICRequest* request =
            PassThrough::ArgumentPointer<Interface::SysMod::Command::BMICRequest>(*this, Dev::ATTR_NAME_BMIC_REQUEST);
        if (request == nullptr || !PassThrough::IsSendable(*request)) {
            DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                                 Dev::ATTR_NAME_BMIC_REQUEST, result);
            return result;
        }
        // The command lives only for this call, and the record it points to belongs to the caller,
        // so nothing is left to release.
        PrivateBMICCommand command(request);
        DeviceCommandReturn::executeCommand(command, *bmic, result);
        PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
        return result;
    }
    // Reached when neither argument was given; the problem is reported under the command
    // argument's name.
    DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Dev::ATTR_NAME_BMIC_COMMAND,
                                         result);
    return result;
}

}  // namespace Operations
