// The enclosure-processor flash over several processors below an array
// controller or host bus adapter: the run's arguments, the selection, the
// workers, the serial or parallel flashing with the controller paused, the
// resets and searches, and the list of results.
#include "writeflashsepfirmware.h"

#include <algorithm>
#include <list>
#include <memory>
#include <vector>

#include "debuglogger.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "flashmodnames.h"
#include "flashargumenthelpers.h"
#include "sepflashthreadable.h"
#include "sepnames.h"
#include "thread.h"
#include "vornmodnames.h"
#include "sepflashsupport.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::SEP;
namespace Return = Interface::VORNMod::OperationReturn;

using Interface::StorageMod::SEP::ATTR_NAME_PRODUCT_ID;
using Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID;
namespace SepNames = Interface::StorageMod::SEP;

} // namespace

using namespace SEPFlashSupport;

// One multi-processor run: what the arguments chose, the workers, and the
// threads of a parallel run. Every worker and every thread has exactly one
// owner here, released when the run ends.
struct WriteFlashSEPFirmware::Run {
    Flags flags;
    std::vector<std::string> uniqueIds;
    std::string productArgument;
    bool byProduct = false;
    const unsigned char* image = nullptr;
    std::uint32_t size = 0;
    std::vector<DevicePtr> selection;
    std::string productId = UNKNOWN;
    std::uint16_t batch = 0;
    FlashProductInfo info;
    bool rescan = false;

    // A selected processor: its worker, or the entry that says why it may
    // not be flashed.
    struct Slot {
        std::unique_ptr<SEPFlashThreadable> worker;
        Core::OperationReturn refused;
    };
    std::vector<Slot> slots;

    bool Resets(const SEPFlashThreadable& worker) const
    {
        return flags.reset && canPerformReset(info, worker.Result());
    }
};

namespace {

// Ordering by location: some products by device number, the others by
// the box of the active path or the box, highest first.
void OrderSelection(std::vector<DevicePtr>& selection, const std::string& productId)
{
    auto allHave = [&selection](const char* name) {
        for (const DevicePtr& sep : selection)
            if (!sep->hasAttribute(name))
                return false;
        return true;
    };
    if (productId == PRODUCT_ID_ENCPROD_10 || productId == PRODUCT_ID_ENCPROD_31 || productId == PRODUCT_ID_ENCPROD_32) {
        std::stable_sort(selection.begin(), selection.end(), [](const DevicePtr& a, const DevicePtr& b) {
            return Number16(a, Interface::StorageMod::SEP::ATTR_NAME_DEVICE_NUMBER) <
                   Number16(b, Interface::StorageMod::SEP::ATTR_NAME_DEVICE_NUMBER);
        });
        return;
    }
    const char* key = allHave(SepNames::ATTR_NAME_ACTIVE_PATH_BOX) ? SepNames::ATTR_NAME_ACTIVE_PATH_BOX
                      : allHave(SepNames::ATTR_NAME_BOX)          ? SepNames::ATTR_NAME_BOX
                                                        : nullptr;
    if (key != nullptr)
        std::stable_sort(selection.begin(), selection.end(), [key](const DevicePtr& a, const DevicePtr& b) {
            return Number16(a, key) > Number16(b, key);
        });
}

// Runs every worker on a thread of its own, `batch` at a time (0: all at
// once), each batch joined before the next starts. A thread that could not
// be created never runs: its worker runs here instead, so no processor is
// skipped unreported. The list is the threads' only owner.
void RunThreads(std::vector<SEPFlashThreadable*>& workers, std::uint16_t batch)
{
    std::list<Common::Synchronization::Thread> running;
    auto joinAll = [&running]() {
        for (Common::Synchronization::Thread& thread : running)
            thread.Join();
        running.clear();
    };
    std::size_t started = 0;
    for (SEPFlashThreadable* worker : workers) {
        running.emplace_back(*worker);
        Common::Synchronization::Thread& thread = running.back();
        if (!(thread == thread)) {
            running.pop_back();
            (*worker)();
        }
        ++started;
        if (batch != 0 && started % batch == 0)
            joinAll();
    }
    joinAll();
}

} // namespace

Core::OperationReturn WriteFlashSEPFirmware::ReadRunArguments(Run& run) const
{
    Core::OperationReturn result;
    FlashArguments::HaveImageArguments(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, result);
    for (ArgumentList::const_iterator a = beginArgument(); a != endArgument(); ++a)
        if (a->first == ACTION_ABSOLUTE && a->second.first == ATTR_NAME_UNIQUE_ID)
            run.uniqueIds.push_back(a->second.second.getText());
    const bool hasProduct = hasArgument(ATTR_NAME_PRODUCT_ID);
    run.productArgument = getArgValue(ATTR_NAME_PRODUCT_ID);
    run.byProduct = hasProduct && run.productArgument != UNKNOWN;
    if (run.uniqueIds.empty() && !hasProduct)
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_PRODUCT_ID, result);
    else if (run.uniqueIds.empty() && !run.byProduct)
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, ATTR_NAME_UNIQUE_ID, result);
    else if (!run.uniqueIds.empty() && run.byProduct) {
        result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
        Put(result, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
            Names::ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_ARGUMENT_COMBINATION);
    }
    if (!static_cast<bool>(result))
        return result;

    // The image, before anything is selected or sent.
    run.image = FlashArguments::LentImage(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                          UINT32_MAX, run.size, result);
    return result;
}

Core::OperationReturn WriteFlashSEPFirmware::Select(const DevicePtr& self, Run& run) const
{
    Core::OperationReturn result;
    if (run.byProduct) {
        for (const DevicePtr& sep : SepsBelow(self))
            if (sep->getValueFor(ATTR_NAME_PRODUCT_ID) == run.productArgument ||
                getFlashProductID(sep) == run.productArgument)
                run.selection.push_back(sep);
        if (run.selection.empty()) {
            DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_PRODUCT_ID,
                                                 result);
            return result;
        }
        run.productId = getFlashProductID(run.selection.front());
        return result;
    }
    for (const std::string& id : run.uniqueIds) {
        DevicePtr sep = SepByUniqueId(self, id);
        if (!sep) {
            DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, ATTR_NAME_UNIQUE_ID,
                                                 result);
            return result;
        }
        run.selection.push_back(sep);
        run.productId = getFlashProductID(sep);
    }
    return result;
}

Core::OperationReturn WriteFlashSEPFirmware::ReadBatchAndProduct(Run& run) const
{
    Core::OperationReturn result;
    run.batch = static_cast<std::uint16_t>(run.selection.size());
    if (hasArgument(Names::ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE)) {
        std::uint64_t batch = 0;
        if (!Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE), 0xFFFF, batch)) {
            DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                                 Names::ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE, result);
            return result;
        }
        run.batch = static_cast<std::uint16_t>(batch);
    } else if (IsResetSleepProduct(run.productId)) {
        run.batch = 8;
    }

    lookupFlashInfo(run.selection.front(), run.info);
    if (!ImageFits(run.size, run.info)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE,
                                             result);
        return result;
    }
    if (hasArgument(Names::ATTR_NAME_RESCAN_DELAY)) {
        std::uint64_t seconds = 0;
        if (!Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_RESCAN_DELAY), 0xFFFFFFFFULL / 1000, seconds)) {
            DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                                 Names::ATTR_NAME_RESCAN_DELAY, result);
            return result;
        }
        run.info.resetWaitMs = static_cast<std::uint32_t>(seconds * 1000);
    }
    return result;
}

// Workers, and an entry for every processor that may not be flashed: all
// decided on the operation's thread, before the pause.
void WriteFlashSEPFirmware::MakeWorkers(Run& run)
{
    for (const DevicePtr& sep : run.selection) {
        Run::Slot slot;
        const std::string reason = NotFlashableReason(sep);
        if (reason.empty())
            slot.worker = MakeWorker(run.info, sep, run.productId, run.image, run.size, !run.flags.underHba);
        else
            slot.refused = NotFlashable(sep, reason);
        run.slots.push_back(std::move(slot));
    }
}

// The search after a reset: a processor not reported again fails.
void WriteFlashSEPFirmware::Search(const Run& run, SEPFlashThreadable& worker)
{
    if (run.flags.underHba || !static_cast<bool>(worker.Result()))
        return;
    if (!worker.Ping() && !WaitForPing(worker, false))
        worker.MarkNotFoundAfterReset();
}

void WriteFlashSEPFirmware::WaitAfterResets(const Run& run, SCSIDevice& scsi)
{
    Common::DebugLogger::Log(2, "Waiting for the SEP to come back online after reset");
    Sleep(run.info.resetWaitMs);
    if (run.rescan)
        Rescan(scsi);
}

void WriteFlashSEPFirmware::FlashSerially(Run& run, SCSIDevice& scsi)
{
    Common::DebugLogger::Log(2, "Serial flash started");
    for (Run::Slot& slot : run.slots) {
        if (!slot.worker)
            continue;
        SEPFlashThreadable& worker = *slot.worker;
        worker.PauseDeviceActivity();
        worker.Flash();
        // Each processor's reset is judged on its own download.
        if (run.Resets(worker)) {
            if (IsResetSleepProduct(run.productId))
                Sleep(2000);
            worker.Reset();
            worker.ResumeDeviceActivity();
            WaitAfterResets(run, scsi);
            Search(run, worker);
        } else {
            worker.ResumeDeviceActivity();
        }
    }
}

void WriteFlashSEPFirmware::FlashInParallel(Run& run, SCSIDevice& scsi)
{
    Common::DebugLogger::Log(2, "Parallel flash started");
    std::vector<SEPFlashThreadable*> workers;
    for (Run::Slot& slot : run.slots)
        if (slot.worker)
            workers.push_back(slot.worker.get());
    RunThreads(workers, run.batch);

    // The resets, each judged on its own download, then one wait and the
    // search for every processor that was reset.
    bool anyReset = false;
    for (SEPFlashThreadable* worker : workers) {
        if (run.Resets(*worker)) {
            if (!anyReset && IsResetSleepProduct(run.productId))
                Sleep(2000);
            anyReset = true;
            worker->Reset();
        }
        worker->ResumeDeviceActivity();
    }
    if (!anyReset)
        return;
    WaitAfterResets(run, scsi);
    for (SEPFlashThreadable* worker : workers)
        if (run.Resets(*worker))
            Search(run, *worker);
}

// Every refused or failed processor, in selection order; success when
// there is none.
Core::OperationReturn WriteFlashSEPFirmware::Results(const Run& run, const Core::OperationReturn& resumed)
{
    Core::OperationReturnList failed;
    for (const Run::Slot& slot : run.slots) {
        if (!slot.worker)
            failed.push_back(slot.refused);
        else if (!static_cast<bool>(slot.worker->Result()))
            failed.push_back(slot.worker->Result());
    }
    if (!static_cast<bool>(resumed)) {
        // The flash's own status, as the processors' results give it.
        Core::OperationReturn refused = resumed;
        Core::AttributePublisher::Publish(refused, Interface::FlashMod::OperationReturn::ATTR_NAME_FLASH_STATUS,
                                          failed.empty() ? std::string(Return::ATTR_VALUE_STATUS_SUCCESS)
                                                         : std::string(Return::ATTR_VALUE_STATUS_OPERATION_RETURN_LIST));
        failed.push_back(refused);
    }
    if (!failed.empty())
        return Core::MakeOperationReturnList(failed);
    Core::OperationReturn result;
    NoteDeferredActivation(run.info, result);
    return result;
}

Core::OperationReturn WriteFlashSEPFirmware::visit(Core::Device& device, BMICDevice* controller, SCSIDevice& scsi)
{
    DevicePtr self = device.getDevicePtr();
    Run run;
    Core::OperationReturn result = ReadRunArguments(run);
    if (!static_cast<bool>(result))
        return result;
    run.flags = ReadFlags(self);
    if (!run.flags.underHba && controller == nullptr)
        return Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    result = Select(self, run);
    if (!static_cast<bool>(result))
        return result;
    result = ReadBatchAndProduct(run);
    if (!static_cast<bool>(result))
        return result;
    if (run.info.sortFlag > 1)
        OrderSelection(run.selection, run.productId);
    MakeWorkers(run);

    const bool paused = !run.flags.underHba;
    // A controller that refuses the pause gets no piece of any image.
    if (paused && !PauseController(device, run.flags.hotplug, result))
        return result;
    run.rescan = !run.flags.underHba && !RescanExempt(device);
    if (run.flags.serial)
        FlashSerially(run, scsi);
    else
        FlashInParallel(run, scsi);
    // A refused resume joins the processors' failures: whatever became of
    // the images, the controller stays paused.
    Core::OperationReturn resumed;
    if (paused)
        ResumeController(device, resumed);
    result = Results(run, resumed);
    run.slots.clear();
    return result;
}

} // namespace Operations
