/*
 * Checks the text helpers, the case-insensitive istring and the bounded copy functions by giving
 * them literal inputs and comparing the results. Results of istring are mostly converted to
 * std::string first, because its own comparison ignores case and would hide a changed letter. The
 * copy functions are judged by their status, zero for done and nonzero for refused, and after a
 * success by what the buffer holds. Each test builds its own values, so none depends on another
 * having run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "commonstring.h"
#include "istring.h"
#include "safecopy.h"

using Common::istring;

TEST(TextTrim, RemovesBlanksAndNulsAtEitherEndOnly)
{
    // Texts with NULs are built with an explicit length, since a plain literal would end at the
    // first one. The five characters NUL, blank, x, blank, NUL lose two on the left, two on the
    // right, or all but the x.
    struct Case {
        std::string text, left, right, both;
    } cases[] = {
        {"  \t", "", "", ""},
        {"a b", "a b", "a b", "a b"},
        {std::string("\0 x \0", 5), std::string("x \0", 3), std::string("\0 x", 3), "x"},
        {"\v\f\r\nx\t", "x\t", "\v\f\r\nx", "x"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left, Common::TrimLeft(c.text));
        EXPECT_EQ(c.right, Common::TrimRight(c.text));
        EXPECT_EQ(c.both, Common::Trim(c.text));
    }
}

TEST(TextTrim, LeadingZeros)
{
    // Not even the last zero is kept, so a text of zeros alone becomes empty. A leading blank
    // stops the trimming before it starts.
    EXPECT_EQ("", Common::TrimLeadingZeros("0"));
    EXPECT_EQ("", Common::TrimLeadingZeros("000"));
    EXPECT_EQ("10", Common::TrimLeadingZeros("0010"));
    EXPECT_EQ(" 0", Common::TrimLeadingZeros(" 0"));
}

TEST(TextCase, ConvertsLettersOnly)
{
    EXPECT_EQ("ABC-1Z", Common::UpperCase("aBc-1z"));
    EXPECT_EQ("abc-1z", Common::LowerCase("aBc-1Z"));
}

// This set is narrower than what the trim functions remove: vertical tab, form feed and NUL are
// trimmed there but do not count as white space here.
TEST(TextWhiteSpace, OnlyTabBlankLineFeedAndCarriageReturn)
{
    for (char c : {'\t', ' ', '\n', '\r'})
        EXPECT_TRUE(Common::IsWhiteSpace(c)) << int(c);
    for (char c : {'\v', '\f', '\0', 'a'})
        EXPECT_FALSE(Common::IsWhiteSpace(c)) << int(c);
}

// Leading blanks and one sign are skipped, then digits are read up to the first other character;
// with no digits the result is 0. Values wrap modulo the width: 300 becomes 300 - 256 = 44 as a
// byte, and -1 becomes 255.
TEST(DecimalParsing, WrapsInTheResultWidth)
{
    EXPECT_EQ(255, Common::toByte("-1"));
    EXPECT_EQ(44, Common::toByte("300"));
    EXPECT_EQ(70000u % 65536u, Common::toWord("70000"));
    EXPECT_EQ(12u, Common::toDWord("  +12 34"));
    // Only one sign is accepted, so the minus after the plus ends the number before any digit.
    EXPECT_EQ(0ull, Common::toQWord("+-5"));
    EXPECT_EQ(0u, Common::toDWord(""));
    EXPECT_EQ(0u, Common::toDWord("abc"));
    EXPECT_EQ(18446744073709551615ull, Common::toQWord("18446744073709551615"));
    EXPECT_EQ(0ull, Common::toQWord("18446744073709551616"));
    EXPECT_EQ(7u, Common::toDWord("\t\n7x9"));
}

TEST(ModuleName, IsFixed)
{
    EXPECT_EQ("application.exe", Common::moduleName());
    EXPECT_EQ(Common::moduleName(), Common::moduleName());
}

TEST(CaseInsensitiveString, KeepsCharactersAndComparesIgnoringCase)
{
    istring abc("ABC");
    EXPECT_STREQ("ABC", abc.c_str());
    EXPECT_EQ("ABC", static_cast<std::string>(abc));
    EXPECT_TRUE(abc == "abc");
    EXPECT_TRUE(abc == std::string("aBc"));
    EXPECT_TRUE(abc == istring("abc"));
    EXPECT_FALSE(istring("abc") == "ab");
    EXPECT_TRUE(istring("abc") != "ab");

    EXPECT_TRUE(istring("abc") < "ABD");
    EXPECT_FALSE(istring("ABD") < "abc");
    EXPECT_TRUE(istring("ab") < "abc");
    EXPECT_FALSE(istring("abc") < "ab");
    // Texts that differ only in case must not order before one another, in agreement with ==.
    EXPECT_FALSE(istring("abc") < "ABC");
    EXPECT_TRUE(istring("a") < std::string("B"));
}

TEST(CaseInsensitiveString, Construction)
{
    EXPECT_EQ("x", std::string(istring('x')));
    // With two arguments the number is a length; with three, the first number is a position and
    // the second a length. A length past the end is cut, but a position past the end throws.
    EXPECT_EQ("ab", std::string(istring("abcdef", 2)));
    EXPECT_EQ("cd", std::string(istring("abcdef", 2, 2)));
    EXPECT_EQ("ef", std::string(istring("abcdef", 4, 100)));
    EXPECT_THROW(istring("abc", 4, 1), std::out_of_range);
    // A length beyond the text's end stops at its terminator.
    EXPECT_EQ("ab", std::string(istring("ab", 10)));
    istring empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(0u, empty.size());
}

TEST(CaseInsensitiveString, AssignmentAndConcatenation)
{
    istring s;
    s = 'q';
    EXPECT_EQ("q", std::string(s));
    s = "Abc";
    s += istring("D");
    s += std::string("e");
    s += "F";
    EXPECT_EQ("AbcDeF", std::string(s));
    EXPECT_EQ('D', s[3]);
    EXPECT_EQ("ab", std::string(istring("a") + istring("b")));
    EXPECT_EQ("ab", std::string(istring("a") + std::string("b")));
    EXPECT_EQ("ab", std::string(std::string("a") + istring("b")));
    EXPECT_EQ("ab", std::string(istring("a") + "b"));
    EXPECT_EQ("ab", std::string("a" + istring("b")));
    s.clear();
    EXPECT_TRUE(s.empty());
}

TEST(CaseInsensitiveString, ForwardSearch)
{
    const istring s("abcABC");
    EXPECT_EQ(0u, s.find(istring("ABC")));
    // Starting at 1 skips the match at 0, so the upper-case run at 3 is found.
    EXPECT_EQ(3u, s.find(std::string("abc"), 1));
    EXPECT_EQ(1u, s.find('B'));
    EXPECT_EQ(4u, s.find('b', 2));
    // With a length given, a C text is matched ignoring case, and only its first two characters
    // count: "CA" matches "cA" at 2.
    EXPECT_EQ(2u, s.find("CAx", 0, 2));
    // A plain C text is matched exactly.
    EXPECT_EQ(3u, s.find("ABC"));
    EXPECT_EQ(istring::npos, s.find("aBC"));
    EXPECT_EQ(istring::npos, istring("ab").find(istring("abc")));
    EXPECT_EQ(istring::npos, s.find('a', 7));
}

TEST(CaseInsensitiveString, BackwardSearch)
{
    EXPECT_EQ(3u, istring("abcABC").rfind('a'));
    EXPECT_EQ(0u, istring("abc").rfind('A'));
    EXPECT_EQ(istring::npos, istring("ab").rfind(istring("abc")));
    EXPECT_EQ(istring::npos, istring("ab").find(istring("abc")));
    // Unlike the forward search, a plain C text ignores case here: from 2 downwards, "ABC" matches
    // "abc" at 0.
    EXPECT_EQ(0u, istring("abcABC").rfind("ABC", 2));
    EXPECT_EQ(3u, istring("abcABC").rfind(std::string("abc"), 100));
    EXPECT_EQ(2u, istring("abcABC").rfind("cA", 4, 2));
    EXPECT_EQ(4u, istring("abcABC").rfind("bcX", istring::npos, 2));
    // A start too close to the end moves back so the needle fits.
    EXPECT_EQ(3u, istring("abcABC").rfind(istring("ab"), 5));
    EXPECT_EQ(istring::npos, istring("").rfind('a'));
    EXPECT_EQ(istring::npos, istring("xyz").rfind('a'));
}

// A null C text is the empty text in every search, whatever length comes
// with it: it is never read.
TEST(CaseInsensitiveString, NullNeedleSearchesAsTheEmptyText)
{
    const char* none = nullptr;
    const std::string empty;
    struct Case {
        const char* text;
        istring::size_type start;
        istring::size_type length;
        istring::size_type found;  // forward
        istring::size_type foundBack;  // backward
    } cases[] = {
        {"abc", 0, 0, 0, 0},
        {"abc", 0, 5, 0, 0},
        {"abc", 2, 1, 2, 2},
        {"abc", 3, 3, 3, 2},
        {"abc", 4, 1, istring::npos, 2},
        {"abc", istring::npos, 7, istring::npos, 2},
        {"", 0, 3, 0, 0},
        {"", 1, 3, istring::npos, 0},
    };
    for (const Case& c : cases) {
        const istring s(c.text);
        SCOPED_TRACE(std::string("'") + c.text + "' from " + std::to_string(c.start) + " length " +
                     std::to_string(c.length));
        // Going forward, the empty text is found at the start itself while that is no greater than
        // the size, so 3 is found in "abc" and 4 is not.
        EXPECT_EQ(c.found, s.find(none, c.start, c.length));
        EXPECT_EQ(c.found, s.find(none, c.start));
        EXPECT_EQ(c.found, s.find(empty, c.start));
        // Going backward, the start is cut to the last character rather than to the size: 3, 4 and
        // npos all give 2 in "abc". An empty text gives 0.
        EXPECT_EQ(c.foundBack, s.rfind(none, c.start, c.length));
        EXPECT_EQ(c.foundBack, s.rfind(none, c.start));
        EXPECT_EQ(c.foundBack, s.rfind(empty, c.start));
    }
}

TEST(CaseInsensitiveString, SubstrAndReplace)
{
    istring s("Hello");
    EXPECT_EQ("ell", std::string(s.substr(1, 3)));
    // A position equal to the size is valid and gives the empty text; one further throws.
    EXPECT_EQ("", std::string(s.substr(5)));
    // The exception is caught by hand because its message is checked too.
    try {
        s.substr(6, 1);
        FAIL() << "expected out_of_range";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ("basic_string::substr", e.what());
    }
    s.replace(0, 1, "J");
    EXPECT_EQ("Jello", std::string(s));
    s.replace(1, 4, std::string("ump"));
    EXPECT_EQ("Jump", std::string(s));
    // Replacing no characters at the end position appends.
    s.replace(4, 0, istring("ed"));
    EXPECT_EQ("Jumped", std::string(s));
}

TEST(BoundedCopy, CopiesWhatFitsAndRefusesWhatDoesNot)
{
    char dest[8];
    EXPECT_EQ(0, _VL_memcpy(dest, sizeof dest, "abcd", 4, __FILE__, __LINE__));
    EXPECT_EQ(0, std::memcmp(dest, "abcd", 4));

    std::memset(dest, 'x', sizeof dest);
    // The size passed is the limit, even though the array is larger: eight bytes do not go into
    // four.
    EXPECT_NE(0, _VL_memcpy(dest, 4, "abcdefgh", 8, __FILE__, __LINE__));
    EXPECT_NE(0, _VL_memcpy(nullptr, 4, "ab", 2, __FILE__, __LINE__));
    EXPECT_NE(0, _VL_memcpy(dest, 0, "ab", 2, __FILE__, __LINE__));

    EXPECT_EQ(0, _VL_strcpy(dest, sizeof dest, "hello", __FILE__, __LINE__));
    EXPECT_STREQ("hello", dest);
    // The terminator counts: "hello" needs six bytes.
    EXPECT_NE(0, _VL_strcpy(dest, 4, "hello", __FILE__, __LINE__));

    // The count limits how much is taken from the source, and the result is still terminated.
    EXPECT_EQ(0, _VL_strncpy(dest, sizeof dest, "hello world", 3, __FILE__, __LINE__));
    EXPECT_STREQ("hel", dest);
    // Five characters do not fit in three bytes, and the call is refused rather than cutting the
    // text short.
    EXPECT_NE(0, _VL_strncpy(dest, 3, "hello", 5, __FILE__, __LINE__));

    EXPECT_EQ(0, _VL_strcpy(dest, sizeof dest, "ab", __FILE__, __LINE__));
    EXPECT_EQ(0, _VL_strcat(dest, sizeof dest, "cd", __FILE__, __LINE__));
    EXPECT_STREQ("abcd", dest);
    // The text already there counts as well: 4 + 6 characters and the terminator make 11, more
    // than 8.
    EXPECT_NE(0, _VL_strcat(dest, sizeof dest, "efghij", __FILE__, __LINE__));

    // The buffer is set afresh, so the next check does not rely on what a refused call leaves
    // behind.
    EXPECT_EQ(0, _VL_strcpy(dest, sizeof dest, "ab", __FILE__, __LINE__));
    EXPECT_EQ(0, _VL_strncat(dest, sizeof dest, "cdefgh", 2, __FILE__, __LINE__));
    EXPECT_STREQ("abcd", dest);
    EXPECT_NE(0, _VL_strncat(dest, sizeof dest, "efghij", 6, __FILE__, __LINE__));
}
