/*
 * Models a remote volume whose identity is derived on demand from its attributes instead of being
 * stored. The constructor records just the device type, and equality compares the two identity
 * texts, so a change of identifier or number also changes which volumes count as equal.
 */
#include "remotevolume.h"

#include "remotevolumenames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

namespace RV = Interface::StorageMod::RemoteVolume;

RemoteVolume::RemoteVolume()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(RV::ATTR_VALUE_TYPE_REMOTE_VOLUME))));
}

RemoteVolume::~RemoteVolume() {}

bool RemoteVolume::operator==(const Core::Device& other) const
{
    const RemoteVolume* volume = dynamic_cast<const RemoteVolume*>(&other);
    return volume != nullptr && volume->toStringImpl() == toStringImpl();
}

std::string RemoteVolume::toStringImpl() const
{
    std::string identity = "RV:";
    // An absent attribute drops its own part: identifier ABC with number 3 gives "RV:ABC,V:3", and
    // number 3 alone gives "RV:,V:3".
    if (hasAttribute(RV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER))
        identity += getValueFor(RV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    if (hasAttribute(RV::ATTR_NAME_VOLUME_NUMBER))
        identity += ",V:" + getValueFor(RV::ATTR_NAME_VOLUME_NUMBER);
    return identity;
}

Core::OperationReturn RemoteVolume::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorRemoteVolume>(visitor, *this);
}

} // namespace Schema
