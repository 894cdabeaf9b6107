/*
 * Wraps one std::string and mirrors much of its interface, with overloads for istring, std::string
 * and C text so that callers can mix the three. The spelling stays in m_text; letter case is set
 * aside only while texts are compared or searched. Texts convert implicitly in both directions, so
 * the argument's type decides which overload, and therefore which matching rule, applies.
 */
#ifndef VORN_COMMON_ISTRING_H
#define VORN_COMMON_ISTRING_H

// A string that keeps its characters as given and ignores letter case in
// comparisons and searches.

#include <string>

namespace Common {

class istring {
public:
    typedef std::string::size_type size_type;
    static constexpr size_type npos = std::string::npos;

    istring();
    // Explicit, so a lone char never turns into a string unasked; appending one takes istring(c),
    // as += and + have no char overload.
    explicit istring(char c);
    // The first n characters of a C text (all of it when n is npos).
    istring(const char* text, size_type n = npos);
    // The n characters that begin at pos; pos beyond the end throws
    // std::out_of_range.
    istring(const char* text, size_type pos, size_type n);
    istring(const std::string& text);
    istring(const istring& other);
    ~istring();

    // Yields a separate std::string: comparing that one is case-sensitive again, and changing it
    // leaves this object alone.
    operator std::string() const;
    const char* c_str() const;
    size_type size() const;
    bool empty() const;
    void clear();
    char& operator[](size_type pos);
    const char& operator[](size_type pos) const;

    istring& operator=(char c);
    istring& operator=(const char* text);
    istring& operator=(const std::string& text);
    istring& operator=(const istring& other);

    istring& operator+=(const istring& other);
    istring& operator+=(const std::string& text);
    istring& operator+=(const char* text);

    bool operator==(const istring& other) const;
    bool operator==(const std::string& other) const;
    // Without a C text overload, a literal would convert equally well to istring and std::string,
    // and the call would be ambiguous.
    bool operator==(const char* other) const;
    bool operator!=(const istring& other) const;
    bool operator!=(const std::string& other) const;
    bool operator!=(const char* other) const;
    // Must agree with ==, because Common::map places keys by < but looks them up by ==. With
    // "Disk" present, inserting "DISK" replaces the value and keeps the key spelled "Disk".
    bool operator<(const istring& other) const;
    bool operator<(const std::string& other) const;
    bool operator<(const char* other) const;

    // A literal does not come here but to the exact overload: in "Disk0",
    // find(std::string("disk")) gives 0, while find("disk") gives npos.
    size_type find(const istring& needle, size_type start = 0) const;
    size_type find(const std::string& needle, size_type start = 0) const;
    size_type find(char needle, size_type start = 0) const;
    size_type find(const char* needle, size_type start, size_type length) const;
    // Exact search, letter case included.
    size_type find(const char* needle, size_type start = 0) const;

    size_type rfind(const istring& needle, size_type start = npos) const;
    size_type rfind(const std::string& needle, size_type start = npos) const;
    size_type rfind(char needle, size_type start = npos) const;
    size_type rfind(const char* needle, size_type start = npos) const;
    size_type rfind(const char* needle, size_type start, size_type length) const;

    // The part is again an istring, so its comparisons go on ignoring case.
    istring substr(size_type pos = 0, size_type count = npos) const;

    istring& replace(size_type pos, size_type count, const char* text);
    istring& replace(size_type pos, size_type count, const std::string& text);
    istring& replace(size_type pos, size_type count, const istring& text);

private:
    size_type findIgnoringCase(const char* needle, size_type n, size_type start) const;
    size_type rfindIgnoringCase(const char* needle, size_type n, size_type start) const;

    std::string m_text;
};

// Free functions, so a std::string or C text can also stand on the left.
istring operator+(const istring& left, const istring& right);
istring operator+(const istring& left, const std::string& right);
istring operator+(const std::string& left, const istring& right);
istring operator+(const istring& left, const char* right);
istring operator+(const char* left, const istring& right);

} // namespace Common

#endif
