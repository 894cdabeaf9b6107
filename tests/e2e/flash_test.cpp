// Drive firmware flash end to end: vorn run on a simulated rack server whose
// model state outlives each run (vorn-sim --state), then show.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

// Drive images fill their body with i * 7.
std::vector<unsigned char> Image(unsigned char kind, const std::string& revision, std::uint32_t length)
{
    return SimFirmwareImage(kind, revision, length, 7);
}

std::vector<unsigned char> DiskImage(const std::string& revision, std::uint32_t length)
{
    return Image(1, revision, length);
}

std::vector<unsigned char> NvmeImage(const std::string& revision, std::uint32_t length)
{
    return Image(2, revision, length);
}

const char kActivateNow[] =
    "ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION=ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_ACTIVATE_WITHOUT_RESET";

class DriveFlash : public VornTest {
protected:
    std::string state() const { return "--state '" + (dir / "S").string() + "' "; }

    // A flash runs unattended: " --yes" when the client asks before a
    // write (and never waits on the terminal).
    std::string unattended()
    {
        if (m_unattended.empty())
            m_unattended = contains(vornSim("rack-server run --help").out, "--yes") ? " --yes </dev/null"
                                                                                     : " </dev/null";
        return m_unattended;
    }
    std::string m_unattended;

    // vorn run of the drive flash on `drive`, with `extra` arguments.
    Outcome flash(const std::string& drive, const std::string& extra, bool keepState = true,
                  const std::string& machine = "rack-server")
    {
        return vornSim((keepState ? state() : std::string()) + machine + " run " + drive +
                       " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE " + extra + unattended());
    }

    void write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A machine of one NVMe drive, serial `serial`, firmware 1.0, its
    // controller taking `keys` as well; the machine argument of vorn-sim.
    std::string nvmeMachine(const std::string& serial, const nlohmann::json& keys)
    {
        nlohmann::json description = nlohmann::json::parse(R"({"name": "nvme", "pci": [
 {"address": "0000:09:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
  "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
  "nvme": {"name": "nvme0", "model": "SIM NVME", "firmware": "1.0", "vendor_id": "0x7e58",
           "eui64": "7e58000000a00009", "namespaces": [{"block": {"name": "nvme0n1", "size": 2097152}}]}}]})");
        nlohmann::json& nvme = description["pci"][0]["nvme"];
        nvme["serial"] = serial;
        nvme.update(keys);
        const fs::path machine = dir / "nvme.json";
        std::ofstream(machine) << description.dump();
        return "'" + machine.string() + "'";
    }

    // On such a machine, image 2.0 downloaded by the default commit, then
    // activated at once.
    struct Activation {
        std::string machine, drive;
        Outcome activated;
    };
    Activation downloadThenActivate(const std::string& serial, const nlohmann::json& keys)
    {
        Activation a;
        a.machine = nvmeMachine(serial, keys);
        a.drive = driveWithSerial(serial, a.machine);
        EXPECT_FALSE(a.drive.empty());
        write("nvme.img", NvmeImage("2.0", 8192));
        Outcome flashed = flash(a.drive, "--image nvme.img", true, a.machine);
        EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
        a.activated = flash(a.drive, kActivateNow, true, a.machine);
        return a;
    }

    // The unique id of the drive whose serial number is `serial`.
    std::string driveWithSerial(const std::string& serial, const std::string& machine = "rack-server")
    {
        Outcome tree = vornSim(state() + machine + " discover --json");
        EXPECT_EQ(tree.status, 0) << tree.err;
        std::vector<std::string> drives;
        std::vector<nlohmann::json> open = {nlohmann::json::parse(tree.out)["root"]};
        while (!open.empty()) {
            nlohmann::json node = open.back();
            open.pop_back();
            if (node.value("type", "") == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
                drives.push_back(node["id"]);
            if (node.contains("children"))
                for (const nlohmann::json& child : node["children"])
                    open.push_back(child);
        }
        for (const std::string& id : drives)
            if (contains(vornSim(state() + machine + " show " + id + " --attributes").out,
                         "ATTR_NAME_SERIAL_NUMBER = " + serial + "\n"))
                return id;
        return std::string();
    }

    std::string revision(const std::string& id, const std::string& machine = "rack-server")
    {
        const std::string key = "ATTR_NAME_FIRMWARE_REVISION = ";
        const std::string out = vornSim(state() + machine + " show " + id + " --attributes").out;
        const std::size_t at = out.find(key);
        if (at == std::string::npos)
            return std::string();
        return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    }
};

TEST_F(DriveFlash, NewImageRunsAfterTheFlashAndABadOneKeepsIt)
{
    const std::string drive = driveWithSerial("HBA0DISK0");
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(revision(drive), "A001");

    write("new.img", DiskImage("B002", 100000));
    Outcome flashed = flash(drive, "--image new.img");
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    EXPECT_TRUE(contains(flashed.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << flashed.out;
    EXPECT_EQ(revision(drive), "B002");

    // A corrupted image and another device's image: refused at activation.
    std::vector<unsigned char> corrupt = DiskImage("B003", 100000);
    corrupt[70000] ^= 0x01;
    write("corrupt.img", corrupt);
    std::vector<unsigned char> nvme = DiskImage("B004", 100000);
    nvme[4] = 2;
    write("nvme.img", nvme);
    for (const char* bad : {"corrupt.img", "nvme.img"}) {
        Outcome refused = flash(drive, std::string("--image ") + bad);
        EXPECT_EQ(refused.status, 1) << bad << refused.out << refused.err;
        EXPECT_FALSE(contains(refused.out, "ATTR_VALUE_STATUS_SUCCESS")) << bad << refused.out;
        EXPECT_EQ(revision(drive), "B002") << bad;
    }
}

// A drive answers the first command after new microcode with a unit
// attention; the next flash of that drive, in the next process or on the
// next line of a batch, sends its first command again and succeeds.
TEST_F(DriveFlash, SecondFlashInARowGetsPastTheUnitAttention)
{
    // A drive behind an array controller, named by its serial number.
    const std::string drive = "SAS0A0001";
    write("b002.img", DiskImage("B002", 100000));
    write("b003.img", DiskImage("B003", 100000));
    for (const char* image : {"b002.img", "b003.img"}) {
        Outcome flashed = flash(drive, std::string("--image ") + image);
        EXPECT_EQ(flashed.status, 0) << image << flashed.out << flashed.err;
    }
    EXPECT_EQ(revision(drive), "B003");

    const fs::path lines = dir / "lines";
    std::ofstream(lines) << "run " << drive << " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image b002.img --yes\n"
                         << "run " << drive << " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image b003.img --yes\n";
    Outcome batch = vornSim("rack-server batch '" + lines.string() + "' </dev/null");
    EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
    EXPECT_TRUE(contains(batch.out, "Firmware before: B002\nFirmware after: B003\n")) << batch.out;
}

// NVMe: the default download commits to slot 0, the controller's choice,
// without activating; a later activation runs it.
TEST_F(DriveFlash, NvmeDefaultFlashThenActivation)
{
    const std::string drive = driveWithSerial("NVME0000001");
    ASSERT_FALSE(drive.empty());
    EXPECT_EQ(revision(drive), "1.2.3");
    write("nvme.img", NvmeImage("2.0.0", 10000));
    Outcome flashed = flash(drive, "--image nvme.img");
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    EXPECT_EQ(revision(drive), "1.2.3");
    Outcome activated = flash(drive, kActivateNow);
    EXPECT_EQ(activated.status, 0) << activated.out << activated.err;
    EXPECT_EQ(revision(drive), "2.0.0");
}

// An activation without reset holds the controller in a reset, during which
// the kernel refuses its node (a working activation, above, is judged once
// the controller is back): one whose reset outlasts vorn's wait is not
// confirmed, says why, and names the reset in words; the next look finds
// the new revision running.
TEST_F(DriveFlash, NvmeActivationWhoseResetOutlastsTheWaitIsNotConfirmed)
{
    const Activation a = downloadThenActivate("NVMESLOW01", {{"activation_reset_ms", 600000}});
    const Outcome& activated = a.activated;
    EXPECT_NE(activated.status, 0) << activated.out << activated.err;
    EXPECT_FALSE(contains(activated.out, "ATTR_VALUE_STATUS_SUCCESS")) << activated.out;
    EXPECT_TRUE(contains(activated.out, "Reason: COMMIT_NOT_CONFIRMED\n")) << activated.out;
    EXPECT_TRUE(contains(activated.out + activated.err, "the controller was still resetting")) << activated.out
                                                                                                 << activated.err;
    EXPECT_TRUE(contains(activated.err, "/dev/nvme0 is resetting")) << activated.err;
    EXPECT_EQ(revision(a.drive, a.machine), "2.0");
}

// A controller that claims activation without reset but needs a conventional
// reset for this image answers the immediate activation with 010Bh: a failure naming the reset, the old
// revision still running.
TEST_F(DriveFlash, NvmeActivationNeedingAResetNamesIt)
{
    const Activation a =
        downloadThenActivate("NVMERESET1", {{"reset_required", "0x10B"}, {"activation_without_reset", true}});
    const Outcome& activated = a.activated;
    EXPECT_EQ(activated.status, 1) << activated.out << activated.err;
    EXPECT_TRUE(contains(activated.out, "ATTR_NAME_NVME_RESET_REQUIRED_TO_ACTIVATE_FW = "
                                        "ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_CONVENTIONAL\n"))
        << activated.out;
    EXPECT_TRUE(contains(activated.out, "ATTR_NAME_NVME_COMMAND_STATUS = 267\n")) << activated.out;
    EXPECT_EQ(revision(a.drive, a.machine), "1.0");
}

// The second of the three download pieces fails (the image is sent 4 KiB
// at a time): the flash is a failure, no commit follows, no slot holds the
// image and the old revision runs.
TEST_F(DriveFlash, NvmeFlashWhoseSecondPieceFailsCommitsNothing)
{
    const std::string m =
        nvmeMachine("NVMEPIECE1", nlohmann::json::parse(R"({"fail_nth": [{"opcode": "0x11", "nth": 2, "status": "0x4002"}]})"));
    const std::string drive = driveWithSerial("NVMEPIECE1", m);
    ASSERT_FALSE(drive.empty());
    const nlohmann::json before = nlohmann::json::parse(readFile(dir / "S"))["nvme"]["nvme0"];
    write("nvme.img", NvmeImage("2.0", 10000));
    for (const char* action : {"", kActivateNow}) {
        Outcome flashed = flash(drive, std::string("--image nvme.img ") + action, true, m);
        EXPECT_EQ(flashed.status, 1) << flashed.out << flashed.err;
        EXPECT_FALSE(contains(flashed.out, "ATTR_VALUE_STATUS_SUCCESS")) << flashed.out;
        const nlohmann::json after = nlohmann::json::parse(readFile(dir / "S"))["nvme"]["nvme0"];
        EXPECT_EQ(after["slots"], before["slots"]) << action;
        EXPECT_EQ(after["last"], before["last"]) << action;
        EXPECT_EQ(after["pending"], before["pending"]) << action;
        EXPECT_EQ(revision(drive, m), "1.0");
    }
}

// A run killed (SIGKILL) before each command of a flash in turn: the next
// run sees what the drive had taken by then, an image saved for its
// activation or the new firmware running, as a drive keeps them when the
// process that sent them dies.
TEST_F(DriveFlash, RunKilledHalfWayLeavesWhatTheDriveTook)
{
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    description["script"] = nlohmann::json::parse(R"([{"kill_process": {}}])");
    std::ofstream(dir / "killed.json") << description.dump();
    const std::string machine = "'" + (dir / "killed.json").string() + "'";
    const std::string drive = "HBA0DISK0";
    write("new.img", DiskImage("B002", 20000));

    bool halfDone = false;
    bool activated = false;
    for (int moment = 1; moment < 100; ++moment) {
        fs::remove(dir / "S");
        const Outcome run = vornSim(state() + "--script-during-change " + std::to_string(moment) + " " + machine +
                                    " run " + drive + " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img" +
                                    unattended());
        if (run.status != 128 + SIGKILL) {
            EXPECT_EQ(run.status, 0) << moment << run.out << run.err;
            break;
        }
        const bool written = fs::exists(dir / "S");
        const nlohmann::json kept =
            written ? nlohmann::json::parse(readFile(dir / "S"))["disks"]["hba0:disk0"] : nlohmann::json::object();
        const std::string now = revision(drive, machine);
        if (now == "B002") {
            activated = true;
        } else {
            // Once running, the new firmware stays for every later moment.
            EXPECT_FALSE(activated) << moment;
            EXPECT_EQ(now, "A001") << moment;
            // Taken whole and saved for the activation, not yet running.
            if (kept.value("deferred", false))
                halfDone = true;
        }
    }
    EXPECT_TRUE(halfDone);
    EXPECT_TRUE(activated);
}

// Without --state every run starts from the description again.
TEST_F(DriveFlash, WithoutStateEachRunStartsAfresh)
{
    const std::string drive = driveWithSerial("HBA0DISK0");
    ASSERT_FALSE(drive.empty());
    write("new.img", DiskImage("B002", 4096));
    Outcome flashed = flash(drive, "--image new.img", false);
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    EXPECT_TRUE(contains(vornSim("rack-server show " + drive + " --attributes").out, "ATTR_NAME_FIRMWARE_REVISION = A001\n"));
}

// A state file that is not the machine's state stops vorn-sim before the
// client runs.
TEST_F(DriveFlash, MalformedStateIsAUsageError)
{
    std::ofstream(dir / "S") << "{\"disks\": {\"hba0:disk0\": {\"revision\": 5}}}";
    Outcome r = vornSim(state() + "rack-server discover");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(r.err, "vorn-sim: state:")) << r.err;
}

} // namespace
