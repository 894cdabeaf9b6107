/*
 * Supplies the mirror group's type value, number attribute and ",MG:" tag to the base constructor,
 * which gets the members too, and routes visitors by way of dispatchTo.
 */
#include "mirrorgroup.h"

#include "mirrorgroupnames.h"
#include "schemadispatch.h"

namespace Schema {

namespace Names = Interface::StorageMod::MirrorGroup;

MirrorGroup::MirrorGroup(unsigned char const& number, Common::list<unsigned short> const& members)
    : CloneableInherit(Names::ATTR_VALUE_TYPE_MIRROR_GROUP, Names::ATTR_NAME_MIRROR_GROUP_NUMBER, ",MG:", number, members)
{
}

MirrorGroup::~MirrorGroup() {}

Core::OperationReturn MirrorGroup::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorMirrorGroup>(visitor, *this);
}

} // namespace Schema
