/*
 * Checks the version text, the help, the refusal of an unknown command and the library lookup, by
 * running the program in the test's own directory and searching its merged output and exit status.
 */
#include "vornrun.h"

namespace fs = std::filesystem;
using namespace E2e;

namespace {

// Output and errors together, as a user sees them.
class Cli : public VornTest {
protected:
    Outcome vornAll(const std::string& args) { return runVorn(dir, args); }
};

}  // namespace

TEST_F(Cli, VersionPrintsBuildIdentity)
{
    Outcome r = vornAll("--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("vorn 1.0."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("revision "), std::string::npos) << r.out;
}

TEST_F(Cli, HelpAndUnknownCommand)
{
    Outcome help = vornAll("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << help.out;

    Outcome bad = vornAll("frobnicate");
    EXPECT_NE(bad.status, 0);
    EXPECT_FALSE(bad.out.empty());
}

TEST_F(Cli, ClientLibraryIsNotLoadedFromWorkingDirectory)
{
    // The decoy lies where the program starts, so a lookup in the working directory would put
    // DECOY into the output.
    fs::copy_file(VORN_DECOY_LIB, dir / "libsetup.so");
    Outcome r = vornAll("--version");
    EXPECT_EQ(r.out.find("DECOY"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}
