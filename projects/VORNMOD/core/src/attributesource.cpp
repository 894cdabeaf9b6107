#include "attributesource.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "commonstring.h"

namespace Core {

const std::string& AttributeName(std::string_view name)
{
    // Never destroyed: stores made or dropped while the process ends still
    // point at these texts.
    static std::mutex* const guard = new std::mutex();
    static std::unordered_map<std::string_view, std::unique_ptr<const std::string> >* const names =
        new std::unordered_map<std::string_view, std::unique_ptr<const std::string> >();
    std::lock_guard<std::mutex> hold(*guard);
    auto found = names->find(name);
    if (found != names->end())
        return *found->second;
    std::unique_ptr<const std::string> text(new std::string(name));
    const std::string& kept = *text;
    names->emplace(std::string_view(kept), std::move(text));
    return kept;
}

AttributeSource::AttributeSource() {}

AttributeSource::AttributeSource(const AttributeSource& other) : AttributeSubscriber(other), m_slots(other.m_slots) {}

AttributeSource::~AttributeSource() {}

AttributeSource& AttributeSource::operator=(AttributeSource&& other) noexcept
{
    if (&other != this) {
        m_slots = std::move(other.m_slots);
        other.m_slots.clear();
        // No more room than a copy would keep: stores grow by half, and a
        // result kept for long should not hold the room it grew into.
        m_slots.shrink_to_fit();
    }
    return *this;
}

AttributeSource& AttributeSource::operator=(const AttributeSource& other)
{
    if (&other != this)
        m_slots = other.m_slots;
    return *this;
}

AttributeSource::Slots::iterator AttributeSource::lowerBound(std::string_view name)
{
    return std::lower_bound(m_slots.begin(), m_slots.end(), name,
                            [](const Slot& slot, std::string_view key) { return std::string_view(*slot.name) < key; });
}

AttributeSource::Slots::const_iterator AttributeSource::lowerBound(std::string_view name) const
{
    return std::lower_bound(m_slots.begin(), m_slots.end(), name,
                            [](const Slot& slot, std::string_view key) { return std::string_view(*slot.name) < key; });
}

const AttributeValue* AttributeSource::findValue(std::string_view name) const
{
    Slots::const_iterator at = lowerBound(name);
    if (at == m_slots.end() || *at->name != name)
        return nullptr;
    return &at->value;
}

const std::string* AttributeSource::storedName(std::string_view name) const
{
    Slots::const_iterator at = lowerBound(name);
    return at == m_slots.end() || *at->name != name ? nullptr : at->name;
}

void AttributeSource::Receive(const Common::pair<std::string, Core::AttributeValue>& attribute)
{
    store(attribute);
}

void AttributeSource::Receive(Common::pair<std::string, Core::AttributeValue>&& attribute) { store(std::move(attribute)); }

template <class Value>
const std::string* AttributeSource::storeValue(const std::string& name, Value&& value)
{
    // A present name takes the new value in place; a new one its sorted
    // place. A text received as it is held stays as it is: a look that finds
    // a device unchanged rewrites nothing. (Only a text: lists compare
    // without order or count, so an equal list may still be another one.)
    Slots::iterator at = lowerBound(name);
    if (at != m_slots.end() && *at->name == name) {
        const std::string* held = at->value.getAny().valuePointer<std::string>();
        const std::string* received = value.getAny().template valuePointer<std::string>();
        if (!held || !received || *held != *received)
            at->value = std::forward<Value>(value);
        return at->name;
    }
    // Grown by half rather than doubled: a device keeps its store for as
    // long as it is in the tree, and most stores stop at a few dozen.
    if (m_slots.size() == m_slots.capacity()) {
        const Slots::difference_type offset = at - m_slots.begin();
        m_slots.reserve(m_slots.size() + m_slots.size() / 2 + 1);
        at = m_slots.begin() + offset;
    }
    return m_slots.insert(at, Slot{&AttributeName(name), std::forward<Value>(value)})->name;
}

const std::string* AttributeSource::store(const Common::pair<std::string, Core::AttributeValue>& attribute)
{
    return storeValue(attribute.first, attribute.second);
}

const std::string* AttributeSource::store(Common::pair<std::string, Core::AttributeValue>&& attribute)
{
    return storeValue(attribute.first, std::move(attribute.second));
}

void AttributeSource::Clear(const std::string& name)
{
    Slots::iterator at = lowerBound(name);
    if (at != m_slots.end() && *at->name == name)
        m_slots.erase(at);
}

void AttributeSource::Clear() { m_slots.clear(); }

void AttributeSource::moveAttributesInto(AttributeSource& into)
{
    if (&into == this)
        return;
    into.m_slots.clear();
    into.m_slots.swap(m_slots);
    m_slots.reserve(into.m_slots.size());
}

void AttributeSource::Receive(const AttributeSource& other)
{
    if (&other == this)
        return;
    for (const_iterator it = other.beginAttribute(); it != other.endAttribute(); ++it)
        Receive(*it);
}

AttributeSource::const_iterator AttributeSource::beginAttribute() const { return const_iterator(m_slots.data()); }

AttributeSource::const_iterator AttributeSource::endAttribute() const
{
    return const_iterator(m_slots.data() + m_slots.size());
}

bool AttributeSource::hasAttribute(std::string_view name) const { return findValue(name) != nullptr; }

std::string AttributeSource::getValueFor(std::string_view name) const
{
    const AttributeValue* value = findValue(name);
    return value ? value->getText() : std::string();
}

AttributeValue AttributeSource::getPublicValueFor(std::string_view name) const
{
    const AttributeValue* value = findValue(name);
    return value ? *value : AttributeValue();
}

bool AttributeSource::hasAttributeAndIs(std::string_view name, std::string_view text) const
{
    const AttributeValue* value = findValue(name);
    return value != nullptr && value->hasText(text);
}

bool AttributeSource::hasAttributeAndEndsIn(std::string_view name, std::string_view suffix) const
{
    const AttributeValue* value = findValue(name);
    if (value == nullptr)
        return false;
    // ATTR_VALUE_ is one character longer than ATTR_NAME_: the suffix of a
    // boolean value starts right after (name length + 1) characters.
    std::string copy;
    std::string_view text;
    if (!value->getAny().heldText(text)) {
        copy = value->getText();
        text = copy;
    }
    const std::string::size_type skip = name.size() + 1;
    if (text.size() < skip)
        return false;
    return text.substr(skip) == suffix;
}

bool AttributeSource::hasAttributeAndIsTrue(std::string_view name) const
{
    return hasAttributeAndEndsIn(name, "_TRUE");
}

bool AttributeSource::hasAttributeAndIsFalse(std::string_view name) const
{
    return hasAttributeAndEndsIn(name, "_FALSE");
}

unsigned int AttributeSource::getDWordValueFor(std::string_view name) const
{
    return Common::toDWord(getValueFor(name));
}

unsigned long long AttributeSource::getQWordValueFor(std::string_view name) const
{
    return Common::toQWord(getValueFor(name));
}

bool AttributeSource::hasAttributeAndHasValue(std::string_view name, std::string_view text) const
{
    const AttributeValue* value = findValue(name);
    if (value == nullptr)
        return false;
    const AttributeValueList* values = value->getAny().valuePointer<AttributeValueList>();
    if (values == nullptr)
        return false;
    for (AttributeValueList::const_iterator v = values->begin(); v != values->end(); ++v) {
        const std::string* item = v->getAny().valuePointer<std::string>();
        if (item != nullptr && *item == text)
            return true;
    }
    return false;
}

unsigned int AttributeSource::attributeCount() const { return static_cast<unsigned int>(m_slots.size()); }

} // namespace Core
