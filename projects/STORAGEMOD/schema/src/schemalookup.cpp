/*
 * Finds the ancestor whose identity text a device class puts in front of its own. parentOf
 * supplies the start, the two functions ending in Above hand nearestOf a list of type names, and
 * identityOf turns the answer into text. An empty pointer passes through the whole chain, so
 * callers can nest these calls without a test in between.
 */
#include "schemalookup.h"

#include "arraycontrollernames.h"
#include "devicefinder.h"
#include "failedarraycontrollernames.h"
#include "hostbusadapternames.h"
#include "vornmodnames.h"

namespace Schema {
namespace Lookup {

namespace {

// The first type of the list that some device at or above start has: the
// nearest device of that type.
Common::shared_ptr<Core::Device> nearestOf(Common::shared_ptr<Core::Device> start, const char* const* types,
                                           unsigned int count)
{
    Common::shared_ptr<Core::Device> found;
    // An empty start ends here, before a finder is built on it; parentOf gives such a pointer for
    // a detached device.
    if (!start)
        return found;
    Core::DeviceFinder finder(start);
    // The loop stops at the first hit, so the order of the caller's list decides which type is
    // tried first.
    for (unsigned int k = 0; k < count && !found; ++k) {
        finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                            Core::AttributeValue(std::string(types[k]))));
        found = finder.find(Core::DeviceFinder::DIRECTION_UP);
    }
    return found;
}

} // namespace

Common::shared_ptr<Core::Device> parentOf(const Core::Device& device)
{
    // Identity methods are const and pass *this, while the parent is asked for through a non-const
    // reference; nothing is modified here.
    Core::Device& self = const_cast<Core::Device&>(device);
    if (!self.hasParent())
        return Common::shared_ptr<Core::Device>();
    return self.pParent();
}

Common::shared_ptr<Core::Device> storageSystemAbove(Common::shared_ptr<Core::Device> start)
{
    static const char* const types[] = {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER,
                                        Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA,
                                        Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER};
    // The count must equal the length of types, since nearestOf sees a bare pointer.
    return nearestOf(start, types, 3);
}

Common::shared_ptr<Core::Device> arrayControllerAbove(Common::shared_ptr<Core::Device> start)
{
    static const char* const types[] = {Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER,
                                        Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER};
    return nearestOf(start, types, 2);
}

std::string identityOf(Common::shared_ptr<Core::Device> device)
{
    return device ? device->toString() : std::string();
}

} // namespace Lookup
} // namespace Schema
