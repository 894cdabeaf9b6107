/*
 * Switches an array controller to its other ROM image and reports success only when the
 * controller's own identify data shows the switch. The operation takes a snapshot of that data,
 * sends the toggle command and takes a second snapshot, then compares the two. A command that
 * completes without a visible change therefore still ends as a failure with a reason. The filter
 * is separate from this path and decides whether the operation is offered for a device.
 */
#include "writetoggleactiveromimage.h"

#include <cstddef>
#include <string>

#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllertraits.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "replyreader.h"
#include "vornmodnames.h"

namespace Operations {

namespace {
// Published on the controller by the controller information reads.
using Interface::StorageMod::ArrayController::ATTR_NAME_RECOVERY_ROM_SUPPORTED;
using Interface::StorageMod::ArrayController::ATTR_VALUE_RECOVERY_ROM_SUPPORTED_FALSE;
} // namespace

WriteToggleActiveRomImage::WriteToggleActiveRomImage() : Core::DeviceOperation(7u) {}

WriteToggleActiveRomImage::~WriteToggleActiveRomImage() {}

namespace {

// Which image the controller starts, as its identify reply shows it: the
// image letter (when the controller keeps two images) and the revisions of
// the active and the other image.
struct ActiveImage {
    // Stays false when the identify command failed or its reply was too short; the other fields
    // then hold only their defaults and must not be compared.
    bool read = false;
    bool lettered = false;
    bool imageB = false;
    std::string active;
    std::string inactive;
};

ActiveImage ReadActiveImage(BMICDevice& controller)
{
    ActiveImage image;
    SenseControllerCommand<IdentifyControllerTrait> identify;
    Core::OperationReturn ignored(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    // The size must be greater than the offset of the status byte, or that byte would lie outside
    // the reply. A failure here goes into a throwaway result, so it shows up only as an unread
    // image.
    if (!DeviceCommandReturn::executeCommand(identify, controller, ignored) ||
        identify.m_buffer.byteSize() <= offsetof(_IDENTIFY_CONTROLLER, bActiveROMStatus))
        return image;
    const Common::ReplyReader reply(identify.m_buffer);
    const unsigned int status = reply.u8(offsetof(_IDENTIFY_CONTROLLER, bActiveROMStatus));
    image.read = true;
    // Bit 10h set means there is no letter to go by: 01h gives image B, while 11h also sets imageB
    // but leaves lettered false, so the letter does not count.
    image.lettered = (status & 0x10) == 0;
    image.imageB = (status & 0x01) != 0;
    image.active = reply.text(offsetof(_IDENTIFY_CONTROLLER, sROMFirmwareRev),
                              sizeof(static_cast<_IDENTIFY_CONTROLLER*>(nullptr)->sROMFirmwareRev));
    image.inactive = reply.text(offsetof(_IDENTIFY_CONTROLLER, sROMInactiveRev),
                                sizeof(static_cast<_IDENTIFY_CONTROLLER*>(nullptr)->sROMInactiveRev));
    return image;
}

} // namespace

Core::OperationReturn WriteToggleActiveRomImage::visit(Schema::ArrayController& controller)
{
    namespace Return = Interface::VORNMod::OperationReturn;
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    // Must come before the toggle, as the old state cannot be read afterwards.
    const ActiveImage before = ReadActiveImage(controller);
    NoTransferControllerCommand<ToggleActiveRomTrait> toggle(0, 0);
    if (!DeviceCommandReturn::executeCommand(toggle, controller, result))
        return result;
    // The identify reply read again is the evidence: the other image is
    // now the active one, by its letter or by its revision. Either reply
    // unread shows nothing.
    const ActiveImage after = ReadActiveImage(controller);
    const char* reason = nullptr;
    // Revisions prove a switch only if they differed and changed places: 1.00/2.00 must become
    // 2.00/1.00. With 1.00 in both images only a changed letter can prove it.
    if (!before.read || !after.read)
        reason = Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVE_IMAGE_NOT_CONFIRMED;
    else if (!(before.lettered && after.lettered && before.imageB != after.imageB) &&
             !(before.active != before.inactive && after.active == before.inactive && after.inactive == before.active))
        reason = Interface::FlashMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_ACTIVE_IMAGE_NOT_SWITCHED;
    if (reason == nullptr)
        return result;
    // A new return is built because result already carries the success of the toggle command.
    Core::OperationReturn unconfirmed(Return::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(unconfirmed, Return::ATTR_NAME_OPERATION_FAILURE_REASON, std::string(reason));
    return unconfirmed;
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
    // Only the published FALSE value refuses here; the status and OFA checks above take precedence
    // and keep their own reason.
    if (device->hasAttributeAndIs(ATTR_NAME_RECOVERY_ROM_SUPPORTED, ATTR_VALUE_RECOVERY_ROM_SUPPORTED_FALSE))
        verdict = Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_RECOVERY_ROM_NOT_SUPPORTED;
    return verdict;
}

} // namespace Operations
