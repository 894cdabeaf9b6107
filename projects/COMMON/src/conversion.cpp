/*
 * Converts numbers, dates, network addresses and hex text to and from strings, keeping no state
 * between calls. Most formatting prints into a bounded local buffer that is then returned as a
 * string. Hex text is cut into pairs by hexStringToBytes and stringToArray, which both pass each
 * pair to hexStringToByte. A null byte pointer gives an empty string or a zero count, except in
 * ipToNumber, which then just checks the text.
 */
#include "conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <safe_str_lib.h>
}

namespace Conversion {

namespace {

// Room for any number's text: 64-bit decimal, a double's "%f" of its
// largest value, and a terminator.
const size_t kNumberTextSize = 400;

} // namespace

std::string toString(const unsigned char& value)
{
    char text[kNumberTextSize];
    // The cast makes the value print as a number: 65 gives "65", not "A".
    sprintf_s(text, sizeof text, "%u", static_cast<unsigned int>(value));
    return text;
}

std::string toString(const unsigned short& value)
{
    char text[kNumberTextSize];
    sprintf_s(text, sizeof text, "%u", static_cast<unsigned int>(value));
    return text;
}

std::string toString(const unsigned int& value)
{
    char text[kNumberTextSize];
    sprintf_s(text, sizeof text, "%u", value);
    return text;
}

std::string toString(const int& value)
{
    char text[kNumberTextSize];
    sprintf_s(text, sizeof text, "%d", value);
    return text;
}

std::string toString(const unsigned long& value)
{
    char text[kNumberTextSize];
    sprintf_s(text, sizeof text, "%lu", value);
    return text;
}

std::string toString(const unsigned long long& value)
{
    char digits[32];
    size_t n = 0;
    unsigned long long rest = value;
    // The body runs once even for 0, which gives "0". Digits come out lowest first, at most 20 of
    // them for 64 bits, and are appended in reverse below.
    do {
        digits[n++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    std::string result;
    while (n > 0)
        result += digits[--n];
    return result;
}

std::string toString(const double& value)
{
    char text[kNumberTextSize];
    // "%f" prints six decimals: 1.5 gives "1.500000".
    sprintf_s(text, sizeof text, "%f", value);
    return text;
}

std::string byteToHex(unsigned char byte)
{
    char text[8];
    sprintf_s(text, sizeof text, "%02X", static_cast<unsigned int>(byte));
    return text;
}

std::string dateToString(const unsigned char* date)
{
    if (date == nullptr)
        return std::string();
    // The year is stored high byte first, then month and day. Bytes 07 E8 0C 05 are packed as
    // 0x07E80C05 and print as "2024-12-05".
    const unsigned int year = (static_cast<unsigned int>(date[0]) << 8) | date[1];
    return dateToString((year << 16) | (static_cast<unsigned int>(date[2]) << 8) | date[3]);
}

std::string dateToString(unsigned int date)
{
    // The fields are not checked against a calendar: month 0 prints as "00". Month and day are
    // padded to two digits, the year is not.
    const unsigned int year = date >> 16;
    const unsigned int month = (date >> 8) & 0xFFu;
    const unsigned int day = date & 0xFFu;
    char text[64];
    sprintf_s(text, sizeof text, "%u", year);
    std::string result(text);
    result += "-";
    if (month <= 9)
        result += "0";
    sprintf_s(text, sizeof text, "%u", month);
    result += text;
    result += "-";
    if (day <= 9)
        result += "0";
    sprintf_s(text, sizeof text, "%u", day);
    result += text;
    return result;
}

unsigned char clampPercentage(const unsigned char& value)
{
    // Rounds to the nearest multiple of 5: 52 gives 50, 53 gives 55. Values above 100 are rounded
    // the same way, and since 255 is itself a multiple of 5, rounding up cannot overflow the byte.
    switch (value % 5) {
    case 1:
        return static_cast<unsigned char>(value - 1);
    case 2:
        return static_cast<unsigned char>(value - 2);
    case 3:
        return static_cast<unsigned char>(value + 2);
    case 4:
        return static_cast<unsigned char>(value + 1);
    default:
        return value;
    }
}

bool ipToNumber(unsigned char* address, const std::string& text)
{
    unsigned int part[4] = {0, 0, 0, 0};
    const int read = std::sscanf(text.c_str(), "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]);
    // The bytes are stored before the checks, so the caller must look at the result before using
    // them. Numbers that were not read are stored as 0, and 300 is stored as its low byte, 44.
    if (address != nullptr)
        for (int i = 0; i < 4; ++i)
            address[i] = static_cast<unsigned char>(part[i] & 0xFFu);
    if (read != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (part[i] > 255)
            return false;
    return true;
}

std::string toIpV4String(const unsigned char* address)
{
    if (address == nullptr)
        return std::string();
    char text[32];
    sprintf_s(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(address[0]), static_cast<int>(address[1]),
              static_cast<int>(address[2]), static_cast<int>(address[3]));
    return text;
}

std::string toIpV4String(unsigned int address)
{
    unsigned char bytes[4];
    // The bytes are taken in memory order, so the value must already lie in memory with the first
    // number's byte first. On a little-endian machine that is the low byte.
    std::memcpy(bytes, &address, sizeof bytes);
    return toIpV4String(bytes);
}

unsigned int stringToIndex(const char** first, const char** end, const char* text)
{
    unsigned int index = 0;
    for (const char** entry = first; entry != end; ++entry, ++index)
        if (text != nullptr && *entry != nullptr && std::strcmp(*entry, text) == 0)
            return index;
    // No match gives the number of entries, so callers compare the result with the table's length.
    // Null entries never match but still count towards the index.
    return index;
}

std::string MacToString(const unsigned char* mac)
{
    if (mac == nullptr)
        return std::string();
    std::string result;
    char text[8];
    for (int i = 0; i < 6; ++i) {
        sprintf_s(text, sizeof text, "%02X:", static_cast<unsigned int>(mac[i]));
        result += text;
    }
    // Each of the six bytes brought its own colon; the last one is dropped.
    result.erase(result.size() - 1);
    return result;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Returns 0 on success, 1 for empty text, 2 for more than eight digits and 4 for a character that
// is not a hex digit. On 1 and 2 the value is left alone; on 4 it holds the sum of the digits read
// so far from the right.
int xtoi(const std::string& text, unsigned int& value)
{
    // Copying through c_str ends the text at its first NUL, so whatever follows is ignored.
    const std::string digits(text.c_str());
    if (digits.empty())
        return 1;
    // Eight digits fill 32 bits exactly, so the sum below cannot overflow.
    if (digits.size() > 8)
        return 2;
    value = 0;
    unsigned int weight = 1;
    // Works from the last digit, the weight growing 16 times a step: "1F" gives 15 * 1 + 1 * 16 =
    // 31.
    for (std::string::size_type pos = digits.size(); pos-- > 0; weight <<= 4) {
        const int digit = hexDigitValue(digits[pos]);
        if (digit < 0)
            return 4;
        value += static_cast<unsigned int>(digit) * weight;
    }
    return 0;
}

unsigned char hexStringToByte(const std::string& text)
{
    return hexStringToInt<unsigned char>(text);
}

unsigned char hexStringToByte2(const std::string& text)
{
    return hexStringToInt<unsigned char>(text);
}

void hexStringToBytes(const std::string& text, unsigned char* bytes, unsigned int capacity, unsigned int& count)
{
    count = 0;
    if (bytes == nullptr)
        return;
    // Rounded up, so an odd last digit forms a piece of its own; the capacity then bounds what is
    // written.
    const std::string::size_type pieces = (text.size() + 1) / 2;
    const std::string::size_type written = std::min<std::string::size_type>(pieces, capacity);
    for (std::string::size_type k = 0; k < written; ++k)
        bytes[k] = hexStringToByte(text.substr(2 * k, 2));
    // Only full pairs are counted: "ABC" with room for two bytes writes both and reports 1.
    count = static_cast<unsigned int>(std::min<std::string::size_type>(text.size() / 2, written));
}

std::string stringToArray(const std::string& text)
{
    std::string result;
    // An odd last digit becomes a character of its own here, so "ABC" gives two. The result may
    // hold NUL characters; its length is what counts.
    for (std::string::size_type pos = 0; pos < text.size(); pos += 2)
        result += static_cast<char>(hexStringToByte(text.substr(pos, 2)));
    return result;
}

std::string hexToVersion(const unsigned char* bytes, unsigned short count)
{
    std::string result;
    if (bytes == nullptr)
        return result;
    // Bytes other than digits and dots are skipped wherever they stand: 'V', '1', '.', '2', 0
    // gives "1.2".
    for (unsigned short i = 0; i < count; ++i)
        if ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == '.')
            result += static_cast<char>(bytes[i]);
    return result;
}

} // namespace Conversion
