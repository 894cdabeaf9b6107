#include "ubmbackplane.h"

#include "ubmbackplanenames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

UBMBackplane::UBMBackplane()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::UBMBackplane::ATTR_VALUE_TYPE_UBM_BACKPLANE))));
}

UBMBackplane::~UBMBackplane() {}

bool UBMBackplane::operator==(const Core::Device& other) const
{
    return dynamic_cast<const UBMBackplane*>(&other) != nullptr && const_cast<UBMBackplane*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string UBMBackplane::toStringImpl() const { return std::string(); }

Core::OperationReturn UBMBackplane::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorUBMBackplane>(visitor, *this);
}

} // namespace Schema
