#ifndef VORN_HEXTYPEPROXY_H
#define VORN_HEXTYPEPROXY_H

#include "numberarraytypeproxy.h"

// The hexadecimal byte converter used for members whose type has no
// converter of its own.
class HexTypeProxy : public NumberArrayTypeProxy<unsigned char, true>
{
public:
    explicit HexTypeProxy(const std::string& typeName) : NumberArrayTypeProxy<unsigned char, true>(typeName) {}
    ~HexTypeProxy() override {}
};

#endif
