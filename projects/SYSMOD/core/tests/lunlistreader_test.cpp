// The one LUN list reader both device discovery and the command layer use:
// what each set of header rules accepts, which reads it sends, and how the
// list is bounded by both headers and the entry cap.
#include "lunlistreader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Interface::SysMod::Command;

namespace {

// Builds an 8-byte header, with the list length big-endian in bytes 0 to 3 and the format in byte
// 4, followed by the entries. The length is independent of the entries really present, so a case
// can make the header disagree with the data.
std::vector<unsigned char> Reply(std::uint32_t listLength, unsigned char format, std::size_t entries,
                                 std::size_t entrySize)
{
    std::vector<unsigned char> data(8 + entries * entrySize, 0);
    data[0] = static_cast<unsigned char>(listLength >> 24);
    data[1] = static_cast<unsigned char>(listLength >> 16);
    data[2] = static_cast<unsigned char>(listLength >> 8);
    data[3] = static_cast<unsigned char>(listLength);
    data[4] = format;
    // Each entry starts with its 1-based number; with 24-byte entries the second one puts a 2 at
    // offset 32.
    for (std::size_t i = 0; i < entries; ++i)
        data[8 + i * entrySize] = static_cast<unsigned char>(i + 1);
    return data;
}

} // namespace

TEST(LunListReader, HeaderRulesReadsAndBounds)
{
    // As the cases show, the first flag refuses any format but 2, and the second ends the read
    // when the first header holds no whole entry.
    const LunListRules discovery = {false, true};
    const LunListRules command = {true, false};
    struct Case
    {
        const char* name;
        LunListRules rules;
        std::size_t entrySize;
        // One reply is used up per read, in order, so a case needs at least as many as the reads
        // it expects.
        std::vector<std::vector<unsigned char>> replies;   // an empty one: the read fails
        EnLunListRead result;
        std::vector<std::uint32_t> allocations;
        std::size_t count;
    };
    // The second request is the first header's length plus 8. When the list shrank, 72 asks for 80
    // bytes but the second header says 24, leaving one entry; when it grew, only 32 bytes were
    // asked for, so one entry fits despite the 72.
    const Case cases[] = {
        {"two entries", command, 24, {Reply(48, 2, 0, 24), Reply(48, 2, 2, 24)}, LUN_LIST_READ, {8, 56}, 2},
        {"8-byte entries", command, 8, {Reply(16, 2, 0, 8), Reply(16, 2, 2, 8)}, LUN_LIST_READ, {8, 24}, 2},
        {"other format refused", command, 24, {Reply(48, 0, 0, 24)}, LUN_LIST_OTHER_FORMAT, {8}, 0},
        {"format byte not read", discovery, 24, {Reply(48, 0, 0, 24), Reply(48, 0, 2, 24)}, LUN_LIST_READ,
         {8, 56}, 2},
        {"empty list still read", command, 24, {Reply(0, 2, 0, 24), Reply(0, 2, 0, 24)}, LUN_LIST_READ, {8, 8}, 0},
        {"empty list ends the read", discovery, 24, {Reply(23, 2, 0, 24)}, LUN_LIST_READ, {8}, 0},
        {"failed header", command, 24, {{}}, LUN_LIST_NOT_READ, {8}, 0},
        {"failed list", discovery, 24, {Reply(48, 2, 0, 24), {}}, LUN_LIST_NOT_READ, {8, 56}, 0},
        {"list shrank", command, 24, {Reply(72, 2, 0, 24), Reply(24, 2, 3, 24)}, LUN_LIST_READ, {8, 80}, 1},
        {"second header grew", discovery, 24, {Reply(24, 2, 0, 24), Reply(72, 2, 3, 24)}, LUN_LIST_READ,
         {8, 32}, 1},
        {"length near 4 GiB is capped", command, 24, {Reply(0xFFFFFFF0u, 2, 0, 24), Reply(48, 2, 2, 24)},
         LUN_LIST_READ, {8, 4096 * 24 + 8}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<unsigned char>> replies = c.replies;
        std::vector<std::uint32_t> allocations;
        const LunListSend send = [&](unsigned char* cdb, unsigned char* data, std::uint32_t length) {
            EXPECT_EQ(cdb[0], 0xC3) << c.name;
            EXPECT_EQ(cdb[1], 0x02) << c.name;
            // The allocation length is big-endian in bytes 6 to 9 of the command, and it has to
            // equal the buffer length passed beside it.
            allocations.push_back((std::uint32_t(cdb[6]) << 24) | (cdb[7] << 16) | (cdb[8] << 8) | cdb[9]);
            EXPECT_EQ(allocations.back(), length) << c.name;
            const std::vector<unsigned char> reply = replies.front();
            replies.erase(replies.begin());
            if (reply.empty())
                return false;
            // Copies no more than was asked for, as a device would: the 80-byte reply to a 32-byte
            // request is cut there.
            std::memcpy(data, reply.data(), reply.size() < length ? reply.size() : length);
            return true;
        };
        // Stale contents and a wrong count go in, so the checks below also prove that failed and
        // refused reads clear both.
        std::vector<unsigned char> entries(5, 0xEE);
        std::size_t count = 99;
        EXPECT_EQ(ReadLunList(send, 0xC3, 0x02, c.entrySize, c.rules, entries, count), c.result) << c.name;
        EXPECT_EQ(allocations, c.allocations) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
        // This must stop the test on a mismatch, or the loop below could index past the end.
        ASSERT_EQ(entries.size(), c.count * c.entrySize) << c.name;
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(entries[i * c.entrySize], i + 1) << c.name;
    }
}
