#include "array.h"

#include "arraynames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

Array::Array()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY))));
}

Array::~Array() {}

bool Array::operator==(const Core::Device& other) const
{
    return dynamic_cast<const Array*>(&other) != nullptr && const_cast<Array*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string Array::toStringImpl() const { return std::string(); }

Core::OperationReturn Array::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorArray>(visitor, *this);
}

} // namespace Schema
