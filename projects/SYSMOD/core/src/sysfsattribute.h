// Reading one-line sysfs attributes that discovery relies on, with the
// malformed cases told apart from a value.
#ifndef VORN_SYSMOD_SYSFSATTRIBUTE_H
#define VORN_SYSMOD_SYSFSATTRIBUTE_H

#include "commonstring.h"
#include "fmitem.h"

#include <cctype>
#include <string>

namespace Core {
namespace SysMod {

enum AttributeState
{
    ATTRIBUTE_MISSING,    // no such regular file
    ATTRIBUTE_EMPTY,      // nothing but white space on its first line
    ATTRIBUTE_TOO_LONG,   // a first line longer than is read
    ATTRIBUTE_PRESENT
};

// The first line of the file, trimmed.
inline AttributeState ReadAttribute(const std::string& path, std::string& text)
{
    text.clear();
    FMRegularFile file(path);
    if (!file.isRegularFile())
        return ATTRIBUTE_MISSING;
    const std::string line = file.ReadLine();
    // ReadLine keeps 79 characters: a line that filled them without its end
    // was cut.
    if (line.size() >= 79 && line[line.size() - 1] != '\n')
        return ATTRIBUTE_TOO_LONG;
    text = Common::Trim(line);
    return text.empty() ? ATTRIBUTE_EMPTY : ATTRIBUTE_PRESENT;
}

// Digits only, of a value that fits 64 bits; the value into `value` when
// given. A number too large for 64 bits is refused, never wrapped.
inline bool IsDecimal(const std::string& text, unsigned long long* value = nullptr)
{
    if (text.empty())
        return false;
    unsigned long long n = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        const unsigned int digit = static_cast<unsigned int>(c - '0');
        if (n > (~0ULL - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    if (value)
        *value = n;
    return true;
}

} // namespace SysMod
} // namespace Core

#endif
