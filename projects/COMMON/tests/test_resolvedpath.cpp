// A path's canonical name through one open and the kernel's own name for
// it: the same answers as realpath(3), names and failures alike.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "resolvedpath.h"

namespace {

// A small tree of folders, a file and links is built, and each spelling goes to both functions.
// The expected name comes from realpath(3), not from the text of `top`, so the test still holds
// where /tmp is itself a link.
TEST(ResolvedPath, AnswersAsRealpathDoes)
{
    char pattern[] = "/tmp/vorn-resolved-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string top = pattern;
    ASSERT_EQ(::mkdir((top + "/a").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((top + "/a/b").c_str(), 0700), 0);
    { FILE* f = std::fopen((top + "/a/b/file").c_str(), "we"); ASSERT_NE(f, nullptr); std::fclose(f); }
    ASSERT_EQ(::symlink("a/b", (top + "/rel").c_str()), 0);
    ASSERT_EQ(::symlink((top + "/a").c_str(), (top + "/abs").c_str()), 0);
    // A link's target is read from the folder holding the link: a/up goes to ../rel/file, rel
    // leads on to a/b, and the name ends as a/b/file.
    ASSERT_EQ(::symlink("../rel/file", (top + "/a/up").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (top + "/dangling").c_str()), 0);
    // The two links name each other, so following either one never ends and realpath fails with
    // ELOOP.
    ASSERT_EQ(::symlink("loop2", (top + "/loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", (top + "/loop2").c_str()), 0);

    const char* const cases[] = {
        "",                 "/",                  "a",               "a/b/file",      "rel",
        "rel/file",         "abs/b/./file",       "abs/b/../b/file", "a/up",          "a/up/",
        "dangling",         "loop1",              "missing",         "a/b/file/x",    "rel/../a",
        "a//b///file",      "abs/",
    };
    for (const char* c : cases) {
        // The empty text and absolute names are passed unchanged; the rest are placed below `top`.
        const std::string path = *c == '\0' ? std::string() : *c == '/' ? std::string(c) : top + "/" + c;
        errno = 0;
        char* expected = ::realpath(path.c_str(), nullptr);
        // errno is saved at once, since the calls that follow may overwrite it. It is compared
        // only on failure, as a success gives it no meaning.
        const int expectedError = errno;
        std::string resolved = "untouched";
        errno = 0;
        const bool ok = Common::resolvePath(path.c_str(), resolved);
        const int error = errno;
        EXPECT_EQ(ok, expected != nullptr) << path;
        if (expected != nullptr) {
            EXPECT_EQ(resolved, expected) << path;
            std::free(expected);
        } else {
            EXPECT_EQ(error, expectedError) << path;
        }
    }
    EXPECT_EQ(std::system(("rm -rf '" + top + "'").c_str()), 0);
}

}  // namespace
