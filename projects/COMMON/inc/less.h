#ifndef VORN_COMMON_LESS_H
#define VORN_COMMON_LESS_H

namespace Common
{
    // Default ordering of map and set keys: the key type's own operator<.
    template <class T>
    struct less
    {
        bool operator()(T const& a, T const& b) const { return a < b; }
    };
}

#endif
