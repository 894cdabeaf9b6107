#include "mirrorgroup.h"

#include "mirrorgroupnames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "vornmodnames.h"

namespace Schema {

namespace Names = Interface::StorageMod::MirrorGroup;

MirrorGroup::MirrorGroup(unsigned char const& number, Common::list<unsigned short> const& members) : m_members(members)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Names::ATTR_VALUE_TYPE_MIRROR_GROUP))));
    Receive(Core::Attribute(Names::ATTR_NAME_MIRROR_GROUP_NUMBER,
                            Core::AttributeValue(std::to_string(static_cast<unsigned int>(number)))));
}

MirrorGroup::~MirrorGroup() {}

bool MirrorGroup::operator==(const Core::Device& other) const
{
    return other.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, Names::ATTR_VALUE_TYPE_MIRROR_GROUP) &&
           hasAttribute(Names::ATTR_NAME_MIRROR_GROUP_NUMBER) && other.hasAttribute(Names::ATTR_NAME_MIRROR_GROUP_NUMBER) &&
           getValueFor(Names::ATTR_NAME_MIRROR_GROUP_NUMBER) == other.getValueFor(Names::ATTR_NAME_MIRROR_GROUP_NUMBER);
}

void MirrorGroup::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const MirrorGroup* group = dynamic_cast<const MirrorGroup*>(fresh.get());
    if (group == nullptr || group == this)
        return;
    m_members = group->m_members;
}

std::string MirrorGroup::toStringImpl() const
{
    return Lookup::identityOf(Lookup::parentOf(*this)) + ",MG:" + getValueFor(Names::ATTR_NAME_MIRROR_GROUP_NUMBER);
}

Core::OperationReturn MirrorGroup::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorMirrorGroup>(visitor, *this);
}

} // namespace Schema
