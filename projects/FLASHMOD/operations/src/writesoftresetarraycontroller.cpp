#include "writesoftresetarraycontroller.h"

#include "controllercommand.h"
#include "controllertraits.h"
#include "debuglogger.h"
#include "devicecommandreturn.h"
#include "filterofastatus.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "platform.h"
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

bool WriteSoftResetArrayController::AnswersAfterReset(BMICDevice& controller)
{
    for (unsigned int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
        Core::SysMod::GetPlatform().SleepMilliseconds(kIdentifyPauseMs);
        SenseControllerCommand<IdentifyControllerTrait> identify;
        identify.SetNumMaxRetries(0);
        identify.NoCache(true);
        if (identify(controller))
            return true;
    }
    return false;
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
        // The error may have come before the command reached the
        // controller: only a controller that answers again has reset.
        if (AnswersAfterReset(controller))
            return result;
        Common::DebugLogger::Log(2, "Controller did not answer after the soft reset");
        Core::OperationReturn lost(Return::ATTR_VALUE_STATUS_FAILURE);
        Core::AttributePublisher::Publish(lost, Return::ATTR_NAME_LOW_LEVEL_STATUS,
                                          std::to_string(reset.i32LowLevelStatus()));
        Core::AttributePublisher::Publish(
            lost, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
            std::string(Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_NOT_FOUND_AFTER_RESET));
        return lost;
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
    Core::FilterReturn verdict = ControllerLockStatus(device);
    if (!verdict.allowed)
        return verdict;
    return FilterOFAStatus(1).apply(device);
}

} // namespace Operations
