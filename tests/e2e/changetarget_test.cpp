// A change reaches only the device it names: nodes renumbered between the
// discovery a change rests on and its commands, a reading before a change
// that another process made stale, and two simulated-machine processes on
// one state file.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

const char kNothingSent[] = "nothing was sent: the device's node now names another device; run again";

class ChangeTarget : public VornTest {
protected:
    std::string state() const { return "--state '" + (dir / "S").string() + "' "; }

    // rack-server whose one scripted step trades the generic nodes of
    // ciss-a (/dev/sg0) and pqi-a (/dev/sg3).
    std::string tradingMachine()
    {
        nlohmann::json d = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
        d["script"] = nlohmann::json::parse(R"([{"renumber_nodes": {"sg": {"0": 3, "3": 0}}}])");
        std::ofstream(dir / "trading.json") << d.dump();
        return (dir / "trading.json").string();
    }

    // One attribute of a device as a fresh discovery shows it.
    std::string shown(const std::string& id, const std::string& attribute)
    {
        const std::string key = attribute + " = ";
        const std::string out = vornSim(state() + "rack-server show " + id + " --attributes").out;
        const std::size_t at = out.find(key);
        return at == std::string::npos ? std::string()
                                       : out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    }

    // Every attribute of every device, as a fresh discovery shows them.
    std::string readings() { return vornSim(state() + "rack-server discover --attributes").out; }

    // A vorn-sim batch of `lines` on the rack server's state file, started
    // in the background.
    FILE* startBatch(const std::string& lines)
    {
        const std::string sim = std::string("'") + VORN_SIM_BIN + "' --state '" + (dir / "S").string() + "' rack-server ";
        return popen(("cd '" + dir.string() + "' && printf '%s\\n' " + lines + " | " + sim +
                      "batch - >out.txt 2>err.txt")
                         .c_str(),
                     "r");
    }

    Outcome endBatch(FILE* batch)
    {
        const int status = pclose(batch);
        return Outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir / "out.txt"),
                       readFile(dir / "err.txt")};
    }

    // The array controller of the machine's `id`.
    static std::string controllerOf(const std::string& id)
    {
        return id == "ciss-a" ? "AC:2967214010" : "AC:355004446";
    }
};

// The nodes move once the discovery is done (the consent given with
// --yes), before the change's first command: nothing reaches either
// controller, and the user is told to run again. The same holds for a drive flash, a controller flash and a raw
// write on every one of those routes.
TEST_F(ChangeTarget, NodesRenumberedAfterTheConsentGetNothing)
{
    write("drive.img", SimFirmwareImage(1, "C888", 100000, 7));
    write("controller.img", SimFirmwareImage(3, "9.99", 8192, 7));
    write("sector", std::vector<unsigned char>(512, 0x5A));
    const std::string machine = tradingMachine();
    struct Case {
        const char* name;
        std::string run;
    } cases[] = {
        {"drive flash", "SAS0A0001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image drive.img"},
        {"controller flash", controllerOf("ciss-a") + " OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img"},
        {"raw write", "SAS0A0001 OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out sector"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "S");
        const std::string before = readings();
        const fs::path log = dir / "log";
        const Outcome r = vornSim(state() + "--script-during-change 0 " + machine + " run " + c.run + " --yes </dev/null",
                                  log);
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, kNothingSent)) << c.name << "\n" << r.err;
        EXPECT_FALSE(contains(r.out, "ATTR_VALUE_STATUS_SUCCESS")) << c.name << "\n" << r.out;
        EXPECT_EQ(readings(), before) << c.name;
        EXPECT_FALSE(contains(readFile(log), "2A 00 00 00 00 00 00 01 00")) << c.name << "\n" << readFile(log);
    }
}

// Every operation that sends a command after its discovery is held to the
// nodes that discovery found, whether it changes the device or only reads
// from it, and whether or not it takes the change lock: the nodes move
// before its first command, and nothing reaches either controller (the
// locate LED of the other controller's drives stays dark, no NVRAM dump or
// raw reply of the other controller is shown or written under this id).
// A look at the arguments an operation takes reads the device too.
TEST_F(ChangeTarget, NodesRenumberedBeforeAnyOperationsFirstCommandGetNothing)
{
    const std::string machine = tradingMachine();
    const std::string controller = controllerOf("ciss-a");
    const char kNothingShown[] = "nothing was shown: the device's node now names another device; run again";
    const std::string activated = " --activate OPERATION_READ_NVRAM";
    struct Case {
        const char* name;
        std::string command;
        std::string activate;
        const char* words;
    } cases[] = {
        {"locate LED", "run " + controller + " OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=60", "",
         kNothingSent},
        {"NVRAM dump",
         "run " + controller + " OPERATION_READ_NVRAM ATTR_NAME_BMIC_I2C_ID=1 ATTR_NAME_OUTPUT_FILE_NAME=nvram.bin", "",
         kNothingSent},
        {"raw read", "run " + controller + " OPERATION_READ_SCSI_COMMAND --cdb 120000006100 --data-in 97", "",
         kNothingSent},
        {"controller information", "run " + controller + " OPERATION_READ_ARRAY_CONTROLLER_INFO", "", kNothingSent},
        {"arguments described", "operations " + controller + " --arguments", activated, kNothingShown},
    };
    // What the discovery alone sends (with the NVRAM read activated, it
    // asks every controller for its NVRAM), and pqi-a's INQUIRY product text
    // ("SIM ARRAY 325") as a raw read shows it.
    ASSERT_EQ(vornSim(machine + " discover", dir / "discovery").status, 0);
    ASSERT_EQ(vornSim(machine + " discover" + activated, dir / "activated").status, 0);
    const char pqiProduct[] = "53 49 4d 20 41 52 52 41 59 20 33 32 35";
    for (const Case& c : cases) {
        const Outcome r = vornSim("--script-during-change 0 " + machine + " " + c.command + c.activate + " </dev/null",
                                  dir / "log");
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.words)) << c.name << "\n" << r.err;
        EXPECT_FALSE(contains(r.out, "ATTR_VALUE_STATUS_SUCCESS")) << c.name << "\n" << r.out;
        // Nothing came back: no reply, no status of one, no argument values.
        EXPECT_FALSE(contains(r.out, pqiProduct)) << c.name << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "data in")) << c.name << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "SCSI status")) << c.name << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_BMIC_I2C_ID")) << c.name << "\n" << r.out;
        EXPECT_EQ(readFile(dir / "log"), readFile(dir / (c.activate.empty() ? "discovery" : "activated"))) << c.name;
        EXPECT_FALSE(fs::exists(dir / "nvram.bin")) << c.name;
    }
}

// The nodes move between two commands of a change: the next command is
// not sent, the change fails and says what went where; its status is that
// of the step that could not be sent (the controller's, stopped with its
// background activity paused, lists the refused resume beside it).
TEST_F(ChangeTarget, NodesRenumberedBetweenPiecesStopTheChange)
{
    write("drive.img", SimFirmwareImage(1, "C888", 400000, 7));
    write("controller.img", SimFirmwareImage(3, "9.99", 400000, 7));
    const std::string machine = tradingMachine();
    // The moment of the step: the controller is asked who it is through a
    // node of its own (page 80h) when the change begins and again right
    // before its pause, its first command; the step follows the pause.
    struct Case {
        const char* name;
        std::string run;
        unsigned int moment;
    } cases[] = {
        {"drive flash", "SAS0A0001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image drive.img", 2},
        {"controller flash", controllerOf("ciss-a") + " OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img", 4},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "S");
        const std::string other = shown("SAS0P0001", "ATTR_NAME_FIRMWARE_REVISION") + " " +
                                  shown(controllerOf("pqi-a"), "ATTR_NAME_FIRMWARE_VERSION_PENDING");
        const Outcome r =
            vornSim(state() + "--script-during-change " + std::to_string(c.moment) + " " + machine + " run " + c.run +
                    " --yes </dev/null");
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "the device's node /dev/sg0 now names another device")) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, "nothing more was sent; run again")) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.out, "\nATTR_NAME_STATUS = ATTR_VALUE_STATUS_COMMUNICATION_ERROR\n")) << c.name << "\n"
                                                                                                   << r.out;
        EXPECT_TRUE(contains(r.out, "\nStatus: communication error\n")) << c.name << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "operation return list")) << c.name << "\n" << r.out;
        EXPECT_EQ(shown("SAS0P0001", "ATTR_NAME_FIRMWARE_REVISION") + " " +
                      shown(controllerOf("pqi-a"), "ATTR_NAME_FIRMWARE_VERSION_PENDING"),
                  other)
            << c.name;
    }
}

// A batch keeps its tree from one line to the next. On the raid server
// with a volume of the second controller at the LUN of the first one's
// logical drive 0, each consent applies the next scripted step: the steps
// before, then the controllers trade their nodes while the first one's
// logical-drive status (12h) or configuration (50h) read, or its identify
// (11h), fails for that look, so its arrays are kept from the look before.
// A write to logical drive 0 in that look reaches that logical drive or is
// refused; it never lands on the other controller's volume, whose number
// the drive's node had.
TEST_F(ChangeTarget, AKeptArraysLogicalDriveIsReachedByThisLooksNode)
{
    nlohmann::json d = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "raid-server.json"));
    for (nlohmann::json& controller : d["controllers"])
        if (controller["id"] == "pqi-b")
            controller["logical"] = {{{"lun", "0000004000000000"}, {"unique_id", "600508B1001CBBBB00000000000000B0"},
                                      {"serial", "RLD0B000"}, {"id", "pqi-b:ld0"}}};
    for (nlohmann::json& function : d["pci"])
        for (nlohmann::json& host : function["hosts"])
            if (host["proc_name"] == "smartpqi")
                host["devices"].push_back({{"address", "2:1:0:0"}, {"type", 0}, {"disk", "pqi-b:ld0"}, {"sg", 4},
                                           {"block", {{"name", "sdc"}, {"size", 585871964}}}});
    auto fault = [](const char* opcode) {
        return nlohmann::json{{"bmic_fault", {{"controller", "ciss-a"}, {"opcode", opcode}}}};
    };
    const nlohmann::json renumber = {{"renumber_nodes", {{"sg", {{"0", 3}, {"3", 0}}}}}};
    const nlohmann::json clean = nlohmann::json::array();
    struct Row {
        const char* name;
        std::vector<nlohmann::json> before;  // the steps before the one that trades the nodes
        const char* failing;                 // the command that fails as they trade
    } rows[] = {
        {"12h", {}, "0x12"},
        {"15h then 12h", {nlohmann::json::array({fault("0x15")})}, "0x12"},
        {"a clean look then 12h", {clean}, "0x12"},
        {"15h then 50h", {nlohmann::json::array({fault("0x15")})}, "0x50"},
        {"11h", {}, "0x11"},
    };
    write("sector", std::vector<unsigned char>(512, 0x5A));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nlohmann::json script = row.before;
        script.push_back(nlohmann::json::array({renumber, fault(row.failing)}));
        script.push_back(clean);  // at the write's consent: the failure is over
        d["script"] = script;
        std::ofstream(dir / "machine.json") << d.dump();
        // One line for each step before the write; each is a change, so
        // its consent applies the next step (the line itself may fail).
        std::ofstream lines(dir / "lines");
        for (std::size_t i = 0; i + 1 < script.size(); ++i)
            lines << "run AC:2967214010,LD:1 OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000009800000100 --data-out sector --yes\n";
        lines << "run AC:2967214010,LD:0 OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000009900000100 --data-out sector --yes\n"
                 "run AC:2967214010,LD:0 OPERATION_READ_SCSI_COMMAND --cdb 28000000009900000100 --data-in 512\n";
        lines.close();
        const Outcome r = vornSim("--script-during-change 0 machine.json batch --keep-going lines");
        // The write's result, then the read's, after the node trade.
        const std::size_t write = r.out.rfind("OPERATION_WRITE_SCSI_COMMAND");
        const std::size_t read = r.out.rfind("OPERATION_READ_SCSI_COMMAND");
        ASSERT_TRUE(write != std::string::npos && read != std::string::npos && write < read) << r.out << r.err;
        const std::string written = r.out.substr(write, read - write), after = r.out.substr(read);
        EXPECT_TRUE(contains(written, "AC:2967214010,LD:0")) << written;
        EXPECT_TRUE(contains(after, "Status: success")) << after << r.err;
        // What logical drive 0 holds once the failure is over.
        const bool holds = contains(after, "data in (512 bytes):\n  5a 5a 5a 5a");
        if (contains(written, "Status: success"))
            EXPECT_TRUE(holds) << "the write went elsewhere\n" << written << after;
        else
            EXPECT_FALSE(holds) << written << after;
    }
}

const char kFlashC888[] = "run SAS0A0001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image c888.img --yes";

// A batch with the command cache on has read the tree and waits for the
// change lock, which another process holds while it flashes the drive. The
// batch's own flash of it then reads "before" from the drive, not from the
// replies it kept: it finds the revision the other process left, and says
// the flash changed nothing.
TEST_F(ChangeTarget, TheReadingBeforeAChangeIsNotAnotherProcesssStaleReply)
{
    write("c888.img", SimFirmwareImage(1, "C888", 100000, 7));
    // What the other process leaves: the same flash on a copy of the machine.
    const Outcome other = vornSim("--state '" + (dir / "other").string() + "' rack-server " + kFlashC888 + " </dev/null");
    ASSERT_EQ(other.status, 0) << other.out << other.err;

    const int lock = ::open((dir / "S.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    FILE* batch = startBatch("'run MR:0 OPERATION_WRITE_CACHE_SETTINGS ATTR_NAME_COMMAND_CACHE=ATTR_VALUE_COMMAND_CACHE_ENABLED "
                             "ATTR_NAME_DEVICE_CACHE_DEFAULT=ATTR_VALUE_DEVICE_CACHE_DEFAULT_ENABLED' discover '" +
                             std::string(kFlashC888) + "'");
    ASSERT_NE(batch, nullptr);
    for (int i = 0; i < 3000 && !contains(readFile(dir / "err.txt"), "waiting for another vorn process"); ++i)
        ::usleep(100 * 1000);
    fs::copy_file(dir / "other", dir / "S", fs::copy_options::overwrite_existing);
    ::flock(lock, LOCK_UN);
    ::close(lock);
    const Outcome r = endBatch(batch);

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "waiting for another vorn process")) << r.err;
    const std::size_t before = r.out.rfind("Firmware before");
    ASSERT_NE(before, std::string::npos) << r.out << r.err;
    const std::string line = r.out.substr(before, r.out.find('\n', before) - before);
    EXPECT_TRUE(contains(line, "C888")) << line;
    EXPECT_FALSE(contains(line, "1.00")) << line;
    EXPECT_TRUE(contains(r.err, "still runs firmware C888")) << r.err;
}

// A simulated machine is one for every process on its state file: a
// process that only looked (a batch of discoveries that began before
// another process's flash and ends after it) leaves what the other changed.
TEST_F(ChangeTarget, AProcessThatOnlyLookedKeepsAnotherProcesssChange)
{
    write("c888.img", SimFirmwareImage(1, "C888", 100000, 7));
    // The batch has read the machine's state and waits for its lines.
    const std::string sim = std::string("'") + VORN_SIM_BIN + "' --state '" + (dir / "S").string() + "' rack-server ";
    FILE* looking = popen(("cd '" + dir.string() + "' && (while [ ! -e go ]; do sleep 0.1; done; printf 'discover\\n') | " +
                           sim + "batch - >out.txt 2>err.txt").c_str(), "r");
    ASSERT_NE(looking, nullptr);
    const Outcome flashed = vornSim(state() + "rack-server " + kFlashC888 + " </dev/null");
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    std::ofstream(dir / "go").close();
    const Outcome looked = endBatch(looking);
    EXPECT_EQ(looked.status, 0) << looked.out << looked.err;
    EXPECT_EQ(shown("SAS0A0001", "ATTR_NAME_FIRMWARE_REVISION"), "C888");
}

}  // namespace
