/*
 * Pauses or resumes background activity, by a controller command on an array controller or by a
 * CSMI request on a SEP or a non-Veldra drive. The filter decides which devices qualify,
 * getCapabilityPtr describes the arguments, and the visit overload for the device type checks them
 * and sends. DISABLE means pause and ENABLE means resume on both routes. A missing or unknown
 * state is reported as an argument problem and nothing is sent.
 */
#include "writebackgroundactivity.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "filtercontrollerstatus.h"
#include "filterofastatus.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "hostbusadapternames.h"
#include "nonveldraphysicaldrive.h"
#include "nonveldraphysicaldrivenames.h"
#include "sep.h"
#include "sepnames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Ctrl = Interface::FlashMod::ArrayController;
namespace Sep = Interface::FlashMod::SEP;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Caps = Interface::VORNMod::Capability;

namespace HBA = Interface::StorageMod::HostBusAdapter;
using Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;

// Accepts a null device and answers false, so callers can pass the result of a lookup without
// testing it first.
bool IsType(const Common::shared_ptr<Core::Device>& device, const char* type)
{
    return device && device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, type);
}


} // namespace

WriteBackgroundActivity::WriteBackgroundActivity() : Core::DeviceOperation(7u) {}

WriteBackgroundActivity::~WriteBackgroundActivity() {}

std::string WriteBackgroundActivity::nameImpl() const
{
    return Ctrl::OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE;
}

Core::DeviceOperation::EnType WriteBackgroundActivity::eTypeImpl() const
{
    return WRITE;
}

Common::shared_ptr<Core::Filter> WriteBackgroundActivity::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteBackgroundActivityFilter());
}

Core::OperationReturn WriteBackgroundActivity::visit(Schema::ArrayController& controller)
{
    Core::OperationReturn result;
    if (!hasArgument(Ctrl::ATTR_NAME_BACKGROUND_ACTIVITY_STATE)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
                                             Ctrl::ATTR_NAME_BACKGROUND_ACTIVITY_STATE, result);
        return result;
    }
    // The flag is 1 when the hotplug argument is absent, in line with the TRUE that
    // getCapabilityPtr passes beside the choices. When present, TRUE gives 1 and other text gives
    // 0, with no argument error for an unknown value.
    unsigned int flag = 1;
    if (hasArgument(Sep::ATTR_NAME_DISABLE_HOTPLUG_EVENTS))
        flag = getArgValue(Sep::ATTR_NAME_DISABLE_HOTPLUG_EVENTS) == Sep::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE ? 1u : 0u;
    const std::string state = getArgValue(Ctrl::ATTR_NAME_BACKGROUND_ACTIVITY_STATE);
    // Takes the controller as its command interface, which is what executeCommand is given in both
    // branches.
    ConcreteBMICDevice& bmic = controller;
    if (state == Ctrl::ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE) {
        NoTransferControllerCommand<PauseBackgroundActivityTrait> pause(flag, 0);
        DeviceCommandReturn::executeCommand(pause, bmic, result);
    } else if (state == Ctrl::ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE) {
        NoTransferControllerCommand<ResumeBackgroundActivityTrait> resume(flag, 0);
        DeviceCommandReturn::executeCommand(resume, bmic, result);
    } else {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                             Ctrl::ATTR_NAME_BACKGROUND_ACTIVITY_STATE, result);
    }
    return result;
}

Core::OperationReturn WriteBackgroundActivity::visit(Schema::SEP& sep)
{
    // The casts select the CSMIDevice overload. Calling visit(sep) here would pick this same
    // method again and recurse without end.
    return visit(static_cast<CSMIDevice&>(static_cast<ConcreteCSMIDevice&>(sep)));
}

Core::OperationReturn WriteBackgroundActivity::visit(Schema::NonVeldraPhysicalDrive& drive)
{
    // Same route as for a SEP: the cast leads to the shared CSMIDevice overload instead of back
    // into this one.
    return visit(static_cast<CSMIDevice&>(static_cast<ConcreteCSMIDevice&>(drive)));
}

// Shared body for SEPs and drives. It validates the state completely before building the request,
// so a bad argument leaves the device's activity as it was.
Core::OperationReturn WriteBackgroundActivity::visit(CSMIDevice& device)
{
    Core::OperationReturn result;
    if (!hasArgument(Sep::ATTR_NAME_BACKGROUND_ACTIVITY_STATE)) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
                                             Sep::ATTR_NAME_BACKGROUND_ACTIVITY_STATE, result);
        return result;
    }
    const std::string state = getArgValue(Sep::ATTR_NAME_BACKGROUND_ACTIVITY_STATE);
    // One boolean carries both valid states: DISABLE gives true (pause), ENABLE gives false
    // (resume). The test below rejects what is neither, which would otherwise be taken as a
    // resume.
    const bool pause = state == Sep::ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE;
    if (!pause && state != Sep::ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                             Sep::ATTR_NAME_BACKGROUND_ACTIVITY_STATE, result);
        return result;
    }
    CSMIPauseResumeActivity request(pause);
    // The request reports just success or failure, so a failure replaces the result with a plain
    // failure status and no reason.
    if (!request(device))
        result = Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE);
    return result;
}

// The state choice is offered for whatever device is passed, null included; the hotplug choice is
// added for array controllers, whose visit is the one that reads it.
Common::shared_ptr<Core::Capability> WriteBackgroundActivity::getCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    root->Subscribe(FlashArguments::ChoiceNode(
        Ctrl::ATTR_NAME_BACKGROUND_ACTIVITY_STATE,
        {Ctrl::ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE, Ctrl::ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE}, nullptr));
    if (IsType(device, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
        root->Subscribe(FlashArguments::ChoiceNode(
            Sep::ATTR_NAME_DISABLE_HOTPLUG_EVENTS,
            {Sep::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE, Sep::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_FALSE},
            Sep::ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_TRUE));
    return root;
}

WriteBackgroundActivityFilter::~WriteBackgroundActivityFilter() {}

// Two separate rules: an array controller must pass the controller status filter and then the OFA
// filter, while another device must be a SEP or non-Veldra drive behind a CSMI HBA.
Core::FilterReturn WriteBackgroundActivityFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict;
    if (IsType(device, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)) {
        verdict = FilterControllerStatus().apply(device);
        // The first refusal is returned as it stands, so its reason is the one the client sees and
        // the OFA filter is not consulted.
        if (!verdict.allowed)
            return verdict;
        return FilterOFAStatus(1).apply(device);
    }
    Common::shared_ptr<Core::Device> system = storageSystemFinder(device);
    // IsType is false for a null system, and the short circuit then keeps the attribute lookup
    // from dereferencing it.
    const bool csmi = IsType(system, Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA) &&
                      system->hasAttributeAndIs(HBA::ATTR_NAME_ADAPTER_TYPE, HBA::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA);
    const bool kind = IsType(device, Interface::StorageMod::SEP::ATTR_VALUE_TYPE_SEP) ||
                      IsType(device, Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE);
    // Both conditions must hold. A SEP behind an array controller, for instance, has the right
    // type but the wrong system, and is refused as not applicable.
    if (!csmi || !kind)
        verdict = ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
    return verdict;
}

} // namespace Operations
