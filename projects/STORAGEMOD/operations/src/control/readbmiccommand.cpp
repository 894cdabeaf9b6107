/*
 * Sends a controller command object supplied by the caller and reports how it went. The filter
 * decides whether the operation is offered; the visit still checks argument and device itself,
 * then leaves the length check and the send to PassThrough.
 */
#include "readbmiccommand.h"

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

}  // namespace

ReadBMICCommand::ReadBMICCommand() : Core::DeviceOperation(MODIFIER_NONE) {}
ReadBMICCommand::~ReadBMICCommand() {}
std::string ReadBMICCommand::nameImpl() const { return Dev::OPERATION_READ_BMIC_COMMAND; }
Core::DeviceOperation::EnType ReadBMICCommand::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> ReadBMICCommand::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new PassThrough::BmicDeviceFilter());
}

Core::OperationReturn ReadBMICCommand::visit(Core::Device& device)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    if (!hasArgument(Dev::ATTR_NAME_BMIC_COMMAND)) {
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Dev::ATTR_NAME_BMIC_COMMAND,
                                             result);
        return result;
    }
    BMICDevice* bmic = dynamic_cast<BMICDevice*>(&device);
    if (bmic == nullptr) {
        // Nothing can be sent: say so rather than claim a success.
        result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
        return result;
    }
    // The sequence must be read before the send: read afterwards, it would already cover a busy
    // entry this command caused, and the failure would lose its explanation. The second call adds
    // nothing when the command succeeded.
    const std::uint64_t busyBefore = PassThrough::BusySequence();
    PassThrough::SendCallersBmicCommand(*this, *bmic, result);
    PassThrough::SayWhenTheNodeWasBusy(busyBefore, result);
    return result;
}

}  // namespace Operations
