// The strict decimal reader: what it takes and what it refuses.
#include <gtest/gtest.h>

#include "decimalfield.h"

namespace {

// The whole text must consist of digits: blanks, signs, prefixes and trailing letters are all
// refused. Leading zeros are fine, so "007" is 7. A number has to fit the given width, 255 being
// the last for 8 bits, and a width of 0 takes nothing.
TEST(DecimalField, TakesOnlyWholeDecimalTextsThatFitTheField)
{
    struct Case {
        const char* text;
        unsigned int bits;
        bool taken;
        std::uint64_t value;
    } cases[] = {
        {"0", 8, true, 0},
        {"255", 8, true, 255},
        {"007", 8, true, 7},
        {"256", 8, false, 0},
        {"257", 8, false, 0},  // never narrowed to 1
        {"4294967295", 32, true, 0xFFFFFFFFu},
        {"4294967296", 32, false, 0},
        {"4294967297", 32, false, 0},
        {"18446744073709551615", 64, true, ~0ULL},
        {"18446744073709551616", 64, false, 0},
        {"", 32, false, 0},
        {" 12", 32, false, 0},
        {"12 ", 32, false, 0},
        {"+12", 32, false, 0},
        {"-1", 32, false, 0},
        {"4096abc", 32, false, 0},
        {"abc", 32, false, 0},
        {"0x10", 32, false, 0},
        {"1", 0, false, 0},
    };
    for (const Case& c : cases) {
        // A refused text must leave the variable alone, so 99 has to survive each failed call.
        std::uint64_t value = 99;
        EXPECT_EQ(Conversion::parseDecimalField(c.text, c.bits, value), c.taken) << '"' << c.text << "\" " << c.bits;
        EXPECT_EQ(value, c.taken ? c.value : 99u) << '"' << c.text << '"';
    }
    std::uint64_t value = 0;
    // The second argument is an inclusive maximum: 86400 passes, 86401 does not.
    EXPECT_TRUE(Conversion::parseDecimal("86400", 86400, value));
    EXPECT_FALSE(Conversion::parseDecimal("86401", 86400, value));
    EXPECT_FALSE(Conversion::parseDecimal("1", 0, value));

    // The width of the value's own type.
    unsigned char byte = 7;
    // This overload takes the limit from the type of its argument, 8 bits here, and keeps the old
    // 7 on refusal.
    EXPECT_FALSE(Conversion::parseDecimalField("256", byte));
    EXPECT_EQ(byte, 7);
    EXPECT_TRUE(Conversion::parseDecimalField("255", byte));
    EXPECT_EQ(byte, 255);
    std::uint16_t word = 0;
    EXPECT_FALSE(Conversion::parseDecimalField("65536", word));
}

}  // namespace
