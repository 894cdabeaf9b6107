#include "discoveryhelpers.h"

#include <cstdio>

#include "attributepublisher.h"
#include "attributevalue.h"
#include "conversion.h"
#include "filterofastatus.h"
#include "pair.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {
namespace Discovery {

void publishValue(Core::Device& device, const char* name, const std::string& value)
{
    Core::AttributePublisher::Publish(
        device, Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(value)), false);
}

std::string decimal(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return text;
}

std::string longDecimal(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llu", value);
    return text;
}

unsigned int hexValue(const std::string& text)
{
    unsigned int value = 0;
    Conversion::xtoi(text, value);
    return value;
}

bool isType(Core::Device& device, const char* type)
{
    return device.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, type);
}

Common::shared_ptr<Core::Filter> ofaStatusFilter()
{
    return Common::shared_ptr<Core::Filter>(new FilterOFAStatus());
}

void associateWithinStorageSystem(Core::DeviceAssociationOperation& operation,
                                  Common::shared_ptr<Core::Device> device,
                                  const Common::list<Core::DeviceAssociationOperation::AssociationPredicate*>& predicates)
{
    Common::shared_ptr<Core::Device> root = storageSystemFinder(device);
    if (device && root)
        operation.buildAssociations(device, predicates, root);
}

} // namespace Discovery
} // namespace Operations
