// Files root writes by a name another user can reach: the name is walked
// to once and the file lands in the folder that was named, or nowhere.
#include "folderswap.h"
#include "vornrun.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class RootFiles : public VornTest {};

// The NVRAM dump asked for under a folder another user owns, while that
// user swaps the folder for a link to a root-only folder, line after line
// of a batch (one name each): every line either puts its dump in the named
// folder and says so, or refuses in words with a failure status; the
// root-only folder never changes and no temporary file is left anywhere.
TEST_F(RootFiles, TheNvramDumpNeverLandsWhereAFolderSwappedForALinkLeads)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root can give a folder to another user, and only root's dump can "
                        "land where that user chooses";
    TestSupport::FolderSwap swap(dir.string());
    ASSERT_TRUE(swap.make()) << swap.why();
    const int lines = 120;
    {
        std::ofstream list(dir / "list");
        for (int i = 0; i < lines; ++i)
            list << "run AC:2967214010 OPERATION_READ_NVRAM ATTR_NAME_BMIC_I2C_ID=5 ATTR_NAME_OUTPUT_FILE_NAME='"
                 << swap.named("dump-" + std::to_string(i)) << "'\n";
    }
    ASSERT_EQ(chmod((dir / "list").c_str(), 0600), 0);
    ASSERT_TRUE(swap.start(300));
    const Outcome r = vornSim("enclosure-server batch --keep-going list </dev/null");
    EXPECT_TRUE(swap.stop()) << "the swapper ended early";

    // One status a line, in the order of the lines.
    std::vector<bool> told;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)
        if (line.find("ATTR_NAME_STATUS = ") == 0)
            told.push_back(line == "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS");
    ASSERT_EQ(told.size(), static_cast<std::size_t>(lines)) << r.out << r.err;
    std::size_t written = 0;
    for (int i = 0; i < lines; ++i) {
        const std::string name = "dump-" + std::to_string(i);
        if (told[i]) {
            ++written;
            EXPECT_EQ(swap.landed(name.c_str()).size(), 256u) << name << ": told written, but not in the named folder";
        } else {
            EXPECT_EQ(swap.landed(name.c_str()), "(none)") << name;
        }
    }
    const std::string touched = swap.secretTouched();
    EXPECT_TRUE(touched.empty()) << touched;
    // Each refusal is told in words; nothing but the dumps told written is
    // left in the named folder.
    const std::string refusal = "a folder on the way is a symbolic link, which is never followed";
    std::size_t refusals = 0;
    for (std::string::size_type at = r.err.find(refusal); at != std::string::npos;
         at = r.err.find(refusal, at + refusal.size()))
        ++refusals;
    EXPECT_EQ(refusals, lines - written) << r.err;
    EXPECT_EQ(swap.inNamedFolder().size(), written);
    EXPECT_EQ(r.status, written == static_cast<std::size_t>(lines) ? 0 : 1) << r.err;
    // Both ends of the race were met.
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, static_cast<std::size_t>(lines));
}

// A batch file root owns, in a folder another user owns and keeps
// swapping for a link to a root-only folder: every run either runs the file
// in the named folder or refuses the link in words; the file the link
// leads to (root's own, but not the one named) is never run.
TEST_F(RootFiles, ABatchFileIsNeverReadThroughAFolderSwappedForALink)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root can give a folder to another user, and only root refuses batch "
                        "files reached through another user's link";
    TestSupport::FolderSwap swap(dir.string());
    ASSERT_TRUE(swap.make()) << swap.why();
    // The named file: root's, one command. The root-only file the link
    // leads to is no command list: run as one, it is a quoting error.
    std::ofstream(swap.named()) << "help\n";
    ASSERT_EQ(chmod(swap.named().c_str(), 0600), 0);
    ASSERT_TRUE(swap.start(300));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    unsigned runs = 0;
    unsigned ran = 0;
    for (; runs < 30 && std::chrono::steady_clock::now() < end; ++runs) {
        const Outcome r = vornSim("enclosure-server batch '" + swap.named() + "' </dev/null");
        ASSERT_FALSE(contains(r.err, "unterminated")) << "run " << runs << ": the file behind the link was run\n"
                                                      << r.err;
        if (r.status == 0) {
            ++ran;
            EXPECT_TRUE(contains(r.out, "Usage: vorn")) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "is reached through the symbolic link " + dir.string() +
                                        "/theirs/out (user 65534) that root does not own"))
            << r.err;
    }
    EXPECT_TRUE(swap.stop()) << "the swapper ended early";
    EXPECT_TRUE(swap.secretTouched().empty()) << swap.secretTouched();
    EXPECT_GT(ran, 0u) << runs << " runs";
    EXPECT_LT(ran, runs) << runs << " runs";
}

} // namespace
