#include <gtest/gtest.h>

#include <vector>

#include "replyreader.h"
#include "requestwriter.h"

// Each store lands little-endian where it is asked to, or, where the field
// would reach past the buffer's end, writes none of its bytes.
TEST(RequestWriter, StoresLittleEndianFieldsAndNothingPastTheBuffer)
{
    struct Case {
        const char* what;
        unsigned int width;
        unsigned long long offset;
        unsigned long long value;
        bool stored;
        std::vector<unsigned char> after;
    };
    const unsigned char F = 0xEE;
    const Case cases[] = {
        {"byte", 1, 2, 0x1AB, true, {F, F, 0xAB, F, F, F, F, F, F, F}},
        {"word", 2, 0, 0x12345, true, {0x45, 0x23, F, F, F, F, F, F, F, F}},
        {"double word", 4, 6, 0x01020304, true, {F, F, F, F, F, F, 0x04, 0x03, 0x02, 0x01}},
        {"quad word", 8, 1, 0x0807060504030201ull, true, {F, 1, 2, 3, 4, 5, 6, 7, 8, F}},
        {"last byte", 1, 9, 0x5A, true, {F, F, F, F, F, F, F, F, F, 0x5A}},
        {"word over the end", 2, 9, 0xFFFF, false, {F, F, F, F, F, F, F, F, F, F}},
        {"double word over the end", 4, 7, 0, false, {F, F, F, F, F, F, F, F, F, F}},
        {"quad word over the end", 8, 3, 0, false, {F, F, F, F, F, F, F, F, F, F}},
        {"byte at the end", 1, 10, 0, false, {F, F, F, F, F, F, F, F, F, F}},
        {"offset that wraps", 4, ~0ull - 1, 0, false, {F, F, F, F, F, F, F, F, F, F}},
    };
    for (const Case& c : cases) {
        // Two guard bytes after the ten the writer is given.
        std::vector<unsigned char> bytes(12, F);
        Common::RequestWriter writer(bytes.data(), 10);
        bool stored = false;
        switch (c.width) {
        case 1: stored = writer.u8(c.offset, static_cast<unsigned int>(c.value)); break;
        case 2: stored = writer.u16(c.offset, static_cast<unsigned int>(c.value)); break;
        case 4: stored = writer.u32(c.offset, static_cast<unsigned int>(c.value)); break;
        default: stored = writer.u64(c.offset, c.value); break;
        }
        EXPECT_EQ(stored, c.stored) << c.what;
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 10), c.after) << c.what;
        EXPECT_EQ(bytes[10], F) << c.what;
        EXPECT_EQ(bytes[11], F) << c.what;
    }

    // What the writer stores, the reader reads back; a buffer not there takes nothing.
    unsigned char round[16] = {};
    Common::RequestWriter writer(round, sizeof round);
    EXPECT_TRUE(writer.u64(8, 0x1122334455667788ull));
    EXPECT_EQ(Common::ReplyReader(round, sizeof round).u64(8), 0x1122334455667788ull);
    Common::RequestWriter none(nullptr, 64);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_FALSE(none.u8(0, 1));
}
