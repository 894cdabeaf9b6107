#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "folderswap.h"
#include "privatefileoutputstream.h"

namespace {

class PrivateFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/vorn-private-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;
};

// Another user swaps a folder of the path for a link to a root-only folder
// while root writes, round after round: the file lands in the folder that
// was named or is refused, never elsewhere, and a success is never told
// for a file that is not there.
TEST_F(PrivateFile, AFolderSwappedWhileRootWritesNeverRedirectsTheFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root can give a folder to another user and only root's writes matter";
    TestSupport::FolderSwap swap(dir);
    ASSERT_TRUE(swap.make()) << swap.why();
    ASSERT_TRUE(swap.start(60));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    unsigned rounds = 0;
    unsigned refused = 0;
    for (; rounds < 4000 && std::chrono::steady_clock::now() < end; ++rounds) {
        swap.clear();
        const std::string text = "dump " + std::to_string(rounds);
        Core::PrivateFileOutputStream file(swap.named());
        file.Accept(text.data(), text.size());
        if (file.commit())
            ASSERT_EQ(swap.landed(), text) << "round " << rounds << ": told written, but not in the named folder";
        else
            ++refused;
        const std::string touched = swap.secretTouched();
        ASSERT_TRUE(touched.empty()) << "round " << rounds << ": " << touched;
    }
    EXPECT_TRUE(swap.stop()) << "the swapper ended early";
    std::set<std::string> left = swap.inNamedFolder();
    left.erase("target");
    EXPECT_TRUE(left.empty()) << "a temporary file was left: " << *left.begin();
    // The race was run: some rounds met the swapped name.
    EXPECT_GT(refused, 0u) << rounds << " rounds";
}

} // namespace
