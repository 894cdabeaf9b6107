#include "remotevolume.h"

#include "remotevolumenames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

RemoteVolume::RemoteVolume()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::RemoteVolume::ATTR_VALUE_TYPE_REMOTE_VOLUME))));
}

RemoteVolume::~RemoteVolume() {}

bool RemoteVolume::operator==(const Core::Device& other) const
{
    return dynamic_cast<const RemoteVolume*>(&other) != nullptr && const_cast<RemoteVolume*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string RemoteVolume::toStringImpl() const { return std::string(); }

Core::OperationReturn RemoteVolume::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorRemoteVolume>(visitor, *this);
}

} // namespace Schema
