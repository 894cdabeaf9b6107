#ifndef VORN_CORE_SORTPREDICATE_H
#define VORN_CORE_SORTPREDICATE_H

#include <string>

#include "conversion.h"
#include "device.h"
#include "sharedptr.h"

namespace Core {

// Orders found devices by one numeric attribute (read and converted again
// on every comparison) for Common::sort: ascending with the flag zero,
// descending otherwise. A missing or non-decimal text reads as 0.
template <class T>
class SortPredicate {
public:
    SortPredicate(const std::string& attributeName, int descending)
        : m_attributeName(attributeName), m_descending(descending)
    {
    }

    bool operator()(Common::shared_ptr<Core::Device> a, Common::shared_ptr<Core::Device> b) const
    {
        T first = T();
        T second = T();
        if (a)
            Conversion::toNumber(first, a->getValueFor(m_attributeName));
        if (b)
            Conversion::toNumber(second, b->getValueFor(m_attributeName));
        return m_descending != 0 ? second < first : first < second;
    }

private:
    std::string m_attributeName;
    int m_descending;
};

} // namespace Core

#endif
