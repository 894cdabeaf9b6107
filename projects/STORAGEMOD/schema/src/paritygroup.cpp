#include "paritygroup.h"

#include "paritygroupnames.h"
#include "schemadispatch.h"
#include "schemalookup.h"
#include "vornmodnames.h"

namespace Schema {

namespace Names = Interface::StorageMod::ParityGroup;

ParityGroup::ParityGroup(unsigned char const& number, Common::list<unsigned short> const& members) : m_members(members)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Names::ATTR_VALUE_TYPE_PARITY_GROUP))));
    Receive(Core::Attribute(Names::ATTR_NAME_PARITY_GROUP_NUMBER,
                            Core::AttributeValue(std::to_string(static_cast<unsigned int>(number)))));
}

ParityGroup::~ParityGroup() {}

bool ParityGroup::operator==(const Core::Device& other) const
{
    return other.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, Names::ATTR_VALUE_TYPE_PARITY_GROUP) &&
           hasAttribute(Names::ATTR_NAME_PARITY_GROUP_NUMBER) && other.hasAttribute(Names::ATTR_NAME_PARITY_GROUP_NUMBER) &&
           getValueFor(Names::ATTR_NAME_PARITY_GROUP_NUMBER) == other.getValueFor(Names::ATTR_NAME_PARITY_GROUP_NUMBER);
}

void ParityGroup::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const ParityGroup* group = dynamic_cast<const ParityGroup*>(fresh.get());
    if (group == nullptr || group == this)
        return;
    m_members = group->m_members;
}

std::string ParityGroup::toStringImpl() const
{
    return Lookup::identityOf(Lookup::parentOf(*this)) + ",PG:" + getValueFor(Names::ATTR_NAME_PARITY_GROUP_NUMBER);
}

Core::OperationReturn ParityGroup::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorParityGroup>(visitor, *this);
}

} // namespace Schema
