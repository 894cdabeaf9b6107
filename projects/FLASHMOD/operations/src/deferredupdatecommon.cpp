/*
 * Judges whether a drive's array controller allows a deferred update of that drive, and reads the
 * drive's device number. The verdict goes up from the drive to its storage system, down to a
 * controller, through the shared status checks, and last compares the controller's DDFF version
 * with the drive's protocol.
 */
#include "deferredupdatecommon.h"

#include "arraycontrollernames.h"
#include "controllerinfonames.h"
#include "conversion.h"
#include "decimalfield.h"
#include "devicefinder.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "physicaldrivenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

#include <cctype>

namespace Operations {
namespace DeferredUpdate {

namespace {

namespace Drive = Interface::StorageMod::PhysicalDrive;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;

// Controller attributes published by the controller information reads.
using Interface::StorageMod::ArrayController::ATTR_NAME_DDFF_VERSION;
using Interface::StorageMod::ArrayController::ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA;
using Interface::StorageMod::ArrayController::ATTR_VALUE_DDFF_VERSION_SAS_ONLY;

} // namespace

Common::shared_ptr<Core::Device> ControllerOf(Common::shared_ptr<Core::Device> drive)
{
    Common::shared_ptr<Core::Device> system = storageSystemFinder(drive);
    if (!system)
        return system;
    // The search starts at the storage system and matches on the device type alone.
    Core::DeviceFinder finder(system);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)));
    return finder.find(Core::DeviceFinder::DIRECTION_DOWN);
}

Core::FilterReturn ControllerVerdict(Common::shared_ptr<Core::Device> drive, bool strict)
{
    Common::shared_ptr<Core::Device> controller = ControllerOf(drive);
    Core::FilterReturn verdict =
        ControllerStatusThenOFA(controller, controller, strict ? 1u : 0u, "No array controller above the drive");
    // The code below dereferences the controller, so it relies on this check having refused a null
    // one.
    if (!verdict.allowed)
        return verdict;
    // Without a published version the protocol cannot be judged, so the drive is refused.
    if (!controller->hasAttribute(ATTR_NAME_DDFF_VERSION)) {
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DDFF_VERSION_NOT_AVAILABLE;
        return verdict;
    }
    const std::string version = controller->getValueFor(ATTR_NAME_DDFF_VERSION);
    const bool sas = drive->hasAttributeAndIs(Drive::ATTR_NAME_PROTOCOL, Drive::ATTR_VALUE_PROTOCOL_SAS);
    const bool sata = drive->hasAttributeAndIs(Drive::ATTR_NAME_PROTOCOL, Drive::ATTR_VALUE_PROTOCOL_SATA);
    // A SATA drive is refused under the SAS-only version but passes under SAS-and-SATA. A drive
    // with neither protocol, or with none published, is refused under both. A version that equals
    // neither value restricts nothing, and the earlier verdict stands.
    if ((version == ATTR_VALUE_DDFF_VERSION_SAS_ONLY && !sas) || (version == ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA && !sas && !sata))
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_NOT_SUPPORTED_BY_DDFF;
    return verdict;
}

// False when the attribute is absent or its text does not parse, so use the number only after
// true.
bool DriveNumber(Core::Device& drive, unsigned short& number)
{
    return drive.hasAttribute(Drive::ATTR_NAME_DEVICE_NUMBER) &&
           Conversion::parseDecimalField(drive.getValueFor(Drive::ATTR_NAME_DEVICE_NUMBER), number);
}

} // namespace DeferredUpdate
} // namespace Operations
