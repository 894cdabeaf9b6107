#ifndef VORN_NUMBERARRAYTYPEPROXY_H
#define VORN_NUMBERARRAYTYPEPROXY_H

#include "typeproxy.h"

// A converter for a run of numbers shown in hexadecimal. Only the byte form
// exists.
template <class T, bool Hex>
class NumberArrayTypeProxy;

// A run of bytes as "0x12 0xAB": each byte as "0x" and two upper-case
// hexadecimal digits, one blank between items. Writing reads one blank-
// separated token per byte ("12", "0x12", "A" for 0Ah); a byte without a
// token, or whose token holds fewer than two digits, keeps its value.
template <>
class NumberArrayTypeProxy<unsigned char, true> : public TypeProxy
{
public:
    explicit NumberArrayTypeProxy(const std::string& typeName) : TypeProxy(typeName) {}
    ~NumberArrayTypeProxy() override {}

    void Read(void const* data, unsigned long const& size, std::string& text) const override;
    void Write(void const* data, unsigned long const& size, std::string const& text) const override;
};

#endif
