// What an administrator reads: sizes that are what a device holds, failures
// in words, padded device texts trimmed for display, and one exit status
// for each kind of refusal.
#include "shownattributes.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

class PlainOutput : public VornTest {
protected:
    // The SIZE column, in bytes, of the row whose ID (without its indent)
    // is `id`.
    std::string sizeBytes(const std::string& machine, const std::string& id)
    {
        const Outcome r = vornSim(machine + " discover -o ID,SIZE --bytes");
        EXPECT_EQ(r.status, 0) << r.err;
        std::istringstream rows(r.out);
        std::string rowId, size;
        std::string line;
        while (std::getline(rows, line)) {
            std::istringstream cells(line);
            cells >> rowId;
            if (rowId == id) {
                size.clear();
                cells >> size;
                return size;
            }
        }
        return "(no row " + id + ")";
    }
};

// A RAID 10 of four drives holds two drives' worth: the tree shows the
// usable blocks the logical drive publishes, not the sum of its members.
TEST_F(PlainOutput, ALogicalDriveShowsItsUsableSize)
{
    std::map<std::string, std::string> a =
        ShownAttributes(vornSim("raid-server show 'AC:2967214010,LD:0' --json"));
    ASSERT_FALSE(a["ATTR_NAME_USEABLE_BLOCKS"].empty());
    const unsigned long long usable = std::stoull(a["ATTR_NAME_USEABLE_BLOCKS"]) * std::stoull(a["ATTR_NAME_BLOCK_SIZE"]);
    EXPECT_EQ(usable / 1024, std::stoull(a["ATTR_NAME_VOLUME_SIZE_KB"]));
    EXPECT_LT(usable, std::stoull(a["ATTR_NAME_TOTAL_BLOCKS"]) * std::stoull(a["ATTR_NAME_BLOCK_SIZE"]));
    EXPECT_EQ(sizeBytes("raid-server", "AC:2967214010,LD:0"), std::to_string(usable));
}

// A command that fails tells why in words: its status, and its sense as
// key/ASC/ASCQ in hexadecimal with the standard meaning; JSON keeps the
// constants and adds the same words.
TEST_F(PlainOutput, AFailedCommandIsExplainedInWords)
{
    const std::string args =
        "rack-server run NONVLPD:1492722427 OPERATION_READ_SCSI_COMMAND --cdb FF00000000000000 --data-in 16 --yes";
    const Outcome text = vornSim(args);
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(contains(text.out, "ATTR_NAME_SCSI_ASC = 32\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "Status: failure\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "SCSI status: 02h check condition\n")) << text.out;
    EXPECT_TRUE(contains(text.out, "Sense: 5/20h/00h invalid command operation code\n")) << text.out;
    EXPECT_TRUE(contains(text.err, "did not succeed: failure (sense 5/20h/00h invalid command operation code)"))
        << text.err;

    const Outcome shown = vornSim(args + " --json");
    const json document = json::parse(shown.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << shown.out;
    EXPECT_EQ(document.value("status", ""), "ATTR_VALUE_STATUS_FAILURE");
    EXPECT_EQ(document.value("status_text", ""), "failure");
    EXPECT_EQ(document.value("scsi_status_text", ""), "02h check condition");
    EXPECT_EQ(document.value("sense_text", ""), "5/20h/00h invalid command operation code");
    EXPECT_EQ(document["attributes"].value("ATTR_NAME_SCSI_ASC", ""), "32");
}

// A SCSI command to a node whose driver takes none (an NVMe namespace:
// SG_IO answers ENOTTY) reached no device: the result says that node takes
// no SCSI commands, and shows no SCSI status, on the read and the write
// pass-through alike.
TEST_F(PlainOutput, ASCSICommandToANodeThatTakesNoneSaysSo)
{
    for (const char* run : {"run /dev/nvme0n1 OPERATION_READ_SCSI_COMMAND --cdb 120000006000 --data-in 96",
                            "run /dev/nvme0n1 OPERATION_WRITE_SCSI_COMMAND --cdb 000000000000 --yes"}) {
        SCOPED_TRACE(run);
        const Outcome text = vornSim(std::string("rack-server ") + run);
        EXPECT_EQ(text.status, 1) << text.out << text.err;
        EXPECT_TRUE(contains(text.out, "/dev/nvme0n1 takes no SCSI commands")) << text.out;
        EXPECT_TRUE(contains(text.err, "/dev/nvme0n1 takes no SCSI commands")) << text.err;
        EXPECT_FALSE(contains(text.out, "SCSI status")) << text.out;
        EXPECT_FALSE(contains(text.out, "ATTR_NAME_SCSI_STATUS")) << text.out;

        const Outcome shown = vornSim(std::string("rack-server ") + run + " --json");
        const json document = json::parse(shown.out, nullptr, false);
        ASSERT_TRUE(document.is_object()) << shown.out;
        EXPECT_FALSE(document.contains("scsi_status_text")) << shown.out;
        EXPECT_EQ(document.value("status", ""), "ATTR_VALUE_STATUS_NOT_SUPPORTED") << shown.out;
    }
    // Named by the controller's node, the drive's SCSI commands go to its
    // namespace's: the words name the node given, then that one.
    const Outcome given =
        vornSim("rack-server run /dev/nvme0 OPERATION_READ_SCSI_COMMAND --cdb 120000006000 --data-in 96");
    EXPECT_EQ(given.status, 1) << given.out << given.err;
    EXPECT_TRUE(contains(given.err, "/dev/nvme0 takes no SCSI commands (they go to /dev/nvme0n1,")) << given.err;
}

// Devices pad serials and models with blanks; the attribute keeps them,
// the display does not.
TEST_F(PlainOutput, PaddedDeviceTextsAreTrimmedForDisplayOnly)
{
    const std::string drive = "AC:2967214010,PD:0.0";
    std::map<std::string, std::string> a = ShownAttributes(vornSim("raid-server show '" + drive + "' --json"));
    const std::string serial = a["ATTR_NAME_SERIAL_NUMBER"];
    ASSERT_NE(serial, "RSA0000");
    ASSERT_EQ(serial.rfind("RSA0000", 0), 0u) << serial;
    const Outcome text = vornSim("raid-server show '" + drive + "'");
    ASSERT_EQ(text.status, 0) << text.err;
    std::istringstream lines(text.out);
    std::string line;
    bool seen = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Serial ", 0) != 0)
            continue;
        seen = true;
        EXPECT_EQ(line.substr(line.size() - 8), " RSA0000") << "'" << line << "'";
    }
    EXPECT_TRUE(seen) << text.out;
}

// What the SERIAL column shows selects its device: a drive's serial number
// and a volume's alike.
TEST_F(PlainOutput, TheSerialColumnSelectsItsDevice)
{
    for (const auto& row : std::vector<std::pair<std::string, std::string>>{
             {"RSA0000", "AC:2967214010,PD:0.0"},
             {"RLD0A000", "AC:2967214010,SV:600508B1001C5E3A9F2D4C7B8A6E1A00/dev/sda"}}) {
        const Outcome shown = vornSim("raid-server show " + row.first + " --json");
        EXPECT_EQ(shown.status, 0) << row.first << ": " << shown.err;
        EXPECT_TRUE(contains(shown.out, row.second)) << row.first << ": " << shown.out.substr(0, 300);
    }
}

// Each refusal has its status: 2 for a command line that cannot be run
// (before anything is discovered), 1 for a command that failed.
TEST_F(PlainOutput, RefusalsEndWithTheirExitStatus)
{
    struct Case {
        const char* args;
        int status;
        const char* said;
    } cases[] = {
        {"rack-server watch --count -1", 2, "--count takes a whole number"},
        {"rack-server watch --count 0", 2, "--count takes a whole number"},
        {"rack-server show ''", 2, "DEVICE is empty"},
        {"rack-server operations ' '", 2, "DEVICE is empty"},
        {"rack-server batch .", 1, "is not a regular file"},
        {"rack-server discover -o ''", 2, "-o: unknown column ''"},
        {"rack-server run PD:0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image /nonexistent/image --yes", 2,
         "image '/nonexistent/image'"},
        {"rack-server help nosuchcommand", 2, "help: no command 'nosuchcommand'"},
    };
    for (const Case& c : cases) {
        const Outcome r = vornSim(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.said)) << c.args << "\n" << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << "\n" << r.err;
    }
}

// 'vorn help' and 'vorn help COMMAND' print what --help prints.
TEST_F(PlainOutput, HelpCommandPrintsTheHelpOfACommand)
{
    for (const char* command : {"", "discover", "run", "watch"}) {
        const std::string name(command);
        const Outcome asked = vornSim("rack-server help " + name);
        const Outcome flag = vornSim("rack-server " + name + (name.empty() ? "" : " ") + "--help");
        EXPECT_EQ(asked.status, 0) << name << "\n" << asked.err;
        EXPECT_FALSE(asked.out.empty()) << name;
        EXPECT_EQ(asked.out, flag.out) << name;
    }
}

}  // namespace
