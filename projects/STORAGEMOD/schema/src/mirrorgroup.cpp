#include "mirrorgroup.h"

#include "mirrorgroupnames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

MirrorGroup::MirrorGroup()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::MirrorGroup::ATTR_VALUE_TYPE_MIRROR_GROUP))));
}

MirrorGroup::~MirrorGroup() {}

bool MirrorGroup::operator==(const Core::Device& other) const
{
    return dynamic_cast<const MirrorGroup*>(&other) != nullptr && const_cast<MirrorGroup*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string MirrorGroup::toStringImpl() const { return std::string(); }

Core::OperationReturn MirrorGroup::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorMirrorGroup>(visitor, *this);
}

} // namespace Schema
