#ifndef VORN_CORE_ATTRIBUTESOURCE_H
#define VORN_CORE_ATTRIBUTESOURCE_H

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "attributesubscriber.h"
#include "attributevalue.h"
#include "pair.h"

namespace Core {

// An attribute store: attribute name to value, one entry per name, kept in
// ascending name order (byte-wise, case-sensitive). A missing name reads as
// the empty text, as 0 through the number getters and as false through the
// boolean queries. A boolean attribute ATTR_NAME_<stem> holds
// ATTR_VALUE_<stem>_TRUE or ATTR_VALUE_<stem>_FALSE.
//
// The entries sit in one sorted array searched by halving; a name is kept
// once for the whole process (see AttributeName), so an entry costs its
// value and two words. Queries do not write: concurrent reads of a store
// that nobody changes are safe; changes need the store to themselves.
class AttributeSource : public AttributeSubscriber {
public:
    // One stored attribute: the name and the value, as a pair reads.
    struct Entry {
        const std::string& first;
        const AttributeValue& second;
        operator Common::pair<std::string, AttributeValue>() const
        {
            return Common::pair<std::string, AttributeValue>(first, second);
        }
    };

private:
    struct Slot {
        const std::string* name;
        AttributeValue value;
    };
    typedef std::vector<Slot> Slots;

public:
    // Walks the entries in name order. Adding or removing an attribute
    // invalidates every iterator of the store.
    class const_iterator {
    public:
        typedef std::random_access_iterator_tag iterator_category;
        typedef Entry value_type;
        typedef std::ptrdiff_t difference_type;
        typedef Entry reference;
        struct pointer {
            Entry entry;
            const Entry* operator->() const { return &entry; }
        };

        const_iterator() : m_at(nullptr) {}
        Entry operator*() const { return Entry{*m_at->name, m_at->value}; }
        pointer operator->() const { return pointer{**this}; }
        const_iterator& operator++()
        {
            ++m_at;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_at;
            return before;
        }
        const_iterator& operator--()
        {
            --m_at;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const const_iterator& other) const { return m_at != other.m_at; }

    private:
        friend class AttributeSource;
        explicit const_iterator(const Slot* at) : m_at(at) {}
        const Slot* m_at;
    };

    AttributeSource();
    AttributeSource(const AttributeSource& other);
    virtual ~AttributeSource();
    AttributeSource& operator=(const AttributeSource& other);
    // Takes other's attributes; other is left without any.
    AttributeSource& operator=(AttributeSource&& other) noexcept;

    // Adds the attribute, or replaces the value stored under its name.
    virtual void Receive(const Common::pair<std::string, Core::AttributeValue>& attribute);
    void Receive(Common::pair<std::string, Core::AttributeValue>&& attribute) override;
    // Removes the named attribute; a missing name changes nothing.
    virtual void Clear(const std::string& name);
    // Removes every attribute.
    void Clear();
    // Hands every attribute of other, in its order, to Receive.
    void Receive(const AttributeSource& other);

    const_iterator beginAttribute() const;
    const_iterator endAttribute() const;

    bool hasAttribute(std::string_view name) const;
    std::string getValueFor(std::string_view name) const;
    AttributeValue getPublicValueFor(std::string_view name) const;
    // The stored value itself, or null for a missing name; valid until the
    // store next changes.
    const AttributeValue* findValue(std::string_view name) const;
    bool hasAttributeAndIs(std::string_view name, std::string_view text) const;
    // Whether the value's text, past the first (name length + 1) characters,
    // is exactly "_TRUE" (or "_FALSE"); false for a missing attribute or a
    // text too short to hold the suffix.
    bool hasAttributeAndIsTrue(std::string_view name) const;
    bool hasAttributeAndIsFalse(std::string_view name) const;
    // The value's text read as a decimal number (hexadecimal text reads as 0).
    unsigned int getDWordValueFor(std::string_view name) const;
    unsigned long long getQWordValueFor(std::string_view name) const;
    // Whether the attribute holds a list with a text value equal to text.
    bool hasAttributeAndHasValue(std::string_view name, std::string_view text) const;

    // Number of attributes.
    unsigned int attributeCount() const;

protected:
    // The name as the store holds it (the process-wide copy, see
    // AttributeName); null when no attribute has that name.
    const std::string* storedName(std::string_view name) const;
    // Receive's work, without the call through the table: stores the
    // attribute and hands back the name as the store holds it.
    const std::string* store(const Common::pair<std::string, Core::AttributeValue>& attribute);
    // The same for an attribute about to go: its value is moved in.
    const std::string* store(Common::pair<std::string, Core::AttributeValue>&& attribute);
    // Empties the store into `into` (whose own attributes go), without a
    // copy; the store keeps room for as many as it held.
    void moveAttributesInto(AttributeSource& into);

private:
    bool hasAttributeAndEndsIn(std::string_view name, std::string_view suffix) const;
    // store's rule, for a value copied (const&) or moved (&&) in.
    template <class Value>
    const std::string* storeValue(const std::string& name, Value&& value);
    // The first slot whose name is not below name.
    Slots::iterator lowerBound(std::string_view name);
    Slots::const_iterator lowerBound(std::string_view name) const;

    Slots m_slots;
};

// The one process-wide copy of an attribute name: attribute names are a
// fixed vocabulary (the name constants), so every store shares one text per
// name instead of holding its own. The texts live as long as the process.
const std::string& AttributeName(std::string_view name);

} // namespace Core

#endif
