/*
 * Keeps a numbered group of members that takes its type, number attribute and identity tag from
 * the constructor, so one class can serve several kinds of group. Equality and identity rest on
 * the attributes, while the member list can change between looks.
 */
#include "membergroup.h"

#include <cstring>

#include "schemalookup.h"
#include "vornmodnames.h"

namespace Schema {

MemberGroup::MemberGroup(const char* type, const char* numberName, const char* tag, unsigned char number,
                         const Common::list<unsigned short>& members)
    : m_type(type), m_numberName(numberName), m_tag(tag), m_members(members)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(std::string(type))));
    Receive(Core::Attribute(numberName, Core::AttributeValue(std::to_string(static_cast<unsigned int>(number)))));
}

MemberGroup::~MemberGroup() {}

// Members are not compared: a group whose members changed still equals its earlier self.
bool MemberGroup::operator==(const Core::Device& other) const
{
    return other.hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, m_type) && hasAttribute(m_numberName) &&
           other.hasAttribute(m_numberName) && getValueFor(m_numberName) == other.getValueFor(m_numberName);
}

void MemberGroup::UpdateWith(Common::shared_ptr<Core::Device> fresh)
{
    const MemberGroup* group = dynamic_cast<const MemberGroup*>(fresh.get());
    // Tags are compared by text, so a group of another kind leaves the members alone.
    if (group == nullptr || group == this || std::strcmp(group->m_tag, m_tag) != 0)
        return;
    m_members = group->m_members;
}

std::string MemberGroup::toStringImpl() const
{
    return Lookup::identityOf(Lookup::parentOf(*this)) + m_tag + getValueFor(m_numberName);
}

}  // namespace Schema
