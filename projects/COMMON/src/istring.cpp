/*
 * Wraps a std::string that keeps its letters as given while its comparison operators ignore case.
 * The operators pass pointer and length to equalIgnoringCase or lessIgnoringCase, so istring,
 * std::string and C text operands follow the same rules. findIgnoringCase and rfindIgnoringCase do
 * the same for searches. C texts pass through textOrEmpty or a null test of their own, so null
 * acts as an empty text. Letters are folded one byte at a time by tolower, so the result depends
 * on the C locale.
 */
#include "istring.h"

#include <cctype>
#include <cstring>
#include <stdexcept>

namespace Common {

namespace {

bool sameIgnoringCase(char a, char b)
{
    // The casts matter because tolower is undefined for negative values other than EOF, which a
    // plain char can hold.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Lengths are compared first, so the loop can index both texts, and a zero byte inside a text
// counts like any other.
bool equalIgnoringCase(const char* a, std::string::size_type na, const char* b, std::string::size_type nb)
{
    if (na != nb)
        return false;
    for (std::string::size_type i = 0; i < na; ++i)
        if (!sameIgnoringCase(a[i], b[i]))
            return false;
    return true;
}

// Orders by the first differing folded character, then by length: "ab" comes before "ABC", and
// "abc" and "ABC" are neither less than the other. That agrees with operator==, which sorted
// containers rely on.
bool lessIgnoringCase(const char* a, std::string::size_type na, const char* b, std::string::size_type nb)
{
    std::string::size_type n = na < nb ? na : nb;
    for (std::string::size_type i = 0; i < n; ++i) {
        int ca = std::tolower(static_cast<unsigned char>(a[i]));
        int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return na < nb;
}

// A null C text reads as the empty text.
const char* textOrEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

} // namespace

istring::istring() {}

istring::istring(char c) : m_text(1, c) {}

// Takes at most n characters but stops at a terminator. With a real n the text needs no terminator
// if n characters can be read; npos means the whole text.
istring::istring(const char* text, size_type n)
{
    text = textOrEmpty(text);
    m_text.assign(text, n == npos ? std::strlen(text) : strnlen(text, n));
}

// Takes up to n characters from pos: "hello" with pos 2 and n 2 gives "ll". A pos equal to the
// length gives an empty text, a larger one throws.
istring::istring(const char* text, size_type pos, size_type n)
{
    text = textOrEmpty(text);
    const size_type length = std::strlen(text);
    if (pos > length)
        throw std::out_of_range("basic_string::basic_string");
    // Comparing n with what is left avoids pos + n, which would wrap for n equal to npos.
    m_text.assign(text + pos, n < length - pos ? n : length - pos);
}

istring::istring(const std::string& text) : m_text(text) {}

istring::istring(const istring& other) : m_text(other.m_text) {}

istring::~istring() {}

// Hands out a copy, so changing it leaves this object alone.
istring::operator std::string() const { return m_text; }

const char* istring::c_str() const { return m_text.c_str(); }

istring::size_type istring::size() const { return m_text.size(); }

bool istring::empty() const { return m_text.empty(); }

void istring::clear() { m_text.clear(); }

// The position is not checked; the caller must keep it within the text.
char& istring::operator[](size_type pos) { return m_text[pos]; }

const char& istring::operator[](size_type pos) const { return m_text[pos]; }

istring& istring::operator=(char c)
{
    m_text.assign(1, c);
    return *this;
}

istring& istring::operator=(const char* text)
{
    m_text = textOrEmpty(text);
    return *this;
}

istring& istring::operator=(const std::string& text)
{
    m_text = text;
    return *this;
}

istring& istring::operator=(const istring& other)
{
    m_text = other.m_text;
    return *this;
}

istring& istring::operator+=(const istring& other)
{
    m_text += other.m_text;
    return *this;
}

istring& istring::operator+=(const std::string& text)
{
    m_text += text;
    return *this;
}

istring& istring::operator+=(const char* text)
{
    m_text += textOrEmpty(text);
    return *this;
}

bool istring::operator==(const istring& other) const
{
    return equalIgnoringCase(m_text.data(), m_text.size(), other.m_text.data(), other.m_text.size());
}

bool istring::operator==(const std::string& other) const
{
    return equalIgnoringCase(m_text.data(), m_text.size(), other.data(), other.size());
}

bool istring::operator==(const char* other) const
{
    other = textOrEmpty(other);
    return equalIgnoringCase(m_text.data(), m_text.size(), other, std::strlen(other));
}

bool istring::operator!=(const istring& other) const { return !(*this == other); }

bool istring::operator!=(const std::string& other) const { return !(*this == other); }

bool istring::operator!=(const char* other) const { return !(*this == other); }

bool istring::operator<(const istring& other) const
{
    return lessIgnoringCase(m_text.data(), m_text.size(), other.m_text.data(), other.m_text.size());
}

bool istring::operator<(const std::string& other) const
{
    return lessIgnoringCase(m_text.data(), m_text.size(), other.data(), other.size());
}

bool istring::operator<(const char* other) const
{
    other = textOrEmpty(other);
    return lessIgnoringCase(m_text.data(), m_text.size(), other, std::strlen(other));
}

// Returns the first match at or after start, or npos. "LL" in "Hello" is tried at 0 and 1 and
// found at 2. An empty needle matches at start itself as long as start is not beyond the end.
istring::size_type istring::findIgnoringCase(const char* needle, size_type n, size_type start) const
{
    const size_type size = m_text.size();
    // Without this test size - n would wrap and the loop would read past the text.
    if (n > size)
        return npos;
    for (size_type pos = start; pos <= size - n; ++pos)
        if (equalIgnoringCase(m_text.data() + pos, n, needle, n))
            return pos;
    return npos;
}

// Returns the last match that begins at or before start, or npos. For "bc" in "abcABC" with start
// npos, start becomes 5, then 4, where "BC" matches. An empty needle is found at the last
// character at most, so at 2 in "abc".
istring::size_type istring::rfindIgnoringCase(const char* needle, size_type n, size_type start) const
{
    const size_type size = m_text.size();
    const size_type last = size == 0 ? 0 : size - 1;
    // Limiting start to the last character also keeps start + n below from wrapping.
    if (start == npos || start > last)
        start = last;
    if (n > size)
        return npos;
    if (start + n > size)
        start = size - n;
    // The decrement inside the test lets position 0 be tried although the type is unsigned.
    for (size_type pos = start + 1; pos-- > 0;)
        if (equalIgnoringCase(m_text.data() + pos, n, needle, n))
            return pos;
    return npos;
}

istring::size_type istring::find(const istring& needle, size_type start) const
{
    return findIgnoringCase(needle.m_text.data(), needle.m_text.size(), start);
}

istring::size_type istring::find(const std::string& needle, size_type start) const
{
    return findIgnoringCase(needle.data(), needle.size(), start);
}

istring::size_type istring::find(char needle, size_type start) const
{
    // A single character is searched as a text of length 1, so it needs no terminator.
    return findIgnoringCase(&needle, 1, start);
}

istring::size_type istring::find(const char* needle, size_type start, size_type length) const
{
    // A null needle is the empty text, whatever length comes with it.
    return needle != nullptr ? findIgnoringCase(needle, length, start) : findIgnoringCase("", 0, start);
}

istring::size_type istring::find(const char* needle, size_type start) const
{
    return m_text.find(textOrEmpty(needle), start);
}

istring::size_type istring::rfind(const istring& needle, size_type start) const
{
    return rfindIgnoringCase(needle.m_text.data(), needle.m_text.size(), start);
}

istring::size_type istring::rfind(const std::string& needle, size_type start) const
{
    return rfindIgnoringCase(needle.data(), needle.size(), start);
}

istring::size_type istring::rfind(char needle, size_type start) const
{
    return rfindIgnoringCase(&needle, 1, start);
}

istring::size_type istring::rfind(const char* needle, size_type start) const
{
    needle = textOrEmpty(needle);
    return rfindIgnoringCase(needle, std::strlen(needle), start);
}

// The length is taken as given, not measured, so needle must have that many readable characters.
istring::size_type istring::rfind(const char* needle, size_type start, size_type length) const
{
    return needle != nullptr ? rfindIgnoringCase(needle, length, start) : rfindIgnoringCase("", 0, start);
}

// A pos equal to the size gives an empty text; count is cut to what is left.
istring istring::substr(size_type pos, size_type count) const
{
    if (pos > m_text.size())
        throw std::out_of_range("basic_string::substr");
    return istring(m_text.substr(pos, count));
}

// Null text removes the range. std::string::replace cuts count to the end and throws out_of_range
// when pos is beyond it.
istring& istring::replace(size_type pos, size_type count, const char* text)
{
    m_text.replace(pos, count, textOrEmpty(text));
    return *this;
}

istring& istring::replace(size_type pos, size_type count, const std::string& text)
{
    m_text.replace(pos, count, text);
    return *this;
}

istring& istring::replace(size_type pos, size_type count, const istring& text)
{
    m_text.replace(pos, count, text.m_text);
    return *this;
}

// Like the overloads below, works on a copy of the left side, so neither operand changes and both
// keep their letter case.
istring operator+(const istring& left, const istring& right)
{
    istring result(left);
    result += right;
    return result;
}

istring operator+(const istring& left, const std::string& right)
{
    istring result(left);
    result += right;
    return result;
}

istring operator+(const std::string& left, const istring& right)
{
    istring result(left);
    result += right;
    return result;
}

istring operator+(const istring& left, const char* right)
{
    istring result(left);
    result += right;
    return result;
}

istring operator+(const char* left, const istring& right)
{
    istring result(left);
    result += right;
    return result;
}

} // namespace Common
