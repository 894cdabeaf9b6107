#include "writetoggleactiveromimage.h"

#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllertraits.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {
// Published on the controller by the controller information reads.
using Interface::StorageMod::ArrayController::ATTR_NAME_RECOVERY_ROM_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_VALUE_RECOVERY_ROM_SUPPORTED_FALSE;
} // namespace

WriteToggleActiveRomImage::WriteToggleActiveRomImage() : Core::DeviceOperation(7u) {}

WriteToggleActiveRomImage::~WriteToggleActiveRomImage() {}

Core::OperationReturn WriteToggleActiveRomImage::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    NoTransferControllerCommand<ToggleActiveRomTrait> toggle(0, 0);
    DeviceCommandReturn::executeCommand(toggle, controller, result);
    return result;
}

std::string WriteToggleActiveRomImage::nameImpl() const
{
    return Interface::FlashMod::ArrayController::OPERATION_WRITE_TOGGLE_ACTIVE_ROM_IMAGE;
}

Core::DeviceOperation::EnType WriteToggleActiveRomImage::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteToggleActiveRomImage::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteToggleActiveRomImageFilter());
}

WriteToggleActiveRomImageFilter::~WriteToggleActiveRomImageFilter() {}

Core::FilterReturn WriteToggleActiveRomImageFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict = ControllerStatusThenOFA(device, 1);
    if (!verdict.allowed)
        return verdict;
    if (device->hasAttributeAndIs(ATTR_NAME_RECOVERY_ROM_SUPPORTED, ATTR_VALUE_RECOVERY_ROM_SUPPORTED_FALSE))
        verdict = Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_RECOVERY_ROM_NOT_SUPPORTED;
    return verdict;
}

} // namespace Operations
