/*
 * Text helpers that build a new string and leave the argument as it was: trimming, case
 * conversion, and decimal parsing handed to the decimalValue template at the width wanted. Trim
 * chains the two one-sided trims, which share one test for what may be dropped.
 */
#include "commonstring.h"

#include <cctype>

namespace Common {

namespace {

// NUL counts as blank, so zero padding goes along with the spaces. The cast matters: isspace is
// undefined for a negative char.
bool isTrimmable(char c)
{
    return c == '\0' || std::isspace(static_cast<unsigned char>(c));
}

} // namespace

std::string TrimLeft(const std::string& text)
{
    std::string::size_type first = 0;
    while (first < text.size() && isTrimmable(text[first]))
        ++first;
    return text.substr(first);
}

std::string TrimRight(const std::string& text)
{
    std::string::size_type end = text.size();
    while (end > 0 && isTrimmable(text[end - 1]))
        --end;
    return text.substr(0, end);
}

std::string Trim(const std::string& text)
{
    return TrimLeft(TrimRight(text));
}

std::string TrimLeadingZeros(const std::string& text)
{
    // Text of zeros alone gives an empty string, not "0": "007" gives "7", "000" gives "".
    std::string::size_type first = text.find_first_not_of('0');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first);
}

std::string UpperCase(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

std::string LowerCase(const std::string& text)
{
    std::string result(text);
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

bool IsWhiteSpace(char c)
{
    // Narrower than isTrimmable: NUL, vertical tab and form feed are not white space here.
    return c == '\t' || c == ' ' || c == '\n' || c == '\r';
}

bool IsHiddenOrControlCodePoint(unsigned int point)
{
    // Control characters below 0x80 are not reported.
    return (point >= 0x80 && point <= 0x9F) || (point >= 0x200B && point <= 0x200F) ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) || point == 0xFEFF;
}

unsigned char toByte(const std::string& text)
{
    return decimalValue<unsigned char>(text);
}

unsigned short toWord(const std::string& text)
{
    return decimalValue<unsigned short>(text);
}

unsigned int toDWord(const std::string& text)
{
    return decimalValue<unsigned int>(text);
}

unsigned long long toQWord(const std::string& text)
{
    return decimalValue<unsigned long long>(text);
}

} // namespace Common
