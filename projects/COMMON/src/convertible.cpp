/*
 * Gives Convertible an empty text as its default toString result.
 */
#include "convertible.h"

namespace Common
{
    Convertible::~Convertible()
    {
    }

    std::string Convertible::toString() const
    {
        return std::string();
    }
}
