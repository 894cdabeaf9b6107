// What a flash's result is judged by, per kind of flash: the revision the
// operation changes, read on the device the verdict table names, before and
// after; pending when the result or the arguments say the new firmware waits
// for a reset or an activation (exit 0 with --verify, the reason in text
// and JSON); unchanged with nothing pending fails with --verify; an
// operation with no revision to read says so and passes.
#include "firmwareimagelayout.h"
#include "machinejson.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class FlashVerdict : public VornTest {
protected:
    // The rack server with its first controller as a board of the family
    // that flashes drive carriers and the cache module: drive 0 in a
    // carrier of revision 1, the cache module installed (identify feature
    // byte 3), carriers authenticated (sense feature page 06h/01h).
    fs::path componentMachine()
    {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
        GiveComponents(description);
        const fs::path path = dir / "components.json";
        std::ofstream(path) << description.dump();
        return path;
    }
    // The rack server with 9.99 already pending on its first controller.
    fs::path pendingMachine()
    {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
        description["controllers"][0]["bmic"]["firmware"] = {{"pending", "9.99"}};
        const fs::path path = dir / "pending.json";
        std::ofstream(path) << description.dump();
        return path;
    }
};

TEST_F(FlashVerdict, EachFlashKindIsJudgedByItsOwnRevision)
{
    write("disk.img", SimFirmwareImage(1, "B002", 100000, 7));
    write("nvme.img", SimFirmwareImage(2, "2.0.0", 10000, 7));
    write("controller.img", SimFirmwareImage(3, "5.00", 8192, 7));
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    write("backplane.img", SimFirmwareImage(9, "2.00", 4096, 5));
    write("tape.img", SimFirmwareImage(5, "Z9B2", 10000, 7));
    write("carrier.img", SimFirmwareImage(6, "2", 4096, 5));
    write("cache.img", SimFirmwareImage(7, "2.00", 4096, 5));
    const std::string components = "'" + componentMachine().string() + "'";
    const std::string pending = "'" + pendingMachine().string() + "'";
    const std::string seps = " ATTR_NAME_FLASH_TYPE=ATTR_VALUE_FLASH_TYPE_PARALLEL "
                             "ATTR_NAME_UNIQUE_ID=HBA:4166875301,S:500605B000EE103E "
                             "ATTR_NAME_UNIQUE_ID=HBA:4166875301,S:500605B000EE203E --activate OPERATION_DISCOVER_SEPS";
    struct Case {
        const char* name;
        std::string run;      // MACHINE run DEVICE OPERATION ARGUMENTS
        const char* verdict;  // firmware.verdict of the JSON result
        const char* after;    // the first device's revision after, or null
        const char* reason;   // part of firmware.reason, or null
    } cases[] = {
        {"drive, download and activation", "rack-server run HBA0DISK0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img",
         "changed", "B002", nullptr},
        {"drive, deferred activation",
         "rack-server run HBA0DISK0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img "
         "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=14",
         "pending", "A001", "deferred activation"},
        {"NVMe, default commit without activation",
         "rack-server run NVME0000001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image nvme.img", "pending", "1.2.3",
         "ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_NO_ACTIVATE"},
        {"NVMe, replace and activate at reset",
         "rack-server run NVME0000001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image nvme.img "
         "ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION=ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET",
         "pending", "1.2.3", "ATTR_VALUE_NVME_RESET_REQUIRED_TO_ACTIVATE_FW_RESET"},
        {"controller, pending until its reset",
         "rack-server run AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img",
         "pending", "4.02", "5.00"},
        // Pending before the flash is 9.99: the image's 5.00 pending after it
        // is this flash's doing.
        {"controller, something was already pending",
         pending + " run AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img",
         "pending", "4.02", "5.00"},
        {"processors behind an adapter",
         "enclosure-server run HBA:4166875301 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img" + seps, "changed",
         "2.00", nullptr},
        {"backplane", "enclosure-server run AC:2967214010,SE:BPUBM520 OPERATION_WRITE_FLASH_BACKPLANE_PIC --image backplane.img",
         "changed", "2.00", nullptr},
        {"NVRAM", "enclosure-server run AC:2967214010 OPERATION_WRITE_FLASH_NVRAM --buffer 256 ATTR_NAME_BMIC_I2C_ID=5",
         "not_readable", nullptr, "NVRAM"},
        {"tape", "rack-server run AC:2967214010,TD:3 OPERATION_WRITE_FLASH_TAPE_DRIVE --image tape.img", "changed",
         "Z9B2", nullptr},
        // The raid server's tape is described by its controller's
        // pass-through inquiry (92h): it reports what the tape runs.
        {"tape behind the raid server's controller",
         "raid-server run AC:2967214010,TD:20 OPERATION_WRITE_FLASH_TAPE_DRIVE --image tape.img", "changed", "Z9B2",
         nullptr},
        {"drive carrier", components + " run AC:2967214010,PD:0.0 OPERATION_WRITE_FLASH_DRIVE_KESTRUNE --image carrier.img",
         "changed", "2", nullptr},
        {"cache module", components + " run AC:2967214010 OPERATION_WRITE_FLASH_FBWC --image cache.img", "not_readable",
         nullptr, "cache module"},
        // The product saves the image for a later activation the module
        // never sends: the old revision runs until the processor restarts.
        {"processor saved with deferred activation",
         "enclosure-server run AC:2967214010,S:20 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
         "--activate OPERATION_DISCOVER_SEPS",
         "pending", "1.00", "deferred activation"},
        {"processors below the controller, deferred activation",
         "enclosure-server run AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
         "ATTR_NAME_UNIQUE_ID=AC:2967214010,S:20 --activate OPERATION_DISCOVER_SEPS",
         "pending", "1.00", "deferred activation"},
    };
    for (const Case& c : cases) {
        Outcome r = vornSim(c.run + " --yes --verify --json </dev/null");
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        const nlohmann::json out = nlohmann::json::parse(r.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << c.name << r.out;
        const nlohmann::json& firmware = out["firmware"];
        EXPECT_EQ(firmware.value("verdict", ""), c.verdict) << c.name << firmware.dump();
        if (c.after) {
            EXPECT_EQ(firmware["after"], c.after) << c.name << firmware.dump();
        }
        if (c.reason) {
            EXPECT_TRUE(firmware["reason"].is_string() &&
                        contains(firmware["reason"].get<std::string>(), c.reason))
                << c.name << firmware.dump();
            EXPECT_TRUE(contains(r.err, "vorn: note: ")) << c.name << r.err;
        }
        EXPECT_FALSE(contains(r.err, "warning")) << c.name << r.err;
    }
}

} // namespace

namespace {

using E2e::AddNthFault;

class PieceFaults : public VornTest {
protected:
    // The named machine with the nth WRITE BUFFER of device `id` failing.
    std::string machine(const std::string& name, const std::string& id, unsigned int nth)
    {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (name + ".json")));
        EXPECT_TRUE(AddNthFault(description, id, {{"opcode", "0x3B"}, {"nth", nth}, {"sense", {5, 0x26, 0}}}));
        const fs::path path = dir / (name + "-faults.json");
        std::ofstream(path) << description.dump();
        return "--state '" + (dir / "S").string() + "' '" + path.string() + "'";
    }
};

// A drive that refuses the third piece of four: the flash fails with the
// drive's sense, no activation follows and the old revision runs.
TEST_F(PieceFaults, DriveFlashFailingAtTheThirdPieceKeepsTheRevision)
{
    write("disk.img", SimFirmwareImage(1, "B002", 100000, 7));
    const std::string m = machine("rack-server", "hba0:disk0", 3);
    Outcome r = vornSim(m + " run HBA0DISK0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img --yes </dev/null");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ATTR_NAME_SCSI_ASC = 38\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "Firmware before: A001\nFirmware after: A001\n")) << r.out;
}

// Two processors flashed in parallel behind the adapter, the first refusing
// the last of its three pieces: it is listed as failed and keeps its
// firmware; the other takes the new one.
TEST_F(PieceFaults, ProcessorFlashFailingAtTheLastPieceKeepsThatRevision)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const std::string m = machine("enclosure-server", "hsep48a", 3);
    Outcome r = vornSim(m + " run HBA:4166875301 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img --yes "
                            "ATTR_NAME_FLASH_TYPE=ATTR_VALUE_FLASH_TYPE_PARALLEL "
                            "ATTR_NAME_UNIQUE_ID=HBA:4166875301,S:500605B000EE103E "
                            "ATTR_NAME_UNIQUE_ID=HBA:4166875301,S:500605B000EE203E "
                            "--activate OPERATION_DISCOVER_SEPS </dev/null");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ATTR_VALUE_STATUS_OPERATION_RETURN_LIST")) << r.out;
    EXPECT_TRUE(contains(r.out, "Firmware before (HBA:4166875301,S:500605B000EE103E): 1.00\n"
                                "Firmware after (HBA:4166875301,S:500605B000EE103E): 1.00\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "Firmware after (HBA:4166875301,S:500605B000EE203E): 2.00\n")) << r.out;
}

// A backplane whose controller flashes its firmware in pieces (sense
// feature page 0Ch/01h announces it, beside the backplane fields) takes an
// image larger than one command holds: five pieces into the component
// collect buffer, then the flash from it. The machine without that
// ability refuses the same image before anything is sent.
TEST_F(PieceFaults, BackplaneImageLargerThanOneCommandGoesInPieces)
{
    write("backplane.img", SimFirmwareImage(9, "2.00", 70000, 5));
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "enclosure-server.json"));
    nlohmann::json& bmic = description["controllers"][0]["bmic"];
    bmic["sense_features"] = true;
    bmic["pages"] = {{{"page", 12}, {"subpage", 1}, {"hex", "000000000000000003"}}};
    std::ofstream(dir / "chunking.json") << description.dump();
    const std::string flash = " run AC:2967214010,SE:BPUBM520 OPERATION_WRITE_FLASH_BACKPLANE_PIC --image backplane.img "
                              "--yes --verify --json </dev/null";

    Outcome r = vornSim("'" + (dir / "chunking.json").string() + "'" + flash, dir / "log");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const nlohmann::json out = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << r.out;
    EXPECT_EQ(out["firmware"].value("verdict", ""), "changed") << r.out;
    EXPECT_EQ(out["firmware"]["after"], "2.00") << r.out;
    std::istringstream log(readFile(dir / "log"));
    unsigned int pieces = 0;
    for (std::string line; std::getline(log, line);) {
        std::istringstream cdb(line.substr(line.rfind('\t') + 1));
        std::string byte;
        for (int i = 0; i < 7 && cdb >> byte; ++i) {
        }
        pieces += byte == "d2" || byte == "D2";
    }
    EXPECT_EQ(pieces, 5u);

    Outcome refused = vornSim("enclosure-server" + flash);
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_TRUE(contains(refused.out + refused.err, "ATTR_NAME_BUFFER_SIZE")) << refused.out << refused.err;
}

// The backplane's new revision is kept with the machine's state: the next
// process sees it.
TEST_F(PieceFaults, BackplaneRevisionOutlivesTheProcess)
{
    write("backplane.img", SimFirmwareImage(9, "2.00", 4096, 5));
    const std::string m = "--state '" + (dir / "S").string() + "' enclosure-server";
    Outcome flashed = vornSim(m + " run AC:2967214010,SE:BPUBM520 OPERATION_WRITE_FLASH_BACKPLANE_PIC --image "
                                  "backplane.img --yes </dev/null");
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    Outcome shown = vornSim(m + " show AC:2967214010,SE:BPUBM520 --attributes");
    EXPECT_TRUE(contains(shown.out, "ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION = 2.00\n")) << shown.out;
}

// A pending image is seen to complete: vorn-sim --reboot resets every
// device holding one, not only the array controllers.
TEST_F(FlashVerdict, RebootRunsEveryPendingImage)
{
    write("disk.img", SimFirmwareImage(1, "B002", 100000, 7));
    write("nvme.img", SimFirmwareImage(2, "2.0.0", 10000, 7));
    const std::string m = "--state '" + (dir / "S").string() + "' ";
    struct Case {
        const char* name;
        std::string run;     // DEVICE OPERATION ARGUMENTS
        const char* device;
        const char* before;
        const char* after;
    } cases[] = {
        {"NVMe, activation at reset",
         "NVME0000001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image nvme.img "
         "ATTR_NAME_NVME_FIRMWARE_COMMIT_ACTION=ATTR_VALUE_NVME_FIRMWARE_COMMIT_ACTION_REPLACE_ACTIVATE_ON_RESET",
         "NVME0000001", "1.2.3", "2.0.0"},
        {"drive, deferred activation",
         "HBA0DISK0 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=14",
         "HBA0DISK0", "A001", "B002"},
    };
    for (const Case& c : cases) {
        fs::remove(dir / "S");
        const Outcome flashed = vornSim(m + "rack-server run " + c.run + " --yes --json </dev/null");
        EXPECT_EQ(flashed.status, 0) << c.name << flashed.out << flashed.err;
        const nlohmann::json out = nlohmann::json::parse(flashed.out, nullptr, false);
        ASSERT_TRUE(out.is_object()) << c.name << flashed.out;
        EXPECT_EQ(out["firmware"].value("verdict", ""), "pending") << c.name << out["firmware"].dump();
        EXPECT_EQ(out["firmware"]["after"], c.before) << c.name << out["firmware"].dump();

        const Outcome after = vornSim(m + "--reboot rack-server show " + c.device + " --json </dev/null");
        EXPECT_EQ(after.status, 0) << c.name << after.err;
        EXPECT_TRUE(contains(after.out, std::string("\"ATTR_NAME_FIRMWARE_REVISION\": \"") + c.after + "\""))
            << c.name << after.out << after.err;
    }
}

} // namespace
