// Small text helpers of the operating-system layer over the foundation's
// conversions: decimal and hexadecimal reading and hexadecimal writing.
#ifndef VORN_SYSMOD_SYSMODTEXT_H
#define VORN_SYSMOD_SYSMODTEXT_H

#include "conversion.h"

#include <cstddef>
#include <string>

namespace Core {
namespace SysMod {
namespace Text {

// Leading white space, one optional sign, decimal digits up to the first
// other character, in T's width; no digits give 0.
template <typename T>
T ToNumber(const std::string& text)
{
    T value = 0;
    Conversion::toNumber<T>(value, text);
    return value;
}

// Converts min(text length / 2, maxBytes) character pairs into out[0..];
// returns how many bytes were written. Nothing happens when out is null.
inline std::size_t HexTextToBytes(const std::string& text, unsigned char* out, std::size_t maxBytes)
{
    if (!out)
        return 0;
    Conversion::stringToArray<unsigned char>(text, out, maxBytes);
    std::size_t count = text.size() / 2;
    return count < maxBytes ? count : maxBytes;
}

// "%02X" of every byte with `separator` between two bytes.
inline std::string BytesToHex(const unsigned char* data, std::size_t count, const std::string& separator = "")
{
    return Conversion::arrayToString<unsigned char>(data, count, separator);
}

inline std::string ByteToHex(unsigned char value)
{
    return Conversion::hexToString<unsigned char>(value);
}

// Eight digits; a negative code shows its two's complement.
inline std::string WordToHex(unsigned int value)
{
    return Conversion::hexToString<int>(static_cast<int>(value));
}

} // namespace Text
} // namespace SysMod
} // namespace Core

#endif
