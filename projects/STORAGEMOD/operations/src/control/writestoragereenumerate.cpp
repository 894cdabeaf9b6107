/*
 * Rescans a storage device in one of three ways, picked by an optional argument. The logical way
 * walks the device tree with a predicate that lets only controllers, arrays and logical drives
 * take part; the physical way refreshes the device and then re-enumerates the storage enclosures
 * below it; any other value, the default included, re-enumerates with the base predicate. Each way
 * reduces its list of results to one success or failure. The capability published for a device
 * names the values it may be given.
 */
#include "writestoragereenumerate.h"

#include "arraycontrollernames.h"
#include "arraynames.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "devicefinder.h"
#include "filter.h"
#include "filtercontrollerstatusnoencryptionlockoutcheck.h"
#include "filterreturn.h"
#include "logicaldrivenames.h"
#include "storageenclosurenames.h"

namespace Operations {

namespace {

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;
namespace Cap = Interface::VORNMod::Capability;


enum Kind { CONTROLLER, ARRAY, LOGICAL_DRIVE, OTHER };

// Sorts a device by its type attribute for the predicate and the capability below. A null device
// gives OTHER, so callers need no null check of their own.
Kind kindOf(const Common::shared_ptr<Core::Device>& device)
{
    if (!device)
        return OTHER;
    const std::string type = device->getPublicValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE).getText();
    if (type == Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)
        return CONTROLLER;
    if (type == Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY)
        return ARRAY;
    if (type == Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE)
        return LOGICAL_DRIVE;
    return OTHER;
}

class WriteStorageReenumerateFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        return FilterControllerStatusNoEncryptionLockoutCheck().apply(device);
    }
};

}  // namespace

// On a controller only the discovery of arrays may run, which keeps its other discoveries out of a
// logical rescan. Below that level, on arrays and logical drives, each discovery is let through
// whatever its name.
bool LogicalReenumeratePredicate::canPerformDiscoverFor(Common::shared_ptr<Core::Device> device,
                                                        const std::string& operationName) const
{
    switch (kindOf(device)) {
    case CONTROLLER:
        return operationName == Interface::StorageMod::ArrayController::OPERATION_DISCOVER_ARRAYS;
    case ARRAY:
    case LOGICAL_DRIVE:
        return true;
    default:
        return false;
    }
}

bool LogicalReenumeratePredicate::canReenumerateChildrenFor(Common::shared_ptr<Core::Device> device,
                                                            bool /*passes*/) const
{
    return kindOf(device) != OTHER;
}

bool LogicalReenumeratePredicate::canRegisterWriteOperationsFor(Common::shared_ptr<Core::Device> device,
                                                                const std::string& /*operationName*/) const
{
    return canReenumerateChildrenFor(device, true);
}

// A controller is left out here although its children may be re-enumerated: stale children are
// dropped only below arrays and logical drives, so a logical rescan does not give leave to remove
// what hangs directly on the controller.
bool LogicalReenumeratePredicate::canRemoveStaleChildrenFor(Common::shared_ptr<Core::Device> device) const
{
    const Kind kind = kindOf(device);
    return kind == ARRAY || kind == LOGICAL_DRIVE;
}

// One failed entry fails the whole list. An empty list counts as success, so a rescan that had
// nothing to do is not reported as a failure.
bool isListOK(Common::list<Core::OperationReturn> const& results)
{
    for (Common::list<Core::OperationReturn>::const_iterator it = results.begin(); it != results.end(); ++it)
        if (!*it)
            return false;
    return true;
}

WriteStorageReenumerate::WriteStorageReenumerate() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
WriteStorageReenumerate::~WriteStorageReenumerate() {}
std::string WriteStorageReenumerate::nameImpl() const { return Dev::OPERATION_WRITE_REENUMERATE; }
Core::DeviceOperation::EnType WriteStorageReenumerate::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> WriteStorageReenumerate::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteStorageReenumerateFilter());
}

// Starts from success and turns to failure if the chosen rescan had a failed entry. The caller
// learns that something failed, not which device or step it was.
Core::OperationReturn WriteStorageReenumerate::visit(Core::Device& device)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    Common::shared_ptr<Core::Device> self = device.getDevicePtr();
    std::string type = Dev::ATTR_VALUE_REENUMERATE_TYPE_DEFAULT;
    if (hasArgument(Dev::ATTR_NAME_REENUMERATE_TYPE))
        type = getArgValue(Dev::ATTR_NAME_REENUMERATE_TYPE);
    bool ok = true;
    if (type == Dev::ATTR_VALUE_REENUMERATE_TYPE_LOGICAL) {
        LogicalReenumeratePredicate predicate;
        ok = isListOK(device.Reenumerate(predicate));
    } else if (type == Dev::ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL) {
        // Both steps are run and stored before they are combined: joining the calls directly with
        // && would skip the enclosure rebuild whenever the refresh failed.
        const bool refreshed = isListOK(device.Refresh());
        const bool rebuilt = rebuild(self, Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE,
                                     Interface::StorageMod::StorageEnclosure::OPERATION_DISCOVER_STORAGE_ENCLOSURES);
        ok = refreshed && rebuilt;
    } else {
        Core::Device::ReenumeratePredicate predicate;
        ok = isListOK(device.Reenumerate(predicate));
    }
    if (!ok)
        result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
    return result;
}

// Discovers devices of one type below the given device, then re-enumerates each of them. A failed
// discovery ends it at once, but a failed re-enumeration only marks the outcome, so the remaining
// devices still get their turn. A device without the discover operation goes straight to the
// search.
bool WriteStorageReenumerate::rebuild(Common::shared_ptr<Core::Device> device, const std::string& deviceType,
                                      const std::string& discoverOperation)
{
    if (!device)
        return false;
    if (device->hasOperation(discoverOperation)) {
        Common::shared_ptr<Core::DeviceOperation> discover = device->getOperation(discoverOperation);
        if (!discover || !device->perform(discover))
            return false;
    }
    Core::DeviceFinder finder(device);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                                        Core::AttributeValue(deviceType)));
    Common::list<Common::shared_ptr<Core::Device> > found;
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    bool ok = true;
    Core::Device::ReenumeratePredicate predicate;
    // The starting device is passed over if the search returns it too, so rebuild re-enumerates
    // only what lies below it.
    for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = found.begin(); it != found.end(); ++it)
        if (it->get() != device.get() && !isListOK((*it)->Reenumerate(predicate)))
            ok = false;
    return ok;
}

// Every device is offered the default value; logical and physical are added only for a controller.
// A null device also gets a capability holding just the default.
Common::shared_ptr<Core::Capability> WriteStorageReenumerate::getCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> type(new CapabilityClass(
        Dev::ATTR_NAME_REENUMERATE_TYPE, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_CARDINALITY_SINGLE,
        Cap::ATTR_VALUE_ACTION_ABSOLUTE, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    Core::CapabilityPublisher::Publish(
        *type, Common::shared_ptr<Core::Capability>(new CapabilityInstance(Dev::ATTR_VALUE_REENUMERATE_TYPE_DEFAULT, true, false)));
    if (device && kindOf(device) == CONTROLLER) {
        Core::CapabilityPublisher::Publish(*type, Common::shared_ptr<Core::Capability>(new CapabilityInstance(
                                                      Dev::ATTR_VALUE_REENUMERATE_TYPE_LOGICAL, false, false)));
        Core::CapabilityPublisher::Publish(*type, Common::shared_ptr<Core::Capability>(new CapabilityInstance(
                                                      Dev::ATTR_VALUE_REENUMERATE_TYPE_PHYSICAL, false, false)));
    }
    Core::CapabilityPublisher::Publish(*root, type);
    return root;
}

}  // namespace Operations
