// Files root writes by a name another user can reach: the name is walked
// to once and the file lands in the folder that was named, or nowhere.
#include "folderswap.h"
#include "vornrun.h"

#include <unistd.h>

#include <chrono>
#include <string>

using namespace E2e;

namespace {

class RootFiles : public VornTest {};

// The NVRAM dump asked for under a folder another user owns, while that
// user swaps the folder for a link to a root-only folder, run after run:
// every run either puts the dump in the named folder and says so, or
// refuses in words with a failure status; the root-only folder never
// changes and no temporary file is left anywhere.
TEST_F(RootFiles, TheNvramDumpNeverLandsWhereAFolderSwappedForALinkLeads)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root can give a folder to another user, and only root's dump can "
                        "land where that user chooses";
    TestSupport::FolderSwap swap(dir.string());
    ASSERT_TRUE(swap.make()) << swap.why();
    const std::string dump = "enclosure-server run AC:2967214010 OPERATION_READ_NVRAM ATTR_NAME_BMIC_I2C_ID=5 "
                             "ATTR_NAME_OUTPUT_FILE_NAME='" + swap.named() + "' </dev/null";
    ASSERT_TRUE(swap.start(120));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    unsigned runs = 0;
    unsigned written = 0;
    for (; runs < 30 && std::chrono::steady_clock::now() < end; ++runs) {
        swap.clear();
        const Outcome r = vornSim(dump);
        if (r.status == 0) {
            ++written;
            EXPECT_TRUE(contains(r.out, "ATTR_VALUE_STATUS_SUCCESS")) << r.out;
            ASSERT_EQ(swap.landed().size(), 256u) << "run " << runs << ": told written, but not in the named folder\n"
                                                  << r.out << r.err;
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_FALSE(contains(r.out, "ATTR_VALUE_STATUS_SUCCESS")) << r.out;
            EXPECT_TRUE(contains(r.err, "the NVRAM dump could not be written to " + swap.named() +
                                            ": a folder on the way is a symbolic link, which is never followed"))
                << r.err;
        }
        const std::string touched = swap.secretTouched();
        ASSERT_TRUE(touched.empty()) << "run " << runs << ": " << touched << "\n" << r.out << r.err;
    }
    EXPECT_TRUE(swap.stop()) << "the swapper ended early";
    std::set<std::string> left = swap.inNamedFolder();
    left.erase("target");
    EXPECT_TRUE(left.empty()) << "a temporary file was left: " << *left.begin();
    // Both ends of the race were met.
    EXPECT_GT(written, 0u) << runs << " runs";
    EXPECT_LT(written, runs) << runs << " runs";
}

} // namespace
