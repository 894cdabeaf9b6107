/*
 * Asks a storage controller to requery one attached device, or all devices when the operation is
 * performed on the controller itself. The visit overloads differ only in where the device number
 * comes from: a fixed value for a controller, the device's own number attribute for a SEP,
 * expander, physical drive or tape drive. They all end in requery(), which fills a device
 * management buffer and sends it through the BMIC side of the visited object. The filter settles
 * beforehand whether the storage system found for the device can take the command.
 */
#include "requeryphysicaldevice.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "bmiccommand.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerfeaturenames.h"
#include "controllersettingsnames.h"
#include "copyptr.h"
#include "decimalfield.h"
#include "device.h"
#include "devicecommandreturn.h"
#include "expander.h"
#include "expandernames.h"
#include "filter.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "requestwriter.h"
#include "sep.h"
#include "sepnames.h"
#include "storagefinders.h"
#include "tapedrive.h"
#include "tapedrivenames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace Status = Interface::VORNMod::OperationReturn;

// Goes into the same field as an ordinary device number, so requery() needs no separate path for a
// whole controller.
const std::uint32_t ALL_DEVICES = 0xFFFFFFFFu;
const std::uint32_t DETAIL_REQUERY = 1;

// The requery of one device by its own number attribute: a device without
// one, or with one that is not a 32-bit number, is an invalid argument,
// never a requery of every device or of another one.
Core::OperationReturn requeryByNumber(Core::Device& device, const char* attribute)
{
    // The initial 0 is never sent: requery() is reached only after DeviceNumberValue has accepted
    // the text.
    std::uint32_t number = 0;
    // The presence test comes first, so the value is read and parsed only for a device that has
    // the attribute.
    if (!device.hasAttribute(attribute) || !DeviceNumberValue(device.getValueFor(attribute), number)) {
        Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, attribute, result);
        return result;
    }
    return requery(device, number);
}

// The checks look at the storage system found for the device, not at the device itself, since that
// system has to support the command.
class RequeryPhysicalDeviceFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        // Stays at its default, which permits the operation, unless one of the checks below puts a
        // reason in it.
        Core::FilterReturn verdict;
        Common::shared_ptr<Core::Device> system = storageSystemFinder(device);
        if (!system) {
            // Nothing above the device could carry the command.
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
            return verdict;
        }
        // The OFA check applies to array controllers only; another kind of storage system goes
        // straight to the support test.
        if (system->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
            verdict = FilterOFAStatus(0).apply(system);
            if (!verdict.allowed)
                return verdict;
        }
        // Support has to be stated explicitly: a system without the attribute is refused just like
        // one that carries another value.
        if (!system->hasAttributeAndIs(AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED, AC::ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE))
            verdict = Interface::StorageMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED;
        return verdict;
    }
};

}  // namespace

// The return value tells whether the text was accepted; callers should use number only when it is
// true.
bool DeviceNumberValue(const std::string& text, std::uint32_t& number)
{
    return Conversion::parseDecimalField(text, number);
}

// Shared by the single-device and whole-controller paths. The number is sent as given, so checking
// it is the caller's task.
Core::OperationReturn requery(Core::Device& device, std::uint32_t number)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    // The pointer form of the cast gives null for a device without a BMIC side, where the
    // reference form would throw; that case becomes NOT_SUPPORTED and nothing is sent.
    BMICDevice* bmic = dynamic_cast<BMICDevice*>(&device);
    if (bmic == nullptr)
        return Core::OperationReturn(Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
    SetControllerCommand<PerformDeviceManagementTrait> command;
    // The buffer has to exist before the writer below is built on it, and its size is exactly that
    // of the structure whose offsets are used.
    command.m_buffer = Common::copy_ptr<_PERFORM_DEVICE_MANAGEMENT_BUFFER>::allocate(sizeof(_PERFORM_DEVICE_MANAGEMENT_BUFFER));
    Common::RequestWriter fields(command.m_buffer);
    fields.u32(offsetof(_PERFORM_DEVICE_MANAGEMENT_BUFFER, dwDetail), DETAIL_REQUERY);
    fields.u32(offsetof(_PERFORM_DEVICE_MANAGEMENT_BUFFER, dwDeviceSpecifier), number);
    // The outcome of the send is reported through result, which starts as a success.
    DeviceCommandReturn::executeCommand(command, *bmic, result);
    return result;
}

RequeryPhysicalDevice::RequeryPhysicalDevice() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
RequeryPhysicalDevice::~RequeryPhysicalDevice() {}
std::string RequeryPhysicalDevice::nameImpl() const { return Interface::StorageMod::PhysicalDrive::OPERATION_REQUERY_PHYSICAL_DEVICE; }
Core::DeviceOperation::EnType RequeryPhysicalDevice::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> RequeryPhysicalDevice::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new RequeryPhysicalDeviceFilter());
}
// An empty capability: there are no arguments for a caller to choose, as the visits take
// everything from the device.
Common::shared_ptr<Core::Capability> RequeryPhysicalDevice::getCapabilityPtr(Common::shared_ptr<Core::Device>)
{
    return Common::shared_ptr<Core::Capability>(new Core::Capability());
}

Core::OperationReturn RequeryPhysicalDevice::visit(Schema::ArrayController& controller)
{
    return requery(controller, ALL_DEVICES);
}
Core::OperationReturn RequeryPhysicalDevice::visit(Schema::SEP& sep)
{
    return requeryByNumber(sep, Interface::StorageMod::SEP::ATTR_NAME_DEVICE_NUMBER);
}
Core::OperationReturn RequeryPhysicalDevice::visit(Schema::Expander& expander)
{
    return requeryByNumber(expander, Interface::StorageMod::Expander::ATTR_NAME_DEVICE_NUMBER);
}
Core::OperationReturn RequeryPhysicalDevice::visit(Schema::PhysicalDrive& drive)
{
    return requeryByNumber(drive, Interface::StorageMod::PhysicalDrive::ATTR_NAME_DEVICE_NUMBER);
}
Core::OperationReturn RequeryPhysicalDevice::visit(Schema::TapeDrive& tape)
{
    return requeryByNumber(tape, Interface::StorageMod::TapeDrive::ATTR_NAME_DEVICE_NUMBER);
}

}  // namespace Operations
