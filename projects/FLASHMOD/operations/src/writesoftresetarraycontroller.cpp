#include "writesoftresetarraycontroller.h"

#include "controllercommand.h"
#include "controllertraits.h"
#include "debuglogger.h"
#include "devicecommandreturn.h"
#include "filterofastatus.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "vornmodnames.h"

#include <cerrno>
#include <string>

namespace Operations {

namespace Return = Interface::VORNMod::OperationReturn;

WriteSoftResetArrayController::WriteSoftResetArrayController() : Core::DeviceOperation(7u) {}

WriteSoftResetArrayController::~WriteSoftResetArrayController() {}

bool WriteSoftResetArrayController::IsResetUnderWay(const BmicCommand& command)
{
    // A controller that answered (a command or SCSI status in the request,
    // also when the transport turned it into an error) refused the reset.
    // Not among the errors: those of a node that is gone or cannot be
    // opened (ENOENT, ENXIO, ENODEV, EACCES ...) and of a request never sent.
    if (command.Request().commandStatus != 0 || command.Request().scsiStatus != 0)
        return false;
    const int error = command.i32LowLevelStatus();
    return error == EIO || error == ETIMEDOUT || error == EINTR;
}

Core::OperationReturn WriteSoftResetArrayController::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    NoTransferControllerCommand<SoftResetControllerTrait> reset(0, 0);
    if (reset(controller))
        return result;
    if (IsResetUnderWay(reset)) {
        Common::DebugLogger::Log(2, "Soft reset under way: low-level status %d", reset.i32LowLevelStatus());
        Core::AttributePublisher::Publish(result, Return::ATTR_NAME_LOW_LEVEL_STATUS,
                                          std::to_string(reset.i32LowLevelStatus()));
        return result;
    }
    DeviceCommandReturn::Detail::RecordFailure(reset, result);
    return result;
}

std::string WriteSoftResetArrayController::nameImpl() const
{
    return Interface::FlashMod::ArrayController::OPERATION_WRITE_SOFT_RESET_ARRAY_CONTROLLER;
}

Core::DeviceOperation::EnType WriteSoftResetArrayController::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteSoftResetArrayController::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteSoftResetArrayControllerFilter());
}

WriteSoftResetArrayControllerFilter::~WriteSoftResetArrayControllerFilter() {}

Core::FilterReturn WriteSoftResetArrayControllerFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    return ControllerStatusThenOFA(device, 1);
}

} // namespace Operations
