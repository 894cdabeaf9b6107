/*
 * Carries a filter's verdict: permission by default, turned into a refusal by assigning a reason
 * text, which is stored as an attribute.
 */
#include "filterreturn.h"

#include "vornmodnames.h"

namespace Core {

const char* const FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT = "ATTR_NAME_UNAVAILABLE_REASON_COMMENT";

FilterReturn::FilterReturn() : allowed(true) {}

FilterReturn::FilterReturn(const FilterReturn& other)
    : AttributePublisher(other), AttributeSource(other), allowed(other.allowed), forNow(other.forNow)
{
}

FilterReturn::~FilterReturn() {}

FilterReturn& FilterReturn::operator=(const FilterReturn& other)
{
    AttributeSource::operator=(other);
    allowed = other.allowed;
    forNow = other.forNow;
    return *this;
}

// Assigning text always refuses, even when it is null or empty; null is stored as an empty reason.
FilterReturn& FilterReturn::operator=(const char* reason)
{
    allowed = false;
    Receive(Attribute(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON,
                      AttributeValue(std::string(reason != nullptr ? reason : ""))));
    return *this;
}

// Adds detail without changing the verdict. ModRoot's dump leaves out an empty comment.
void FilterReturn::Comment(const char* text)
{
    Receive(Attribute(ATTR_NAME_UNAVAILABLE_REASON_COMMENT, AttributeValue(std::string(text != nullptr ? text : ""))));
}

} // namespace Core
