// The careful reader of input files: one open, a regular file within its
// bounds, read to its end, refused when it changes while it is read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "wholefile.h"

namespace {

using Common::WholeFile;

class WholeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/vorn-wholefile-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string make(const std::string& name, std::size_t size)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(size, 'x');
        return path;
    }

    WholeFile read(const std::string& path, std::uint64_t minimum, std::uint64_t maximum,
                   const std::function<void()>& whileOpen = std::function<void()>())
    {
        bytes.clear();
        return Common::readWholeFile(path, minimum, maximum, [&](std::size_t size) {
            if (whileOpen)
                whileOpen();
            bytes.resize(size);
            return bytes.data();
        });
    }

    std::string dir;
    std::vector<unsigned char> bytes;
};

TEST_F(WholeFileTest, ARegularFileWithinItsBoundsIsReadWhole)
{
    const WholeFile r = read(make("f", 5000), 1, 5000);
    EXPECT_TRUE(r.ok()) << r.why(1, 5000);
    EXPECT_EQ(r.size, 5000u);
    EXPECT_EQ(bytes, std::vector<unsigned char>(5000, 'x'));
}

TEST_F(WholeFileTest, WhatIsNotARegularFileWithinBoundsIsRefusedWithoutBlocking)
{
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::uint64_t minimum, maximum;
        WholeFile::Problem problem;
    } cases[] = {
        {dir + "/fifo", 1, 100, WholeFile::NOT_REGULAR},
        {dir, 1, 100, WholeFile::NOT_REGULAR},
        {dir + "/missing", 1, 100, WholeFile::OPEN_FAILED},
        {make("empty", 0), 1, 100, WholeFile::TOO_SMALL},
        {make("big", 101), 1, 100, WholeFile::TOO_LARGE},
    };
    for (const Case& c : cases) {
        const WholeFile r = read(c.path, c.minimum, c.maximum);
        EXPECT_EQ(r.problem, c.problem) << c.path;
        EXPECT_FALSE(r.why(c.minimum, c.maximum).empty());
    }
}

// A file that another process is still writing: it grows (or is cut)
// between the look at its size and the end of the read.
TEST_F(WholeFileTest, AFileThatChangesWhileItIsReadIsRefused)
{
    const std::string path = make("growing", 4096);
    WholeFile grown = read(path, 1, 1u << 20, [&]() { std::ofstream(path, std::ios::app) << "more"; });
    EXPECT_EQ(grown.problem, WholeFile::CHANGED);
    EXPECT_EQ(grown.errnoValue(), EAGAIN);
    WholeFile cut = read(path, 1, 1u << 20, [&]() { ASSERT_EQ(truncate(path.c_str(), 10), 0); });
    EXPECT_EQ(cut.problem, WholeFile::CHANGED);
}

}  // namespace
