#include "any.h"

#include <cstring>
#include <typeinfo>

namespace Common
{
    Any::ValueInterface::~ValueInterface()
    {
    }

    Any::Any() : m_pValue(nullptr)
    {
    }

    Any::Any(Any const& other) : m_pValue(other.m_pValue ? other.m_pValue->clone() : nullptr)
    {
    }

    Any::Any(std::string const& value) : m_pValue(new Value<std::string>(value))
    {
    }

    Any::Any(std::string&& value) : m_pValue(new Value<std::string>(std::move(value)))
    {
    }

    Any::~Any()
    {
        delete m_pValue;
    }

    Any& Any::operator=(Any const& other)
    {
        replace(other.m_pValue ? other.m_pValue->clone() : nullptr);
        return *this;
    }

    Any& Any::operator=(std::string const& value)
    {
        replace(new Value<std::string>(value));
        return *this;
    }

    void Any::replace(ValueInterface* value)
    {
        ValueInterface* old = m_pValue;
        m_pValue = value;
        delete old;
    }

    std::type_info const& Any::type() const
    {
        return m_pValue ? m_pValue->type() : typeid(void);
    }

    std::string Any::toString() const
    {
        return m_pValue ? m_pValue->toString() : std::string();
    }

    bool Any::heldText(std::string_view& text) const
    {
        if (m_pValue == nullptr)
        {
            return false;
        }
        std::type_info const& held = m_pValue->type();
        if (sameType(held, typeid(std::string)))
        {
            text = static_cast<Value<std::string> const*>(m_pValue)->value();
            return true;
        }
        char const* own = nullptr;
        if (sameType(held, typeid(char const*)))
        {
            own = static_cast<Value<char const*> const*>(m_pValue)->value();
        }
        else if (sameType(held, typeid(char*)))
        {
            own = static_cast<Value<char*> const*>(m_pValue)->value();
        }
        else
        {
            return false;
        }
        text = own ? std::string_view(own) : std::string_view();
        return true;
    }

    bool Any::textEquals(std::string_view text) const
    {
        if (m_pValue == nullptr)
        {
            return text.empty();
        }
        std::string_view own;
        if (heldText(own))
        {
            return own == text;
        }
        return m_pValue->toString() == text;
    }

    namespace
    {
        // The name text of a type identity as the compiler stored it.
        // type_info::name() hides the leading '*' that marks a type local to
        // one module, so the stored pointer is read through the base's
        // protected member (the usual pointer-to-member route).
        struct StoredTypeName : std::type_info
        {
            static char const* of(std::type_info const& type)
            {
#if defined(__GLIBCXX__)
                return type.*(&StoredTypeName::__name);
#else
                return type.name();
#endif
            }
        };
    }

    bool Any::sameType(std::type_info const& a, std::type_info const& b)
    {
        // One name text in memory is one type. Otherwise equal name texts
        // name one type, unless the first is marked with a leading '*': a
        // marked name never matches another text. The rule is applied here
        // rather than left to type_info's equality, which in current
        // libstdc++ compares the first stored name with the second's
        // unmarked name, so that a marked second name would match.
        char const* first = StoredTypeName::of(a);
        char const* second = StoredTypeName::of(b);
        if (first == second)
        {
            return true;
        }
        if (first == nullptr || second == nullptr || first[0] == '*')
        {
            return false;
        }
        return std::strcmp(first, second) == 0;
    }

    bool Any::operator==(Any const& other) const
    {
        if (m_pValue == nullptr || other.m_pValue == nullptr)
        {
            return false;
        }
        if (!sameType(m_pValue->type(), other.m_pValue->type()))
        {
            return false;
        }
        return *m_pValue == *other.m_pValue;
    }

    // The value objects the client library shares with the system.
    template class Any::Value<std::string>;
    template class Any::Value<int>;
}
