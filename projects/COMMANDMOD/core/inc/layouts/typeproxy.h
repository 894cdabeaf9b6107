#ifndef VORN_TYPEPROXY_H
#define VORN_TYPEPROXY_H

#include <string>

// A converter between the bytes of one buffer member and text, serving the
// members whose stored type text equals its name.
class TypeProxy
{
public:
    explicit TypeProxy(const std::string& typeName) : name(typeName) {}
    virtual ~TypeProxy() {}

    // The size bytes at data as text.
    virtual void Read(void const* data, unsigned long const& size, std::string& text) const = 0;
    // Parses text into the size bytes at data. The bytes are written although
    // the pointer is declared read-only.
    virtual void Write(void const* data, unsigned long const& size, std::string const& text) const = 0;

    std::string name;
};

#endif
