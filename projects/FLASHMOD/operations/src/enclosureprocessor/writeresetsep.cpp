/*
 * Restarts a SEP by sending it a deferred-activate firmware command that carries no image, and
 * decides beforehand whether a device may be offered that operation. The filter climbs from the
 * device to its storage system, checks that system first and the processor's own model and
 * firmware afterwards, and stops at the first refusal. The visit sends the command and, unless the
 * processor sits under a host bus adapter, waits until it can be found again before reporting
 * success.
 */
#include "writeresetsep.h"

#include "arraycontrollernames.h"
#include "debuglogger.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "filterofastatus.h"
#include "firmwaredownload.h"
#include "flashmodnames.h"
#include "hostbusadapternames.h"
#include "sep.h"
#include "sepcontrollerfirmware.h"
#include "sepflashproducts.h"
#include "sepflashsupport.h"
#include "sepnames.h"
#include "sespinger.h"
#include "platform.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

using Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION;
using Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
using Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;

// A null device counts as not being of the type, so callers can pass a finder's result straight
// in.
bool IsType(const Common::shared_ptr<Core::Device>& device, const char* type)
{
    return device && device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, type);
}

} // namespace

WriteResetSEP::WriteResetSEP() : Core::DeviceOperation(7u) {}

WriteResetSEP::~WriteResetSEP() {}

std::string WriteResetSEP::nameImpl() const
{
    return Interface::FlashMod::SEP::OPERATION_WRITE_RESET_SEP;
}

Core::DeviceOperation::EnType WriteResetSEP::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteResetSEP::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteResetSEPFilter());
}

// The topology lookup and the pinger both come before the command, because they read the device
// while it still answers.
Core::OperationReturn WriteResetSEP::visit(Schema::SEP& sep)
{
    Core::OperationReturn result;
    Common::shared_ptr<Core::Device> self = sep.getDevicePtr();
    const bool underHba = IsType(storageSystemFinder(self), Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    // How to recognise the processor once it restarts, taken before it does.
    SESPinger pinger(self);
    FlashSESFirmware activate(FlashSESFirmware::FLASH_ACTIVATE_DEFERRED, nullptr, 0, 4096, 0);
    ConcreteSCSIDevice& scsi = sep;
    // Two cases leave here: a command that failed, with its error in result, and a command that
    // succeeded under a host bus adapter, where nothing waits for the processor to return.
    if (!DeviceCommandReturn::executeCommand(activate, scsi, result) || underHba)
        return result;
    // The processor restarts: a reset is done only when the controller
    // reports the processor again, as after a flash.
    if (!pinger.WaitForReturn("the SEP to come back after its reset")) {
        // The command itself succeeded, so its good result has to be replaced, or the caller would
        // see success for a processor that never came back.
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
        Core::AttributePublisher::Publish(
            result, Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_FAILURE_REASON,
            Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_DEVICE_NOT_FOUND_AFTER_RESET);
        const std::string id = sep.getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
        if (!id.empty())
            Core::AttributePublisher::Publish(result, Interface::VORNMod::OperationReturn::ATTR_NAME_UNIQUE_ID, id);
    }
    return result;
}

WriteResetSEPFilter::~WriteResetSEPFilter() {}

// The order of the checks decides which reason is shown when several apply: the system's state
// comes before the model, and the model before the firmware revision.
Core::FilterReturn WriteResetSEPFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict;
    Common::shared_ptr<Core::Device> system = storageSystemFinder(device);
    const bool underHba = IsType(system, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    if (!system) {
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        return verdict;
    }
    verdict = FilterOFAStatus(1).apply(system);
    if (!verdict.allowed)
        return verdict;
    // FilterControllerStatus refuses when it finds no array controller, so a host bus adapter is
    // asked whether it answers instead.
    verdict = underHba ? SEPFlashSupport::AdapterAnswers(system) : FilterControllerStatus().apply(system);
    if (!verdict.allowed)
        return verdict;
    // For any other device type the system checks are the whole test, and their allowed verdict is
    // returned as it stands.
    if (!IsType(device, Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP))
        return verdict;
    if (!SEPFlashProducts::checkIsSEPModelRegisteredForFlashing(device) ||
        !SEPFlashProducts::checkIsSEPModelResetable(device)) {
        verdict = Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_SEP_CANNOT_BE_RESET;
        return verdict;
    }
    if (!SEPFlashProducts::checkSEPFWVersion(device)) {
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_SEP_FIRMWARE_BELOW_MINIMUM_REVISION;
        return verdict;
    }
    // The table consulted below lists array controller firmware, so it has no bearing on a host
    // bus adapter.
    if (underHba)
        return verdict;
    if (!SepControllerFirmwareAccepted(system, SEP_CONTROLLER_TABLE_RESET))
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
    return verdict;
}

} // namespace Operations
