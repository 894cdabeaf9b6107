/*
 * Searches the device tree by type name for other device classes: upward for a single ancestor,
 * downward for a list of devices. The public functions differ in the type names they pass on to
 * the local findUp and findDown. An empty start gives an empty pointer or an empty list, so the
 * parent of a detached device can be passed in directly. The functions sit outside the Schema
 * namespace, yet its classes reach them by unqualified name.
 */
#include "storagefinders.h"

#include "arraycontrollernames.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "devicefinder.h"
#include "failedarraycontrollernames.h"
#include "hostbusadapternames.h"
#include "logicaldrivenames.h"
#include "pair.h"
#include "portnames.h"
#include "vornmodnames.h"

namespace {

namespace Names = Interface::StorageMod;

// Builds the name and value pair that findDown gives the finder as its search condition.
Common::pair<std::string, Core::AttributeValue> typeIs(const char* type)
{
    return Common::pair<std::string, Core::AttributeValue>(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                           Core::AttributeValue(std::string(type)));
}

// The nearest device upward of the first of types that has one.
Common::shared_ptr<Core::Device> findUp(const Common::shared_ptr<Core::Device>& device, const char* const* types,
                                        unsigned int count)
{
    Common::shared_ptr<Core::Device> found;
    if (!device)
        return found;
    // Each type gets a search of its own, and the next one is tried only after a miss. List order
    // therefore beats distance: a far device of the first type is preferred to a near one of the
    // second.
    for (unsigned int i = 0; i < count && !found; ++i)
        found = Core::DeviceFinder::findUp(device, Interface::VORNMod::Device::ATTR_NAME_TYPE, types[i]);
    return found;
}

Common::list<Common::shared_ptr<Core::Device> > findDown(Common::shared_ptr<Core::Device> device, const char* type)
{
    Common::list<Common::shared_ptr<Core::Device> > found;
    if (!device)
        return found;
    Core::DeviceFinder finder(device);
    finder.AddAttribute(typeIs(type));
    // The finder fills the list passed by reference; without a match it is returned empty.
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

}  // namespace

Common::shared_ptr<Core::Device> storageSystemFinder(Common::shared_ptr<Core::Device> device)
{
    // A failed array controller comes last, so it is the answer just when neither an array
    // controller nor a host bus adapter is found upward.
    static const char* const types[] = {Names::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER,
                                        Names::HostBusAdapter::ATTR_VALUE_TYPE_HBA,
                                        Names::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER};
    // The count has to follow the array: too small skips the last types, too large reads past the
    // end.
    return findUp(device, types, 3);
}

Common::shared_ptr<Core::Device> arrayControllerFinder(Common::shared_ptr<Core::Device> device)
{
    static const char* const types[] = {Names::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER,
                                        Names::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER};
    // Host bus adapters are left out here, so a device under an adapter alone gets an empty
    // pointer.
    return findUp(device, types, 2);
}

Common::shared_ptr<Core::Device> arrayFinderUp(Common::shared_ptr<Core::Device> device)
{
    static const char* const types[] = {Names::Array::ATTR_VALUE_TYPE_ARRAY};
    return findUp(device, types, 1);
}

Common::list<Common::shared_ptr<Core::Device> > logicalDriveFinder(Common::shared_ptr<Core::Device> device)
{
    return findDown(device, Names::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE);
}

Common::list<Common::shared_ptr<Core::Device> > controllerPortFinder(Common::shared_ptr<Core::Device> device)
{
    return findDown(device, Names::Port::ATTR_VALUE_TYPE_PORT);
}
