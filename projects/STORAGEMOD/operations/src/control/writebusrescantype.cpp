/*
 * Holds two process-wide switches, one for bus scans and one for discovery bus scans, and the
 * operation that sets them. Performing it on the root maps one of three named values to a pair of
 * flags, which other code reads through the two query methods. The capability offers the same
 * three values and marks the one matching the present flags. Nothing here starts or stops a scan.
 */
#include "writebusrescantype.h"

#include "attributevalue.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "debuglogger.h"
#include "devicecommandreturn.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Root = Interface::StorageMod::ModRoot;

// Shared by all instances of the operation, so a change outlives the object that made it. Both
// start as true, which matches ALL_ENABLED, the value marked as default in the capability.
bool s_allowBusScans = true;
bool s_allowDiscoveryBusScans = true;

const char* state(bool allowed)
{
    return allowed ? "Enabled" : "Disabled";
}

}  // namespace

WriteBusRescanType::WriteBusRescanType() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
WriteBusRescanType::~WriteBusRescanType() {}
std::string WriteBusRescanType::nameImpl() const { return Root::OPERATION_WRITE_BUS_RESCAN_TYPE; }
Core::DeviceOperation::EnType WriteBusRescanType::eTypeImpl() const { return WRITE; }
bool WriteBusRescanType::isBusScanAllowed() { return s_allowBusScans; }
bool WriteBusRescanType::isDiscoveryBusScanAllowed() { return s_allowDiscoveryBusScans; }

// Sets both flags together, so of the four possible pairs only three can arise: discovery scans
// are never allowed while bus scans are not.
Core::OperationReturn WriteBusRescanType::visit(Schema::ModRoot& /*root*/)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if (!hasArgument(Root::ATTR_NAME_BUS_RESCAN_TYPE)) {
        DeviceCommandReturn::ArgumentProblem(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_MISSING,
                                             Root::ATTR_NAME_BUS_RESCAN_TYPE, result);
        return result;
    }
    const std::string value = getArgValue(Root::ATTR_NAME_BUS_RESCAN_TYPE);
    if (value == Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED) {
        s_allowBusScans = true;
        s_allowDiscoveryBusScans = true;
    } else if (value == Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_DISABLED) {
        s_allowBusScans = false;
        s_allowDiscoveryBusScans = false;
    } else if (value == Root::ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED) {
        s_allowBusScans = true;
        s_allowDiscoveryBusScans = false;
    } else {
        // An unknown value changes neither flag; the log line below then shows the settings still
        // in force.
        DeviceCommandReturn::ArgumentProblem(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
                                             Root::ATTR_NAME_BUS_RESCAN_TYPE, result);
    }
    Common::DebugLogger::Log(1, "Rescan flags updated. AllowBusScans: %s, AllowDiscoveryBusScans: %s",
                             state(s_allowBusScans), state(s_allowDiscoveryBusScans));
    return result;
}

// The device is ignored because the flags belong to the process, not to a device.
Common::shared_ptr<Core::Capability> WriteBusRescanType::getCapabilityPtr(Common::shared_ptr<Core::Device> /*device*/)
{
    namespace Cap = Interface::VORNMod::Capability;
    // One class holds the three values as a closed range, so a caller picks exactly one of them.
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> type(
        new CapabilityClass(Root::ATTR_NAME_BUS_RESCAN_TYPE, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING,
                            Cap::ATTR_VALUE_CARDINALITY_SINGLE, Cap::ATTR_VALUE_ACTION_ABSOLUTE,
                            Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    Core::CapabilityPublisher::Publish(*root, type);
    // The two booleans say whether the value is the default and whether it is current. The three
    // current tests exclude each other: with bus scans true and discovery false they give false,
    // false and true, so only DISCOVERY_DISABLED is marked.
    Core::CapabilityPublisher::Publish(
        *type, Common::shared_ptr<Core::Capability>(new CapabilityInstance(
                   Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_DISABLED, false, !s_allowBusScans && !s_allowDiscoveryBusScans)));
    Core::CapabilityPublisher::Publish(
        *type, Common::shared_ptr<Core::Capability>(new CapabilityInstance(
                   Root::ATTR_VALUE_BUS_RESCAN_TYPE_ALL_ENABLED, true, s_allowBusScans && s_allowDiscoveryBusScans)));
    Core::CapabilityPublisher::Publish(
        *type, Common::shared_ptr<Core::Capability>(new CapabilityInstance(
                   Root::ATTR_VALUE_BUS_RESCAN_TYPE_DISCOVERY_DISABLED, false,
                   s_allowBusScans && !s_allowDiscoveryBusScans)));
    return root;
}

}  // namespace Operations
