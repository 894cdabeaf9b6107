#include "attributesource.h"

#include "commonstring.h"

namespace Core {

AttributeSource::AttributeSource() {}

AttributeSource::AttributeSource(const AttributeSource& other) : AttributeSubscriber(other), m_attributes(other.m_attributes) {}

AttributeSource::~AttributeSource() {}

AttributeSource& AttributeSource::operator=(const AttributeSource& other)
{
    if (&other != this)
        m_attributes = other.m_attributes;
    return *this;
}

void AttributeSource::Receive(const Common::pair<std::string, Core::AttributeValue>& attribute)
{
    // The old entry goes and the new one takes its sorted place; the lookup
    // cache then points at the new entry. The attribute handed in may be
    // that very entry: then it is copied before the entry goes.
    AttributeMap::iterator present = m_attributes.find(attribute.first);
    if (present != m_attributes.end() && &*present == &attribute) {
        const Common::pair<std::string, Core::AttributeValue> own(attribute);
        m_attributes.erase(own.first);
        m_attributes.insert(own);
        return;
    }
    m_attributes.erase(attribute.first);
    m_attributes.insert(attribute);
}

void AttributeSource::Clear(const std::string& name) { m_attributes.erase(name); }

void AttributeSource::Clear() { m_attributes.clear(); }

void AttributeSource::Receive(const AttributeSource& other)
{
    if (&other == this)
        return;
    for (const_iterator it = other.beginAttribute(); it != other.endAttribute(); ++it)
        Receive(*it);
}

AttributeSource::const_iterator AttributeSource::beginAttribute() const { return m_attributes.begin(); }

AttributeSource::const_iterator AttributeSource::endAttribute() const { return m_attributes.end(); }

bool AttributeSource::hasAttribute(const std::string& name) const
{
    return m_attributes.find(name) != m_attributes.end();
}

std::string AttributeSource::getValueFor(const std::string& name) const
{
    const_iterator it = m_attributes.find(name);
    if (it == m_attributes.end())
        return std::string();
    return it->second.getText();
}

AttributeValue AttributeSource::getPublicValueFor(const std::string& name) const
{
    const_iterator it = m_attributes.find(name);
    if (it == m_attributes.end())
        return AttributeValue();
    return it->second;
}

bool AttributeSource::hasAttributeAndIs(const std::string& name, const std::string& text) const
{
    const_iterator it = m_attributes.find(name);
    return it != m_attributes.end() && it->second.getText() == text;
}

bool AttributeSource::hasAttributeAndEndsIn(const std::string& name, const char* suffix) const
{
    const_iterator it = m_attributes.find(name);
    if (it == m_attributes.end())
        return false;
    // ATTR_VALUE_ is one character longer than ATTR_NAME_: the suffix of a
    // boolean value starts right after (name length + 1) characters.
    const std::string text = it->second.getText();
    const std::string::size_type skip = name.size() + 1;
    if (text.size() < skip)
        return false;
    return text.compare(skip, std::string::npos, suffix) == 0;
}

bool AttributeSource::hasAttributeAndIsTrue(const std::string& name) const
{
    return hasAttributeAndEndsIn(name, "_TRUE");
}

bool AttributeSource::hasAttributeAndIsFalse(const std::string& name) const
{
    return hasAttributeAndEndsIn(name, "_FALSE");
}

unsigned int AttributeSource::getDWordValueFor(const std::string& name) const
{
    return Common::toDWord(getValueFor(name));
}

unsigned long long AttributeSource::getQWordValueFor(const std::string& name) const
{
    return Common::toQWord(getValueFor(name));
}

bool AttributeSource::hasAttributeAndHasValue(const std::string& name, const std::string& text) const
{
    const_iterator it = m_attributes.find(name);
    if (it == m_attributes.end())
        return false;
    const Common::Any& held = it->second.getAny();
    if (held.empty() || !Common::Any::sameType(held.type(), typeid(AttributeValueList)))
        return false;
    const AttributeValueList values = held.value<AttributeValueList>();
    for (AttributeValueList::const_iterator v = values.begin(); v != values.end(); ++v) {
        const Common::Any& item = v->getAny();
        if (!item.empty() && Common::Any::sameType(item.type(), typeid(std::string)) &&
            item.value<std::string>() == text)
            return true;
    }
    return false;
}

unsigned int AttributeSource::attributeCount() const { return static_cast<unsigned int>(m_attributes.size()); }

} // namespace Core
