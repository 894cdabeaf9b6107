/*
 * Supplies the shared steps of an enclosure processor flash: judging whether a device can be
 * flashed, checking that the image fits the download, pausing and resuming the array controller
 * around it, and choosing the worker that sends the image. Availability checks answer with a
 * FilterReturn; the flash steps answer with an OperationReturn that carries a status and a reason.
 * A successful PauseController obliges the caller to call ResumeController later, whatever became
 * of the flash. A failed resume is merged with the flash's own outcome, so that neither hides the
 * other.
 */
#include "sepflashsupport.h"

#include <list>
#include <memory>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "debuglogger.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "flashmodnames.h"
#include "firmwaredownload.h"
#include "hostbusadapternames.h"
#include "lunhostcommands.h"
#include "platform.h"
#include "sepflashthreadable.h"
#include "sepnames.h"
#include "storagefinders.h"
#include "vornmodnames.h"
#include "writeflashsepfirmware.h"

namespace Operations {
namespace SEPFlashSupport {

namespace {

namespace Names = Interface::FlashMod::SEP;
namespace Return = Interface::VORNMod::OperationReturn;

using Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY;

} // namespace

// A null device is of no type, so a finder's result can be passed straight in without a test.
bool IsType(const DevicePtr& device, const char* type)
{
    return device && device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, type);
}

// The test is on the storage system found for the device, not on the device itself. When none is
// found the answer is false, and flashOne then treats the processor as managed by an array
// controller.
bool UnderHba(const DevicePtr& device)
{
    return IsType(storageSystemFinder(device), Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
}

// Matches on the type attribute while searching downward. The finder fills its own list type,
// which is copied into a std::list in the same order; SepByUniqueId relies on that order when it
// takes the first match.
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

// An untouched FilterReturn is the passing answer. It is returned for a null adapter too, so a
// device without an adapter is not held back by this check.
Core::FilterReturn AdapterAnswers(const DevicePtr& adapter)
{
    namespace HBA = Interface::StorageMod::HostBusAdapter;
    Core::FilterReturn verdict;
    if (!adapter)
        return verdict;
    const std::string status = adapter->getValueFor(HBA::ATTR_NAME_STATUS);
    // The not-answering mark outweighs the status: an adapter that carries it is refused even when
    // its status reads OK, and the comment then speaks of the missing answer instead of the
    // status.
    const bool kept = adapter->hasAttributeAndIs(HBA::ATTR_NAME_NOT_ANSWERING, HBA::ATTR_VALUE_NOT_ANSWERING_TRUE);
    if (status == HBA::ATTR_VALUE_STATUS_OK && !kept)
        return verdict;
    verdict = Interface::StorageMod::ArrayController::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK;
    const std::string comment =
        kept ? std::string("The host bus adapter did not answer this look: nothing is sent through it")
             : "The host bus adapter's status is " + (status.empty() ? std::string("not known") : status) +
                   ": nothing is sent through it";
    verdict.Comment(comment.c_str());
    return verdict;
}

// Passes as soon as one processor below can be flashed. When none can, the reason reported is that
// of the first one listed: if the first is not registered for flashing and the second is below the
// minimum revision, the verdict says not flashable.
Core::FilterReturn NoFlashableSepBelow(const DevicePtr& device)
{
    Core::FilterReturn verdict;
    const std::list<DevicePtr> seps = SepsBelow(device);
    if (seps.empty()) {
        verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        verdict.Comment("No enclosure processor is listed below the device");
        return verdict;
    }
    std::string reason;
    for (const DevicePtr& sep : seps) {
        const std::string own = WriteFlashSEPFirmware::NotFlashableReason(sep);
        if (own.empty())
            return Core::FilterReturn();
        if (reason.empty())
            reason = own;
    }
    verdict = reason.c_str();
    verdict.Comment("No enclosure processor below the device can be flashed");
    return verdict;
}

// The ids are compared exactly and the first match wins; a null pointer means that no processor
// below the device has the id.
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
    // The id tells this entry apart from those of other processors; it is left out when the device
    // has none, so that no blank id is published.
    const std::string id = sep->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    if (!id.empty())
        Put(entry, Return::ATTR_NAME_UNIQUE_ID, id);
    return entry;
}

// The whole string is compared, so an id that is padded or trimmed differently from the constants
// is not recognised.
bool IsResetSleepProduct(const std::string& productId)
{
    return productId == PRODUCT_ID_ENCPROD_09 || productId == PRODUCT_ID_ENCPROD_08 ||
           productId == PRODUCT_ID_ENCPROD_25 || productId == PRODUCT_ID_ENCPROD_49;
}

// Sets this one failure apart from the others: flashOne still resets the processor and waits for
// it after a flash error, but not after any other failed download.
bool IsFlashError(const Core::OperationReturn& result)
{
    return result.getValueFor(Return::ATTR_NAME_STATUS) ==
           Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR;
}

// Every chunk's offset of the product's download fits the WRITE BUFFER
// CDB's 24 bits.
bool ImageFits(std::uint32_t size, const FlashProductInfo& info)
{
    // Mode 0Eh is measured in the product's own chunk size, other modes in chunks of 4096 bytes.
    // By offset alone, an image of 16777216 bytes has its last chunk at 16773120 and fits, while
    // one more byte needs a chunk at 16777216, just past 0xFFFFFF. A chunk size of zero is
    // refused.
    const unsigned int chunk = info.flashMode == 0x0E ? info.chunkSize : 4096;
    const FirmwareChunks chunks(size, chunk);
    return chunk != 0 && chunks.Valid() && chunks.LastOffset() <= 0xFFFFFF;
}

// A download saved with deferred activation (mode 0Eh) is never activated
// here: a successful result says so, for whoever judges the revision.
void NoteDeferredActivation(const FlashProductInfo& info, Core::OperationReturn& result)
{
    // A failed download gets no mark, since nothing was saved that could await activation. The
    // value is the mode in decimal: 0x0E is 14.
    if (info.flashMode == 0x0E && static_cast<bool>(result))
        Put(result, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "14");
}

void Sleep(unsigned int milliseconds)
{
    Core::SysMod::GetPlatform().SleepMilliseconds(milliseconds);
}

// The device must not be null, and the attribute is expected to lie between 0 and 65535, because
// the cast keeps just the low 16 bits of the parsed number.
unsigned short Number16(const DevicePtr& device, const char* name)
{
    std::uint64_t value = 0;
    Conversion::parseDecimal(device->getValueFor(name), ~0ULL, value);
    return static_cast<unsigned short>(value);
}

namespace {

// The array controller at or above `at` (kept alive by `holder`), reached
// by its own node: its pause and resume are its own commands, asked as the
// controller whichever of its devices the flash names, so a processor put
// in another's place never keeps the controller paused. Null when there is
// none.
BMICDevice* ControllerOf(Core::Device& at, DevicePtr& holder)
{
    holder = arrayControllerFinder(at.getDevicePtr());
    // The cast also gives null when the node found does not take BMIC commands, so holder can be
    // set while the returned pointer is null. The pointer is borrowed from holder and must not
    // outlive it.
    return holder ? dynamic_cast<BMICDevice*>(holder.get()) : nullptr;
}

} // namespace

// Touches result only on failure: not reachable when there is no controller to command, otherwise
// the record built by PauseRefused. After true, the caller owes a ResumeController.
bool PauseController(Core::Device& at, unsigned int hotplug, Core::OperationReturn& result)
{
    DevicePtr holder;
    BMICDevice* controller = ControllerOf(at, holder);
    const std::string controllerId = holder ? holder->getValueFor(ATTR_NAME_UNIQUE_ID) : std::string();
    if (controller == nullptr) {
        result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
        return false;
    }
    Common::DebugLogger::Log(2, "Issuing pause background activity");
    NoTransferControllerCommand<PauseBackgroundActivityTrait> pause(hotplug, 0);
    // The command answers into an object of its own, so the caller's result stays as it was when
    // the pause succeeds.
    Core::OperationReturn refusal(Return::ATTR_VALUE_STATUS_SUCCESS);
    if (!DeviceCommandReturn::executeCommand(pause, *controller, refusal)) {
        Common::DebugLogger::Log(2, "Pause background activity refused");
        result = PauseRefused(controllerId, refusal);
        return false;
    }
    Common::DebugLogger::Log(2, "Pause background activity completed");
    return true;
}

// Here result comes in holding the flash's outcome, and a successful resume leaves it alone. On a
// refusal it is replaced by the joined failure, so a caller that ignores the returned bool, as
// flashOne does, still reports the controller that stayed paused.
bool ResumeController(Core::Device& at, Core::OperationReturn& result)
{
    DevicePtr holder;
    BMICDevice* controller = ControllerOf(at, holder);
    // Without a controller above, ControllerId is asked instead; it also accepts the device itself
    // when its type is array controller, so that the failure can still name what has to be
    // resumed.
    const std::string controllerId = holder ? holder->getValueFor(ATTR_NAME_UNIQUE_ID) : ControllerId(at.getDevicePtr());
    Common::DebugLogger::Log(2, "Issuing resume background activity");
    NoTransferControllerCommand<ResumeBackgroundActivityTrait> resume(0, 0);
    Core::OperationReturn refusal(Return::ATTR_VALUE_STATUS_SUCCESS);
    // The null test must come first, as the command dereferences the controller. With no
    // controller no command ran, so the refusal is given the not-reachable status by hand.
    if (controller == nullptr || !DeviceCommandReturn::executeCommand(resume, *controller, refusal)) {
        if (controller == nullptr)
            refusal = Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
        Common::DebugLogger::Log(2, "Resume background activity refused: background activity stays paused");
        result = JoinResumeFailure(result, ResumeRefused(controllerId, refusal, result));
        return false;
    }
    Common::DebugLogger::Log(2, "Resume background activity completed");
    return true;
}

namespace {

// The status attributes of a refused pause or resume, beside the reason.
void CopyRefusal(const Core::OperationReturn& refusal, Core::OperationReturn& into)
{
    // Only attributes that the refusal carries are copied, so a sense key that was never reported
    // does not appear as a blank one.
    for (const char* name :
         {Return::ATTR_NAME_SCSI_STATUS, Return::ATTR_NAME_SCSI_SENSE_KEY, Return::ATTR_NAME_SCSI_ASC,
          Return::ATTR_NAME_SCSI_ASCQ, Return::ATTR_NAME_LOW_LEVEL_STATUS, Return::ATTR_NAME_SCSI_COMMAND_STATUS}) {
        if (refusal.hasAttribute(name))
            Put(into, name, refusal.getValueFor(name));
    }
    // The refusal's status goes under a separate name because the record being filled already has
    // a failure status of its own, which has to stay.
    if (!static_cast<bool>(refusal))
        Put(into, Interface::FlashMod::OperationReturn::ATTR_NAME_REFUSAL_STATUS, refusal.getValueFor(Return::ATTR_NAME_STATUS));
}

} // namespace

// The id names whichever device was asked to pause: the array controller for PauseController, the
// adapter for a flash worker.
Core::OperationReturn PauseRefused(const std::string& deviceId, const Core::OperationReturn& refusal)
{
    Core::OperationReturn failed(Return::ATTR_VALUE_STATUS_FAILURE);
    Put(failed, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
        Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_BACKGROUND_ACTIVITY_NOT_PAUSED);
    Put(failed, Interface::FlashMod::OperationReturn::ATTR_NAME_PAUSED_DEVICE, deviceId);
    CopyRefusal(refusal, failed);
    return failed;
}

Core::OperationReturn ResumeRefused(const std::string& deviceId, const Core::OperationReturn& refusal,
                                    const Core::OperationReturn& flash)
{
    Core::OperationReturn failed(Return::ATTR_VALUE_STATUS_FAILURE);
    Put(failed, Return::ATTR_NAME_OPERATION_FAILURE_REASON,
        Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_BACKGROUND_ACTIVITY_NOT_RESUMED);
    Put(failed, Interface::FlashMod::OperationReturn::ATTR_NAME_PAUSED_DEVICE, deviceId);
    // Spells out how to undo the pause by hand: the operation's name, a space, the state attribute
    // set to its enable value with an equals sign, then " on " and the device id.
    Put(failed, Interface::FlashMod::OperationReturn::ATTR_NAME_RESUME_WITH,
        std::string(Interface::FlashMod::ArrayController::OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE) + " " +
            Interface::FlashMod::ArrayController::ATTR_NAME_BACKGROUND_ACTIVITY_STATE + "=" +
            Interface::FlashMod::ArrayController::ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE + " on " + deviceId);
    // The flash's status has to travel inside this record, because JoinResumeFailure returns the
    // record alone when the flash succeeded.
    Put(failed, Interface::FlashMod::OperationReturn::ATTR_NAME_FLASH_STATUS, flash.getValueFor(Return::ATTR_NAME_STATUS));
    CopyRefusal(refusal, failed);
    return failed;
}

// A successful flash gives way to the refusal, which makes the whole a failure. When the flash
// failed as well, both are kept in a list with the flash first.
Core::OperationReturn JoinResumeFailure(const Core::OperationReturn& flash, const Core::OperationReturn& refused)
{
    if (static_cast<bool>(flash))
        return refused;
    Core::OperationReturnList both;
    both.push_back(flash);
    both.push_back(refused);
    // The status is the flash's own, the step that stopped it; the list
    // says what became of the resume.
    Core::OperationReturn joined = Core::MakeOperationReturnList(both);
    Put(joined, Return::ATTR_NAME_STATUS, flash.getValueFor(Return::ATTR_NAME_STATUS));
    return joined;
}

// The device's own type is tested before any search, so a controller answers with its own id. The
// text is empty for a null device or when no controller is found.
std::string ControllerId(const DevicePtr& device)
{
    if (!device)
        return std::string();
    if (IsType(device, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
        return device->getValueFor(ATTR_NAME_UNIQUE_ID);
    const DevicePtr controller = arrayControllerFinder(device);
    return controller ? controller->getValueFor(ATTR_NAME_UNIQUE_ID) : std::string();
}

// The family is read from the given device alone, without a search upward, so the caller has to
// pass the node that carries the attribute. A family that is not listed is not exempt.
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

// The base constructor checks who answers at the processor's place, so a new worker can already
// hold a failed Result, which the caller must look at before pausing anything. The image is kept
// as a bare pointer and has to outlive the worker.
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
    // Takes each mode other than 07h and 0Eh, 0xEF among them.
    default:
        return std::unique_ptr<SEPFlashThreadable>(
            new ModeEFSEPFlashThreadable(sep, productId, image, size, controllerManaged));
    }
}

} // namespace SEPFlashSupport
} // namespace Operations
