#ifndef VORN_COMMON_COMMONSTRING_H
#define VORN_COMMON_COMMONSTRING_H

// Small text helpers: trimming, case conversion, decimal parsing into
// fixed-width unsigned values and the module name.

#include <cctype>
#include <string>
#include <type_traits>

namespace Common {

std::string TrimLeft(const std::string& text);
std::string TrimRight(const std::string& text);
std::string Trim(const std::string& text);
std::string TrimLeadingZeros(const std::string& text);
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);

// Tab, blank, line feed and carriage return only.
bool IsWhiteSpace(char c);

// A code point that every output escapes rather than hands a terminal raw:
// the C1 controls (U+0080 to U+009F; a terminal takes U+009B as an escape
// sequence), and the invisible and direction characters (zero-width,
// bidirectional embeddings, overrides and isolates, the byte order mark).
bool IsHiddenOrControlCodePoint(unsigned int point);

unsigned char toByte(const std::string& text);
unsigned short toWord(const std::string& text);
unsigned int toDWord(const std::string& text);
unsigned long long toQWord(const std::string& text);

// Base name of every file the system names after itself.
std::string moduleName();

// The decimal rule shared by the toXxx parsers and Conversion::toNumber:
// leading white space, one optional sign, then digits up to the first other
// character; the value wraps in T's width and a '-' negates it (two's
// complement). Text without digits gives 0.
template <typename T>
T decimalValue(const std::string& text)
{
    static_assert(std::is_integral<T>::value, "integral type expected");
    using U = typename std::make_unsigned<T>::type;
    const char* p = text.c_str();
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    U value = 0;
    while (*p >= '0' && *p <= '9') {
        value = static_cast<U>(static_cast<U>(value * 10u) + static_cast<U>(*p - '0'));
        ++p;
    }
    if (negative)
        value = static_cast<U>(static_cast<U>(~value) + 1u);
    return static_cast<T>(value);
}

} // namespace Common

#endif
