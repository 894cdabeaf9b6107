#include "tasks.h"

#include "tasksnames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

Tasks::Tasks()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Tasks::ATTR_VALUE_TYPE_TASK))));
}

Tasks::~Tasks() {}

bool Tasks::operator==(const Core::Device& other) const
{
    return dynamic_cast<const Tasks*>(&other) != nullptr && const_cast<Tasks*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string Tasks::toStringImpl() const { return std::string(); }

Core::OperationReturn Tasks::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorTasks>(visitor, *this);
}

} // namespace Schema
