// The careful reader of input files: one open, a regular file within its
// bounds, read to its end, refused when it changes while it is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    // Through this user's own link, too.
    ASSERT_EQ(symlink("f", (dir + "/link").c_str()), 0);
    EXPECT_TRUE(read(dir + "/link", 1, 5000).ok());
    EXPECT_EQ(bytes.size(), 5000u);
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

// Whether `path` was opened since the last look: an inotify watch on it
// (which sees every open of its inode, by any name).
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_ok = m_fd >= 0 && ::inotify_add_watch(m_fd, path.c_str(), IN_OPEN) >= 0;
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    bool opened()
    {
        char events[4096];
        bool any = false;
        while (::read(m_fd, events, sizeof events) > 0)
            any = true;
        return any;
    }

private:
    int m_fd;
    bool m_ok;
};

// What is not a regular file is looked at without being opened: opening a
// device node can act on the device (a terminal multiplexer makes a new
// terminal, a tape rewinds), opening a FIFO wakes a writer that waits.
TEST_F(WholeFileTest, OnlyARegularFileIsOpened)
{
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    // Root makes a device node of its own: the null device's numbers.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((dir + "/node").c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
    }
    const std::string regular = make("regular", 10);
    {
        // A kernel that reports looks (O_PATH) as opens cannot tell them apart.
        OpenWatch probe(regular);
        const int look = ::open(regular.c_str(), O_PATH | O_CLOEXEC);
        ASSERT_GE(look, 0);
        ::close(look);
        ASSERT_TRUE(probe.ok());
        if (probe.opened())
            GTEST_SKIP() << "this kernel reports an O_PATH look as an open";
    }
    OpenWatch regularWatch(regular);
    EXPECT_TRUE(read(regular, 1, 100).ok());
    EXPECT_TRUE(regularWatch.opened()) << "the watch sees no open";
    for (const std::string& name : {std::string("fifo"), std::string(root ? "node" : "")}) {
        if (name.empty())
            continue;
        OpenWatch watch(dir + "/" + name);
        ASSERT_TRUE(watch.ok()) << name;
        const WholeFile r = read(dir + "/" + name, 1, 100);
        EXPECT_EQ(r.problem, WholeFile::NOT_REGULAR) << name;
        EXPECT_FALSE(watch.opened()) << name << " was opened";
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
