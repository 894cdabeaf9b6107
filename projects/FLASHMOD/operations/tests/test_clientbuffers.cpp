/*
 * Checks the loan register for client memory: a buffer is registered with its size and a writable
 * flag, and a lookup turns an address and size back into a pointer only while the loan lasts and
 * covers the whole range. Each test ends the loans it made, since the register outlives a single
 * test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "clientbuffers.h"

namespace {

// Adds the offset to the integer, not the pointer, so addresses outside the buffer can be formed
// too.
std::uint64_t at(const std::vector<unsigned char>& buffer, std::size_t offset = 0)
{
    return reinterpret_cast<std::uintptr_t>(buffer.data()) + offset;
}

} // namespace

TEST(ClientBuffers, OnlyBytesWhollyInsideALentBufferAreReached)
{
    std::vector<unsigned char> image(100, 0xA5), reply(16, 0);
    ASSERT_TRUE(Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), false));
    ASSERT_TRUE(Interface::FlashMod::RegisterClientBuffer(reply.data(), reply.size(), true));

    struct Case {
        const char* what;
        std::uint64_t address, size;
        bool writable;
        unsigned char* expected;
    };
    // Offset 1 with size 100 ends at 101, one byte too far. With size UINT64_MAX, address plus
    // size wraps to just below the address itself, so a plain comparison of end addresses would
    // accept it.
    const Case cases[] = {
        {"whole image", at(image), 100, false, image.data()},
        {"slice", at(image, 10), 20, false, image.data() + 10},
        {"tail byte", at(image, 99), 1, false, image.data() + 99},
        {"one past the end", at(image, 1), 100, false, nullptr},
        {"address past the end", at(image, 100), 0, false, nullptr},
        {"before the buffer", at(image) - 1, 2, false, nullptr},
        {"size wrapping the address space", at(image, 1), UINT64_MAX, false, nullptr},
        {"read-only buffer asked writable", at(image), 10, true, nullptr},
        {"writable buffer", at(reply), 16, true, reply.data()},
        {"address 0", 0, 1, false, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Operations::FindClientBuffer(c.address, c.size, c.writable), c.expected) << c.what;

    // Ending one loan must leave the other one usable.
    Interface::FlashMod::UnregisterClientBuffer(image.data());
    EXPECT_EQ(Operations::FindClientBuffer(at(image), 1, false), nullptr) << "loan ended";
    EXPECT_EQ(Operations::FindClientBuffer(at(reply), 1, true), reply.data());
    Interface::FlashMod::UnregisterClientBuffer(reply.data());
}

TEST(ClientBuffers, EmptyOrNullBuffersAreNotLent)
{
    unsigned char byte = 0;
    EXPECT_FALSE(Interface::FlashMod::RegisterClientBuffer(nullptr, 10, false));
    EXPECT_FALSE(Interface::FlashMod::RegisterClientBuffer(&byte, 0, true));
    EXPECT_EQ(Operations::FindClientBuffer(reinterpret_cast<std::uintptr_t>(&byte), 0, false), nullptr);
}
