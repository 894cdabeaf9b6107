// The careful reader of input files: one open, a regular file within its
// bounds, read to its end, refused when it changes while it is read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "wholefile.h"
#include "withoutproc.h"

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

// A file another process holds open for writing may be only half written:
// it is refused, while one that was written and closed is read.
TEST_F(WholeFileTest, AFileHeldOpenForWritingIsRefused)
{
    const std::string path = make("written", 100);
    EXPECT_TRUE(read(path, 1, 1000).ok());
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ::pause();
        _exit(fd < 0);
    }
    // The writer has the file open once its write count shows.
    for (int i = 0; i < 500; ++i) {
        const int probe = ::open(path.c_str(), O_RDONLY);
        const bool held = ::fcntl(probe, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
        if (!held)
            ::fcntl(probe, F_SETLEASE, F_UNLCK);
        ::close(probe);
        if (held)
            break;
        ::usleep(2000);
    }
    const WholeFile r = read(path, 1, 1000);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    EXPECT_EQ(r.problem, WholeFile::BEING_WRITTEN);
    EXPECT_EQ(r.errnoValue(), ETXTBSY);
    EXPECT_TRUE(read(path, 1, 1000).ok());
}

// Reading a file leaves the caller's signals and children alone: a SIGIO
// the caller blocked and left pending is still pending, a handler it set
// for SIGIO is still set, and no SIGCHLD and no child are left behind.
TEST_F(WholeFileTest, ReadingLeavesTheCallersSignalsAndChildrenAlone)
{
    const std::string path = make("image", 100);
    sigset_t watched, callerMask;
    sigemptyset(&watched);
    sigaddset(&watched, SIGIO);
    sigaddset(&watched, SIGCHLD);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &watched, &callerMask), 0);
    struct sigaction handler, callerAction;
    std::memset(&handler, 0, sizeof handler);
    handler.sa_handler = [](int) {};
    sigemptyset(&handler.sa_mask);
    ASSERT_EQ(sigaction(SIGIO, &handler, &callerAction), 0);
    ASSERT_EQ(kill(getpid(), SIGIO), 0);

    const WholeFile r = read(path, 1, 1000);

    sigset_t pending;
    sigpending(&pending);
    struct sigaction after;
    sigaction(SIGIO, nullptr, &after);
    const bool ioPending = sigismember(&pending, SIGIO) == 1;
    const bool childPending = sigismember(&pending, SIGCHLD) == 1;
    errno = 0;
    const pid_t leftChild = waitpid(-1, nullptr, WNOHANG | __WALL);
    const int waitError = errno;
    const timespec none = {0, 0};
    while (sigtimedwait(&watched, nullptr, &none) > 0) {
    }
    sigaction(SIGIO, &callerAction, nullptr);
    pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);

    EXPECT_TRUE(r.ok()) << r.why(1, 1000);
    EXPECT_TRUE(ioPending) << "the pending SIGIO was discarded";
    EXPECT_EQ(after.sa_handler, handler.sa_handler) << "SIGIO's action changed";
    EXPECT_FALSE(childPending) << "a SIGCHLD reached the caller";
    EXPECT_EQ(leftChild, -1) << "a child was left to reap";
    EXPECT_EQ(waitError, ECHILD);
}

// Without /proc (an empty folder mounted over it, in a mount namespace of
// its own) the file looked at cannot be opened: the words say that /proc
// is needed, never that the file is missing.
TEST_F(WholeFileTest, WithoutProcTheFileIsRefusedInWordsThatSaySo)
{
    const std::string path = make("image", 100);
    const WithoutProcRun run = runWithoutProc([&path](std::string& said) {
        const WholeFile r = Common::readWholeFile(path, 1, 1000, [](std::size_t size) {
            static std::vector<unsigned char> into;
            into.resize(size);
            return into.data();
        });
        said = r.why(1, 1000) + "\n" + WholeFile::errnoWords(r.errnoValue());
        return r.ok() ? 1 : 0;
    });
    if (!run.made)
        GTEST_SKIP() << "no mount namespace of its own here (not root?)";
    const std::string& text = run.words;
    EXPECT_EQ(run.status, 0) << "read without /proc";
    EXPECT_NE(text.find("/proc is not mounted"), std::string::npos) << text;
    EXPECT_EQ(text.find("No such file"), std::string::npos) << text;
}

}  // namespace
