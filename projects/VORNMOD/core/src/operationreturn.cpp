/*
 * Represents an operation's outcome as attributes, of which the status attribute decides success.
 * Default construction gives the success status, and the conversion to bool compares the status
 * with that value. MakeOperationReturnList wraps several results in one object with a list status
 * of its own, so testing the group does not look at the results inside it.
 */
#include "operationreturn.h"

#include "vornmodnames.h"

namespace Core {

namespace Names = Interface::VORNMod::OperationReturn;

OperationReturn::OperationReturn()
{
    store(Attribute(Names::ATTR_NAME_STATUS, AttributeValue(Names::ATTR_VALUE_STATUS_SUCCESS)));
}

OperationReturn::OperationReturn(const std::string& status)
{
    store(Attribute(Names::ATTR_NAME_STATUS, AttributeValue(status)));
}

OperationReturn::OperationReturn(const OperationReturn& other)
    : AttributePublisher(other), AttributeSource(other), Common::Convertible(other)
{
}

OperationReturn::~OperationReturn() {}

OperationReturn& OperationReturn::operator=(OperationReturn&& other) noexcept
{
    AttributeSource::operator=(std::move(other));
    return *this;
}

OperationReturn& OperationReturn::operator=(const OperationReturn& other)
{
    AttributeSource::operator=(other);
    return *this;
}

// Any status other than the success value converts to false, including a custom text passed to the
// constructor.
OperationReturn::operator bool() const
{
    return hasAttributeAndIs(Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_SUCCESS);
}

OperationReturn MakeOperationReturnList(const OperationReturnList& results)
{
    OperationReturn group(Names::ATTR_VALUE_STATUS_OPERATION_RETURN_LIST);
    AttributePublisher::Publish(group, Attribute(Names::ATTR_NAME_OPERATION_RETURN_LIST, AttributeValue(results)), true);
    return group;
}

} // namespace Core
