/*
 * Models a task known by its name. Equality compares names alone, while the identity text puts the
 * array controller above in front, so tasks with the same name under two controllers are equal yet
 * can read differently.
 */
#include "tasks.h"

#include "schemadispatch.h"
#include "schemalookup.h"
#include "tasksnames.h"
#include "vornmodnames.h"

namespace Schema {

Tasks::Tasks(const std::string&, std::string& taskName) : m_taskName(taskName)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Tasks::ATTR_VALUE_TYPE_TASK))));
}

Tasks::~Tasks() {}

bool Tasks::operator==(const Core::Device& other) const
{
    const Tasks* task = dynamic_cast<const Tasks*>(&other);
    return task != nullptr && task->m_taskName == m_taskName;
}

std::string Tasks::toStringImpl() const
{
    Common::shared_ptr<Core::Device> parent = Lookup::parentOf(*this);
    // A detached task gets this fixed text without its name, so such tasks cannot be told apart by
    // identity text.
    if (!parent)
        return "xxx";
    return Lookup::identityOf(Lookup::arrayControllerAbove(parent)) + ",Task:" + m_taskName;
}

Core::OperationReturn Tasks::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorTasks>(visitor, *this);
}

} // namespace Schema
