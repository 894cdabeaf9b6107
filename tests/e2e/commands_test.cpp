// The device commands of the command line, run as a sysadmin runs them.
#include "vornrun.h"

#include <sstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace E2e;

namespace {

class Commands : public VornTest {};

TEST_F(Commands, DiscoverPrintsTheTreeFromTheRoot)
{
    Outcome r = vorn("discover -o ID,TYPE");
    EXPECT_EQ(r.status, 0) << r.err;
    // A search backwards from position 0 can match only at position 0, so the result is 0 when the
    // text begins with the heading and npos otherwise.
    EXPECT_EQ(r.out.rfind("ID", 0), 0u) << r.out;
    // The newline in front pins the root to the start of its row, without indentation, and the
    // spaces behind it keep a longer ID such as MR:01 from matching.
    EXPECT_TRUE(contains(r.out, "\nMR:0  ")) << r.out;
    EXPECT_EQ(r.err, "");
    // Without --xml the core writes no dump.
    EXPECT_FALSE(fs::exists(dir / "application.exe.xml"));

    Outcome a = vorn("discover --attributes");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(contains(a.out, "    ATTR_NAME_UNIQUE_ID = MR:0\n")) << a.out;
    EXPECT_TRUE(contains(a.out, "    ATTR_NAME_VORNMOD_VERSION = 1.0.")) << a.out;
}

TEST_F(Commands, DiscoverJsonNamesTheRoot)
{
    Outcome r = vorn("discover --json");
    // Parsing throws on anything that is not JSON, so a failed run has to stop the test here,
    // where its error text is still printed.
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["root"]["id"], "MR:0");
    EXPECT_EQ(j["root"]["type"], "ATTR_VALUE_TYPE_MOD_ROOT");
    EXPECT_TRUE(j["root"]["children"].is_array());
    // Without --attributes the key is absent, not present with an empty object.
    EXPECT_FALSE(j["root"].contains("attributes"));

    Outcome a = vorn("discover --json --attributes");
    ASSERT_EQ(a.status, 0) << a.err;
    nlohmann::json ja = nlohmann::json::parse(a.out);
    EXPECT_EQ(ja["root"]["attributes"]["ATTR_NAME_UNIQUE_ID"], "MR:0");
    EXPECT_EQ(ja["root"]["attributes"]["ATTR_NAME_TYPE"], "ATTR_VALUE_TYPE_MOD_ROOT");
}

TEST_F(Commands, DiscoverXmlWritesTheDumpAndSaysWhere)
{
    Outcome r = vorn("discover --xml");
    ASSERT_EQ(r.status, 0) << r.err;
    // The path is compared as text with the one the program prints, so symbolic links in the test
    // directory's own path are resolved first.
    const fs::path dump = fs::canonical(dir) / "application.exe.xml";
    ASSERT_TRUE(fs::exists(dump));
    EXPECT_TRUE(contains(readFile(dump), "<ATTR_VALUE_TYPE_MOD_ROOT>\n")) << readFile(dump);
    EXPECT_TRUE(contains(r.out, "Debug XML dump written to " + dump.string())) << r.out;

    Outcome j = vorn("discover --xml --json");
    ASSERT_EQ(j.status, 0) << j.err;
    // Parsing the whole output also shows that the sentence about the dump is not mixed into the
    // JSON; the path moves into a field instead.
    EXPECT_EQ(nlohmann::json::parse(j.out)["debugXmlFile"], dump.string());
}

// A dump that cannot be written is not reported as written.
TEST_F(Commands, DiscoverXmlSaysWhenTheDumpCouldNotBeWritten)
{
    // The second argument is the folder the program runs in. /proc takes no new files, not even
    // from root, so the write fails whoever runs the test.
    Outcome r = vorn("discover --xml", "/proc");
    EXPECT_EQ(r.status, 1);
    // The tree is that of the machine the test runs on: only the root is
    // certain.
    EXPECT_TRUE(contains(r.out, "\nMR:0 ")) << r.out;
    // The match stops at the opening bracket, which leaves the detail inside it free to vary.
    EXPECT_EQ(r.err.rfind("vorn: the debug XML dump could not be written to /proc/application.exe.xml: the folder "
                          "cannot be written (",
                          0),
              0u)
        << r.err;
}

// The reason a dump could not be written is named: a link in its place, a
// folder gone, a folder not writable.
TEST_F(Commands, DiscoverXmlSaysWhyTheDumpCouldNotBeWritten)
{
    // The link points at a file that does not exist, so elsewhere.xml would appear only if the
    // program wrote through the link.
    fs::create_symlink(dir / "elsewhere.xml", dir / "application.exe.xml");
    Outcome link = vorn("discover --xml -o ID");
    EXPECT_EQ(link.status, 1);
    EXPECT_TRUE(contains(link.err, ": it is a symbolic link")) << link.err;
    EXPECT_FALSE(fs::exists(dir / "elsewhere.xml"));

    const fs::path gone = dir / "gone";
    fs::create_directory(gone);
    // The shell enters the folder and removes it before starting the program, which then runs in a
    // folder that is gone. The order of the redirections matters: errors are first sent to the
    // pipe, then normal output alone is discarded; the other way round both would be lost.
    const std::string removeAndRun = "cd '" + gone.string() + "' && rmdir '" + gone.string() + "' && '" VORN_BIN
                                     "' discover --xml -o ID 2>&1 >/dev/null";
    FILE* p = popen(removeAndRun.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string err;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        err.append(buf, n);
    pclose(p);
    EXPECT_TRUE(contains(err, ": the folder does not exist")) << err;

    // Root passes over permission bits, so the refusal can be provoked only as another user.
    if (geteuid() != 0) {
        const fs::path locked = dir / "locked";
        fs::create_directory(locked);
        // Read and execute let the program enter the folder; the missing write bit is what stops
        // it from creating the dump.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        Outcome denied = vorn("discover --xml -o ID", locked);
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(denied.status, 1);
        EXPECT_TRUE(contains(denied.err, ": permission denied")) << denied.err;
    }
}

TEST_F(Commands, ShowPrintsEveryAttributeOfTheDevice)
{
    // Short labels and words for people; --attributes keeps the constants.
    Outcome r = vorn("show MR:0");
    EXPECT_EQ(r.status, 0) << r.err;
    // Values share one column: "Library version" has 15 characters and two spaces after it, so
    // "Type" is followed by 13 spaces and "ID" by 15.
    EXPECT_TRUE(contains(r.out, "Type             root\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "ID               MR:0\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Library version  1.0.")) << r.out;
    // The prefix covers attribute names and their constant values alike, so neither may slip into
    // the readable form.
    EXPECT_FALSE(contains(r.out, "ATTR_")) << r.out;

    Outcome a = vorn("show MR:0 --attributes");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(contains(a.out, "ATTR_NAME_TYPE = ATTR_VALUE_TYPE_MOD_ROOT\n")) << a.out;
    EXPECT_TRUE(contains(a.out, "ATTR_NAME_UNIQUE_ID = MR:0\n")) << a.out;
    EXPECT_TRUE(contains(a.out, "ATTR_NAME_VORNMOD_VERSION = ")) << a.out;

    Outcome j = vorn("show MR:0 --json");
    ASSERT_EQ(j.status, 0) << j.err;
    // The device is the top-level object here, whereas discover puts it under "root".
    nlohmann::json device = nlohmann::json::parse(j.out);
    EXPECT_EQ(device["id"], "MR:0");
    EXPECT_EQ(device["attributes"]["ATTR_NAME_TYPE"], "ATTR_VALUE_TYPE_MOD_ROOT");
}

TEST_F(Commands, OperationsListsOfferedAndUnavailable)
{
    Outcome r = vorn("operations MR:0");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Operations offered by MR:0:\n", 0), 0u) << r.out;
    EXPECT_TRUE(contains(r.out, "\nUnavailable operations:\n")) << r.out;

    Outcome j = vorn("operations MR:0 --json");
    ASSERT_EQ(j.status, 0) << j.err;
    nlohmann::json ops = nlohmann::json::parse(j.out);
    EXPECT_EQ(ops["id"], "MR:0");
    // A missing key reads as null through this access, so the check fails both for a list left out
    // and for one that is not an array; an empty list passes.
    EXPECT_TRUE(ops["operations"].is_array());
    EXPECT_TRUE(ops["unavailable"].is_array());
}

// Each refusal is one line on stderr, nothing on stdout, exit status 2.
TEST_F(Commands, RefusalsAreOneLineErrorsWithStatusTwo)
{
    // Each message is only the start of the expected line, so the bare "vorn: " rows leave the
    // wording open. In "A=1 =2" the first argument is well formed, so the error has to name the
    // second, whose name is empty.
    struct Case {
        const char* args;
        const char* message;
    } cases[] = {
        {"show NO:1", "vorn: no device 'NO:1'"},
        {"operations NO:1", "vorn: no device 'NO:1'"},
        {"run NO:1 OPERATION_ANY", "vorn: no device 'NO:1'"},
        {"run MR:0 OPERATION_NOT_DECLARED_ANYWHERE", "vorn: unknown operation 'OPERATION_NOT_DECLARED_ANYWHERE' for MR:0"},
        {"run MR:0 OPERATION_ANY NAME", "vorn: argument 'NAME' is not of the form NAME=VALUE"},
        {"run MR:0 OPERATION_ANY A=1 =2", "vorn: argument '=2' is not of the form NAME=VALUE"},
        {"show", "vorn: DEVICE is required"},
        {"run MR:0", "vorn: OPERATION is required"},
        {"discover --bogus", "vorn: "},
        {"frobnicate", "vorn: "},
    };
    for (const Case& c : cases) {
        Outcome r = vorn(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << "\n" << r.err;
        // The first newline must be the last character, which allows exactly one line. With no
        // error text both sides would wrap to the same value and agree, so the prefix check before
        // this one is what rules out silence.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << "\n" << r.err;
    }
}

TEST_F(Commands, EverySubcommandHasHelp)
{
    struct Case {
        const char* command;
        const char* mentions;
    } cases[] = {
        {"discover", "--attributes"},
        {"show", "DEVICE"},
        {"operations", "DEVICE"},
        {"run", "NAME=VALUE"},
    };
    for (const Case& c : cases) {
        Outcome r = vorn(std::string(c.command) + " --help");
        EXPECT_EQ(r.status, 0) << c.command;
        EXPECT_TRUE(contains(r.out, c.mentions)) << c.command << "\n" << r.out;
    }
    // The same table serves again, so a subcommand added to it must also be listed in the
    // top-level help.
    Outcome top = vorn("--help");
    EXPECT_EQ(top.status, 0);
    for (const Case& c : cases)
        EXPECT_TRUE(contains(top.out, c.command)) << top.out;
    // Every exit status a script may meet is named, discover's incomplete look too.
    for (const char* status : {"0 success", "1 the operation", "2 a bad command line", "3 the look"})
        EXPECT_TRUE(contains(top.out, status)) << status << "\n" << top.out;
}

}  // namespace
