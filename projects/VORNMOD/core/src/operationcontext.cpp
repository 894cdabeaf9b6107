/*
 * Carries a re-enumeration mode together with named text items. The mode can be replaced at any
 * time through its setter, and the two yes/no queries are derived from it. Items are kept in a map
 * apart from the mode, and neither affects the other.
 */
#include "operationcontext.h"

namespace Core {

const std::string OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID = "ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID";

OperationContext::OperationContext(EnOperationReenumerateContext value) : m_reenumerateContext(value) {}

OperationContext::~OperationContext() {}

void OperationContext::SetReenumerateContext(EnOperationReenumerateContext value) { m_reenumerateContext = value; }

OperationContext::EnOperationReenumerateContext OperationContext::reenumerateContext() const
{
    return m_reenumerateContext;
}

bool OperationContext::isReenumerateContext() const
{
    return m_reenumerateContext == REENUMERATE_CONTEXT_TOP_DOWN || m_reenumerateContext == REENUMERATE_CONTEXT_BOTTOM_UP;
}

bool OperationContext::isBottomUpReenumerateContext() const
{
    return m_reenumerateContext == REENUMERATE_CONTEXT_BOTTOM_UP;
}

// The map's insert leaves an existing entry alone, so the first text stored under a name stays.
void OperationContext::addContextItem(const std::string& name, const std::string& text)
{
    m_items.insert(Common::pair<std::string, std::string>(name, text));
}

bool OperationContext::hasContextItem(const std::string& name) const { return m_items.find(name) != m_items.end(); }

// A missing name and an item with empty text both give an empty string; hasContextItem tells them
// apart.
std::string OperationContext::getContextItemValue(const std::string& name) const
{
    Common::map<std::string, std::string>::const_iterator it = m_items.find(name);
    return it != m_items.end() ? it->second : std::string();
}

} // namespace Core
