/*
 * Searches downward from a storage system for a device whose type attribute is array controller.
 */
#include "flashfinders.h"

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "devicefinder.h"
#include "vornmodnames.h"

namespace Operations {

Common::shared_ptr<Core::Device> ArrayControllerBelow(Common::shared_ptr<Core::Device> storageSystem)
{
    // A null start is handed back as the null result, so no finder is built on it.
    if (!storageSystem)
        return storageSystem;
    Core::DeviceFinder finder(storageSystem);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(std::string(Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
    return finder.find(Core::DeviceFinder::DIRECTION_DOWN);
}

} // namespace Operations
