/*
 * Wraps a Common::Any as the value of an attribute, with conversions from the C and C++ string
 * forms. The character-pointer constructors end in the const char* one, so null is dealt with in
 * one place, and the assignments from non-const or unsigned text build a temporary to reuse it.
 * Comparisons with non-null operands are left to the held Any, and isEmpty looks at a held text,
 * list or map in place.
 */
#include "attributevalue.h"

#include <cstring>
#include <string_view>
#include <typeinfo>

#include "operationreturn.h"

namespace Core {

AttributeValue::AttributeValue() : m_value(std::string()) {}

// Null is accepted and leaves m_value default-built, with no text assigned, whereas the default
// constructor stores an empty string.
AttributeValue::AttributeValue(const char* text) : m_value()
{
    if (text != nullptr)
        m_value = std::string(text);
}

AttributeValue::AttributeValue(char* text) : AttributeValue(static_cast<const char*>(text)) {}

AttributeValue::AttributeValue(const unsigned char* text) : AttributeValue(reinterpret_cast<const char*>(text)) {}

AttributeValue::AttributeValue(unsigned char* text) : AttributeValue(reinterpret_cast<const char*>(text)) {}

AttributeValue::AttributeValue(const signed char* text) : AttributeValue(reinterpret_cast<const char*>(text)) {}

AttributeValue::AttributeValue(signed char* text) : AttributeValue(reinterpret_cast<const char*>(text)) {}

AttributeValue::AttributeValue(const std::string& text) : m_value(text) {}

AttributeValue::AttributeValue(std::string&& text) : m_value(std::move(text)) {}

AttributeValue::AttributeValue(const Common::Any& value) : m_value(value) {}

AttributeValue::AttributeValue(const AttributeValue& other) : Common::Convertible(other), m_value(other.m_value) {}

AttributeValue::~AttributeValue() {}

AttributeValue& AttributeValue::operator=(const AttributeValue& other)
{
    if (&other != this)
        m_value = other.m_value;
    return *this;
}

AttributeValue& AttributeValue::operator=(const char* text)
{
    m_value = text;
    return *this;
}

AttributeValue& AttributeValue::operator=(char* text)
{
    *this = AttributeValue(text);
    return *this;
}

AttributeValue& AttributeValue::operator=(const unsigned char* text)
{
    *this = AttributeValue(text);
    return *this;
}

AttributeValue& AttributeValue::operator=(unsigned char* text)
{
    *this = AttributeValue(text);
    return *this;
}

AttributeValue& AttributeValue::operator=(const std::string& text)
{
    m_value = text;
    return *this;
}

// Null matches no value, not even one holding empty text; operator!= answers true for null, so the
// two stay opposites.
bool AttributeValue::operator==(const char* text) const
{
    if (text == nullptr)
        return false;
    return m_value.textEquals(text);
}

bool AttributeValue::operator!=(const char* text) const
{
    if (text == nullptr)
        return true;
    return !(*this == text);
}

bool AttributeValue::operator==(const AttributeValue& other) const { return m_value == other.m_value; }

bool AttributeValue::operator!=(const AttributeValue& other) const { return !(*this == other); }

std::string AttributeValue::getText() const { return m_value.toString(); }

// Counts as empty: nothing held, empty text, or an empty list, map or list of returns. Other held
// types are not empty, so a stored number 0 gives false.
bool AttributeValue::isEmpty() const
{
    if (m_value.empty())
        return true;
    // Read where it is held: no copy of a text, list or map to look at.
    std::string_view text;
    if (m_value.heldText(text))
        return text.empty();
    if (const AttributeValueList* list = m_value.valuePointer<AttributeValueList>())
        return list->empty();
    if (const AttributeValueMap* map = m_value.valuePointer<AttributeValueMap>())
        return map->empty();
    if (const Common::list<OperationReturn>* returns = m_value.valuePointer<Common::list<OperationReturn> >())
        return returns->empty();
    return false;
}

// Hands the comparison to AnyTraits, so the rule for list equality is kept in one place; the map
// overload does likewise.
bool operator==(const AttributeValueList& a, const AttributeValueList& b)
{
    return Common::AnyTraits<AttributeValueList>::equals(a, b);
}

bool operator==(const AttributeValueMap& a, const AttributeValueMap& b)
{
    return Common::AnyTraits<AttributeValueMap>::equals(a, b);
}

} // namespace Core
