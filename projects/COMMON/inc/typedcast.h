#ifndef VORN_COMMON_TYPEDCAST_H
#define VORN_COMMON_TYPEDCAST_H

#include <cstddef>
#include <typeinfo>

namespace Common
{
    // dynamic_cast<To*>(from), with the answer remembered (per thread) for
    // the last dynamic type met: within every object of one type a base sits
    // at one offset, so the answer for that type is an offset or none, and a
    // cast repeated over objects of one type costs a type comparison. Only
    // for hierarchies without virtual bases (an object under construction
    // then answers as a whole object of the type it has so far) in which
    // From is a base once.
    template <class To, class From>
    To* castByType(From* from)
    {
        if (from == nullptr)
        {
            return nullptr;
        }
        struct Last
        {
            const std::type_info* type = nullptr;
            std::ptrdiff_t offset = 0;
            bool none = true;
        };
        thread_local Last last;
        const std::type_info& type = typeid(*from);
        if (last.type == &type)
        {
            if (last.none)
            {
                return nullptr;
            }
            return reinterpret_cast<To*>(
                const_cast<char*>(reinterpret_cast<const volatile char*>(from)) + last.offset);
        }
        To* to = dynamic_cast<To*>(from);
        last.type = &type;
        last.none = to == nullptr;
        last.offset = to == nullptr ? 0
                                    : reinterpret_cast<const volatile char*>(to) -
                                          reinterpret_cast<const volatile char*>(from);
        return to;
    }
}

#endif
