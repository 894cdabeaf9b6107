#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
                            any = WalkedPath::ANY_LINK;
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
        {"theirlink/file", any, "content", 0, ""},
        {"loop/file", any, "", ELOOP, ""},
        {"plain/file", any, "", ENOTDIR, ""},
        {"missing/file", any, "", ENOENT, ""},
        {"real/", any, "", EISDIR, ""},
        {"real/..", any, "", EISDIR, ""},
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
    EXPECT_EQ(WalkedPath("", any).error(), ENOENT);
    // O_NOFOLLOW asked for: the last name is never followed.
    EXPECT_LT(WalkedPath(dir + "/filelink", trusted).open(O_RDONLY | O_NOFOLLOW), 0);
    EXPECT_EQ(errno, ELOOP);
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
