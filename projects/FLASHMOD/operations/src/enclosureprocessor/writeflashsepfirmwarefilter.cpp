// Where the enclosure-processor flash is offered: the storage system above
// the device, its controller's status and firmware, and the processor's own
// product and firmware checks.
#include "writeflashsepfirmware.h"

#include "arraycontrollernames.h"
#include "filtercontrollerstatus.h"
#include "filterofastatus.h"
#include "flashmodnames.h"
#include "hostbusadapternames.h"
#include "sepcontrollerfirmware.h"
#include "sepnames.h"
#include "storagefinders.h"
#include "vornmodnames.h"
#include "sepflashsupport.h"

namespace Operations {

namespace {

namespace HBA = Interface::StorageMod::HostBusAdapter;
using Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
using Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;

} // namespace

using namespace SEPFlashSupport;

WriteFlashSEPFirmwareFilter::~WriteFlashSEPFirmwareFilter() {}

// The checks run from the outside in: storage system first, then the device itself, then the
// controller's firmware. The first refusal is returned at once, so the reason shown belongs to the
// outermost obstacle.
Core::FilterReturn WriteFlashSEPFirmwareFilter::applyImpl(DevicePtr device) const
{
    Core::FilterReturn verdict;
    DevicePtr system = storageSystemFinder(device);
    const bool underController =
        IsType(system, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    const bool underHba = IsType(system, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA);
    if (underHba) {
        // The adapter type is compared before AdapterAnswers is called, so an adapter of another
        // type is refused without that call.
        if (!system->hasAttributeAndIs(HBA::ATTR_NAME_ADAPTER_TYPE, HBA::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA)) {
            verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
        verdict = AdapterAnswers(system);
        if (!verdict.allowed)
            return verdict;
    } else if (underController) {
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
        // An empty reason means the processor may be flashed; otherwise the text itself becomes
        // the verdict. MakeWorkers applies the same test to each selected processor at run time.
        const std::string reason = WriteFlashSEPFirmware::NotFlashableReason(device);
        if (!reason.empty()) {
            verdict = reason.c_str();
            return verdict;
        }
    } else if (IsType(device, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER) ||
               IsType(device, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA)) {
        // For a controller or adapter the verdict comes from the processors below it, since the
        // run flashes those and not the device itself.
        verdict = NoFlashableSepBelow(device);
        if (!verdict.allowed)
            return verdict;
    } else {
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
        return verdict;
    }
    // This check comes last, so a processor's own reason takes precedence over the request for a
    // controller upgrade. Under a host bus adapter there is no array controller whose firmware
    // could be looked up, so it is skipped.
    if (!underHba && !SepControllerFirmwareAccepted(system, SEP_CONTROLLER_TABLE_FLASH))
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_REQUIRE_CONTROLLER_FIRMWARE_UPGRADE;
    return verdict;
}

} // namespace Operations
