// vorn-sim: the client run on a simulated machine, named or described by a
// JSON file of the test's own.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

using namespace E2e;

namespace {

class VornSim : public VornTest {};

TEST_F(VornSim, RunsTheClientOnANamedMachine)
{
    Outcome r = vornSim("rack-server discover --json");
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json tree = nlohmann::json::parse(r.out);
    EXPECT_EQ(tree["root"]["id"], "MR:0");
}

TEST_F(VornSim, TakesAMachineDescribedByAFile)
{
    const fs::path description = dir / "empty.json";
    std::ofstream(description) << R"({"name": "empty"})";
    Outcome r = vornSim("'" + description.string() + "' discover -o ID,TYPE");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ID    TYPE\nMR:0  root\n");
}

// A machine that cannot be built, or no machine at all, is a usage error;
// the client's own exit statuses come through unchanged.
TEST_F(VornSim, RefusesAMissingOrBadMachine)
{
    Outcome none = vornSim("");
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(contains(none.err, "usage: vorn-sim")) << none.err;

    Outcome unknown = vornSim("no-such-machine discover");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(contains(unknown.err, "vorn-sim: machine 'no-such-machine'")) << unknown.err;

    const fs::path broken = dir / "broken.json";
    std::ofstream(broken) << "{";
    EXPECT_EQ(vornSim("'" + broken.string() + "' discover").status, 2);

    Outcome badDevice = vornSim("rack-server show NO:SUCH");
    EXPECT_EQ(badDevice.status, 2);
    EXPECT_TRUE(contains(badDevice.err, "vorn: no device 'NO:SUCH'")) << badDevice.err;
}

// A machine file with a key the loader does not read where it stands, or
// with a value of the wrong type, is refused before the client runs,
// naming the file, the place and the key:
// a misspelt fault would otherwise let a fault test pass untested.
TEST_F(VornSim, RefusesAMachineFileWithAnUnknownOrMisplacedKey)
{
    struct Case {
        const char* description;
        const char* where;
    };
    const Case cases[] = {
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "hosts": [{"host": 0, "devices": [{"address": "0:0:0:0",
             "serial": "S1", "fial_nth": [{"opcode": "0x3B", "nth": 2, "sense": [5, 36, 0]}]}]}]}]})",
         "pci[0].hosts[0].devices[0]: unknown key 'fial_nth'"},
        {R"({"controllers": [{"id": "c"}], "hosts": [{"host": 0, "devices": [{"address": "0:0:0:0",
             "type": 12, "controller": "c", "fail_nth": []}]}]})",
         "hosts[0].devices[0]: unknown key 'fail_nth'"},
        {R"({"script": [{"disk_fault": {"disk": "d", "sens": [4, 68, 0]}}]})",
         "script[0].disk_fault: unknown key 'sens'"},
        // A known key with a value of the wrong type names its place too.
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "hosts": [{"host": 0, "devices": [{"address": "0:0:0:0"},
             {"address": "0:0:1:0", "serial": 5}]}]}]})",
         "pci[0].hosts[0].devices[1]: serial is not a text"},
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "hosts": [{"host": 0, "devices": [{"address": "0:0:0:0",
             "sg": "one"}]}]}]})",
         "pci[0].hosts[0].devices[0]: sg is not a number"},
        {R"({"pci": [{"address": "0000:03:00.0", "vendor": 1, "device": 1, "subsystem_vendor": 1,
             "subsystem_device": 1, "class": 1, "hosts": [{"host": 0, "devices": [{"address": "0:0:0:0",
             "bsg": "no"}]}]}]})",
         "pci[0].hosts[0].devices[0]: bsg is not true or false"},
    };
    for (const Case& c : cases) {
        const fs::path description = dir / "typo.json";
        std::ofstream(description) << c.description;
        Outcome r = vornSim("'" + description.string() + "' discover");
        EXPECT_EQ(r.status, 2) << c.description;
        EXPECT_TRUE(contains(r.err, description.string() + ": " + c.where)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// As root, in a sticky folder anyone can write (as /tmp), another user
// planted links under the names vorn-sim writes and reads: the command log,
// a state file, and the name beside a state that it once wrote first.
// Nothing is written or read through them, and the files they lead to keep
// their bytes.
TEST_F(VornSim, AsRootNoFileIsWrittenOrReadThroughAnotherUsersLinkInAStickyFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root can plant another user's link, and only root's files matter";
    fs::create_directory(dir / "secret");
    ASSERT_EQ(chmod((dir / "secret").c_str(), 0700), 0);
    fs::create_directory(dir / "sticky");
    ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
    for (const char* name : {"log", "state", "beside"}) {
        std::ofstream(dir / "secret" / name) << "{}\n";
        const fs::path link = dir / "sticky" / (std::string(name) == "beside" ? "S.new" : name);
        ASSERT_EQ(symlink(("../secret/" + std::string(name)).c_str(), link.c_str()), 0) << name;
        ASSERT_EQ(lchown(link.c_str(), 65534, 65534), 0) << name;
    }
    struct Case {
        const char* what;
        std::string args;
        int status;
        std::string err;
    } cases[] = {
        {"the command log", "--sim-log sticky/log rack-server discover", 1,
         "vorn-sim: the command log could not be written to sticky/log"},
        {"a state read", "--state sticky/state rack-server discover", 2,
         "vorn-sim: state: cannot read sticky/state: it is reached through the symbolic link sticky/state (user "
         "65534), which vorn does not follow"},
        {"the name beside a state", "--state sticky/S rack-server discover", 0, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = vornSim(c.args);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.err)) << c.what << "\n" << r.err;
    }
    for (const char* name : {"log", "state", "beside"})
        EXPECT_EQ(readFile(dir / "secret" / name), "{}\n") << name << " was written through another user's link";
    EXPECT_TRUE(nlohmann::json::parse(readFile(dir / "sticky" / "S"), nullptr, false).is_object());
}

// Under a file-size limit (ulimit -f, a service's LimitFSIZE=) the state
// vorn-sim writes after the client's call cannot grow past it: the change
// is whole, the state's failure is said in words and fails the run; no
// SIGXFSZ ends the process half way through its exit.
TEST_F(VornSim, AStateBeyondAFileSizeLimitIsSaidInWords)
{
    const std::string state = "--state '" + (dir / "S").string() + "' ";
    const Outcome tree = vornSim(state + "rack-server discover -o ID,SERIAL");
    ASSERT_EQ(tree.status, 0) << tree.err;
    std::string drive;
    std::istringstream lines(tree.out);
    for (std::string line; drive.empty() && std::getline(lines, line);)
        if (contains(line, "HBA0DISK0")) {
            const std::size_t first = line.find_first_not_of(' ');
            drive = line.substr(first, line.find(' ', first) - first);
        }
    ASSERT_FALSE(drive.empty()) << tree.out;
    // ulimit -f counts blocks of 1024 bytes: one block short of the state.
    const std::uintmax_t blocks = fs::file_size(dir / "S") / 1024;
    ASSERT_GE(blocks, 2u) << "the state fits any limit: nothing is shown";
    const std::vector<unsigned char> image = SimFirmwareImage(1, "B002", 100000, 7);
    std::ofstream(dir / "new.img", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));

    const Outcome flashed = runProgram(
        "/bin/sh", dir,
        "-c \"ulimit -f " + std::to_string(blocks) + "; exec '" + std::string(VORN_SIM_BIN) + "' " + state + "rack-server run " + drive +
            " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img --yes </dev/null\"",
        dir / ".stderr");
    EXPECT_EQ(flashed.status, 1) << "ended by a signal (-1), or its state's failure unsaid\n" << flashed.err;
    EXPECT_TRUE(contains(flashed.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << flashed.out;
    EXPECT_TRUE(contains(flashed.err, "vorn-sim: state: cannot write")) << flashed.err;
    EXPECT_TRUE(contains(flashed.err, "File too large")) << flashed.err;
}

// The product itself has no way to pick a platform: the machine is not an
// option of vorn.
TEST_F(VornSim, TheProductTakesNoMachineOption)
{
    Outcome r = vorn("discover --machine rack-server");
    EXPECT_EQ(r.status, 2);
}

}  // namespace
