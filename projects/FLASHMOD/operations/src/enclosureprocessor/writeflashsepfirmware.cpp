/*
 * Writes firmware to enclosure processors. The visit of a single processor takes its image from a
 * file, or from a buffer lent by the caller, and both ways meet in flashOne. There the order
 * matters: check the image size, make the worker, which checks the processor's identity, pause the
 * controller, flash, reset and wait where the mode calls for it, then resume. A processor below a
 * host bus adapter has no controller to pause, so its worker pauses the adapter instead.
 */
#include "writeflashsepfirmware.h"

#include <memory>

#include "arraycontroller.h"
#include "debuglogger.h"
#include "devicecommandreturn.h"
#include "flashmodnames.h"
#include "flashargumenthelpers.h"
#include "hostbusadapter.h"
#include "sep.h"
#include "sepflashthreadable.h"
#include "storagefinders.h"
#include "vornmodnames.h"
#include "writeflasharraycontrollerfirmware.h"
#include "sepflashsupport.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::SEP;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
namespace Return = Interface::VORNMod::OperationReturn;

using Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION;

} // namespace

using namespace SEPFlashSupport;

WriteFlashSEPFirmware::WriteFlashSEPFirmware() : Core::DeviceOperation(7u) {}

WriteFlashSEPFirmware::~WriteFlashSEPFirmware() {}

std::string WriteFlashSEPFirmware::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_SEP_FIRMWARE;
}

Core::DeviceOperation::EnType WriteFlashSEPFirmware::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteFlashSEPFirmware::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashSEPFirmwareFilter());
}

std::string WriteFlashSEPFirmware::getFlashProductID(DevicePtr device)
{
    return SEPFlashProducts::getFlashProductID(device);
}

bool WriteFlashSEPFirmware::checkIsSEPModelRegisteredForFlashing(DevicePtr device)
{
    return SEPFlashProducts::checkIsSEPModelRegisteredForFlashing(device);
}

void WriteFlashSEPFirmware::lookupFlashInfo(DevicePtr device, FlashProductInfo& info)
{
    SEPFlashProducts::lookupFlashInfo(device, info);
}

bool WriteFlashSEPFirmware::checkSEPFWVersion(DevicePtr device)
{
    return SEPFlashProducts::checkSEPFWVersion(device);
}

bool WriteFlashSEPFirmware::checkIsSEPModelResetable(DevicePtr device)
{
    return SEPFlashProducts::checkIsSEPModelResetable(device);
}

// An empty string means that the processor can be flashed. Registration is tested before the
// revision, so an unregistered product gets that reason whatever firmware it runs.
std::string WriteFlashSEPFirmware::NotFlashableReason(DevicePtr sep)
{
    if (!SEPFlashProducts::checkIsSEPModelRegisteredForFlashing(sep))
        return Reasons::ATTR_VALUE_UNAVAILABLE_REASON_SEP_NOT_FLASHABLE;
    if (!SEPFlashProducts::checkSEPFWVersion(sep))
        return ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION;
    return std::string();
}

WriteFlashSEPFirmware::Flags WriteFlashSEPFirmware::ReadFlags(DevicePtr device) const
{
    Flags flags;
    flags.underHba = UnderHba(device);
    // Leaving out the reset or the hotplug argument counts as true. When one is given, nothing but
    // its exact true value turns it on.
    flags.reset = !hasArgument(Names::ATTR_NAME_RESET_SEP) ||
                  getArgValue(Names::ATTR_NAME_RESET_SEP) == Names::ATTR_VALUE_RESET_SEP_TRUE;
    flags.hotplug = (!hasArgument(Names::ATTR_NAME_DISABLE_HOTPLUG_EVENTS) ||
                     getArgValue(Names::ATTR_NAME_DISABLE_HOTPLUG_EVENTS) == Names::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE)
                        ? 1u
                        : 0u;
    // Works the other way round from the two flags above: whatever is not the parallel value
    // counts as serial.
    flags.serial = getArgValue(Names::ATTR_NAME_FLASH_TYPE) != Names::ATTR_VALUE_FLASH_TYPE_PARALLEL;
    return flags;
}

// Each ping is preceded by a pause, and firstPause adds one more before the loop. The budget
// counts the pauses inside the loop, not that first one or the time the pings take.
bool WriteFlashSEPFirmware::WaitForPing(SEPFlashThreadable& worker, bool firstPause)
{
    if (firstPause)
        Sleep(kPingPauseMs);
    // The division is in whole seconds, so the pause has to be at least 1000 ms; a shorter one
    // would subtract 0 and the budget would never run out.
    for (int budget = static_cast<int>(kPingBudgetSeconds); budget > 0; budget -= kPingPauseMs / 1000) {
        Sleep(kPingPauseMs);
        if (worker.Ping())
            return true;
    }
    Common::DebugLogger::Log(2, "WARNING: Device did not answer ping after 375 seconds!");
    return false;
}

// One processor ------------------------------------------------------------

Core::OperationReturn WriteFlashSEPFirmware::visit(Schema::SEP& sep)
{
    // Both buffer arguments together select the lent image, even when a file name is given too.
    // With just one of them the file name is required.
    if (hasArgument(Names::ATTR_NAME_BUFFER_ADDRESS) && hasArgument(Names::ATTR_NAME_BUFFER_SIZE))
        return visitOld(sep);
    Core::OperationReturn result;
    if (!hasArgument(Names::ATTR_NAME_FIRMWARE_FILE_NAME)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
                                             Names::ATTR_NAME_FIRMWARE_FILE_NAME, result);
        return result;
    }
    // Decided before anything is paused or read.
    const std::string reason = NotFlashableReason(sep.getDevicePtr());
    if (!reason.empty())
        return NotFlashable(sep.getDevicePtr(), reason);
    std::uint32_t size = 0;
    unsigned char* data = nullptr;
    WriteFlashArrayControllerFirmware::ReadFileData(getArgValue(Names::ATTR_NAME_FIRMWARE_FILE_NAME), size, data,
                                                    result);
    // Ownership is taken before the status is looked at, so the buffer is freed on a failed read
    // as well. It then lives until flashOne has returned, as the worker only borrows it.
    std::unique_ptr<unsigned char[]> image(data);
    if (!static_cast<bool>(result))
        return result;
    return flashOne(sep, image.get(), size);
}

Core::OperationReturn WriteFlashSEPFirmware::visitOld(Schema::SEP& sep)
{
    Core::OperationReturn result;
    const std::string reason = NotFlashableReason(sep.getDevicePtr());
    if (!reason.empty())
        return NotFlashable(sep.getDevicePtr(), reason);
    std::uint32_t size = 0;
    // The buffer belongs to whoever passed the arguments and is not freed here. A null image means
    // that result already holds the reason.
    const unsigned char* image = FlashArguments::LentImage(*this, Names::ATTR_NAME_BUFFER_ADDRESS,
                                                           Names::ATTR_NAME_BUFFER_SIZE, UINT32_MAX, size, result);
    if (image == nullptr)
        return result;
    return flashOne(sep, image, size);
}

// The early returns all come before the controller is paused. Once PauseController has succeeded
// there is no return until ResumeController has run, and a new exit in between would have to
// resume first.
Core::OperationReturn WriteFlashSEPFirmware::flashOne(Schema::SEP& sep, const unsigned char* image, std::uint32_t size)
{
    Core::OperationReturn result;
    DevicePtr self = sep.getDevicePtr();
    const Flags flags = ReadFlags(self);
    const std::string productId = getFlashProductID(self);
    FlashProductInfo info;
    SEPFlashProducts::lookupFlashInfo(productId, info);
    if (!ImageFits(size, info)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE,
                                             result);
        return result;
    }
    const bool controllerPaused = !flags.underHba;
    // Tested before the worker is made, so nothing is sent to a processor whose controller could
    // not be paused.
    if (controllerPaused && !arrayControllerFinder(self)) {
        Core::OperationReturn unreachable(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
        return unreachable;
    }
    // The worker asks the processor who it is: one that is not the one
    // discovered gets nothing, and its controller is not paused for it.
    std::unique_ptr<SEPFlashThreadable> worker = MakeWorker(info, self, productId, image, size, !flags.underHba);
    if (!static_cast<bool>(worker->Result()))
        return worker->Result();
    if (controllerPaused && !PauseController(sep, flags.hotplug, result))
        return result;
    Common::DebugLogger::Log(2, "Flash started");
    // In this function only mode EFh goes on to reset the processor and wait for it; the other
    // modes are done once Flash returns.
    if (info.flashMode == 0xEF) {
        worker->PauseDeviceActivity();
        worker->Flash();
        result = worker->Result();
        // A flash error counts as downloaded, so the processor is still reset and looked for. Any
        // other failure, such as an adapter that refused to pause, skips the reset.
        const bool downloaded = static_cast<bool>(result) || IsFlashError(result);
        if (flags.reset && downloaded) {
            worker->Reset();
            // Read again because the reset can change the worker's result, and the wait is
            // worthwhile only if that still shows success or a flash error.
            result = worker->Result();
            if (!flags.underHba && (static_cast<bool>(result) || IsFlashError(result))) {
                Common::DebugLogger::Log(2, "Waiting for the SEP to come back online after reset");
                // A missing processor is recorded only over a successful result, so an earlier
                // flash error remains the reported cause.
                if (!WaitForPing(*worker, true))
                    worker->MarkNotFoundAfterReset();
            }
        }
        // The resume's answer is part of the result, as on every route: an
        // adapter left paused fails the flash.
        worker->ResumeDeviceActivity();
        result = worker->Result();
    } else {
        // Both activity calls do nothing for a processor managed by a controller, whose pause was
        // made above. Below an adapter, a refused pause leaves a failed result and the worker's
        // Download then sends nothing.
        worker->PauseDeviceActivity();
        worker->Flash();
        worker->ResumeDeviceActivity();
        result = worker->Result();
        NoteDeferredActivation(info, result);
    }
    // Has to follow the last copy of the worker's result, because a refused resume is joined to
    // what result holds at this point. It runs after a failed flash too.
    if (controllerPaused)
        ResumeController(sep, result);
    return result;
}

// Several processors --------------------------------------------------------

Core::OperationReturn WriteFlashSEPFirmware::visit(Schema::ArrayController& controller)
{
    return visit(controller, &static_cast<ConcreteBMICDevice&>(controller), static_cast<ConcreteSCSIDevice&>(controller));
}

Core::OperationReturn WriteFlashSEPFirmware::visit(Schema::HostBusAdapter& adapter)
{
    // Null stands where the controller's visit passes its BMIC interface, as an adapter is handed
    // on with its SCSI interface alone.
    return visit(adapter, nullptr, static_cast<ConcreteSCSIDevice&>(adapter));
}

} // namespace Operations
