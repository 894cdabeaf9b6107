#include "paritygroup.h"

#include "paritygroupnames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

ParityGroup::ParityGroup()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::ParityGroup::ATTR_VALUE_TYPE_PARITY_GROUP))));
}

ParityGroup::~ParityGroup() {}

bool ParityGroup::operator==(const Core::Device& other) const
{
    return dynamic_cast<const ParityGroup*>(&other) != nullptr && const_cast<ParityGroup*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string ParityGroup::toStringImpl() const { return std::string(); }

Core::OperationReturn ParityGroup::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorParityGroup>(visitor, *this);
}

} // namespace Schema
