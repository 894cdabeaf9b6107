#ifndef VORN_CORE_ATTRIBUTESOURCE_H
#define VORN_CORE_ATTRIBUTESOURCE_H

#include <string>

#include "attributesubscriber.h"
#include "attributevalue.h"
#include "map.h"
#include "pair.h"

namespace Core {

// An attribute store: attribute name to value, one entry per name, kept in
// ascending name order (byte-wise, case-sensitive). A missing name reads as
// the empty text, as 0 through the number getters and as false through the
// boolean queries. A boolean attribute ATTR_NAME_<stem> holds
// ATTR_VALUE_<stem>_TRUE or ATTR_VALUE_<stem>_FALSE.
//
// Lookups remember their last answer (a one-entry cache), so even the const
// queries write: a store is used by one thread at a time.
class AttributeSource : public AttributeSubscriber {
public:
    typedef Common::map<std::string, AttributeValue> AttributeMap;
    typedef AttributeMap::const_iterator const_iterator;

    AttributeSource();
    AttributeSource(const AttributeSource& other);
    virtual ~AttributeSource();
    AttributeSource& operator=(const AttributeSource& other);

    // Adds the attribute, or replaces the value stored under its name.
    virtual void Receive(const Common::pair<std::string, Core::AttributeValue>& attribute);
    // Removes the named attribute; a missing name changes nothing.
    virtual void Clear(const std::string& name);
    // Removes every attribute.
    void Clear();
    // Hands every attribute of other, in its order, to Receive.
    void Receive(const AttributeSource& other);

    const_iterator beginAttribute() const;
    const_iterator endAttribute() const;

    bool hasAttribute(const std::string& name) const;
    std::string getValueFor(const std::string& name) const;
    AttributeValue getPublicValueFor(const std::string& name) const;
    bool hasAttributeAndIs(const std::string& name, const std::string& text) const;
    // Whether the value's text, past the first (name length + 1) characters,
    // is exactly "_TRUE" (or "_FALSE"); false for a missing attribute or a
    // text too short to hold the suffix.
    bool hasAttributeAndIsTrue(const std::string& name) const;
    bool hasAttributeAndIsFalse(const std::string& name) const;
    // The value's text read as a decimal number (hexadecimal text reads as 0).
    unsigned int getDWordValueFor(const std::string& name) const;
    unsigned long long getQWordValueFor(const std::string& name) const;
    // Whether the attribute holds a list with a text value equal to text.
    bool hasAttributeAndHasValue(const std::string& name, const std::string& text) const;

    // Number of attributes.
    unsigned int attributeCount() const;

private:
    bool hasAttributeAndEndsIn(const std::string& name, const char* suffix) const;

    AttributeMap m_attributes;
};

} // namespace Core

#endif
