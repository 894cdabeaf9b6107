/*
 * Flashes an image to the write cache module of an array controller with one command sent to that
 * controller. The visit method validates the arguments, obtains the caller's image, copies it into
 * the command and returns the outcome of the execution. The filter offers the operation only when
 * the controller's state allows it, its firmware family is one of two, and the cache is both
 * supported and installed.
 */
#include "writeflashfbwc.h"

#include "arraycontrollernames.h"
#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "vornmodnames.h"

#include <cstring>

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::FBWC;
namespace AC = Interface::StorageMod::ArrayController;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
namespace Return = Interface::VORNMod::OperationReturn;

// Published on the controller by the controller information reads.
using Interface::StorageMod::ArrayController::ATTR_NAME_ZORLETH_CACHE_INSTALLED;
using Interface::StorageMod::ArrayController::ATTR_NAME_ZORLETH_CACHE_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_VALUE_ZORLETH_CACHE_INSTALLED_TRUE;
using Interface::StorageMod::ArrayController::ATTR_VALUE_ZORLETH_CACHE_SUPPORTED_TRUE;

} // namespace

WriteFlashFBWC::WriteFlashFBWC() : Core::DeviceOperation(7u) {}

WriteFlashFBWC::~WriteFlashFBWC() {}

// The controller is the visited device itself, so no lookup is needed. Success is only the
// starting value of result: the argument helpers and the command's execution both receive it and
// can overwrite it.
Core::OperationReturn WriteFlashFBWC::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    if (!FlashArguments::HaveImageArguments(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, result))
        return result;
    std::uint32_t size = 0;
    // Images above kMaxImageSize are turned down here, before any memory is allocated for the
    // command. Null stands for a refusal already described in result.
    unsigned char* image = FlashArguments::LentImage(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                                     kMaxImageSize, size, result);
    if (image == nullptr)
        return result;
    // No parameter is set because the command addresses the controller as a whole, with no drive
    // or box to select.
    SetControllerCommand<FlashFBWCTrait> flash;
    flash.m_buffer = Common::copy_ptr<_FLASH_FBWC_PAYLOAD>::allocate(size);
    std::memcpy(flash.m_buffer.bytes(), image, size);
    // The transfer length must equal the number of bytes allocated and copied above, since it
    // tells the command how much data goes along.
    flash.m_cdbTransferLength = size;
    DeviceCommandReturn::executeCommand(flash, controller, result);
    return result;
}

Common::shared_ptr<Core::Capability> WriteFlashFBWC::getCapabilityPtr(Common::shared_ptr<Core::Device>)
{
    // Announces the same maximum that the visit method enforces, so a caller who follows the tree
    // is not refused for size. Change both together.
    return FlashArguments::ImageArgumentsTree(Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, kMaxImageSize);
}

std::string WriteFlashFBWC::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_FBWC;
}

Core::DeviceOperation::EnType WriteFlashFBWC::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteFlashFBWC::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashFBWCFilter());
}

WriteFlashFBWCFilter::~WriteFlashFBWCFilter() {}

// The device is the controller, so it is passed directly to the shared status check. Later checks
// read attributes from it and depend on that check having passed.
Core::FilterReturn WriteFlashFBWCFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict = ControllerStatusThenOFA(device, 1);
    if (!verdict.allowed)
        return verdict;
    // The family has to match neither of the two names to be refused. The chain goes from general
    // to specific, family, then support, then presence, so a controller that lacks support is
    // reported as such and not as missing a module. An attribute that is not published counts as a
    // failed check.
    if (!device->hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH) &&
        !device->hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK))
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED;
    else if (!device->hasAttributeAndIs(ATTR_NAME_ZORLETH_CACHE_SUPPORTED, ATTR_VALUE_ZORLETH_CACHE_SUPPORTED_TRUE))
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_WRITE_CACHE_NOT_SUPPORTED;
    else if (!device->hasAttributeAndIs(ATTR_NAME_ZORLETH_CACHE_INSTALLED, ATTR_VALUE_ZORLETH_CACHE_INSTALLED_TRUE))
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_WRITE_CACHE_NOT_INSTALLED;
    return verdict;
}

} // namespace Operations
