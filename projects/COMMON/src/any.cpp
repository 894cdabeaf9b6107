#include "any.h"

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

    bool Any::sameType(std::type_info const& a, std::type_info const& b)
    {
        // One name text in memory is one type. Otherwise the platform's
        // type_info equality applies, which on this ABI is the text
        // comparison of the two names, except that a name marked with a
        // leading '*' (a type local to one module) never matches another
        // name text; type_info::name() hides that mark, so the raw test is
        // left to the platform.
        if (a.name() == b.name())
        {
            return true;
        }
        return a == b;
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
