#ifndef VORN_COMMON_CONVERSION_H
#define VORN_COMMON_CONVERSION_H

// Numbers, byte arrays, dates and addresses to the system's texts, and
// hexadecimal or decimal texts back to numbers and bytes. The text forms are
// fixed: decimal without leading zeros, hexadecimal in upper case with two
// digits per byte and no prefix.

#include <string>
#include <type_traits>

#include "commonstring.h"
#include "list.h"

namespace Conversion {

std::string toString(const unsigned char& value);
std::string toString(const unsigned short& value);
std::string toString(const unsigned int& value);
std::string toString(const int& value);
std::string toString(const unsigned long& value);
std::string toString(const unsigned long long& value);
std::string toString(const double& value);

// The elements' toString() texts in order, separator between neighbours.
template <typename T>
std::string toString(const Common::list<T>& items, const std::string& separator)
{
    std::string result;
    bool first = true;
    for (typename Common::list<T>::const_iterator it = items.begin(); it != items.end(); ++it) {
        if (!first)
            result += separator;
        result += (*it).toString();
        first = false;
    }
    return result;
}

// Two upper-case hexadecimal digits ("%02X") of one byte.
std::string byteToHex(unsigned char byte);

// The value's bytes, most significant first, two upper-case digits each.
template <typename T>
std::string hexToString(const T& value)
{
    static_assert(std::is_integral<T>::value || std::is_enum<T>::value, "integral type expected");
    typedef typename std::make_unsigned<typename std::conditional<std::is_enum<T>::value, long long, T>::type>::type U;
    const U bits = static_cast<U>(value);
    std::string result;
    for (std::size_t i = sizeof(T); i-- > 0;)
        result += byteToHex(static_cast<unsigned char>((bits >> (8 * i)) & 0xFFu));
    return result;
}

template <typename T>
std::string arrayToString(const T* data, unsigned long count, const std::string& separator)
{
    std::string result;
    if (data == nullptr || count == 0)
        return result;
    for (unsigned long i = 0; i < count; ++i) {
        if (i != 0)
            result += separator;
        result += hexToString<T>(data[i]);
    }
    return result;
}

// Last byte first, so that a little-endian number reads most significant
// digit first. Each byte's text goes in front of the text so far; separators
// gather at the end.
template <typename T>
std::string arrayToStringR(const T* data, unsigned long count, const std::string& separator)
{
    std::string result;
    if (data == nullptr || count == 0)
        return result;
    std::string separators;
    for (unsigned long i = 0; i < count; ++i) {
        result = hexToString<T>(data[i]) + result;
        if (i + 1 < count)
            separators += separator;
    }
    return result + separators;
}

// The first count characters, ending early before the first NUL.
template <typename T>
std::string bufferToString(const T* data, unsigned long count)
{
    std::string result;
    if (data == nullptr)
        return result;
    for (unsigned long i = 0; i < count && data[i] != 0; ++i)
        result += static_cast<char>(data[i]);
    return result;
}

// Year (big-endian 16 bits), month, day.
std::string dateToString(const unsigned char* date);
// Year in bits 16-31, month in bits 8-15, day in bits 0-7.
std::string dateToString(unsigned int date);

// Rounded to the nearest multiple of 5.
unsigned char clampPercentage(const unsigned char& value);

bool ipToNumber(unsigned char* address, const std::string& text);
std::string toIpV4String(const unsigned char* address);
std::string toIpV4String(unsigned int address);

unsigned int stringToIndex(const char** first, const char** end, const char* text);

std::string MacToString(const unsigned char* mac);

// Up to 8 hexadecimal digits. Status: 0 success, 1 empty text, 2 more than 8
// characters, 4 a character that is not a hexadecimal digit.
int xtoi(const std::string& text, unsigned int& value);

// Value of a hexadecimal digit, or -1.
int hexDigitValue(char c);

// The hexadecimal digits at the end of the text, at most two per byte of T;
// a leading "0x"/"0X" or "x"/"X" is ignored.
template <typename T>
T hexStringToInt(const std::string& text)
{
    static_assert(std::is_unsigned<T>::value, "unsigned type expected");
    std::string::size_type begin = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        begin = 2;
    else if (!text.empty() && (text[0] == 'x' || text[0] == 'X'))
        begin = 1;
    T value = 0;
    unsigned int shift = 0;
    const unsigned int maxDigits = 2 * sizeof(T);
    unsigned int digits = 0;
    for (std::string::size_type pos = text.size(); pos > begin && digits < maxDigits; --pos, ++digits) {
        int digit = hexDigitValue(text[pos - 1]);
        if (digit < 0)
            break;
        value = static_cast<T>(value | (static_cast<T>(digit) << shift));
        shift += 4;
    }
    return value;
}

unsigned char hexStringToByte(const std::string& text);
unsigned char hexStringToByte2(const std::string& text);

// Bytes from hexadecimal text into a caller's buffer of `capacity` bytes:
// byte k from the characters at 2k and 2k+1, an odd last digit making one
// more byte from that digit alone. Sets count to half the text's length
// (rounded down). Never writes past `capacity`: a text longer than the
// buffer takes fills it, and count is then the bytes written. A null
// buffer gets nothing and a count of 0.
void hexStringToBytes(const std::string& text, unsigned char* bytes, unsigned int capacity, unsigned int& count);

// Raw bytes, byte k from the characters at 2k and 2k+1 (an odd last digit
// makes one more byte from that digit alone).
std::string stringToArray(const std::string& text);

// Fills the smaller of count and half the text's length (rounded down).
template <typename T>
void stringToArray(const std::string& text, T* bytes, unsigned long count)
{
    if (bytes == nullptr)
        return;
    unsigned long n = static_cast<unsigned long>(text.size() / 2);
    if (count < n)
        n = count;
    for (unsigned long k = 0; k < n; ++k)
        bytes[k] = static_cast<T>(hexStringToByte(text.substr(2 * k, 2)));
}

// The ASCII digits and dots among the first count bytes.
std::string hexToVersion(const unsigned char* bytes, unsigned short count);

template <typename T>
void toNumber(T& value, const std::string& text)
{
    value = 0;
    value = Common::decimalValue<T>(text);
}

} // namespace Conversion

#endif
