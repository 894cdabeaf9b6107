/*
 * Writes a firmware image into SEP devices, one at a time or as a run over many devices below an
 * array controller or host bus adapter. A request on one SEP obtains its image and ends in
 * flashOne; a request on a controller or adapter fills a Run step by step (arguments, selection,
 * batch and product data, workers) and then flashes serially or in parallel. Workers chosen by
 * flash mode do the device work, while this code decides order, resets and waits. Outside an HBA
 * the controller's background activity is paused around the flashing, so arguments and
 * flashability are settled before the pause. The capability and filter code at the end applies the
 * same flashability test as the flashing itself.
 */
#include "writeflashsepfirmware.h"

#include <algorithm>
#include <list>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "debuglogger.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "filtercontrollerstatus.h"
#include "filterofastatus.h"
#include "flashmodnames.h"
#include "firmwaredownload.h"
#include "flashargumenthelpers.h"
#include "hostbusadapter.h"
#include "hostbusadapternames.h"
#include "lunhostcommands.h"
#include "platform.h"
#include "sep.h"
#include "sepcontrollerfirmware.h"
#include "sepflashthreadable.h"
#include "sepnames.h"
#include "seputils.h"
#include "storagefinders.h"
#include "thread.h"
#include "vornmodnames.h"
#include "writeflasharraycontrollerfirmware.h"

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::SEP;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Caps = Interface::VORNMod::Capability;

using Interface::StorageMod::SEP::ATTR_NAME_PRODUCT_ID;
using Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID;
VORN_NAME(ATTR_NAME_ADAPTER_TYPE);
VORN_NAME(ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA);
VORN_NAME(ATTR_NAME_ACTIVE_PATH_BOX);
VORN_NAME(ATTR_NAME_BOX);
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY;
using Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION;
using Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
using Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;

// As a product argument this value means that no product was chosen, so the request must name
// unique IDs instead; getCapabilityPtr offers it among the products for that case.
const char UNKNOWN[] = "UNKNOWN";
typedef Common::shared_ptr<Core::Device> DevicePtr;

// A null device gives false, so finder results can be passed in unchecked.
bool IsType(const DevicePtr& device, const char* type)
{
    return device && device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, type);
}

// Also false when no storage system is found above the device. Callers therefore can't read false
// as "a controller is present": flashOne and the shared visit check for the controller themselves.
bool UnderHba(const DevicePtr& device)
{
    return IsType(storageSystemFinder(device), Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
}

// The order is whatever the finder delivers. A selection by product keeps that order unless
// OrderSelection changes it later.
std::list<DevicePtr> SepsBelow(const DevicePtr& device)
{
    Common::list<DevicePtr> found;
    Core::DeviceFinder finder(device);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(std::string(Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP))));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return std::list<DevicePtr>(found.begin(), found.end());
}

// Runs a fresh search below the device on each call and returns the first match, or a null pointer
// when there is none. Select turns the null into an invalid-argument result.
DevicePtr SepByUniqueId(const DevicePtr& device, const std::string& uniqueId)
{
    for (const DevicePtr& sep : SepsBelow(device))
        if (sep->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) == uniqueId)
            return sep;
    return DevicePtr();
}

void Put(Core::OperationReturn& result, const char* name, const std::string& value)
{
    Core::AttributePublisher::Publish(result, name, value);
}

// An unflashable processor's entry: not supported, with the reason.
Core::OperationReturn NotFlashable(const DevicePtr& sep, const std::string& reason)
{
    Core::OperationReturn entry(Return::ATTR_VALUE_STATUS_NOT_SUPPORTED);
    Put(entry, Return::ATTR_NAME_OPERATION_FAILURE_REASON, reason);
    // The ID lets the caller of a multi-processor run tell which device an entry in the failure
    // list belongs to; a device without one still gets its entry.
    const std::string id = sep->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    if (!id.empty())
        Put(entry, Return::ATTR_NAME_UNIQUE_ID, id);
    return entry;
}

// Products with special reset handling: a multi-processor run sleeps 2000 ms before resetting them
// and limits a batch to 8 by default, and setFlashOption describes its options for these products
// alone.
bool IsResetSleepProduct(const std::string& productId)
{
    return productId == PRODUCT_ID_ENCPROD_09 || productId == PRODUCT_ID_ENCPROD_08 ||
           productId == PRODUCT_ID_ENCPROD_25 || productId == PRODUCT_ID_ENCPROD_49;
}

// Separates an error reported for the flash itself from other failures. flashOne still resets the
// device after this one, but not after the others.
bool IsFlashError(const Core::OperationReturn& result)
{
    return result.getValueFor(Return::ATTR_NAME_STATUS) ==
           Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR;
}

// Every chunk's offset of the product's download fits the WRITE BUFFER
// CDB's 24 bits.
bool ImageFits(std::uint32_t size, const FlashProductInfo& info)
{
    // Only mode 0Eh uses the product's own chunk size; other modes are measured with 4096 bytes.
    // With 4096, an image of exactly 16 MiB has its last chunk at 0xFFF000 and fits, while one
    // byte more needs a chunk at 0x1000000 and is refused. A product entry with chunk size zero is
    // refused too.
    const unsigned int chunk = info.flashMode == 0x0E ? info.chunkSize : 4096;
    const FirmwareChunks chunks(size, chunk);
    return chunk != 0 && chunks.Valid() && chunks.LastOffset() <= 0xFFFFFF;
}

// A download saved with deferred activation (mode 0Eh) is never activated
// here: a successful result says so, for whoever judges the revision.
void NoteDeferredActivation(const FlashProductInfo& info, Core::OperationReturn& result)
{
    // The mode is published in decimal, so 0x0E appears as "14". A failed result is left as it is.
    if (info.flashMode == 0x0E && static_cast<bool>(result))
        Put(result, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "14");
}

void Sleep(unsigned int milliseconds)
{
    Core::SysMod::GetPlatform().SleepMilliseconds(milliseconds);
}

// Serves only as a sort key for OrderSelection. The number starts at 0 and the parse result is not
// consulted, so an odd attribute affects the order but never stops the run.
unsigned short Number16(const DevicePtr& device, const char* name)
{
    std::uint64_t value = 0;
    Conversion::parseDecimal(device->getValueFor(name), ~0ULL, value);
    return static_cast<unsigned short>(value);
}

// hotplug is the 1 or 0 that ReadFlags derived from the disable-hotplug argument. Each path that
// gets past this call must reach ResumeController, so a new early return belongs before the pause,
// not after it.
void PauseController(BMICDevice& controller, unsigned int hotplug)
{
    Common::DebugLogger::Log(2, "Issuing pause background activity");
    NoTransferControllerCommand<PauseBackgroundActivityTrait> pause(hotplug, 0);
    pause(controller);
    Common::DebugLogger::Log(2, "Pause background activity completed");
}

void ResumeController(BMICDevice& controller)
{
    Common::DebugLogger::Log(2, "Issuing resume background activity");
    NoTransferControllerCommand<ResumeBackgroundActivityTrait> resume(0, 0);
    resume(controller);
    Common::DebugLogger::Log(2, "Resume background activity completed");
}

// Controllers of these families get no device scan after the resets of a multi-processor run. The
// family name has to match exactly; any other value leads to the scan.
bool RescanExempt(Core::Device& device)
{
    namespace AC = Interface::StorageMod::ArrayController;
    static const char* const exempt[] = {
        AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK,
        AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT,   AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO,
        AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1,      AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX};
    const std::string family = device.getValueFor(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    for (const char* f : exempt)
        if (family == f)
            return true;
    return false;
}

void Rescan(SCSIDevice& scsi)
{
    Common::DebugLogger::Log(2, "Scanning for the devices");
    CISSScan scan;
    scan(scsi);
    Common::DebugLogger::Log(2, "Scan completed");
}

// The image stays the caller's: the worker receives a plain pointer, and the callers here keep the
// buffer alive until the worker is destroyed. Only the mode 0Eh worker is given a chunk size, the
// same one ImageFits used for its check.
std::unique_ptr<SEPFlashThreadable> MakeWorker(const FlashProductInfo& info, const DevicePtr& sep,
                                               const std::string& productId, const unsigned char* image,
                                               std::uint32_t size, bool controllerManaged)
{
    switch (info.flashMode) {
    case 0x07:
        return std::unique_ptr<SEPFlashThreadable>(
            new Mode7SEPFlashThreadable(sep, productId, image, size, controllerManaged));
    case 0x0E:
        return std::unique_ptr<SEPFlashThreadable>(
            new ModeESEPFlashThreadable(sep, productId, image, size, info.chunkSize, controllerManaged));
    // Takes EFh and every other mode that is neither 07h nor 0Eh.
    default:
        return std::unique_ptr<SEPFlashThreadable>(
            new ModeEFSEPFlashThreadable(sep, productId, image, size, controllerManaged));
    }
}

} // namespace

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

// This lookup and the four after it pass straight through to SEPFlashProducts, so a change to the
// product rules belongs there.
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

// An empty string means the device may be flashed. The model is checked before the revision, so an
// unregistered model is reported as not flashable rather than as too old. The filter, the
// capability description and both ways of flashing ask this one method, which keeps what is
// offered in step with what is accepted.
std::string WriteFlashSEPFirmware::NotFlashableReason(DevicePtr sep)
{
    if (!SEPFlashProducts::checkIsSEPModelRegisteredForFlashing(sep))
        return Reasons::ATTR_VALUE_UNAVAILABLE_REASON_SEP_NOT_FLASHABLE;
    if (!SEPFlashProducts::checkSEPFWVersion(sep))
        return ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION;
    return std::string();
}

// Absent arguments mean reset on and hotplug 1. Once the reset or hotplug argument is present, any
// value other than its TRUE value switches it off. Any flash type other than parallel selects
// serial flashing.
WriteFlashSEPFirmware::Flags WriteFlashSEPFirmware::ReadFlags(DevicePtr device) const
{
    Flags flags;
    flags.underHba = UnderHba(device);
    flags.reset = !hasArgument(Names::ATTR_NAME_RESET_SEP) ||
                  getArgValue(Names::ATTR_NAME_RESET_SEP) == Names::ATTR_VALUE_RESET_SEP_TRUE;
    flags.hotplug = (!hasArgument(Names::ATTR_NAME_DISABLE_HOTPLUG_EVENTS) ||
                     getArgValue(Names::ATTR_NAME_DISABLE_HOTPLUG_EVENTS) == Names::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE)
                        ? 1u
                        : 0u;
    flags.serial = getArgValue(Names::ATTR_NAME_FLASH_TYPE) != Names::ATTR_VALUE_FLASH_TYPE_PARALLEL;
    return flags;
}

// Returns true at the first answered ping. firstPause adds one more pause up front that is not
// charged to the budget, for a caller that has only just sent the reset.
bool WriteFlashSEPFirmware::WaitForPing(SEPFlashThreadable& worker, bool firstPause)
{
    if (firstPause)
        Sleep(kPingPauseMs);
    // The budget counts seconds and drops by the pause length in each round: a 5000 ms pause with
    // a 375 second budget would give 75 pings. Time spent inside Ping is not counted, so the real
    // wait can be longer. The division is an integer one, so a pause below 1000 ms would subtract
    // nothing and the loop would end only on an answer.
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
    // Both buffer arguments together select the image lent by the client, and they win over a file
    // name given in the same request. With only one of them the file name is required.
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
    // Takes ownership before the result is examined, so a buffer handed back along with a failure
    // is released as well.
    std::unique_ptr<unsigned char[]> image(data);
    if (!static_cast<bool>(result))
        return result;
    return flashOne(sep, image.get(), size);
}

// The variant for an image in the client's memory. Flashability is checked first, as in visit; the
// buffer is only borrowed and is not freed here. A null image means that LentImage could not
// supply one, and result is returned in its place.
Core::OperationReturn WriteFlashSEPFirmware::visitOld(Schema::SEP& sep)
{
    Core::OperationReturn result;
    const std::string reason = NotFlashableReason(sep.getDevicePtr());
    if (!reason.empty())
        return NotFlashable(sep.getDevicePtr(), reason);
    std::uint32_t size = 0;
    const unsigned char* image = FlashArguments::LentImage(*this, Names::ATTR_NAME_BUFFER_ADDRESS,
                                                           Names::ATTR_NAME_BUFFER_SIZE, UINT32_MAX, size, result);
    if (image == nullptr)
        return result;
    return flashOne(sep, image, size);
}

// Common end of both single-device forms; the caller has already established that the device is
// flashable. The device is flashed on the calling thread, and the worker's Result is read again
// after each step that can change it.
Core::OperationReturn WriteFlashSEPFirmware::flashOne(Schema::SEP& sep, const unsigned char* image, std::uint32_t size)
{
    Core::OperationReturn result;
    DevicePtr self = sep.getDevicePtr();
    const Flags flags = ReadFlags(self);
    const std::string productId = getFlashProductID(self);
    FlashProductInfo info;
    SEPFlashProducts::lookupFlashInfo(productId, info);
    // Refused before the pause, so this return leaves no controller waiting for a resume.
    if (!ImageFits(size, info)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE,
                                             result);
        return result;
    }
    BMICDevice* controller = nullptr;
    // Without an HBA the commands need an array controller above the device; if there is none, the
    // request ends here with nothing sent.
    if (!flags.underHba) {
        if (!arrayControllerFinder(self)) {
            Core::OperationReturn unreachable(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
            return unreachable;
        }
        // The pause goes out through the SEP's own BMICDevice interface. The pointer is set only
        // on this path, and at the end its being non-null is what tells that a resume is owed.
        controller = &static_cast<BMICDevice&>(sep);
        PauseController(*controller, flags.hotplug);
    }
    Common::DebugLogger::Log(2, "Flash started");
    std::unique_ptr<SEPFlashThreadable> worker = MakeWorker(info, self, productId, image, size, !flags.underHba);
    // Only mode EFh resets the device here. The reset and the wait for its return lie between the
    // pause and the resume of device activity.
    if (info.flashMode == 0xEF) {
        worker->PauseDeviceActivity();
        worker->Flash();
        result = worker->Result();
        // A flash error still counts as downloaded, so the reset follows; after any other failure
        // the device is left without one.
        const bool downloaded = static_cast<bool>(result) || IsFlashError(result);
        if (flags.reset && downloaded) {
            worker->Reset();
            result = worker->Result();
            // Under an HBA there is no ping wait, and the result of the reset is final. Behind a
            // controller the wait also follows a flash error, but not other failures.
            if (!flags.underHba && (static_cast<bool>(result) || IsFlashError(result))) {
                Common::DebugLogger::Log(2, "Waiting for the SEP to come back online after reset");
                // Nothing has slept since the reset was sent, hence the extra first pause. A
                // device that stays silent is marked in the worker, which is why the result is
                // read once more below.
                if (!WaitForPing(*worker, true))
                    worker->MarkNotFoundAfterReset();
                result = worker->Result();
            }
        }
        // Stands outside the reset branch so that it matches the pause whether the download
        // failed, the reset was declined or the device never answered.
        worker->ResumeDeviceActivity();
    } else {
        // The reset argument has no effect in these modes: the result is that of the download,
        // plus the note on deferred activation for mode 0Eh.
        worker->PauseDeviceActivity();
        worker->Flash();
        worker->ResumeDeviceActivity();
        result = worker->Result();
        NoteDeferredActivation(info, result);
    }
    if (controller != nullptr)
        ResumeController(*controller);
    return result;
}

// Several processors --------------------------------------------------------

Core::OperationReturn WriteFlashSEPFirmware::visit(Schema::ArrayController& controller)
{
    return visit(controller, &static_cast<ConcreteBMICDevice&>(controller), static_cast<ConcreteSCSIDevice&>(controller));
}

// An HBA has no controller to pause, so null is passed. The shared visit accepts null only when
// ReadFlags finds the device under an HBA.
Core::OperationReturn WriteFlashSEPFirmware::visit(Schema::HostBusAdapter& adapter)
{
    return visit(adapter, nullptr, static_cast<ConcreteSCSIDevice&>(adapter));
}

// One multi-processor run: what the arguments chose, the workers, and the
// threads of a parallel run. Every worker and every thread has exactly one
// owner here, released when the run ends.
struct WriteFlashSEPFirmware::Run {
    Flags flags;
    // In argument order, with repeated IDs kept.
    std::vector<std::string> uniqueIds;
    std::string productArgument;
    // True only for a product argument that is present and is not UNKNOWN. Exactly one of
    // byProduct and a non-empty uniqueIds holds once ReadRunArguments has succeeded.
    bool byProduct = false;
    // Borrowed from the client and not freed by the run; the workers are given this same pointer.
    const unsigned char* image = nullptr;
    std::uint32_t size = 0;
    // Not empty once Select has succeeded, which ReadBatchAndProduct relies on when it takes the
    // front element.
    std::vector<DevicePtr> selection;
    std::string productId = UNKNOWN;
    // Threads per batch in a parallel run, where 0 means no limit. Serial flashing ignores it.
    std::uint16_t batch = 0;
    // One set of product data for the whole run, looked up from the first selected device before
    // the selection is sorted.
    FlashProductInfo info;
    // Stays false under an HBA and for the controller families listed in RescanExempt.
    bool rescan = false;

    // A selected processor: its worker, or the entry that says why it may
    // not be flashed.
    struct Slot {
        // Null exactly when the device was refused; only then does refused hold a meaningful
        // entry.
        std::unique_ptr<SEPFlashThreadable> worker;
        Core::OperationReturn refused;
    };
    std::vector<Slot> slots;

    // Judged on the worker's result at the moment of the call, so it has to be asked after the
    // download. FlashInParallel asks again after the resets, when the result may have changed.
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
    // A location attribute is used as the key only if each selected device has it, so a device
    // with a box number is never compared with one that lacks it.
    auto allHave = [&selection](const char* name) {
        for (const DevicePtr& sep : selection)
            if (!sep->hasAttribute(name))
                return false;
        return true;
    };
    // These products go by ascending device number: 3, 1, 2 becomes 1, 2, 3.
    if (productId == PRODUCT_ID_ENCPROD_10 || productId == PRODUCT_ID_ENCPROD_31 || productId == PRODUCT_ID_ENCPROD_32) {
        std::stable_sort(selection.begin(), selection.end(), [](const DevicePtr& a, const DevicePtr& b) {
            return Number16(a, Interface::StorageMod::SEP::ATTR_NAME_DEVICE_NUMBER) <
                   Number16(b, Interface::StorageMod::SEP::ATTR_NAME_DEVICE_NUMBER);
        });
        return;
    }
    // The active path's box is preferred and the plain box is the fallback. If neither is present
    // on the whole selection, the order stays as it was.
    const char* key = allHave(ATTR_NAME_ACTIVE_PATH_BOX) ? ATTR_NAME_ACTIVE_PATH_BOX
                      : allHave(ATTR_NAME_BOX)          ? ATTR_NAME_BOX
                                                        : nullptr;
    // Greater-than puts the highest box first: boxes 1, 3, 2 become 3, 2, 1. The sort is stable,
    // so devices in the same box keep their earlier order.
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
    // A list builds each Thread in place and never relocates it while others are added, so the
    // reference taken below stays valid and Thread need not be movable.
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
        // Comparing the thread with itself is the creation check: one that is unequal to itself is
        // taken as not created. It is dropped so that joinAll never meets it, and its worker is
        // called directly, which holds up the loop until that device is done.
        if (!(thread == thread)) {
            running.pop_back();
            (*worker)();
        }
        ++started;
        // With 20 workers and a batch of 8, the joins come after 8 and 16, and the last 4 are
        // joined after the loop. A worker that ran here counts towards its batch too. The test for
        // 0 comes first because it also guards the modulo.
        if (batch != 0 && started % batch == 0)
            joinAll();
    }
    joinAll();
}

} // namespace

// Settles which of the two selection forms is used and gets the image. No device is looked up yet,
// so a bad request fails here at no cost.
Core::OperationReturn WriteFlashSEPFirmware::ReadRunArguments(Run& run) const
{
    Core::OperationReturn result;
    FlashArguments::HaveImageArguments(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, result);
    // The unique ID may be given several times, so the argument list is walked instead of asking
    // for a single value.
    for (ArgumentList::const_iterator a = beginArgument(); a != endArgument(); ++a)
        if (a->first == ACTION_ABSOLUTE && a->second.first == ATTR_NAME_UNIQUE_ID)
            run.uniqueIds.push_back(a->second.second.getText());
    const bool hasProduct = hasArgument(ATTR_NAME_PRODUCT_ID);
    run.productArgument = getArgValue(ATTR_NAME_PRODUCT_ID);
    run.byProduct = hasProduct && run.productArgument != UNKNOWN;
    // No IDs and no product argument reports the product ID as missing. No IDs with the product
    // UNKNOWN reports the unique ID, since UNKNOWN promises a list of IDs. IDs together with a
    // real product are refused as a combination; IDs with UNKNOWN are accepted.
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

// Turns the arguments into devices below self. Needs a successful ReadRunArguments, which
// guarantees either a product or at least one ID.
Core::OperationReturn WriteFlashSEPFirmware::Select(const DevicePtr& self, Run& run) const
{
    Core::OperationReturn result;
    if (run.byProduct) {
        // The argument may be the product ID the device reports or the one used for flashing.
        // Devices that turn out not to be flashable are selected as well; MakeWorkers gives them
        // their refusal entries.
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
        // One unknown ID rejects the whole request, while nothing has been paused or flashed.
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

// Needs a non-empty selection and the image size. Like the steps before it, it can still fail
// without anything to undo.
Core::OperationReturn WriteFlashSEPFirmware::ReadBatchAndProduct(Run& run) const
{
    Core::OperationReturn result;
    // By default the batch is the whole selection, so a parallel run starts all threads together.
    run.batch = static_cast<std::uint16_t>(run.selection.size());
    if (hasArgument(Names::ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE)) {
        std::uint64_t batch = 0;
        if (!Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE), 0xFFFF, batch)) {
            DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                                 Names::ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE, result);
            return result;
        }
        // An explicit value takes precedence over the product default of 8, and 0 is accepted as
        // "no limit". The parse limit of 0xFFFF means that the cast loses nothing.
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
        // The limit is 0xFFFFFFFF / 1000 = 4294967 seconds. In milliseconds that is 4294967000,
        // which still fits 32 bits; one second more would not.
        if (!Conversion::parseDecimal(getArgValue(Names::ATTR_NAME_RESCAN_DELAY), 0xFFFFFFFFULL / 1000, seconds)) {
            DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                                 Names::ATTR_NAME_RESCAN_DELAY, result);
            return result;
        }
        // Replaces the product's own wait after a reset, for this run only.
        run.info.resetWaitMs = static_cast<std::uint32_t>(seconds * 1000);
    }
    return result;
}

// Workers, and an entry for every processor that may not be flashed: all
// decided on the operation's thread, before the pause.
void WriteFlashSEPFirmware::MakeWorkers(Run& run)
{
    // Slots take over the order of the selection, and serial flashing, batches and the result list
    // all follow the slots. Sorting therefore has to happen before this.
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
    // A worker that has already failed keeps its own error rather than having it replaced by "not
    // found after reset". Under an HBA no search is made.
    if (run.flags.underHba || !static_cast<bool>(worker.Result()))
        return;
    // The caller has already waited, so the first ping goes out at once, and only a silent device
    // uses the ping budget.
    if (!worker.Ping() && !WaitForPing(worker, false))
        worker.MarkNotFoundAfterReset();
}

// The sleep comes before the scan, so that the devices have had their reset time before the
// controller looks for them.
void WriteFlashSEPFirmware::WaitAfterResets(const Run& run, SCSIDevice& scsi)
{
    Common::DebugLogger::Log(2, "Waiting for the SEP to come back online after reset");
    Sleep(run.info.resetWaitMs);
    if (run.rescan)
        Rescan(scsi);
}

// Finishes one device completely, including its reset, wait and search, before touching the next.
// Each device that is reset costs a full resetWaitMs, and a failure does not stop the devices
// after it.
void WriteFlashSEPFirmware::FlashSerially(Run& run, SCSIDevice& scsi)
{
    Common::DebugLogger::Log(2, "Serial flash started");
    for (Run::Slot& slot : run.slots) {
        // A refused device has nothing to run; Results reports it from its slot.
        if (!slot.worker)
            continue;
        SEPFlashThreadable& worker = *slot.worker;
        worker.PauseDeviceActivity();
        worker.Flash();
        // Each processor's reset is judged on its own download.
        if (run.Resets(worker)) {
            // Repeated before each reset of these products here, whereas a parallel run pauses
            // once for all of them.
            if (IsResetSleepProduct(run.productId))
                Sleep(2000);
            worker.Reset();
            // Device activity is resumed right after the reset, so it is no longer paused during
            // the wait and the search, unlike in flashOne.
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
    // Plain pointers for the threads; the slots remain the owners and must not be cleared before
    // this method returns.
    std::vector<SEPFlashThreadable*> workers;
    for (Run::Slot& slot : run.slots)
        if (slot.worker)
            workers.push_back(slot.worker.get());
    // Returns only when each worker has finished, so the results below are read on this thread
    // with no worker still running.
    RunThreads(workers, run.batch);

    // The resets, each judged on its own download, then one wait and the
    // search for every processor that was reset.
    bool anyReset = false;
    for (SEPFlashThreadable* worker : workers) {
        if (run.Resets(*worker)) {
            // One pause before the first reset is enough, because the downloads have all ended by
            // then.
            if (!anyReset && IsResetSleepProduct(run.productId))
                Sleep(2000);
            anyReset = true;
            worker->Reset();
        }
        // Called for each worker, reset or not, and before the common wait.
        worker->ResumeDeviceActivity();
    }
    if (!anyReset)
        return;
    // One wait serves all the resets: with a wait of 60 seconds, ten devices cost 60 seconds here
    // and 600 in a serial run.
    WaitAfterResets(run, scsi);
    for (SEPFlashThreadable* worker : workers)
        if (run.Resets(*worker))
            Search(run, *worker);
}

// Every refused or failed processor, in selection order; success when
// there is none.
Core::OperationReturn WriteFlashSEPFirmware::Results(const Run& run)
{
    Core::OperationReturnList failed;
    for (const Run::Slot& slot : run.slots) {
        if (!slot.worker)
            failed.push_back(slot.refused);
        else if (!static_cast<bool>(slot.worker->Result()))
            failed.push_back(slot.worker->Result());
    }
    if (!failed.empty())
        return Core::MakeOperationReturnList(failed);
    // A default-constructed return counts as success. The deferred-activation note is added once
    // for the whole run, and only when no device failed.
    Core::OperationReturn result;
    NoteDeferredActivation(run.info, result);
    return result;
}

// Everything that can reject the request comes before PauseController; after it there is a single
// way out, through ResumeController. Keep that split when adding steps. Failures of individual
// devices do not end the run but are gathered by Results.
Core::OperationReturn WriteFlashSEPFirmware::visit(Core::Device& device, BMICDevice* controller, SCSIDevice& scsi)
{
    DevicePtr self = device.getDevicePtr();
    Run run;
    Core::OperationReturn result = ReadRunArguments(run);
    if (!static_cast<bool>(result))
        return result;
    run.flags = ReadFlags(self);
    // Not being under an HBA means the controller pointer will be dereferenced for the pause, so
    // null is turned away here.
    if (!run.flags.underHba && controller == nullptr)
        return Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    result = Select(self, run);
    if (!static_cast<bool>(result))
        return result;
    result = ReadBatchAndProduct(run);
    if (!static_cast<bool>(result))
        return result;
    // Has to come before MakeWorkers, which fixes the order in the slots. Products with a sortFlag
    // of 0 or 1 keep the order of the selection.
    if (run.info.sortFlag > 1)
        OrderSelection(run.selection, run.productId);
    MakeWorkers(run);

    const bool paused = !run.flags.underHba;
    if (paused)
        PauseController(*controller, run.flags.hotplug);
    run.rescan = !run.flags.underHba && !RescanExempt(device);
    if (run.flags.serial)
        FlashSerially(run, scsi);
    else
        FlashInParallel(run, scsi);
    result = Results(run);
    // Destroys the workers before the controller resumes its background activity. The results must
    // be gathered first, since they are read from these workers.
    run.slots.clear();
    if (paused)
        ResumeController(*controller);
    return result;
}

// Argument description -------------------------------------------------------

void WriteFlashSEPFirmware::setFlashOption(Common::shared_ptr<Core::Capability> parent, const std::string& productId,
                                           bool hotplug)
{
    if (!IsResetSleepProduct(productId))
        return;
    // The perform resets when the argument is absent: that is the default.
    parent->Subscribe(FlashArguments::ChoiceNode(Names::ATTR_NAME_RESET_SEP,
                                                 {Names::ATTR_VALUE_RESET_SEP_TRUE, Names::ATTR_VALUE_RESET_SEP_FALSE},
                                                 Names::ATTR_VALUE_RESET_SEP_TRUE));
    // Offered only below an array controller, because the value travels in the pause command and
    // that command is not sent under an HBA.
    if (hotplug)
        parent->Subscribe(FlashArguments::ChoiceNode(
            Names::ATTR_NAME_DISABLE_HOTPLUG_EVENTS,
            {Names::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE, Names::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_FALSE},
            Names::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE));
}

// Describes the arguments the operation takes on this device. One SEP gets the image arguments and
// its product's options; a controller or HBA gets a choice of products and device IDs, plus batch
// size and flash type.
Common::shared_ptr<Core::Capability> WriteFlashSEPFirmware::getCapabilityPtr(DevicePtr device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> file = FlashArguments::ClassNode(
        Names::ATTR_NAME_FIRMWARE_FILE_NAME, Caps::ATTR_VALUE_INSTANCE_TYPE_FILE, Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    FlashArguments::AddInstance(*file, Core::AttributeValue(std::string()), true);
    const bool isController = IsType(device, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    const bool isHba = IsType(device, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    const bool systemIsController =
        IsType(storageSystemFinder(device), Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    // The image the client lends: the only image a multi-processor run
    // takes, and the other form of the single flash.
    auto buffers = [&root]() {
        FlashArguments::AddBufferArguments(*root, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                           Core::AttributeValue(std::string()));
    };
    // Any device that is neither a controller nor an HBA is described as a single flash.
    if (!isController && !isHba) {
        root->Subscribe(file);
        buffers();
        setFlashOption(root, getFlashProductID(device), systemIsController);
        return root;
    }
    Common::shared_ptr<Core::Capability> products = FlashArguments::ClassNode(
        ATTR_NAME_PRODUCT_ID, Caps::ATTR_VALUE_INSTANCE_TYPE_STRING, Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    Common::shared_ptr<Core::Capability> ids =
        FlashArguments::ClassNode(ATTR_NAME_UNIQUE_ID, Caps::ATTR_VALUE_INSTANCE_TYPE_DEVICE,
                                  Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED, Caps::ATTR_VALUE_CARDINALITY_MULTIPLE);
    Common::shared_ptr<Core::Capability> batch = FlashArguments::ClassNode(
        Names::ATTR_NAME_MAX_SEPS_PARALLEL_FLASHABLE, Caps::ATTR_VALUE_INSTANCE_TYPE_NUMERIC,
        Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    Common::shared_ptr<Core::Capability> type = FlashArguments::ClassNode(
        Names::ATTR_NAME_FLASH_TYPE, Caps::ATTR_VALUE_INSTANCE_TYPE_STRING, Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    // Grouped by product because a choice by product takes all its devices at once, so they have
    // to be judged together.
    std::map<std::string, std::vector<DevicePtr>> byProduct;
    for (const DevicePtr& sep : SepsBelow(device))
        byProduct[SepUtils::getProductId(sep)].push_back(sep);
    unsigned int flashable = 0;
    bool anyProduct = false;
    bool anyId = false;
    for (const auto& product : byProduct) {
        // A product is offered only if each of its devices can be flashed. With three devices of
        // which one is too old, the product is left out, but the two others are still offered by
        // ID and flashable grows by 2.
        bool all = true;
        for (const DevicePtr& sep : product.second) {
            if (NotFlashableReason(sep).empty()) {
                FlashArguments::AddInstance(
                    *ids, Core::AttributeValue(sep->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID)));
                anyId = true;
                ++flashable;
            } else {
                all = false;
            }
        }
        if (all) {
            Common::shared_ptr<Core::Capability> value = FlashArguments::InstanceNode(Core::AttributeValue(product.first));
            setFlashOption(value, product.first, systemIsController);
            products->Subscribe(value);
            anyProduct = true;
        }
    }
    if (anyProduct) {
        // Lets a client fill in the product argument and still choose by unique ID, the
        // combination that ReadRunArguments accepts.
        FlashArguments::AddInstance(*products, Core::AttributeValue(std::string(UNKNOWN)));
        root->Subscribe(products);
    }
    if (anyId)
        root->Subscribe(ids);
    // With nothing flashable below the device, the description stays empty.
    if (anyProduct || anyId) {
        root->Subscribe(file);
        buffers();
        FlashArguments::AddInstance(*batch, Core::AttributeValue(static_cast<unsigned short>(0)), true);
        // A batch larger than the number of flashable devices would change nothing, so that number
        // is the maximum; 0 stands for no limit.
        Core::AttributePublisher::Publish(*batch, Caps::ATTR_NAME_MAXIMUM_VALUE, std::to_string(flashable));
        Core::AttributePublisher::Publish(*batch, Caps::ATTR_NAME_MINIMUM_VALUE, "0");
        root->Subscribe(batch);
        // Serial matches ReadFlags, which takes anything but parallel as serial.
        FlashArguments::AddInstance(*type, Core::AttributeValue(Names::ATTR_VALUE_FLASH_TYPE_SERIAL), true, true);
        FlashArguments::AddInstance(*type, Core::AttributeValue(Names::ATTR_VALUE_FLASH_TYPE_PARALLEL));
        root->Subscribe(type);
    }
    return root;
}

// Filter --------------------------------------------------------------------

WriteFlashSEPFirmwareFilter::~WriteFlashSEPFirmwareFilter() {}

// Checks the way to the device first, then the device itself, and the controller's firmware last.
// Assigning a reason makes the verdict a refusal; a verdict that was given none is returned as
// allowed.
Core::FilterReturn WriteFlashSEPFirmwareFilter::applyImpl(DevicePtr device) const
{
    Core::FilterReturn verdict;
    DevicePtr system = storageSystemFinder(device);
    const bool underController =
        IsType(system, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    const bool underHba = IsType(system, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    if (underHba) {
        // Of the HBAs only the CSMI kind is accepted; others are reported as not applicable
        // whatever lies below them.
        if (!system->hasAttributeAndIs(ATTR_NAME_ADAPTER_TYPE, ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)) {
            verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
    } else if (underController) {
        // A refusal by either controller filter is returned with that filter's own reason, before
        // the SEPs are looked at.
        verdict = FilterOFAStatus(1).apply(device);
        if (!verdict.allowed)
            return verdict;
        verdict = FilterControllerStatus().apply(device);
        if (!verdict.allowed)
            return verdict;
    } else {
        // Nothing the commands could be sent through.
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        return verdict;
    }
    if (IsType(device, Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP)) {
        const std::string reason = WriteFlashSEPFirmware::NotFlashableReason(device);
        if (!reason.empty()) {
            verdict = reason.c_str();
            return verdict;
        }
    } else if (IsType(device, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER) ||
               IsType(device, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA)) {
        // One flashable SEP is enough to offer the operation, since a run reports the others
        // individually. A controller or HBA with no SEP below it ends up with the same refusal as
        // one whose SEPs all fail the test.
        bool any = false;
        for (const DevicePtr& sep : SepsBelow(device))
            any = any || WriteFlashSEPFirmware::NotFlashableReason(sep).empty();
        if (!any) {
            verdict = ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION;
            return verdict;
        }
    } else {
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        return verdict;
    }
    // Tested last, so a reason that lies in the SEP itself takes precedence over the request to
    // upgrade the controller. system cannot be null here: without an HBA, only the array
    // controller branch gets this far.
    if (!underHba && !SepControllerFirmwareAccepted(system, SEP_CONTROLLER_TABLE_FLASH))
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
    return verdict;
}

} // namespace Operations
