#include "schemalookup.h"


namespace Schema {
namespace Lookup {

Common::shared_ptr<Core::Device> parentOf(const Core::Device& device)
{
    Core::Device& self = const_cast<Core::Device&>(device);
    if (!self.hasParent())
        return Common::shared_ptr<Core::Device>();
    return self.pParent();
}

std::string identityOf(Common::shared_ptr<Core::Device> device)
{
    return device ? device->toString() : std::string();
}

} // namespace Lookup
} // namespace Schema
