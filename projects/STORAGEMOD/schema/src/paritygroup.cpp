/*
 * Supplies the parity group's type value, number attribute and ",PG:" tag to the base constructor,
 * which gets the members too, and routes visitors by way of dispatchTo.
 */
#include "paritygroup.h"

#include "paritygroupnames.h"
#include "schemadispatch.h"

namespace Schema {

namespace Names = Interface::StorageMod::ParityGroup;

ParityGroup::ParityGroup(unsigned char const& number, Common::list<unsigned short> const& members)
    : CloneableInherit(Names::ATTR_VALUE_TYPE_PARITY_GROUP, Names::ATTR_NAME_PARITY_GROUP_NUMBER, ",PG:", number, members)
{
}

ParityGroup::~ParityGroup() {}

Core::OperationReturn ParityGroup::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorParityGroup>(visitor, *this);
}

} // namespace Schema
