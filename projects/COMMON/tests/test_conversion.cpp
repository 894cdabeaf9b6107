/*
 * Checks the text, number, byte and time conversions against fixed expected results, most of them
 * in literal form. Most tests are self-contained: a helper gets an input, and both its result and
 * the bytes or variables it writes are compared. Output variables are often preset to a marker
 * such as 0xEE, 99 or 77, so a missing write or one too many shows up. Several tests also fix what
 * happens on empty, null, overlong or out-of-range input, so changing such a result means changing
 * callers' expectations. The time tests depend on the process-wide TZ setting, and the one that
 * changes it restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bigendian.h"
#include "commontime.h"
#include "conversion.h"
#include "convertible.h"
#include "list.h"

TEST(NumberText, DecimalForms)
{
    // An unsigned char goes through as a number, not as the character with that code.
    EXPECT_EQ("255", Conversion::toString(static_cast<unsigned char>(255)));
    EXPECT_EQ("65535", Conversion::toString(static_cast<unsigned short>(65535)));
    EXPECT_EQ("4294967295", Conversion::toString(4294967295u));
    EXPECT_EQ("-5", Conversion::toString(-5));
    EXPECT_EQ("18446744073709551615", Conversion::toString(18446744073709551615ul));
    EXPECT_EQ("0", Conversion::toString(0ull));
    EXPECT_EQ("18446744073709551615", Conversion::toString(18446744073709551615ull));
    // Floating-point values come out in fixed notation with six decimals, so 2.0 does not shorten
    // to "2".
    EXPECT_EQ("2.000000", Conversion::toString(2.0));
    EXPECT_EQ("-0.500000", Conversion::toString(-0.5));
}

TEST(NumberText, HexadecimalForms)
{
    // The width follows the type, with two upper-case digits per byte: 171 is AB, padded to eight
    // digits for a four-byte unsigned int, while 26 as an unsigned short gives "001A".
    EXPECT_EQ("000000AB", Conversion::hexToString<unsigned int>(171u));
    EXPECT_EQ("41", Conversion::hexToString<char>('A'));
    EXPECT_EQ("FF", Conversion::hexToString<unsigned char>(255));
    // A negative number shows its two's complement bits, so -1 in a four-byte int is eight Fs and
    // no minus sign.
    EXPECT_EQ("FFFFFFFF", Conversion::hexToString<int>(-1));
    EXPECT_EQ("001A", Conversion::hexToString<unsigned short>(26));
    EXPECT_EQ("0123456789ABCDEF", Conversion::hexToString<unsigned long long>(0x0123456789ABCDEFull));
}

TEST(ByteArrayText, ForwardReversedAndBuffer)
{
    const unsigned char bytes[] = {0x01, 0x02, 0x03};
    EXPECT_EQ("01:02:03", Conversion::arrayToString<unsigned char>(bytes, 3, ":"));
    EXPECT_EQ("010203", Conversion::arrayToString<unsigned char>(bytes, 3, ""));
    EXPECT_EQ("", Conversion::arrayToString<unsigned char>(bytes, 0, ":"));
    // A null array yields an empty text even though the count says 3, so the pointer has to be
    // tested before the loop.
    EXPECT_EQ("", Conversion::arrayToString<unsigned char>(nullptr, 3, ":"));
    // Where char is signed, '\x80' is negative. It must still print as the two digits 80, without
    // the Fs that sign extension to int would put in front.
    const char chars[] = {'\x7f', '\x80'};
    EXPECT_EQ("7F 80", Conversion::arrayToString<char>(chars, 2, " "));

    EXPECT_EQ("030201", Conversion::arrayToStringR<unsigned char>(bytes, 3, ""));
    EXPECT_EQ("030201--", Conversion::arrayToStringR<unsigned char>(bytes, 3, "-"));
    EXPECT_EQ("", Conversion::arrayToStringR<unsigned char>(nullptr, 3, ""));

    const char text[] = {'A', 'B', '\0', 'C', 'D'};
    // The text ends at the first NUL or at the given length, whichever comes first: length 5 stops
    // at index 2 and gives "AB", length 1 gives "A".
    EXPECT_EQ("AB", Conversion::bufferToString<char>(text, 5));
    EXPECT_EQ("A", Conversion::bufferToString<char>(text, 1));
    EXPECT_EQ("", Conversion::bufferToString<char>(nullptr, 5));
    const unsigned char utext[] = {'x', 'y'};
    EXPECT_EQ("xy", Conversion::bufferToString<unsigned char>(utext, 2));
}

TEST(DateText, FromBytesAndPackedNumber)
{
    // The year is stored high byte first: 0x07E8 is 7 * 256 + 232 = 2024. One byte each for month
    // and day follows.
    const unsigned char date[] = {0x07, 0xE8, 0x02, 0x09};
    EXPECT_EQ("2024-02-09", Conversion::dateToString(date));
    // The packed form keeps the same order from the top bits down: 0x07E8 is the year, 0x02 the
    // month and 0x0C the day, 12.
    EXPECT_EQ("2024-02-12", Conversion::dateToString(0x07E8020Cu));
    EXPECT_EQ("2024-10-31", Conversion::dateToString(0x07E80A1Fu));
    // Nothing is checked against the calendar: 0x0D and 0xC8 simply print as 13 and 200. Month and
    // day are padded to two digits, but the year is not, hence "0-00-00" for zero.
    EXPECT_EQ("2024-13-200", Conversion::dateToString(0x07E80DC8u));
    EXPECT_EQ("0-00-00", Conversion::dateToString(0u));
}

TEST(Percentage, RoundsToNearestMultipleOfFive)
{
    // Rounding goes to the nearer multiple: 2 falls to 0, 3 rises to 5 and 7 falls to 5. Values
    // above 100 are rounded in the same way and not capped, so 253 becomes 255, which still fits
    // the byte.
    const struct {
        unsigned char in, out;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 5}, {4, 5}, {7, 5}, {98, 100}, {101, 100}, {253, 255}, {254, 255}, {255, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(c.out, Conversion::clampPercentage(c.in)) << int(c.in);
}

TEST(AddressText, IpAndMac)
{
    unsigned char ip[4] = {9, 9, 9, 9};
    EXPECT_TRUE(Conversion::ipToNumber(ip, "192.168.1.30"));
    EXPECT_EQ(0, std::memcmp(ip, "\xC0\xA8\x01\x1E", 4));
    // A refused address still changes the array. The octet 300 is stored as its low byte, 300 -
    // 256 = 44 = 0x2C, so callers must look at the return value before using the bytes.
    EXPECT_FALSE(Conversion::ipToNumber(ip, "192.168.1.300"));
    EXPECT_EQ(0, std::memcmp(ip, "\xC0\xA8\x01\x2C", 4));
    // With only three octets the call fails, but the three are stored and the fourth byte becomes
    // 0, replacing the 0x2C left by the previous call.
    EXPECT_FALSE(Conversion::ipToNumber(ip, "10.0.0"));
    EXPECT_EQ(0, std::memcmp(ip, "\x0A\x00\x00\x00", 4));
    EXPECT_FALSE(Conversion::ipToNumber(ip, "garbage"));

    const unsigned char address[] = {127, 0, 0, 1};
    EXPECT_EQ("127.0.0.1", Conversion::toIpV4String(address));
    // In the numeric form the lowest byte is the first octet: 0x0100007F gives 0x7F = 127, then 0,
    // 0 and 1.
    EXPECT_EQ("127.0.0.1", Conversion::toIpV4String(0x0100007Fu));
    const unsigned char high[] = {255, 254, 128, 0};
    EXPECT_EQ("255.254.128.0", Conversion::toIpV4String(high));

    const unsigned char mac[] = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    EXPECT_EQ("00:1B:2C:3D:4E:5F", Conversion::MacToString(mac));
}

TEST(IndexLookup, FirstExactMatchOrCount)
{
    const char* names[] = {"alpha", "beta", "gamma", "beta"};
    // "beta" stands at 1 and 3, and the first position wins. The end pointer is exclusive. A miss,
    // including one in letter case only, returns the number of elements, so callers must compare
    // the result with that count before indexing.
    EXPECT_EQ(1u, Conversion::stringToIndex(names, names + 4, "beta"));
    EXPECT_EQ(4u, Conversion::stringToIndex(names, names + 4, "Beta"));
    EXPECT_EQ(0u, Conversion::stringToIndex(names, names, "alpha"));
}

TEST(HexParsing, XtoiStatusAndValue)
{
    // Status 0 means every character was a hex digit, 4 that one was not. The values match reading
    // from the last character leftwards up to the bad one: "G1" keeps 1, "1G" stops at once with
    // 0, and "0x10" has gathered 16 when it meets the x.
    const struct {
        const char* text;
        int status;
        unsigned int value;
    } cases[] = {
        {"1F", 0, 31},     {"ffffffff", 0, 0xFFFFFFFFu}, {"G1", 4, 1}, {"1G", 4, 0},
        {"0x10", 4, 16},   {"00000001", 0, 1},
    };
    for (const auto& c : cases) {
        // The odd starting value proves that the result is overwritten even when the status is 4.
        unsigned int value = 12345;
        EXPECT_EQ(c.status, Conversion::xtoi(c.text, value)) << c.text;
        EXPECT_EQ(c.value, value) << c.text;
    }
    unsigned int untouched = 77;
    // Empty text (status 1) and more than eight digits (status 2) are turned away before anything
    // is stored, so the variable keeps 77.
    EXPECT_EQ(1, Conversion::xtoi("", untouched));
    EXPECT_EQ(77u, untouched);
    EXPECT_EQ(2, Conversion::xtoi("123456789", untouched));
    EXPECT_EQ(77u, untouched);
}

TEST(HexParsing, TrailingDigitsInTheTypeWidth)
{
    // Only the last two characters per byte of the type count, which is how a prefix drops out:
    // "0x1A" leaves "1A" = 26, and "123" leaves "23" = 35. Reading runs from the right and ends at
    // the first character that is no hex digit, so "1 A" gives 10 while "1A " gives 0.
    EXPECT_EQ(26, Conversion::hexStringToInt<unsigned char>("0x1A"));
    EXPECT_EQ(26, Conversion::hexStringToInt<unsigned char>("X1a"));
    EXPECT_EQ(35, Conversion::hexStringToInt<unsigned char>("123"));
    EXPECT_EQ(10, Conversion::hexStringToInt<unsigned char>("1 A"));
    EXPECT_EQ(0, Conversion::hexStringToInt<unsigned char>("1A "));
    EXPECT_EQ(0, Conversion::hexStringToInt<unsigned char>(""));
    EXPECT_EQ(0x3456, Conversion::hexStringToInt<unsigned short>("123456"));
    EXPECT_EQ(0xDEADBEEFu, Conversion::hexStringToInt<unsigned int>("0xdeadBEEF"));
    EXPECT_EQ(0x0123456789ABCDEFull, Conversion::hexStringToInt<unsigned long long>("FF0123456789abcdef"));
    EXPECT_EQ(0xAB, Conversion::hexStringToByte("ab"));
    EXPECT_EQ(0xAB, Conversion::hexStringToByte2("AB"));
}

// The buffer's capacity bounds every write: an odd last digit makes one more
// byte where it fits, a long text fills the buffer and stops.
TEST(HexParsing, BytesNeverWrittenPastTheBuffer)
{
    // In some rows the capacity passed is smaller than the real four-byte array, so a write beyond
    // it lands on a 0xEE marker and is caught without touching foreign memory.
    const struct
    {
        const char* text;
        unsigned int capacity;
        unsigned int count;
        std::vector<unsigned char> bytes;   // the whole 4-byte buffer after
    } cases[] = {
        {"0A1b", 4, 2, {0x0A, 0x1B, 0xEE, 0xEE}},
        {"0A1b2", 4, 2, {0x0A, 0x1B, 0x02, 0xEE}},
        {"0A1b2", 2, 2, {0x0A, 0x1B, 0xEE, 0xEE}},
        {"0102030405", 3, 3, {0x01, 0x02, 0x03, 0xEE}},
        {"", 4, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"0102", 0, 0, {0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        unsigned char bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        unsigned int count = 99;
        Conversion::hexStringToBytes(c.text, bytes, c.capacity, count);
        EXPECT_EQ(count, c.count) << c.text << " into " << c.capacity;
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4), c.bytes) << c.text << " into " << c.capacity;
    }
    unsigned int count = 99;
    // Without a destination nothing is converted, and the count is set to 0 instead of keeping its
    // old value.
    Conversion::hexStringToBytes("0102", nullptr, 4, count);
    EXPECT_EQ(0u, count);
}

TEST(HexParsing, StringToArray)
{
    // The lengths 3 and 2 are given because a std::string built from a bare literal would end at
    // the first zero byte. An unpaired last digit becomes a byte of its own, F giving 0x0F.
    EXPECT_EQ(std::string("\x01\xAB\x0F", 3), Conversion::stringToArray("01abF"));
    EXPECT_EQ(std::string("\x00\x10", 2), Conversion::stringToArray("0010"));

    unsigned char bytes[3] = {0xEE, 0xEE, 0xEE};
    Conversion::stringToArray<unsigned char>("010203", bytes, 2);
    EXPECT_EQ(0x01, bytes[0]);
    EXPECT_EQ(0x02, bytes[1]);
    EXPECT_EQ(0xEE, bytes[2]);
    // Here, unlike in the string form, an unpaired last digit is not stored: bytes[1] still holds
    // the 0x02 from the call before.
    Conversion::stringToArray<unsigned char>("0A0", bytes, 3);
    EXPECT_EQ(0x0A, bytes[0]);
    EXPECT_EQ(0x02, bytes[1]);
    // There is no result to compare; the call only has to return without writing through the null
    // pointer.
    Conversion::stringToArray<unsigned char>("0A", nullptr, 3);
}

TEST(VersionText, KeepsDigitsAndDots)
{
    const unsigned char bytes[] = {'1', '.', '2', '0', ' '};
    EXPECT_EQ("1.20", Conversion::hexToVersion(bytes, 5));
    // Other bytes are skipped and do not end the text, not even the zero: v, 0, 0xB9 and x vanish
    // and "3.4" remains. The length counts input bytes, so 2 covers just "v3".
    const unsigned char mixed[] = {'v', '3', 0, '.', 0xB9, '4', 'x'};
    EXPECT_EQ("3.4", Conversion::hexToVersion(mixed, 7));
    EXPECT_EQ("3", Conversion::hexToVersion(mixed, 2));
    EXPECT_EQ("", Conversion::hexToVersion(mixed, 0));
}

TEST(DecimalToNumber, UsesTheTypeWidth)
{
    // Too large a number wraps to the width of the type: 300 - 256 = 44 here, and 65537 - 65536 =
    // 1 for the unsigned short below. Leading blanks are skipped, reading ends at the first
    // non-digit, and empty text stores 0.
    unsigned char b = 9;
    Conversion::toNumber(b, "300");
    EXPECT_EQ(44, b);
    unsigned int u = 9;
    Conversion::toNumber(u, "  42abc");
    EXPECT_EQ(42u, u);
    int i = 9;
    Conversion::toNumber(i, "-17");
    EXPECT_EQ(-17, i);
    unsigned long long q = 9;
    Conversion::toNumber(q, "");
    EXPECT_EQ(0ull, q);
    unsigned short w = 9;
    Conversion::toNumber(w, "65537");
    EXPECT_EQ(1, w);
}

namespace {

struct Named : Common::Convertible {
    std::string name;
    std::string toString() const override { return name; }
};

} // namespace

TEST(ListText, JoinsElementTextsWithSeparator)
{
    Common::list<Named> items;
    EXPECT_EQ("", Conversion::toString(items, ";"));
    Named a;
    a.name = "a";
    // The list keeps a copy, so renaming the same object to "b" below leaves the first element as
    // "a".
    items.push_back(a);
    EXPECT_EQ("a", Conversion::toString(items, ";"));
    a.name = "b";
    items.push_back(a);
    EXPECT_EQ("a, b", Conversion::toString(items, ", "));

    // Plain Convertible objects contribute empty texts, yet their separators stay: three elements
    // have two gaps, hence ";;".
    Common::list<Common::Convertible> blanks;
    blanks.push_back(Common::Convertible());
    blanks.push_back(Common::Convertible());
    blanks.push_back(Common::Convertible());
    EXPECT_EQ(";;", Conversion::toString(blanks, ";"));
}

TEST(TimeStamp, TextPattern)
{
    const Common::time now;
    EXPECT_TRUE(std::regex_match(now.toString(), std::regex("[0-9]{4}(:[0-9]{2}){5}"))) << now.toString();
    struct tm local;
    std::time_t moment = now.moment();
    ASSERT_NE(nullptr, localtime_r(&moment, &local));
    EXPECT_EQ(local.tm_year + 1900, now.local().tm_year + 1900);
}

TEST(TimeStamp, KnownMomentInUtc)
{
    // 2024-02-09 14:05:09 UTC.
    const char* old = std::getenv("TZ");
    // The value is copied before setenv runs, since changing the environment may invalidate the
    // pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const Common::time stamp(static_cast<std::time_t>(1707487509));
    EXPECT_EQ("2024:02:09:14:05:09", stamp.toString());
    // An unset TZ and an empty one are different settings, so the variable is removed again if it
    // was not there before.
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(TimeStamp, ConcurrentStampsAreConsistent)
{
    // Each stamp converts its own moment; stamps made at once on several
    // threads must each match their own moment.
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed. The counts are read only after
    // all threads are joined.
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 200; ++i) {
                // Every stamp falls on a different day, so a conversion result shared between
                // threads would show up as a wrong day or year. The largest product, 7199 * 86400,
                // still fits a 32-bit int.
                const Common::time stamp(static_cast<std::time_t>(86400 * (t * 1000 + i)));
                struct tm expected;
                std::time_t moment = stamp.moment();
                localtime_r(&moment, &expected);
                if (expected.tm_mday != stamp.local().tm_mday || expected.tm_year != stamp.local().tm_year)
                    ++bad[t];
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(0, bad[t]);
}

TEST(BigEndian, ReadsAndWritesMostSignificantByteFirst)
{
    unsigned char bytes[4] = {0x12, 0x34, 0x56, 0x78};
    unsigned int value = 0;
    EXPECT_TRUE(ConvertBigEndianByteArrayToValue<unsigned int>(bytes, 4, value));
    EXPECT_EQ(0x12345678u, value);

    unsigned char out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_TRUE(ConvertValueToBigEndianByteArray<unsigned int>(out, 4, 0xA1B2C3D4u));
    EXPECT_EQ(0, std::memcmp(out, "\xA1\xB2\xC3\xD4\xEE\xEE", 6));

    // Round trip in other widths.
    unsigned char buffer[8];
    const unsigned short w = 0xBEEF;
    ASSERT_TRUE(ConvertValueToBigEndianByteArray<unsigned short>(buffer, 2, w));
    EXPECT_EQ(0xBE, buffer[0]);
    unsigned short w2 = 0;
    ASSERT_TRUE(ConvertBigEndianByteArrayToValue<unsigned short>(buffer, 2, w2));
    EXPECT_EQ(w, w2);
    const unsigned long long q = 0x0102030405060708ull;
    ASSERT_TRUE(ConvertValueToBigEndianByteArray<unsigned long long>(buffer, 8, q));
    EXPECT_EQ(0, std::memcmp(buffer, "\x01\x02\x03\x04\x05\x06\x07\x08", 8));
    unsigned long long q2 = 0;
    ASSERT_TRUE(ConvertBigEndianByteArrayToValue<unsigned long long>(buffer, 8, q2));
    EXPECT_EQ(q, q2);
    unsigned char b = 0;
    // The last byte of the buffer is still 0x08 from the eight-byte write above.
    ASSERT_TRUE(ConvertBigEndianByteArrayToValue<unsigned char>(buffer + 7, 1, b));
    EXPECT_EQ(8, b);
}

TEST(BigEndian, CountBoundsTheBytesTouched)
{
    // A larger array converts sizeof(T) bytes from its start.
    unsigned char bytes[6] = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF};
    unsigned int value = 0;
    // The first four bytes, 00 00 01 00, make 256; the two 0xFF bytes behind them must not take
    // part.
    EXPECT_TRUE(ConvertBigEndianByteArrayToValue<unsigned int>(bytes, 6, value));
    EXPECT_EQ(0x100u, value);
    // A shorter count converts a shorter number (a 24-bit length field).
    unsigned char field[3] = {0x01, 0x02, 0x03};
    EXPECT_TRUE(ConvertBigEndianByteArrayToValue<unsigned int>(field, 3, value));
    EXPECT_EQ(0x010203u, value);
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    // Three bytes take the low 24 bits, AB CD EF; the top byte is left out and the marker in
    // out[3] survives.
    EXPECT_TRUE(ConvertValueToBigEndianByteArray<unsigned int>(out, 3, 0x00ABCDEFu));
    EXPECT_EQ(0, std::memcmp(out, "\xAB\xCD\xEF\xEE", 4));
    // Nothing to convert.
    value = 7;
    // A null array, or a count of zero or less, returns false and leaves the destination as it
    // was.
    EXPECT_FALSE(ConvertBigEndianByteArrayToValue<unsigned int>(nullptr, 4, value));
    EXPECT_FALSE(ConvertBigEndianByteArrayToValue<unsigned int>(bytes, 0, value));
    EXPECT_EQ(7u, value);
    EXPECT_FALSE(ConvertValueToBigEndianByteArray<unsigned int>(out, -1, 1u));
    EXPECT_EQ(0xEE, out[3]);
}

TEST(BigEndian, FieldsOfAStructureTurnInPlace)
{
    // A 16-bit field at an odd offset beside a 32-bit one: only the field's
    // own bytes change, and the way back restores the wire form.
    unsigned char record[8] = {0xAA, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xBB};
    const std::vector<unsigned char> wire(record, record + 8);
    BigEndianFieldToHost<std::uint16_t>(record + 1);
    BigEndianFieldToHost<std::uint32_t>(record + 3);
    std::uint16_t word = 0;
    std::uint32_t dword = 0;
    // The fields lie at odd offsets, so they are copied out with memcpy; reading them through a
    // cast pointer could be a misaligned access.
    std::memcpy(&word, record + 1, 2);
    std::memcpy(&dword, record + 3, 4);
    EXPECT_EQ(0x1234, word);
    EXPECT_EQ(0x01020304u, dword);
    EXPECT_EQ(0xAA, record[0]);
    EXPECT_EQ(0xBB, record[7]);
    HostFieldToBigEndian<std::uint16_t>(record + 1);
    HostFieldToBigEndian<std::uint32_t>(record + 3);
    EXPECT_EQ(wire, std::vector<unsigned char>(record, record + 8));
}
