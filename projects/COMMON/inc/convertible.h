#ifndef VORN_COMMON_CONVERTIBLE_H
#define VORN_COMMON_CONVERTIBLE_H

#include <string>

namespace Common
{
    // Root base of the value classes: a virtual destructor and a virtual text
    // form. The base text is empty; only classes that need a text of their
    // own override it.
    class Convertible
    {
    public:
        virtual ~Convertible();
        virtual std::string toString() const;
    };
}

#endif
