#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/wait.h>
#include <string>

#include "walkedpath.h"

namespace {

using Common::WalkedPath;

class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorn-walk-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(::mkdir((dir + "/real").c_str(), 0755), 0);
        std::ofstream(dir + "/real/file") << "content";
        std::ofstream(dir + "/plain") << "plain";
        ASSERT_EQ(::symlink("real", (dir + "/ownlink").c_str()), 0);
        ASSERT_EQ(::symlink((dir + "/real").c_str(), (dir + "/abslink").c_str()), 0);
        ASSERT_EQ(::symlink("real/file", (dir + "/filelink").c_str()), 0);
        ASSERT_EQ(::symlink("loop", (dir + "/loop").c_str()), 0);
        ASSERT_EQ(::symlink("real", (dir + "/theirlink").c_str()), 0);
        ASSERT_EQ(::symlink("real/file", (dir + "/theirfilelink").c_str()), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::lchown((dir + "/theirlink").c_str(), 65534, 65534), 0);
            ASSERT_EQ(::lchown((dir + "/theirfilelink").c_str(), 65534, 65534), 0);
        }
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;
};

// What a name opens to under each rule for the links on the way: the
// content read, or the error.
TEST_F(Walk, OpensTheNameOnlyThroughTheLinksTheRuleAllows)
{
    const WalkedPath::Links none = WalkedPath::NO_LINKS, trusted = WalkedPath::TRUSTED_LINKS,
                            kernel = WalkedPath::KERNEL_LINKS;
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* path;
        WalkedPath::Links links;
        const char* opens;  // the content, or "" for an error
        int error;
        const char* refused;  // the link refused, below the folder
    } cases[] = {
        {"real/file", none, "content", 0, ""},
        {"real//./file", none, "content", 0, ""},
        {"real/../real/file", none, "content", 0, ""},
        {"ownlink/file", none, "", ELOOP, "/ownlink"},
        {"ownlink/file", trusted, "content", 0, ""},
        {"abslink/file", trusted, "content", 0, ""},
        {"filelink", none, "", ELOOP, ""},
        {"filelink", trusted, "content", 0, ""},
        {"theirlink/file", trusted, root ? "" : "content", root ? ELOOP : 0, root ? "/theirlink" : ""},
        {"theirfilelink", trusted, root ? "" : "content", root ? ELOOP : 0, root ? "/theirfilelink" : ""},
        {"theirlink/file", kernel, "content", 0, ""},
        {"loop/file", kernel, "", ELOOP, ""},
        {"plain/file", kernel, "", ENOTDIR, ""},
        {"missing/file", kernel, "", ENOENT, ""},
        {"real/", kernel, "", EISDIR, ""},
        {"real/..", kernel, "", EISDIR, ""},
    };
    for (const Case& c : cases) {
        WalkedPath walked(dir + "/" + c.path, c.links);
        const int fd = walked.open(O_RDONLY);
        const int error = fd < 0 ? errno : 0;
        char text[32] = {0};
        if (fd >= 0) {
            EXPECT_GT(::read(fd, text, sizeof text - 1), 0) << c.path;
            ::close(fd);
        }
        EXPECT_STREQ(text, c.opens) << c.path << " rule " << c.links;
        EXPECT_EQ(error, c.error) << c.path << " rule " << c.links << ": " << std::strerror(error);
        EXPECT_EQ(walked.refusedLink(), *c.refused ? dir + c.refused : std::string()) << c.path;
        if (*c.refused && c.links != none) {
            EXPECT_EQ(walked.refusedLinkOwner(), 65534u) << c.path;
        }
    }
    EXPECT_EQ(WalkedPath("", WalkedPath::KERNEL_LINKS).error(), ENOENT);
    // O_NOFOLLOW asked for: the last name is never followed.
    EXPECT_LT(WalkedPath(dir + "/filelink", trusted).open(O_RDONLY | O_NOFOLLOW), 0);
    EXPECT_EQ(errno, ELOOP);
}

// The links a name is walked through as the kernel's own open would follow
// them with fs.protected_symlinks on, whatever the machine's setting: in a
// sticky folder anyone can write (as /tmp), another user's link is followed
// only by its owner or the folder's owner. As root, below a folder another
// user owns, only root's own link is followed: that user could put any
// link there, to any file root can read.
TEST_F(Walk, ALinkIsFollowedOnlyWhereTheKernelWouldFollowIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root can plant a link of another user";
    const uid_t other = 65534;
    // sticky/        root's, sticky, anyone writes (as /tmp)
    // theirsticky/   the other user's, sticky, anyone writes
    // theirs/        the other user's; theirs/inner/ root's, below it
    // In each: "their" (the other user's link) and "root" (root's), both
    // to real/file; "dir", the other user's link to real/.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const struct {
        const char* name;
        mode_t mode;
        uid_t owner;
    } folders[] = {{"sticky", 01777, 0}, {"theirsticky", 01777, other}, {"theirs", 0755, other},
                   {"theirs/inner", 0755, 0}};
    for (const auto& folder : folders) {
        const std::string path = dir + "/" + folder.name;
        ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(path.c_str(), folder.mode), 0);
        ASSERT_EQ(::chown(path.c_str(), folder.owner, folder.owner), 0);
        const std::string up = folder.name == std::string("theirs/inner") ? "../../" : "../";
        for (const char* link : {"their", "root", "dir"}) {
            ASSERT_EQ(::symlink((up + (std::string(link) == "dir" ? "real" : "real/file")).c_str(),
                                (path + "/" + link).c_str()),
                      0);
            if (std::string(link) != "root") {
                ASSERT_EQ(::lchown((path + "/" + link).c_str(), other, other), 0);
            }
        }
    }
    const struct {
        const char* path;
        const char* refused;  // the link refused, below the folder; "" when the file is read
    } cases[] = {
        // A folder only root writes: as the kernel, any owner's link.
        {"theirfilelink", ""},
        {"theirlink/file", ""},
        {"sticky/root", ""},
        {"sticky/their", "/sticky/their"},
        {"sticky/dir/file", "/sticky/dir"},
        // The kernel would follow the folder owner's link; root does not
        // below another user's folder.
        {"theirsticky/their", "/theirsticky/their"},
        {"theirsticky/root", ""},
        {"theirs/their", "/theirs/their"},
        {"theirs/dir/file", "/theirs/dir"},
        {"theirs/root", ""},
        {"theirs/inner/their", "/theirs/inner/their"},
        {"theirs/inner/root", ""},
    };
    for (const auto& c : cases) {
        WalkedPath walked(dir + "/" + c.path, WalkedPath::KERNEL_LINKS);
        const int fd = walked.open(O_RDONLY);
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        if (*c.refused == '\0') {
            EXPECT_GE(fd, 0) << c.path << ": " << std::strerror(error);
            continue;
        }
        EXPECT_EQ(error, ELOOP) << c.path;
        EXPECT_EQ(walked.refusedLink(), dir + c.refused) << c.path;
        EXPECT_EQ(walked.refusedLinkOwner(), other) << c.path;
    }

    // Another user than root follows, in the sticky folder, its own link
    // and the folder owner's, not a third user's.
    ASSERT_EQ(::symlink("../real/file", (dir + "/sticky/third").c_str()), 0);
    ASSERT_EQ(::lchown((dir + "/sticky/third").c_str(), other - 1, other - 1), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(other) != 0 || ::setuid(other) != 0)
            ::_exit(100);
        int failures = 0;
        const struct {
            const char* name;
            bool follows;
        } links[] = {{"their", true}, {"root", true}, {"third", false}};
        for (const auto& link : links) {
            const int fd = WalkedPath(dir + "/sticky/" + link.name, WalkedPath::KERNEL_LINKS).open(O_RDONLY);
            if ((fd >= 0) != link.follows)
                failures |= 1 << (&link - links);
        }
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: their own link refused, 2: the folder owner's refused, 4: a third "
                                         "user's followed, 100: cannot become the other user";
}

// A relative name is walked from the working folder, which is kept: a name
// given later resolves in the folder walked to then.
TEST_F(Walk, ARelativeNameStartsAtTheWorkingFolderAndTheFolderIsKept)
{
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    WalkedPath walked("real/new", WalkedPath::NO_LINKS);
    ASSERT_EQ(::chdir(previous), 0);
    ASSERT_EQ(walked.error(), 0);
    EXPECT_EQ(walked.name(), "new");
    // The folder moved away after the walk still receives the file.
    ASSERT_EQ(::rename((dir + "/real").c_str(), (dir + "/moved").c_str()), 0);
    const int fd = walked.open(O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ::close(fd);
    struct stat status;
    EXPECT_EQ(::stat((dir + "/moved/new").c_str(), &status), 0);
}

} // namespace
