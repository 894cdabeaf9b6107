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

    // `base` (a machine of the sim's folder) whose one scripted step is
    // `step`; `noWwn` names a disk whose world wide id is taken away.
    std::string machineWith(const std::string& step, const std::string& base = "rack-server",
                            const std::string& noWwn = std::string())
    {
        nlohmann::json d = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (base + ".json")));
        d["script"] = nlohmann::json::array({nlohmann::json::parse(step)});
        if (!noWwn.empty())
            dropWwn(d, noWwn);
        std::ofstream(dir / "swapped.json") << d.dump();
        return (dir / "swapped.json").string();
    }

    static void dropWwn(nlohmann::json& node, const std::string& id)
    {
        if (node.is_object() && node.value("id", "") == id)
            node.erase("wwn");
        if (node.is_structured())
            for (nlohmann::json& child : node)
                dropWwn(child, id);
    }

    // One attribute of a device as a fresh look shows it (the drive
    // discovered: the step is not applied), after a reboot when asked.
    std::string shown(const std::string& machine, const std::string& id, const std::string& attribute, bool reboot,
                      const std::string& extra)
    {
        const std::string key = attribute + " = ";
        const std::string out = vornSim(state() + (reboot ? "--reboot " : "") + "'" + machine + "' show " + id +
                                        " --attributes" + extra)
                                    .out;
        const std::size_t at = out.find(key);
        return at == std::string::npos ? std::string()
                                       : out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    }
};

// Every kind a change reaches, replaced once the consent is given or between
// two commands of the change: the disk in bay 0 of ciss-a (a controller's
// 15h answer with another serial number and world wide id), its tape drive
// (92h), the AHCI disk, the NVMe drive, a logical drive deleted and created
// again at its number, an enclosure processor (15h), a backplane (65h), a
// disk whose discovery published no identifier (known by what its
// discovery read of it), disks that keep their identifier with another serial
// number, and a bay emptied. The commands after the swap are not sent, and
// the change fails (exit status 1) saying what answers there now.
TEST_F(SwappedDrive, AnotherDriveAtTheDrivesPlaceGetsNothingMore)
{
    write("disk.img", SimFirmwareImage(1, "C888", 100000, 7));
    write("nvme.img", SimFirmwareImage(2, "9.9.9", 100000, 7));
    write("tape.img", SimFirmwareImage(5, "T200", 50000, 3));
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    write("backplane.img", SimFirmwareImage(9, "2.00", 4096, 5));
    write("sector", std::vector<unsigned char>(512, 0x5A));
    const std::string bay0 = R"({"bmic_reply": {"controller": "ciss-a", "opcode": "0x15", "drive": 0,
        "fields": {"sDriveSerialNumber": "SWAPPED0001", "bWWID": "hex:5000C50000B00009"}}})";
    const std::string tape = R"({"bmic_reply": {"controller": "ciss-a", "opcode": "0x92", "drive": 3,
        "fields": {"deviceInformationResponse.sSerialNumber": "SWAPTAPE01"}}})";
    const std::string ahci = R"({"swap_disk": {"disk": "boot-ssd", "serial": "SATASWAP01", "wwid": "5001B44A1F2E3D99"}})";
    const std::string nvme = R"({"swap_disk": {"disk": "nvme0", "serial": "NVMESWAP01", "wwid": "7e58000000b00009"}})";
    const std::string volume =
        R"({"recreate_logical": {"controller": "ciss-a", "drive": 0, "unique_id": "600508B1001C5E3A9F2D4C7B8A6E1B00"}})";
    const std::string sep = R"({"swap_disk": {"disk": "sep48a", "serial": "SEPSWAP01", "wwid": "5000E000000000FF"}})";
    const std::string backplane =
        R"({"bmic_reply": {"controller": "ciss-e", "opcode": "0x65", "box": 2, "fields": {"sChassisSerialNumber": "BPSWAP"}}})";
    const std::string sasDisk = R"({"swap_disk": {"disk": "sas:disk1", "serial": "SWAPPED01"}})";
    const std::string sata = R"({"swap_disk": {"disk": "e1:sata1", "serial": "SWAPPED01"}})";
    const std::string nameString = R"({"swap_disk": {"disk": "e2:disk0", "serial": "SWAPPED01"}})";
    const std::string pulled = R"({"remove_physical": {"controller": "ciss-a", "drive": 1}})";
    const std::string flash = " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image ";
    const std::string rawWrite = " OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out sector";
    const std::string seps = " --activate OPERATION_DISCOVER_SEPS";
    const char* const drive = "another drive than the one discovered answers at";
    const char* const deferred = "the activation was not sent; the pieces sent before it were a deferred image (0Eh)";
    struct Case {
        const char* name;
        std::string machine;
        std::string step;
        // --script-during-change: 0 once the discovery is done; N before
        // the change's N-th command (the first is the identity read).
        unsigned int moment;
        std::string run;
        const char* words;     // what the refusal says answers there
        const char* other;     // what the other device reports
        const char* unsent;
        std::string device;    // whose revision the change leaves (a flash)
        std::string readBack;  // a read of the block written (a raw write), in the same process
        bool reboot = false;   // the revision is looked at after a reboot (a staged update)
        const char* revisionName = "ATTR_NAME_FIRMWARE_REVISION";
        std::string extra = std::string();  // after the run and the look (processors are found on asking)
        std::string noWwn = std::string();  // a disk whose world wide id the machine takes away
        bool verify = true;
    } cases[] = {
        {"drive flash at the consent", "rack-server", bay0, 0, "SAS0A0001" + flash + "disk.img", drive, "SWAP",
         "nothing was sent", "AC:2967214010,PD:0.0", ""},
        // Identity, READ BUFFER descriptor, then the first piece: the swap
        // comes before the second.
        {"drive flash between pieces", "rack-server", bay0, 4, "SAS0A0001" + flash + "disk.img", drive, "SWAP",
         deferred, "AC:2967214010,PD:0.0", ""},
        {"raw write at the consent", "rack-server", bay0, 0, "SAS0A0001" + rawWrite, drive, "SWAP", "nothing was sent",
         "", "AC:2967214010,PD:0.0"},
        {"staged update at the consent", "rack-server", bay0, 0,
         "SAS0A0001 OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE --image disk.img", drive, "SWAP", "nothing was sent",
         "AC:2967214010,PD:0.0", "", true},
        // Identity, the status read, identity again (two reads) right
        // before the first segment, then that segment.
        {"staged update between segments", "rack-server", bay0, 6,
         "SAS0A0001 OPERATION_PHYSICAL_DRIVE_WRITE_DEFERRED_UPDATE --image disk.img", drive, "SWAP",
         "the update was not queued", "AC:2967214010,PD:0.0", "", true},
        {"tape drive flash at the consent", "rack-server", tape, 0,
         "AC:2967214010,TD:3 OPERATION_WRITE_FLASH_TAPE_DRIVE --image tape.img",
         "another tape drive than the one discovered answers at", "SWAP", "nothing was sent", "AC:2967214010,TD:3", "",
         false, "ATTR_NAME_REVISION_LEVEL"},
        {"AHCI disk flash at the consent", "rack-server", ahci, 0, "NONVLPD:3611973448" + flash + "disk.img", drive,
         "SWAP", "nothing was sent", "NONVLPD:3611973448", ""},
        {"AHCI disk raw write at the consent", "rack-server", ahci, 0, "NONVLPD:3611973448" + rawWrite, drive, "SWAP",
         "nothing was sent", "", "/dev/sdf"},
        {"NVMe flash at the consent", "rack-server", nvme, 0, "NONVLPD:3316001179" + flash + "nvme.img", drive, "SWAP",
         "nothing was sent", "NONVLPD:3316001179", ""},
        // Identity, the slot log, identity again (controller and
        // namespace) right before the first of 25 pieces, then that piece.
        {"NVMe flash between pieces", "rack-server", nvme, 7, "NONVLPD:3316001179" + flash + "nvme.img", drive, "SWAP",
         "the firmware commit was not sent", "NONVLPD:3316001179", ""},
        // The volume's identifier (the controller's 10h answer): the read
        // that follows in the same batch finds the new volume blank.
        {"logical drive created again, raw write", "raid-server", volume, 0, "AC:2967214010,LD:0" + rawWrite,
         "another logical drive than the one discovered answers at", "6E1B00", "nothing was sent", "",
         "AC:2967214010,LD:0"},
        {"logical drive created again, locate LED", "raid-server", volume, 0,
         "AC:2967214010,LD:0 OPERATION_WRITE_DEVICE_BLINK", "another logical drive than the one discovered answers at",
         "6E1B00", "nothing was sent", "", ""},
        {"processor flash at the consent", "enclosure-server", sep, 0,
         "AC:2967214010,S:16 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img",
         "another enclosure processor than the one discovered answers at", "5000E000000000FF", "nothing was sent",
         "AC:2967214010,S:16", "", false, "ATTR_NAME_FIRMWARE_REVISION", seps},
        // Named through the controller: the processor's identity and the
        // controller's identify before the first piece; the swap comes
        // after the controller's pause, a check point of the change, so the
        // processor is asked again before its pieces and gets none.
        {"processor flash through the controller, before its pieces", "enclosure-server", sep, 3,
         "AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img ATTR_NAME_UNIQUE_ID=AC:2967214010,S:16",
         "another enclosure processor than the one discovered answers at", "5000E000000000FF",
         "nothing more was sent to it",
         "AC:2967214010,S:16", "", false, "ATTR_NAME_FIRMWARE_REVISION", seps},
        {"processor seen after its activation", "enclosure-server", sep, 14,
         "AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img ATTR_NAME_UNIQUE_ID=AC:2967214010,S:16",
         "another enclosure processor than the one discovered answers at", "5000E000000000FF",
         "it was seen after the activation", "", "", false, "ATTR_NAME_FIRMWARE_REVISION", seps},
        {"processor, WRITE BUFFER mode 7 at the consent", "enclosure-server", sep, 0,
         "AC:2967214010,S:16 OPERATION_WRITE_FLASH_SES_FIRMWARE --image sep.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7",
         "another enclosure processor than the one discovered answers at", "5000E000000000FF", "nothing was sent",
         "AC:2967214010,S:16", "", false, "ATTR_NAME_FIRMWARE_REVISION", seps},
        {"processor, WRITE BUFFER 0Eh then 0Fh at the consent", "enclosure-server", sep, 0,
         "AC:2967214010,S:16 OPERATION_WRITE_FLASH_SES_FIRMWARE --image sep.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=239",
         "another enclosure processor than the one discovered answers at", "5000E000000000FF", "nothing was sent",
         "AC:2967214010,S:16", "", false, "ATTR_NAME_FIRMWARE_REVISION", seps},
        // Identity, identity again (two reads) right before the first of
        // three pieces, then that piece.
        {"processor, WRITE BUFFER 0Eh then 0Fh between pieces", "enclosure-server", sep, 5,
         "AC:2967214010,S:16 OPERATION_WRITE_FLASH_SES_FIRMWARE --image sep.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=239",
         "another enclosure processor than the one discovered answers at", "5000E000000000FF", deferred,
         "AC:2967214010,S:16", "", false, "ATTR_NAME_FIRMWARE_REVISION", seps},
        {"processor, raw WRITE BUFFER at the consent", "enclosure-server", sep, 0,
         "AC:2967214010,S:16 OPERATION_WRITE_SCSI_COMMAND --cdb 3b050000000000271000 --data-out sep.img",
         "another enclosure processor than the one discovered answers at", "5000E000000000FF", "nothing was sent",
         "AC:2967214010,S:16", "", false, "ATTR_NAME_FIRMWARE_REVISION", seps},
        {"backplane flash at the consent", "enclosure-server", backplane, 0,
         "AC:2967214010,SE:BPUBM520 OPERATION_WRITE_FLASH_BACKPLANE_PIC --image backplane.img",
         "another backplane than the one discovered answers at", "BPSWAP", "nothing was sent",
         "AC:2967214010,SE:BPUBM520", "", false, "ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION"},
        // No identifier published: compared with the standard INQUIRY and
        // page 80h its discovery read.
        {"disk without identifier, flash", "sas-server", sasDisk, 0, "/dev/sdb" + flash + "disk.img", drive,
         "SWAPPED01 (discovered: MPT3DISK1)", "nothing was sent", "", "", false,
         "ATTR_NAME_FIRMWARE_REVISION", "", "sas:disk1"},
        {"disk without identifier, raw write", "sas-server", sasDisk, 0, "/dev/sdb" + rawWrite, drive,
         "SWAPPED01 (discovered: MPT3DISK1)", "nothing was sent", "", "/dev/sdb", false,
         "ATTR_NAME_FIRMWARE_REVISION", "", "sas:disk1"},
        // Another serial number behind the same identifier (a layer that
        // builds identifiers per port): every published field is compared.
        {"same EUI-64, another serial", "hba-server", sata, 0, "E1SATA1" + flash + "disk.img", drive, "SWAPPED01",
         "nothing was sent", "E1SATA1", ""},
        {"same EUI-64, another serial, without --verify", "hba-server", sata, 0, "E1SATA1" + flash + "disk.img", drive,
         "SWAPPED01", "nothing was sent", "E1SATA1", "", false, "ATTR_NAME_FIRMWARE_REVISION", "", "", false},
        {"same SCSI name string, another serial", "hba-server", nameString, 0, "E2DISK0" + flash + "disk.img", drive,
         "SWAPPED01", "nothing was sent", "E2DISK0", ""},
        // Nothing answers in the bay: not another drive.
        {"bay emptied at the consent", "rack-server", pulled, 0, "SAS0A0002" + flash + "disk.img",
         "no drive answers at AC:2967214010,PD:1.0", "the drive is gone", "nothing was sent", "AC:2967214010,PD:1.0",
         ""},
    };
    // Each device's revision as the machine describes it, read once.
    std::map<std::string, std::string> described;
    for (const Case& c : cases) {
        fs::remove_all(dir / "S");
        if (!c.device.empty() && !described.count(c.device))
            described[c.device] = shown(c.machine, c.device, c.revisionName, false, c.extra);
        const std::string revision = c.device.empty() ? std::string() : described[c.device];
        const std::string machine = machineWith(c.step, c.machine, c.noWwn);
        const std::string change = "run " + c.run + c.extra + " --yes" + (c.verify ? " --verify" : "");
        Outcome r;
        if (c.readBack.empty()) {
            r = vornSim(state() + "--script-during-change " + std::to_string(c.moment) + " '" + machine + "' " + change +
                        " </dev/null");
            EXPECT_FALSE(contains(r.out, "Status: success")) << c.name << "\n" << r.out;
            // The revision read afterwards at the drive's place is the other
            // drive's: no evidence of this change.
            if (contains(c.run, "FLASH") || contains(c.run, "UPDATE")) {
                EXPECT_TRUE(contains(r.out, "Firmware after: (")) << c.name << "\n" << r.out;
            }
        } else {
            std::ofstream(dir / "lines") << change << "\nrun " << c.readBack
                                         << " OPERATION_READ_SCSI_COMMAND --cdb 28000000000000000100 --data-in 16\n";
            r = vornSim(state() + "--script-during-change " + std::to_string(c.moment) + " '" + machine +
                        "' batch --keep-going lines");
            EXPECT_TRUE(contains(r.out, "data in (16 bytes):\n  00 00 00 00")) << c.name << "\n" << r.out;
        }
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.words)) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.unsent)) << c.name << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.other)) << c.name << "\n" << r.err;
        if (!c.device.empty()) {
            EXPECT_FALSE(revision.empty()) << c.name;
            EXPECT_EQ(shown(c.machine, c.device, c.revisionName, c.reboot, c.extra), revision) << c.name;
        }
    }
}

// A batch whose first change met another drive in its drive's place between
// pieces and was refused, the drive put back before the next line: the next
// change of the same drive, in the same process, begins with nothing of the
// first (no refusal, no pieces said to have gone out since it last answered)
// and succeeds.
TEST_F(SwappedDrive, TheNextChangeInABatchBeginsWithNothingOfARefusedOne)
{
    write("disk.img", SimFirmwareImage(1, "C888", 100000, 7));
    nlohmann::json d = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    d["script"] = nlohmann::json::array({nlohmann::json::array(),
                                         {{"swap_disk", {{"disk", "ciss-a:disk0"}, {"serial", "SWAPPED0001"}}}},
                                         {{"swap_disk", {{"disk", "ciss-a:disk0"}, {"serial", "SAS0A0001"}}}}});
    std::ofstream(dir / "swapped.json") << d.dump();
    const std::string flash = "run SAS0A0001 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img --yes --verify\n";
    std::ofstream(dir / "lines") << flash << flash;
    // The first line's drive is replaced before its 4th command (between
    // pieces); before the second line's discovery the drive is put back.
    const Outcome r = vornSim(state() + "--script-during-change 4,999999 --script-before-change '" +
                              (dir / "swapped.json").string() + "' batch --keep-going lines </dev/null");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::size_t second = r.out.find("Status: failure");
    ASSERT_NE(second, std::string::npos) << "the first line was not refused:\n" << r.out << r.err;
    EXPECT_TRUE(contains(r.out.substr(0, second), "another drive than the one discovered answers at")) << r.out;
    // The second line's result.
    const std::string next = r.out.substr(r.out.find("ATTR_NAME_OPERATION_NAME", second));
    EXPECT_TRUE(contains(next, "Status: success")) << "the second line:\n" << next << r.err;
    EXPECT_TRUE(contains(next, "Firmware after: C888")) << next;
    EXPECT_FALSE(contains(next, "than the one discovered")) << next;
    EXPECT_EQ(r.err.find("did not succeed"), r.err.rfind("did not succeed")) << r.err;
}

// A bay emptied after the activation, before the identity read that follows
// the commands: the commands went to the drive discovered (it was asked
// before them), so the result is only not confirmed; --verify fails it.
TEST_F(SwappedDrive, ADrivePulledAfterItsCommandsIsGoneNotReplaced)
{
    write("disk.img", SimFirmwareImage(1, "C888", 100000, 7));
    const std::string machine = machineWith(R"({"remove_physical": {"controller": "ciss-a", "drive": 1}})");
    for (const bool verify : {false, true}) {
        fs::remove_all(dir / "S");
        // The tenth command is the identity read after the activation.
        const Outcome r = vornSim(state() + "--script-during-change 10 '" + machine +
                                  "' run SAS0A0002 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image disk.img --yes" +
                                  (verify ? " --verify" : "") + " </dev/null");
        EXPECT_EQ(r.status, verify ? 1 : 0) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "the commands went to the drive discovered; it no longer answers at "
                                    "AC:2967214010,PD:1.0"))
            << r.err;
        EXPECT_TRUE(contains(r.err, "so the result is not confirmed")) << r.err;
        EXPECT_FALSE(contains(r.err, "another drive")) << r.err;
    }
}

}  // namespace
