#include <gtest/gtest.h>

#include "replyreader.h"

// Every field read stays inside the bytes that came back: what lies past the
// end reads as zeros, never as the memory after the reply.
TEST(ReplyReader, FieldsReadBothByteOrdersAndNothingPastTheReply)
{
    const unsigned char bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 'A', 'B', 0, 'C'};
    const Common::ReplyReader reply(bytes, 10);
    EXPECT_EQ(reply.u16(0), 0x0201u);
    EXPECT_EQ(reply.u32(0), 0x04030201u);
    EXPECT_EQ(reply.u64(0), 0x0807060504030201ull);
    EXPECT_EQ(reply.be16(0), 0x0102u);
    EXPECT_EQ(reply.be24(1), 0x020304u);
    EXPECT_EQ(reply.be32(0), 0x01020304u);
    EXPECT_EQ(reply.be64(0), 0x0102030405060708ull);
    // Fields that end past the tenth byte.
    EXPECT_EQ(reply.be16(9), 0u);
    EXPECT_EQ(reply.be32(8), 0u);
    EXPECT_EQ(reply.u64(4), 0u);
    EXPECT_EQ(reply.u8(10), 0u);
    EXPECT_EQ(reply.be64(~0ull - 2), 0u);
    EXPECT_EQ(reply.text(8, 4), "AB");
    EXPECT_EQ(reply.raw(8, 4), "AB");
    unsigned char out[4] = {0xff, 0xff, 0xff, 0xff};
    reply.copy(8, 4, out);
    EXPECT_EQ(out[0], 'A');
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 0);
    const Common::ReplyReader none(nullptr, 64);
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.be32(0), 0u);
}
