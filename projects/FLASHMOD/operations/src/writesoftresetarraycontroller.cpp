#include "writesoftresetarraycontroller.h"

#include "controllercommand.h"
#include "controllertraits.h"
#include "debuglogger.h"
#include "devicecommandreturn.h"
#include "filterofastatus.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "platform.h"
#include "replyreader.h"
#include "vornmodnames.h"

#include <cerrno>
#include <cstddef>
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

namespace {

// The running and the pending revision an identify reply shows.
WriteSoftResetArrayController::Revisions RevisionsOf(const SenseControllerCommand<IdentifyControllerTrait>& identify)
{
    const Common::ReplyReader reply = identify.Sent();
    auto trim = [](std::string text) {
        const std::string::size_type first = text.find_first_not_of(' ');
        if (first == std::string::npos)
            return std::string();
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    WriteSoftResetArrayController::Revisions revisions;
    revisions.read = true;
    revisions.running = trim(reply.text(offsetof(_IDENTIFY_CONTROLLER, sRAMFirmwareRev),
                                        sizeof(static_cast<_IDENTIFY_CONTROLLER*>(nullptr)->sRAMFirmwareRev)));
    // A controller whose reply is long enough names its pending image;
    // an older one (or an older, shorter reply that ends before it) shows
    // it as the image it starts (the controller information read takes
    // them so as well).
    if (reply.u32(offsetof(_IDENTIFY_CONTROLLER, dwFixedStructureLength)) > 455 &&
        reply.holds(offsetof(_IDENTIFY_CONTROLLER, sPendingFirmwareVersion),
                    sizeof(static_cast<_IDENTIFY_CONTROLLER*>(nullptr)->sPendingFirmwareVersion)))
        revisions.pending =
            trim(reply.text(offsetof(_IDENTIFY_CONTROLLER, sPendingFirmwareVersion),
                            sizeof(static_cast<_IDENTIFY_CONTROLLER*>(nullptr)->sPendingFirmwareVersion)));
    else
        revisions.pending = trim(reply.text(offsetof(_IDENTIFY_CONTROLLER, sROMFirmwareRev),
                                            sizeof(static_cast<_IDENTIFY_CONTROLLER*>(nullptr)->sROMFirmwareRev)));
    if (revisions.pending == revisions.running)
        revisions.pending.clear();
    return revisions;
}

} // namespace

bool WriteSoftResetArrayController::Activated(const Revisions& before, const Revisions& after)
{
    return before.read && after.read && !before.pending.empty() &&
           (after.running == before.pending || (after.running != before.running && after.pending != before.pending));
}

WriteSoftResetArrayController::Revisions WriteSoftResetArrayController::ReadRevisions(BMICDevice& controller,
                                                                                       bool retry)
{
    SenseControllerCommand<IdentifyControllerTrait> identify;
    if (!retry)
        identify.SetNumMaxRetries(0);
    identify.NoCache(true);
    if (!identify(controller))
        return Revisions();
    return RevisionsOf(identify);
}

WriteSoftResetArrayController::Revisions WriteSoftResetArrayController::RevisionsAfterReset(BMICDevice& controller,
                                                                                            const Revisions& before)
{
    Revisions last;
    for (unsigned int attempt = 0; attempt < kIdentifyAttempts; ++attempt) {
        Core::SysMod::GetPlatform().SleepMilliseconds(kIdentifyPauseMs);
        const Revisions now = ReadRevisions(controller, false);
        if (!now.read)
            continue;
        last = now;
        // Without a pending image to look for, an answer is all there is
        // to wait for; with one, wait until it runs.
        if (before.pending.empty() || Activated(before, now))
            break;
    }
    return last;
}

Core::OperationReturn WriteSoftResetArrayController::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    // What the controller runs and holds pending before the reset: the
    // evidence that it reset is the pending image running after it.
    const Revisions before = ReadRevisions(controller, true);
    NoTransferControllerCommand<SoftResetControllerTrait> reset(0, 0);
    const bool accepted = reset(controller);
    if (!accepted && !IsResetUnderWay(reset)) {
        DeviceCommandReturn::Detail::RecordFailure(reset, result);
        return result;
    }
    if (!accepted) {
        Common::DebugLogger::Log(2, "Soft reset under way: low-level status %d", reset.i32LowLevelStatus());
        Publish(result, Return::ATTR_NAME_LOW_LEVEL_STATUS, std::to_string(reset.i32LowLevelStatus()));
    }
    const Revisions after = RevisionsAfterReset(controller, before);
    if (!after.read) {
        Common::DebugLogger::Log(2, "Controller did not answer after the soft reset");
        Core::OperationReturn lost(Return::ATTR_VALUE_STATUS_FAILURE);
        if (!accepted)
            Publish(lost, Return::ATTR_NAME_LOW_LEVEL_STATUS, std::to_string(reset.i32LowLevelStatus()));
        Publish(lost, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
                Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_NOT_FOUND_AFTER_RESET);
        return lost;
    }
    if (before.read)
        Publish(result, kRunningBefore, before.running);
    Publish(result, kRunningAfter, after.running);
    if (!before.pending.empty())
        Publish(result, kPendingBefore, before.pending);
    // The pending image running is the evidence of the reset.
    if (Activated(before, after))
        return result;
    // A controller that took the command and had nothing pending shows no
    // more than its answer; an error on the way with nothing pending, or a
    // pending image still pending, shows no reset.
    if (accepted && before.read && before.pending.empty())
        return result;
    Core::OperationReturn unconfirmed(Return::ATTR_VALUE_STATUS_FAILURE);
    for (const char* name : {Return::ATTR_NAME_LOW_LEVEL_STATUS, kRunningBefore, kRunningAfter, kPendingBefore})
        if (result.hasAttribute(name))
            Publish(unconfirmed, name, result.getValueFor(name));
    Publish(unconfirmed, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
            Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_RESET_NOT_CONFIRMED);
    return unconfirmed;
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
