#ifndef VORN_CORE_ATTRIBUTEVALUE_H
#define VORN_CORE_ATTRIBUTEVALUE_H

#include <string>
#include <string_view>
#include <utility>
#include <type_traits>

#include "any.h"
#include "convertible.h"
#include "list.h"
#include "map.h"

namespace Core {

// The value of one attribute: a Common::Any holding text, a number, a list
// of attribute values, a map of named attribute values, a list of operation
// results or a pointer to a command object. The text of a value is the text
// of what it holds (getText()); toString() is the empty text of
// Common::Convertible, so a list of values reads as blanks only.
// Character pointers are text, never a value of their own: they are
// copied as a C string, except a constant text assigned with operator=.
template <class T>
struct IsTextPointer
    : std::integral_constant<bool, std::is_pointer<T>::value &&
                                       (std::is_same<typename std::remove_cv<typename std::remove_pointer<T>::type>::type,
                                                     char>::value ||
                                        std::is_same<typename std::remove_cv<typename std::remove_pointer<T>::type>::type,
                                                     unsigned char>::value ||
                                        std::is_same<typename std::remove_cv<typename std::remove_pointer<T>::type>::type,
                                                     signed char>::value)> {
};

class AttributeValue : public Common::Convertible {
public:
    AttributeValue();
    // A copy of the text, up to its terminating zero; a null pointer leaves
    // the value holding nothing. A reply buffer may be overwritten or freed
    // afterwards.
    AttributeValue(const char* text);
    AttributeValue(char* text);
    AttributeValue(const unsigned char* text);
    AttributeValue(unsigned char* text);
    AttributeValue(const signed char* text);
    AttributeValue(signed char* text);
    AttributeValue(const std::string& text);
    // Takes the text over; text is left empty.
    AttributeValue(std::string&& text);
    // Holds the same value as the given holder (not a holder in a holder).
    AttributeValue(const Common::Any& value);
    // Holds a copy of value as its exact type T.
    template <class T, class = typename std::enable_if<
        !std::is_base_of<Common::Any, T>::value && !std::is_base_of<AttributeValue, T>::value &&
        !std::is_array<T>::value && !IsTextPointer<T>::value>::type>
    AttributeValue(const T& value) : m_value(value)
    {
    }
    AttributeValue(const AttributeValue& other);
    // Takes other's value; other is left holding nothing.
    AttributeValue(AttributeValue&& other) noexcept : Common::Convertible(other), m_value(std::move(other.m_value)) {}
    virtual ~AttributeValue();

    AttributeValue& operator=(const AttributeValue& other);
    AttributeValue& operator=(AttributeValue&& other) noexcept
    {
        m_value = std::move(other.m_value);
        return *this;
    }
    // Stores the pointer itself, not a copy of the text: only for texts that
    // outlive the value (the name and value constants).
    AttributeValue& operator=(const char* text);
    // A copy of the text (a buffer that is not constant is no constant).
    AttributeValue& operator=(char* text);
    AttributeValue& operator=(const unsigned char* text);
    AttributeValue& operator=(unsigned char* text);
    AttributeValue& operator=(const std::string& text);
    template <class T, class = typename std::enable_if<
        !std::is_base_of<Common::Any, T>::value && !std::is_base_of<AttributeValue, T>::value &&
        !std::is_array<T>::value && !IsTextPointer<T>::value>::type>
    AttributeValue& operator=(const T& value)
    {
        m_value = value;
        return *this;
    }

    // The value's text compared with the given text, exactly; a null text
    // equals nothing.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;

    // Equal when both hold something, of the same type, with equal contents.
    bool operator==(const AttributeValue& other) const;
    bool operator!=(const AttributeValue& other) const;

    // The text of the held value; empty when nothing is held.
    std::string getText() const;
    // Whether getText() would equal text, without copying a held text.
    bool hasText(std::string_view text) const { return m_value.textEquals(text); }

    // Whether the value carries nothing worth publishing: nothing held, an
    // empty text, or an empty list or map. Numbers and other values are
    // never empty.
    bool isEmpty() const;

    const Common::Any& getAny() const { return m_value; }
    Common::Any& getAny() { return m_value; }

    // A copy of the held T; a default-made T when another type is held.
    template <class T>
    T value() const
    {
        return m_value.template value<T>();
    }

private:
    Common::Any m_value;
};

typedef Common::pair<std::string, AttributeValue> Attribute;
typedef Common::list<AttributeValue> AttributeValueList;
typedef Common::map<std::string, AttributeValue> AttributeValueMap;

// Same number of values, and every value of the first equals some value of
// the second; order does not matter. A never-used list counts as empty.
bool operator==(const AttributeValueList& a, const AttributeValueList& b);
// Same number of entries, and every entry of the first has an entry of the
// same name and an equal value in the second.
bool operator==(const AttributeValueMap& a, const AttributeValueMap& b);

} // namespace Core

#endif
