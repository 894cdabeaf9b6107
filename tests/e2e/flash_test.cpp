// Drive firmware flash end to end: vorn run on a simulated rack server whose
// model state outlives each run (vorn-sim --state), then show.
#include "firmwareimagelayout.h"
#include "machinejson.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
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

    // rack-server whose NVMe controller nvme0 takes `keys`, with `script`
    // as its script; the machine argument of vorn-sim.
    std::string rackServerNvme(const nlohmann::json& keys, const nlohmann::json& script = nullptr)
    {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
        ForEachObject(description, [&keys](nlohmann::json& node) {
            if (node.value("name", "") == "nvme0" && node.contains("namespaces"))
                node.update(keys);
        });
        if (!script.is_null())
            description["script"] = script;
        const fs::path machine = dir / "rack-server-nvme.json";
        std::ofstream(machine) << description.dump();
        return "'" + machine.string() + "'";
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

// The SATA disk of an AHCI port takes no SCSI WRITE BUFFER (the kernel's
// ATA layer answers it invalid command operation code): the default flash
// fails saying the disk goes by the ATA route and how to ask for it; the
// ATA route flashes it.
TEST_F(DriveFlash, ASataDiskOfTheKernelsAtaLayerIsFlashedByTheAtaRoute)
{
    const std::string drive = driveWithSerial("SATA0F0001");
    ASSERT_FALSE(drive.empty());
    const std::string before = revision(drive);
    // DOWNLOAD MICROCODE moves whole 512-byte blocks.
    write("new.img", DiskImage("B002", 102400));
    const Outcome refused = flash(drive, "--image new.img");
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_TRUE(contains(refused.out, "Sense: 5/20h/00h invalid command operation code")) << refused.out;
    EXPECT_TRUE(contains(refused.err, "its firmware goes by the ATA route, DOWNLOAD MICROCODE; give "
                                      "ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND"))
        << refused.err;
    EXPECT_EQ(revision(drive), before);
    const Outcome flashed = flash(drive, "--image new.img ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND=7");
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    EXPECT_EQ(revision(drive), "B002");
}

// A VMware paravirtual SCSI adapter (vmw_pvscsi) completes a command its
// disk refused before the data moved as DID_ERROR alone: status byte 00h,
// the disk's sense in the sense buffer (DRIVER_SENSE on the SCSI generic
// node only). The refusal reads as the disk's own (5/20h), never as a
// communication error, on the SCSI generic node and on the bsg node alike,
// for the flash's WRITE BUFFER and for a raw command.
TEST_F(DriveFlash, ARefusalCarriedWithAHostErrorReadsAsTheDevicesAnswer)
{
    for (bool generic : {true, false}) {
        SCOPED_TRACE(generic ? "sg node" : "bsg node");
        fs::remove_all(dir / "S");
        nlohmann::json disk = nlohmann::json::parse(R"({"address": "0:0:0:0", "type": 0, "vendor": "VORNSIM",
            "model": "SIM PV DISK", "rev": "P001", "serial": "PVDISK0", "wwn": "5000C500E1D2E310", "id": "pv0",
            "block": {"name": "sda", "size": 2097152}, "blocks": 2097152,
            "fail_nth": [{"opcode": "0x3B", "nth": 1, "sense": [5, "0x20", 0]}]})");
        if (generic)
            disk["sg"] = 0;
        nlohmann::json description = {{"name", "pv"},
                                      {"pci",
                                       {{{"address", "0000:00:07.0"},
                                         {"vendor", "0x15ad"},
                                         {"device", "0x07c0"},
                                         {"subsystem_vendor", "0x15ad"},
                                         {"subsystem_device", "0x07c0"},
                                         {"class", "0x010700"},
                                         {"driver", "vmw_pvscsi"},
                                         {"hosts", {{{"host", 0}, {"proc_name", "vmw_pvscsi"}, {"devices", {disk}}}}}}}}};
        const fs::path file = dir / "pv.json";
        std::ofstream(file) << description.dump();
        const std::string machine = "'" + file.string() + "'";
        const std::string drive = driveWithSerial("PVDISK0", machine);
        ASSERT_FALSE(drive.empty());

        write("new.img", DiskImage("P002", 100000));
        const Outcome refused = flash(drive, "--image new.img", true, machine);
        EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
        EXPECT_TRUE(contains(refused.out, "Sense: 5/20h/00h invalid command operation code")) << refused.out;
        EXPECT_FALSE(contains(refused.out + refused.err, "communication error")) << refused.out << refused.err;

        const Outcome raw = vornSim(state() + machine + " -vvvv run " + drive +
                                    " OPERATION_READ_SCSI_COMMAND --cdb FF00000000000000 --data-in 16" + unattended());
        EXPECT_EQ(raw.status, 1) << raw.out << raw.err;
        // The simulated kernel answered as vmw_pvscsi's does.
        EXPECT_TRUE(contains(raw.err, "SGIO host status 0x0007, SCSI status 0x00 beside the device's sense"))
            << raw.err;
        EXPECT_TRUE(contains(raw.out, "SCSI status: 02h check condition\n")) << raw.out;
        EXPECT_TRUE(contains(raw.out, "Sense: 5/20h/00h invalid command operation code\n")) << raw.out;
        EXPECT_FALSE(contains(raw.out + raw.err, "communication error")) << raw.out << raw.err;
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

// The kernel keeps the controller resetting through an activation without
// reset up to the controller's maximum time for it (MTFA, 100 ms units), or
// its admin time-out (60 s) when that is 0: vorn waits as long (and the
// reset the kernel may then need), says so while it waits, and judges the
// activation by the slot log read once the controller is back.
TEST_F(DriveFlash, AnActivationWithoutResetIsWaitedForAsLongAsTheControllerMayTake)
{
    const char* const store = " ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION=ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE"
                              " ATTR_NAME_NVME_FIRMWARE_SLOT=2";
    const std::string slot2 = std::string(kActivateNow) + " ATTR_NAME_NVME_FIRMWARE_SLOT=2";
    write("nvme.img", NvmeImage("2.0.0", 10000));
    struct Case {
        unsigned long long activationMs;
        unsigned int mtfa;
        const char* waiting;   // the words said while the wait runs
        bool confirmed;
    } cases[] = {
        {15000, 0, "waiting up to 70 s for /dev/nvme0 to finish its firmware activation", true},
        {15000, 300, "waiting up to 40 s for /dev/nvme0 to finish its firmware activation", true},
        {30000, 100, "waiting up to 20 s for /dev/nvme0 to finish its firmware activation", false},
    };
    for (const Case& c : cases) {
        const std::string row = "activation " + std::to_string(c.activationMs) + " ms, MTFA " + std::to_string(c.mtfa);
        fs::remove(dir / "S");
        nlohmann::json keys = {{"activation_without_reset", true}, {"activation_reset_ms", c.activationMs}};
        if (c.mtfa != 0)
            keys["mtfa"] = c.mtfa;
        const std::string machine = rackServerNvme(keys);
        const Outcome stored = flash("NVME0000001", std::string("--image nvme.img") + store, true, machine);
        ASSERT_EQ(stored.status, 0) << row << stored.out << stored.err;
        const Outcome activated = flash("NVME0000001", slot2, true, machine);
        EXPECT_TRUE(contains(activated.err, c.waiting)) << row << activated.err;
        if (c.confirmed) {
            EXPECT_EQ(activated.status, 0) << row << activated.out << activated.err;
            EXPECT_TRUE(contains(activated.out, "ATTR_VALUE_STATUS_SUCCESS")) << row << activated.out;
        } else {
            EXPECT_EQ(activated.status, 1) << row << activated.out << activated.err;
            EXPECT_TRUE(contains(activated.out, "Reason: COMMIT_NOT_CONFIRMED\n")) << row << activated.out;
        }
        EXPECT_EQ(revision("NVME0000001", machine), "2.0.0") << row;
    }
}

// The controller discards the pieces of a download at a controller reset:
// a reset met between two pieces, or between the last piece and the
// commit (which then finds no whole image), sends the whole image again
// from offset 0 before the commit; the flash succeeds on that evidence
// alone. A reset that outlasts the wait fails the flash as a reset, never
// as a bad image, and its status is the NVMe one.
TEST_F(DriveFlash, AnNvmeDownloadMetByAResetStartsAgainFromOffsetZero)
{
    const std::vector<unsigned char> image = NvmeImage("2.0.0", 100000);   // 25 pieces of 4 KiB
    write("nvme.img", image);
    const fs::path log = dir / "log";
    // Offsets (dwords) of the downloads, and whether a commit followed.
    const auto downloads = [&log]() {
        std::vector<unsigned long> offsets;
        std::istringstream lines(readFile(log));
        for (std::string line; std::getline(lines, line);)
            if (line.compare(0, 6, "nvme0\t") == 0 && contains(line, "\t11\t"))
                offsets.push_back(std::stoul(line.substr(line.rfind(' ') + 1), nullptr, 16));
        return offsets;
    };
    struct Case {
        const char* name;
        unsigned int moment;     // the command the reset meets
        nlohmann::json reset;
        bool done;
    } cases[] = {
        // Identity (controller and namespace), the slot log, identity
        // again right before the first piece, then pieces: the second
        // piece meets it.
        {"a reset between pieces", 7, {{"nvme", "nvme0"}, {"ms", 3000}}, true},
        // Identity, the slot log, identity, 25 pieces, identity: the
        // commit meets it.
        {"a reset before the commit", 33, {{"nvme", "nvme0"}, {"ms", 3000}}, true},
        {"a reset that outlasts the wait", 7, {{"nvme", "nvme0"}}, false},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "S");
        const std::string machine = rackServerNvme(nlohmann::json::object(), {{{"nvme_reset", c.reset}}});
        const Outcome r = vornSim(state() + "--script-during-change " + std::to_string(c.moment) + " " + machine +
                                      " run NVME0000001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image nvme.img --yes "
                                      "</dev/null",
                                  log);
        const std::vector<unsigned long> offsets = downloads();
        EXPECT_FALSE(contains(r.out, "invalid firmware image")) << c.name << r.out;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_SCSI_COMMAND_STATUS")) << c.name << r.out;
        if (!c.done) {
            EXPECT_EQ(r.status, 1) << c.name << r.out << r.err;
            EXPECT_TRUE(contains(r.err, "/dev/nvme0 is resetting")) << c.name << r.err;
            EXPECT_TRUE(contains(r.out, "NVMe status: type 3h (path related), code 70h: host pathing error: the command "
                                        "never reached the controller")) << c.name << r.out;
            EXPECT_FALSE(contains(readFile(log), "\t10\t")) << c.name << ": a commit was sent";
            continue;
        }
        EXPECT_EQ(r.status, 0) << c.name << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "Status: success")) << c.name << r.out;
        // The last download is whole, from offset 0, and the one before it
        // was cut short by the reset.
        std::size_t start = offsets.size();
        while (start > 0 && offsets[start - 1] != 0)
            --start;
        ASSERT_GT(start, 0u) << c.name;
        --start;
        ASSERT_EQ(offsets.size() - start, 25u) << c.name;
        for (std::size_t i = 0; i < 25; ++i)
            EXPECT_EQ(offsets[start + i], i * 1024) << c.name;
        EXPECT_GT(start, 0u) << c.name << ": the image was sent once only";
    }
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
