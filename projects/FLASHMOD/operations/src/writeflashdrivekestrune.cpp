/*
 * Flashes an image to a component reached through a physical drive's address, using one command
 * sent to the array controller above the drive. The visit method checks the arguments, finds the
 * controller and the drive's device number, obtains the image, and packs the number into two
 * separate command fields. The filter and the visit method look up the controller through the same
 * ControllerOf, so both judge the same device. The filter also asks for a suitable firmware family
 * on the controller and a good carrier authentication status on the drive.
 */
#include "writeflashdrivekestrune.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "flashargumenthelpers.h"
#include "filtercontrollerstatus.h"
#include "flashmodnames.h"
#include "physicaldrivenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

#include <cstring>

namespace Operations {

namespace {

namespace Names = Interface::FlashMod::DriveKestrune;
namespace AC = Interface::StorageMod::ArrayController;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
namespace Return = Interface::VORNMod::OperationReturn;

// Published on the drive by the drive information reads.
namespace PD = Interface::StorageMod::PhysicalDrive;

// The carrier's sub-target in bits 16-23 of the command's parameter.
const unsigned int CARRIER_TARGET = 0x00010000;

// True for either of two firmware families. A controller that does not publish its family matches
// neither and is refused by the filter.
bool FamilyFlashesComponents(const Core::Device& controller)
{
    return controller.hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                        AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH) ||
           controller.hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                        AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK);
}

} // namespace

WriteFlashDriveKestrune::WriteFlashDriveKestrune() : Core::DeviceOperation(7u) {}

WriteFlashDriveKestrune::~WriteFlashDriveKestrune() {}

// The storage system above the drive is accepted only if its type is array controller; otherwise
// the answer is an empty pointer. Callers have to handle that empty result, as a drive may hang
// below something else.
Common::shared_ptr<Core::Device> WriteFlashDriveKestrune::ControllerOf(Common::shared_ptr<Core::Device> drive)
{
    Common::shared_ptr<Core::Device> storage = storageSystemFinder(drive);
    if (storage && storage->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
        return storage;
    return Common::shared_ptr<Core::Device>();
}

// Nothing is sent until the arguments, the controller, the device number and the image have all
// been accepted. After that a single command carries the whole image, and its outcome is the
// operation's outcome.
Core::OperationReturn WriteFlashDriveKestrune::visit(Schema::PhysicalDrive& drive)
{
    Core::OperationReturn result(Return::ATTR_VALUE_STATUS_SUCCESS);
    if (!FlashArguments::HaveImageArguments(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, result))
        return result;
    std::uint64_t number = 0;
    // Held in a named shared pointer because the raw controller pointer below is used until the
    // command has run. An empty pointer passes through the cast as null.
    Common::shared_ptr<Core::Device> controllerPtr = ControllerOf(drive.getDevicePtr());
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(controllerPtr.get());
    // The null test comes first, so the device number is read only when there is a controller. The
    // 0xFFFF bound guarantees that the number fits the two bytes it is split into below; a value
    // that is not a decimal number within it is answered as not reachable.
    if (controller == nullptr ||
        !Conversion::parseDecimal(drive.getValueFor(Interface::StorageMod::PhysicalDrive::ATTR_NAME_DEVICE_NUMBER), 0xFFFF,
                                 number))
        return Core::OperationReturn(Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    std::uint32_t size = 0;
    // The limit is the same kMaxImageSize that the capability tree announces. A null return means
    // the image was refused, with the reason already in result.
    unsigned char* image = FlashArguments::LentImage(*this, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                                     kMaxImageSize, size, result);
    if (image == nullptr)
        return result;

    SetControllerCommand<FlashDriveKestruneTrait> flash;
    // The command gets its own copy of the image, sized in bytes to match the copy and the
    // transfer length set below. All three uses of size have to agree.
    flash.m_buffer = Common::copy_ptr<_FLASH_DRIVE_KESTRUNE_PAYLOAD>::allocate(size);
    std::memcpy(flash.m_buffer.bytes(), image, size);
    // The device number is split: its low byte goes to the top of the parameter and its high byte
    // to the separate byte field. Drive 300, or 0x012C, gives 0x2C010000 here and 0x01 there.
    flash.m_parameter = (static_cast<unsigned int>(number & 0xFF) << 24) | CARRIER_TARGET;
    flash.m_byteParameter = static_cast<unsigned char>(number >> 8);
    flash.m_cdbTransferLength = size;
    DeviceCommandReturn::executeCommand(flash, *controller, result);
    return result;
}

Common::shared_ptr<Core::Capability> WriteFlashDriveKestrune::getCapabilityPtr(Common::shared_ptr<Core::Device>)
{
    return FlashArguments::ImageArgumentsTree(Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE, kMaxImageSize);
}

std::string WriteFlashDriveKestrune::nameImpl() const
{
    return Names::OPERATION_WRITE_FLASH_DRIVE_KESTRUNE;
}

Core::DeviceOperation::EnType WriteFlashDriveKestrune::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteFlashDriveKestrune::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteFlashDriveKestruneFilter());
}

WriteFlashDriveKestruneFilter::~WriteFlashDriveKestruneFilter() {}

// Checks run from the controller down to the drive, and the first refusal is the one reported.
Core::FilterReturn WriteFlashDriveKestruneFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Common::shared_ptr<Core::Device> controller = WriteFlashDriveKestrune::ControllerOf(device);
    Core::FilterReturn verdict = ControllerStatusThenOFA(device, controller, 1, "No array controller above the drive");
    if (!verdict.allowed)
        return verdict;
    // The controller is dereferenced without a test of its own, so this relies on the call above
    // having refused an empty pointer. Keep this check after that one.
    if (!FamilyFlashesComponents(*controller)) {
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_SUPPORTED;
        verdict.Comment("The operation is only supported for FW families ZORLETH and DORVEK");
        return verdict;
    }
    // This attribute is read from the drive, unlike the family, which belongs to the controller. A
    // drive that does not publish the status is refused just like one whose status is bad.
    if (!device->hasAttributeAndIs(PD::ATTR_NAME_CARRIER_AUTHENTICATION_STATUS,
                                   PD::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK)) {
        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_CARRIER_AUTHENTICATION_STATUS_NOT_OK;
        verdict.Comment("The carrier authentication status is not OK - pPhysicalDriveStatus->bDriveAuthenticati");
    }
    return verdict;
}

} // namespace Operations
