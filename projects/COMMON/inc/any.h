#ifndef VORN_COMMON_ANY_H
#define VORN_COMMON_ANY_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "conversion.h"
#include "convertible.h"
#include "list.h"
#include "map.h"

namespace Common
{
    class Any;

    namespace AnyDetail
    {
        template <class T, class = void>
        struct HasToString : std::false_type {};
        template <class T>
        struct HasToString<T, decltype(void(std::declval<T const&>().toString()))> : std::true_type {};

        template <class T, class = void>
        struct HasEquals : std::false_type {};
        template <class T>
        struct HasEquals<T, decltype(void(std::declval<T const&>() == std::declval<T const&>()))> : std::true_type {};

        inline std::string format(char const* form, long long value)
        {
            char text[32];
            std::snprintf(text, sizeof(text), form, value);
            return std::string(text);
        }

        // Numbers through the system's conversions; the remaining
        // arithmetic types in the same styles.
        inline std::string numberText(unsigned char v) { return Conversion::toString(v); }
        inline std::string numberText(unsigned short v) { return Conversion::toString(v); }
        inline std::string numberText(unsigned int v) { return Conversion::toString(v); }
        inline std::string numberText(int v) { return Conversion::toString(v); }
        inline std::string numberText(unsigned long v) { return Conversion::toString(v); }
        inline std::string numberText(unsigned long long v) { return Conversion::toString(v); }
        inline std::string numberText(double v) { return Conversion::toString(v); }
        inline std::string numberText(float v) { return Conversion::toString(static_cast<double>(v)); }
        inline std::string numberText(bool v) { return v ? "1" : "0"; }
        inline std::string numberText(char v) { return format("%lld", static_cast<long long>(v)); }
        inline std::string numberText(signed char v) { return format("%lld", static_cast<long long>(v)); }
        inline std::string numberText(short v) { return format("%lld", static_cast<long long>(v)); }
        inline std::string numberText(long v) { return format("%lld", static_cast<long long>(v)); }
        inline std::string numberText(long long v) { return format("%lld", v); }

        template <class T>
        inline std::string addressText(T const* p)
        {
            char text[32];
            std::snprintf(text, sizeof(text), "%llu",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
            return std::string(text);
        }
    }

    // Text and equality of a value held in a Common::Any. The primary rules:
    // texts are the text itself, numbers are decimal, a char const* reads as
    // the text it points to (empty for null), other pointers as their address
    // in decimal, classes with toString() as that text, anything else as the
    // empty text; equality is the type's operator== (pointers: the address),
    // false when the type has none. Lists and maps have rules of their own
    // below. A type may specialise these traits before its values are held.
    template <class T>
    struct AnyTraits
    {
        static std::string toString(T const& value) { return text(value, Kind()); }

        static bool equals(T const& a, T const& b) { return same(a, b, AnyDetail::HasEquals<T>()); }

    private:
        typedef std::integral_constant<int,
            std::is_arithmetic<T>::value ? 1 :
            std::is_pointer<T>::value ? 2 :
            AnyDetail::HasToString<T>::value ? 3 : 0> Kind;

        static std::string text(T const& value, std::integral_constant<int, 1>) { return AnyDetail::numberText(value); }
        static std::string text(T const& value, std::integral_constant<int, 2>) { return AnyDetail::addressText(value); }
        static std::string text(T const& value, std::integral_constant<int, 3>) { return value.toString(); }
        static std::string text(T const&, std::integral_constant<int, 0>) { return std::string(); }

        static bool same(T const& a, T const& b, std::true_type) { return a == b; }
        static bool same(T const&, T const&, std::false_type) { return false; }
    };

    template <>
    struct AnyTraits<std::string>
    {
        static std::string toString(std::string const& value) { return value; }
        static bool equals(std::string const& a, std::string const& b) { return a == b; }
    };

    template <>
    struct AnyTraits<char const*>
    {
        static std::string toString(char const* value) { return value ? std::string(value) : std::string(); }
        // The address, not the text.
        static bool equals(char const* a, char const* b) { return a == b; }
    };

    template <>
    struct AnyTraits<char*>
    {
        static std::string toString(char* value) { return value ? std::string(value) : std::string(); }
        static bool equals(char* a, char* b) { return a == b; }
    };

    // A list reads as its items' texts separated by one blank. Two lists are
    // equal when they have as many items and every item of the first has an
    // equal item somewhere in the second (order and repetitions ignored).
    template <class U>
    struct AnyTraits<Common::list<U> >
    {
        static std::string toString(Common::list<U> const& value)
        {
            std::string result;
            bool first = true;
            for (typename Common::list<U>::const_iterator it = value.begin(); it != value.end(); ++it)
            {
                if (!first)
                {
                    result += " ";
                }
                result += AnyTraits<U>::toString(*it);
                first = false;
            }
            return result;
        }

        static bool equals(Common::list<U> const& a, Common::list<U> const& b)
        {
            if (a.size() != b.size())
            {
                return false;
            }
            for (typename Common::list<U>::const_iterator i = a.begin(); i != a.end(); ++i)
            {
                bool found = false;
                for (typename Common::list<U>::const_iterator j = b.begin(); j != b.end() && !found; ++j)
                {
                    found = AnyTraits<U>::equals(*i, *j);
                }
                if (!found)
                {
                    return false;
                }
            }
            return true;
        }
    };

    // A map reads as the empty text. Two maps are equal when they have as
    // many entries and every entry of the first has an entry with an equal
    // key and an equal value in the second.
    template <class K, class V, class C>
    struct AnyTraits<Common::map<K, V, C> >
    {
        static std::string toString(Common::map<K, V, C> const&) { return std::string(); }

        static bool equals(Common::map<K, V, C> const& a, Common::map<K, V, C> const& b)
        {
            if (a.size() != b.size())
            {
                return false;
            }
            for (typename Common::map<K, V, C>::const_iterator i = a.begin(); i != a.end(); ++i)
            {
                bool found = false;
                for (typename Common::map<K, V, C>::const_iterator j = b.begin(); j != b.end() && !found; ++j)
                {
                    found = i->first == j->first && AnyTraits<V>::equals(i->second, j->second);
                }
                if (!found)
                {
                    return false;
                }
            }
            return true;
        }
    };

    // Holder of one value of any copyable type, cloned on copy. Two holders
    // are equal when both hold values of the same type (by type-name text, so
    // values made by another module match) and the values are equal; two
    // empty holders are unequal.
    class Any
    {
    public:
        class ValueInterface
        {
        public:
            virtual ~ValueInterface();
            virtual std::type_info const& type() const = 0;
            virtual ValueInterface* clone() const = 0;
            virtual std::string toString() const = 0;
            virtual bool operator==(ValueInterface const& other) const = 0;
        };

        template <class T>
        class Value : public ValueInterface
        {
        public:
            explicit Value(T const& value) : m_value(value) {}
            explicit Value(T&& value) : m_value(std::move(value)) {}
            virtual ~Value() {}

            virtual std::type_info const& type() const { return typeid(T); }
            virtual ValueInterface* clone() const { return new Value(m_value); }
            virtual std::string toString() const { return AnyTraits<T>::toString(m_value); }

            virtual bool operator==(ValueInterface const& other) const
            {
                Value const* same = dynamic_cast<Value const*>(&other);
                return same != nullptr && AnyTraits<T>::equals(m_value, same->m_value);
            }

            T const& value() const { return m_value; }

        private:
            T m_value;
        };

        Any();
        Any(Any const& other);
        // Takes other's value; other is left holding nothing.
        Any(Any&& other) noexcept : m_pValue(other.m_pValue) { other.m_pValue = nullptr; }
        Any(std::string const& value);
        // Takes the text over; value is left empty.
        Any(std::string&& value);

        // Holds a copy of value; an array (a string literal) is held as the
        // pointer it decays to, not as text.
        template <class T, class = typename std::enable_if<
            !std::is_base_of<Any, typename std::decay<T>::type>::value>::type>
        Any(T const& value) : m_pValue(new Value<typename std::decay<T const>::type>(value))
        {
        }

        ~Any();

        // The new value object is built before the old one is destroyed, so
        // assigning a holder to itself (or a value held inside it) is safe,
        // and a failed allocation leaves the holder as it was.
        Any& operator=(Any const& other);
        // Takes other's value; other is left holding nothing.
        Any& operator=(Any&& other) noexcept
        {
            if (&other != this)
            {
                delete m_pValue;
                m_pValue = other.m_pValue;
                other.m_pValue = nullptr;
            }
            return *this;
        }
        Any& operator=(std::string const& value);

        template <class T, class = typename std::enable_if<
            !std::is_base_of<Any, typename std::decay<T>::type>::value>::type>
        Any& operator=(T const& value)
        {
            replace(new Value<typename std::decay<T const>::type>(value));
            return *this;
        }

        bool empty() const { return m_pValue == nullptr; }
        std::type_info const& type() const;
        std::string toString() const;
        // Whether toString() would equal text, without forming a copy of a
        // held text.
        bool textEquals(std::string_view text) const;
        // When a text is held (a string or a character pointer), sets text to
        // view it (a null pointer as the empty text) and says true; the view
        // lasts while the holder keeps that value.
        bool heldText(std::string_view& text) const;

        // The held T itself, or null when the holder is empty or holds
        // another type.
        template <class T>
        T const* valuePointer() const
        {
            if (m_pValue != nullptr && sameType(m_pValue->type(), typeid(T)))
            {
                return &static_cast<Value<T> const*>(m_pValue)->value();
            }
            return nullptr;
        }

        bool operator==(Any const& other) const;
        bool operator!=(Any const& other) const { return !(*this == other); }

        // A copy of the held T; a default-made T (0, null, empty) when the
        // holder is empty or holds another type.
        template <class T>
        T value() const
        {
            if (m_pValue != nullptr && sameType(m_pValue->type(), typeid(T)))
            {
                return static_cast<Value<T> const*>(m_pValue)->value();
            }
            return T();
        }

        // Whether two type identities name one type: the same name text in
        // memory, or, unless the first name begins with '*', equal name texts.
        static bool sameType(std::type_info const& a, std::type_info const& b);

    private:
        void replace(ValueInterface* value);

        ValueInterface* m_pValue;
    };
}

#endif
