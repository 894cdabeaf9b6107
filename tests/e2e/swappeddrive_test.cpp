// Another drive put in a drive's place (its bay behind a controller, its
// AHCI port, its PCIe slot) between the discovery a change rests on and the
// change's commands: the node and its sysfs folder stay the same, and only
// the drive's own identity tells. Nothing more goes to the other drive once
// it answers, and the change fails saying so.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class SwappedDrive : public VornTest {
protected:
    std::string state() const { return "--state '" + (dir / "S").string() + "' "; }

    void write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // rack-server whose one scripted step is `step`.
    std::string machineWith(const std::string& step)
    {
        nlohmann::json d = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
        d["script"] = nlohmann::json::array({nlohmann::json::parse(step)});
        std::ofstream(dir / "swapped.json") << d.dump();
        return (dir / "swapped.json").string();
    }

    // One attribute of a device as a fresh look shows it (the drive
    // discovered: the step is not applied), after a reboot when asked.
    std::string shown(const std::string& id, const std::string& attribute, bool reboot)
    {
        const std::string key = attribute + " = ";
        const std::string out =
            vornSim(state() + (reboot ? "--reboot " : "") + "rack-server show " + id + " --attributes").out;
        const std::size_t at = out.find(key);
        return at == std::string::npos ? std::string()
                                       : out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    }
};

// The disk in bay 0 of ciss-a (a controller's 15h answer with another
// serial number and world wide id), its tape drive (92h), the AHCI disk and
// the NVMe drive, each replaced once the consent is given or between two
// pieces of a download. A drive flash, a raw write and a staged update: the
// commands after the swap (the download's activation, the update's queue
// command, the write) are not sent, and the change fails (exit status 1)
// naming what the other drive reports.
TEST_F(SwappedDrive, AnotherDriveAtTheDrivesPlaceGetsNothingMore)
{
    write("disk.img", SimFirmwareImage(1, "C888", 100000, 7));
    write("nvme.img", SimFirmwareImage(2, "9.9.9", 100000, 7));
    write("tape.img", SimFirmwareImage(5, "T200", 50000, 3));
    write("sector", std::vector<unsigned char>(512, 0x5A));
    const std::string bay0 = R"({"bmic_reply": {"controller": "ciss-a", "opcode": "0x15", "drive": 0,
        "fields": {"sDriveSerialNumber": "SWAPPED0001", "bWWID": "hex:5000C50000B00009"}}})";
    const std::string tape = R"({"bmic_reply": {"controller": "ciss-a", "opcode": "0x92", "drive": 3,
        "fields": {"deviceInformationResponse.sSerialNumber": "SWAPTAPE01"}}})";
    const std::string ahci = R"({"swap_disk": {"disk": "boot-ssd", "serial": "SATASWAP01", "wwid": "5001B44A1F2E3D99"}})";
    const std::string nvme = R"({"swap_disk": {"disk": "nvme0", "serial": "NVMESWAP01", "wwid": "7e58000000b00009"}})";
    const char* const flash = " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image ";
    const char* const rawWrite = " OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out sector";
    struct Case {
        const char* name;
        std::string step;
        // --script-during-change: 0 once the consent is given; N before the
        // change's N-th command (the first is the drive's identity read).
        unsigned int moment;
        std::string run;
        const char* unsent;
        std::string drive;     // whose revision the change leaves (a flash)
        std::string readBack;  // a read of the block written (a raw write), in the same process
        bool reboot = false;   // the revision is looked at after a reboot (a staged update)
        const char* revisionName = "ATTR_NAME_FIRMWARE_REVISION";
    } cases[] = {
        {"drive flash at the consent", bay0, 0, std::string("SAS0A0001") + flash + "disk.img", "nothing was sent",
         "AC:2967214010,PD:0.0", ""},
        // Identity, READ BUFFER descriptor, then the first piece: the swap
        // comes before the second.
        {"drive flash between pieces", bay0, 4, std::string("SAS0A0001") + flash + "disk.img",
         "the activation was not sent", "AC:2967214010,PD:0.0", ""},
        {"raw write at the consent", bay0, 0, std::string("SAS0A0001") + rawWrite, "nothing was sent", "",
         "AC:2967214010,PD:0.0"},
        {"staged update at the consent", bay0, 0,
         "SAS0A0001 OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE --image disk.img", "nothing was sent",
         "AC:2967214010,PD:0.0", "", true},
        // Identity, the status read, then the first segment.
        {"staged update between segments", bay0, 4,
         "SAS0A0001 OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE --image disk.img", "the update was not queued",
         "AC:2967214010,PD:0.0", "", true},
        {"tape drive flash at the consent", tape, 0,
         "AC:2967214010,TD:3 OPERATION_WRITE_FLASH_TAPE_DRIVE --image tape.img", "nothing was sent",
         "AC:2967214010,TD:3", "", false, "ATTR_NAME_REVISION_LEVEL"},
        {"AHCI disk flash at the consent", ahci, 0, std::string("NONVLPD:3611973448") + flash + "disk.img",
         "nothing was sent", "NONVLPD:3611973448", ""},
        {"AHCI disk raw write at the consent", ahci, 0, std::string("NONVLPD:3611973448") + rawWrite,
         "nothing was sent", "", "/dev/sdf"},
        {"NVMe flash at the consent", nvme, 0, std::string("NONVLPD:3316001179") + flash + "nvme.img",
         "nothing was sent", "NONVLPD:3316001179", ""},
        // Identity, the slot log, then the first of 25 pieces.
        {"NVMe flash between pieces", nvme, 5, std::string("NONVLPD:3316001179") + flash + "nvme.img",
         "the firmware commit was not sent", "NONVLPD:3316001179", ""},
    };
    // Each drive's revision as the machine describes it, read once.
    std::map<std::string, std::string> described;
    for (const Case& c : cases) {
        fs::remove_all(dir / "S");
        if (!c.drive.empty() && !described.count(c.drive))
            described[c.drive] = shown(c.drive, c.revisionName, false);
        const std::string revision = c.drive.empty() ? std::string() : described[c.drive];
        const std::string machine = machineWith(c.step);
        const std::string change = "run " + c.run + " --yes --verify";
        Outcome r;
        if (c.readBack.empty()) {
            r = vornSim(state() + "--script-during-change " + std::to_string(c.moment) + " '" + machine + "' " + change +
                        " </dev/null");
            EXPECT_FALSE(contains(r.out, "Status: success")) << c.name << "\n" << r.out;
            // The revision read afterwards at the drive's place is the other
            // drive's: no evidence of this change.
            EXPECT_TRUE(contains(r.out, "Firmware after: (")) << c.name << "\n" << r.out;
        } else {
            std::ofstream(dir / "lines") << change << "\nrun " << c.readBack
                                         << " OPERATION_READ_SCSI_COMMAND --cdb 28000000000000000100 --data-in 16\n";
            r = vornSim(state() + "--script-during-change " + std::to_string(c.moment) + " '" + machine +
                        "' batch --keep-going lines");
            EXPECT_TRUE(contains(r.out, "data in (16 bytes):\n  00 00 00 00")) << c.name << "\n" << r.out;
        }
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "another drive than the one discovered answers at")) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.unsent)) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, "SWAP")) << c.name << "\n" << r.err;
        if (!c.drive.empty()) {
            EXPECT_FALSE(revision.empty()) << c.name;
            EXPECT_EQ(shown(c.drive, c.revisionName, c.reboot), revision) << c.name;
        }
    }
}

}  // namespace
