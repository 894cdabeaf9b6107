// What a Linux 6.1 kernel carries, end to end on the simulated machines:
// no discovery command times out on a slow device, and nothing longer than
// the smartpqi driver's 64 KiB pass-through goes to a smartpqi controller
// as a big pass-through, whichever route would carry it.
#include "firmwareimagelayout.h"
#include "machinejson.h"
#include "simmachine.h"
#include "vornrun.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class KernelLimits : public VornTest {
protected:
};

TEST_F(KernelLimits, EveryMachineDiscoversWithoutATimedOutOrInterruptibleCommand)
{
    // rack-server holds a busy controller and a spun-down disk that answer
    // in seconds: a command sent with a time-out below the kernel's floor
    // would end in DID_TIME_OUT (and error handling) on a SCSI generic node.
    // An unreadable folder lists no machine: that is no walk.
    const std::vector<std::string> machines = Sim::Machine::ShippedNames();
    ASSERT_FALSE(machines.empty()) << Sim::Machine::MachinesFolder();
    for (const std::string& machine : machines) {
        // big-x2 and big-x4 are copies of big for measuring scale; big's own
        // look (minutes here) is checked so by BigMachine, on the look it
        // takes anyway.
        if (machine.compare(0, 3, "big") == 0)
            continue;
        Outcome r = vornSim(machine + " discover");
        // info-server's info-d fails its 66h every look: its listings wait
        // for the status it would give, and the look says it is incomplete.
        EXPECT_EQ(r.status, machine == "info-server" ? 3 : 0) << machine << r.err;
        EXPECT_FALSE(contains(r.err, "timed out")) << machine << ": " << r.err;
        // Nor one that a signal could have interrupted: every request of
        // every route leaves with the signals blocked.
        EXPECT_FALSE(contains(r.err, "while a signal could interrupt them")) << machine << ": " << r.err;
    }
}

TEST_F(KernelLimits, NoRouteSendsABigPassThroughToASmartPqiController)
{
    const std::string controller = "AC:355004446";   // raid-server's smartpqi controller
    const std::string drive = controller + ",PD:0.0";
    write("whole.img", SimFirmwareImage(1, "B002", 100000, 7));
    const std::string flash = " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image whole.img ";
    // Each is refused before anything is sent, as a bad argument (exit 2),
    // with the limit named: by the operation, or by the command line for a
    // controller command (whose length field holds 65535 at most).
    // Nothing was sent, so no reply is printed (not the empty data-in
    // buffer either).
    const struct
    {
        const char* route;
        std::string command;
    } cases[] = {
        {"raw SCSI",
         "raid-server run " + drive + " OPERATION_READ_SCSI_COMMAND --cdb 3C02000000000111700000 --data-in 70000"},
        {"raw ATA (SATA drive)", "rack-server run " + controller +
                                     ",PD:2.0 OPERATION_SEND_ATA_COMMAND --ata 000000000000000000000000000000ec "
                                     "--data-in 70144"},
        {"controller command",
         "raid-server run " + controller + " OPERATION_READ_BMIC_COMMAND --bmic 0x11 --data-in 70000"},
        {"drive firmware, WRITE BUFFER mode 5",
         "raid-server run " + drive + flash + "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=5"},
    };
    for (const auto& c : cases) {
        const fs::path log = dir / "sim.log";
        Outcome r = vornSim(c.command + " --yes </dev/null", log);
        EXPECT_EQ(r.status, 2) << c.route << r.out << r.err;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << c.route << r.out;
        const std::string sent = readFile(log);
        EXPECT_FALSE(contains(sent, "CCISS_BIG_PASSTHRU")) << c.route << "\n" << sent;
        EXPECT_TRUE(contains(r.out + r.err, "at most 65535 bytes")) << c.route << r.out.substr(0, 2000) << r.err;
        EXPECT_FALSE(contains(r.out, "data in (")) << c.route << r.out.substr(0, 2000);
    }
    // A download in pieces the driver carries goes through.
    Outcome pieces = vornSim("raid-server run " + drive + flash + "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7 --yes </dev/null");
    EXPECT_TRUE(contains(pieces.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << pieces.out << pieces.err;
}

// A host that takes at most 64 KiB in one command (max_hw_sectors_kb 64)
// with a SATA disk on its AHCI port.
const char kHostLimitMachine[] = R"({
  "name": "host-limit",
  "pci": [
    {"address": "0000:00:1f.2", "vendor": "0x7e59", "device": "0x2822", "subsystem_vendor": "0x7e59",
     "subsystem_device": "0x0001", "class": "0x010601", "driver": "ahci",
     "hosts": [{"host": 0, "proc_name": "ahci", "parent": "ata1", "max_hw_sectors_kb": 64, "devices": [
       {"address": "0:0:0:0", "type": 0, "vendor": "ATA", "model": "SIM SSD 480GB", "rev": "1.0", "serial": "LIMITSATA",
        "sata": true, "t10": "ATA     SIM SSD 480GB LIMITSATA", "ata_wwn": "5001B44A1F2E3D99", "sg": 0,
        "block": {"name": "sda", "size": 937703088, "ata": true}}
     ]}]}
  ]
})";

// The id of the drive whose line names `serial` in the listing.
std::string DriveWithSerial(const std::string& listing, const std::string& serial)
{
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (!contains(line, "physical drive") || !contains(line, serial))
            continue;
        std::istringstream words(line);
        std::string id;
        words >> id;
        return id;
    }
    return std::string();
}

TEST_F(KernelLimits, SegmentedDownloadsGoInPiecesThatFitWholeImagesLongerAreRefusedUnsent)
{
    {
        std::ofstream out(dir / "host-limit.json");
        out << kHostLimitMachine;
    }
    Outcome listing = vornSim("./host-limit.json discover");
    const std::string hostSata = DriveWithSerial(listing.out, "LIMITSATA");
    ASSERT_FALSE(hostSata.empty()) << listing.out << listing.err;
    // Images of 99840 bytes (195 blocks of 512): longer than one command
    // carries on either route, so a single-command mode cannot go, and a
    // transfer size of 130560 bytes (255 blocks) is cut to pieces that fit.
    write("image.img", SimFirmwareImage(1, "N002", 99840, 7));
    const std::string flash = " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image image.img ";
    const std::string ata = "ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND=";
    const std::string ataPiece = " ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE=130560";
    const std::string scsiPiece = " ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE=130560";
    const struct
    {
        const char* route;
        std::string machine;
        std::string drive;
        std::string arguments;
        const char* refusal;   // null: flashed; else the segmented mode the refusal names
    } cases[] = {
        // smartpqi: 65535 bytes in one pass-through.
        {"smartpqi, SAS, WRITE BUFFER mode 7", "rack-server", "AC:355004446,PD:0.0",
         "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7" + scsiPiece, nullptr},
        {"smartpqi, SAS, WRITE BUFFER mode EFh", "rack-server", "AC:355004446,PD:0.0",
         "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=239" + scsiPiece, nullptr},
        {"smartpqi, SAS, WRITE BUFFER mode 5", "rack-server", "AC:355004446,PD:0.0",
         "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=5", "WRITE BUFFER mode 7"},
        {"smartpqi, SATA, subcommand 3", "rack-server", "AC:355004446,PD:2.0", ata + "3" + ataPiece, nullptr},
        {"smartpqi, SATA, subcommand 0Eh then 0Fh", "rack-server", "AC:355004446,PD:2.0", ata + "239" + ataPiece,
         nullptr},
        {"smartpqi, SATA, subcommand 7", "rack-server", "AC:355004446,PD:2.0", ata + "7",
         "DOWNLOAD MICROCODE subcommand 3"},
        // A host's max_hw_sectors_kb, on the SATA disk of an AHCI port.
        {"host limit, SATA, subcommand 3", "./host-limit.json", hostSata, ata + "3" + ataPiece, nullptr},
        {"host limit, SATA, subcommand 0Eh then 0Fh", "./host-limit.json", hostSata, ata + "239" + ataPiece, nullptr},
        {"host limit, SATA, subcommand 7", "./host-limit.json", hostSata, ata + "7",
         "DOWNLOAD MICROCODE subcommand 3"},
    };
    for (const auto& c : cases) {
        const fs::path log = dir / "sim.log";
        Outcome r = vornSim(c.machine + " run " + c.drive + flash + c.arguments + " --yes </dev/null", log);
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.status, 0) << c.route << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << c.route << r.out;
            EXPECT_TRUE(contains(r.out, "Firmware after: N002")) << c.route << r.out;
        } else {
            EXPECT_EQ(r.status, 2) << c.route << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "ATTR_VALUE_STATUS_ARGUMENT_INVALID")) << c.route << r.out;
            EXPECT_TRUE(contains(r.out, "carries at most 65535 bytes") || contains(r.out, "carries at most 65536 bytes"))
                << c.route << r.out;
            EXPECT_TRUE(contains(r.out, c.refusal)) << c.route << r.out;
            EXPECT_FALSE(contains(r.out, "Firmware after: N002")) << c.route << r.out;
        }
        EXPECT_FALSE(contains(readFile(log), "CCISS_BIG_PASSTHRU")) << c.route;
    }
}

// An adapter host taking 100 KiB in one command (not a power of two) with a
// SAS disk whose WRITE BUFFER offsets lie on 2^boundary bytes (FFh: no
// offsets at all) and a SATA disk that takes at most 64 blocks in one
// DOWNLOAD MICROCODE.
std::string PieceRulesMachine(unsigned int boundary)
{
    return R"({
  "name": "piece-rules",
  "pci": [
    {"address": "0000:07:00.0", "vendor": "0x7e5a", "device": "0x0097", "subsystem_vendor": "maker",
     "subsystem_device": "0x0a21", "class": "0x010700", "driver": "mpt3sas",
     "hosts": [{"host": 0, "proc_name": "mpt3sas", "max_hw_sectors_kb": 100, "devices": [
       {"address": "0:0:0:0", "type": 0, "vendor": "SIMDISK", "model": "SAS 1.2TB SSD", "rev": "S120",
        "serial": "RULESSAS", "wwn": "5000C500A7B3C1F0", "blocks": 2344225968, "sg": 0, "offset_boundary": )" +
           std::to_string(boundary) + R"(,
        "block": {"name": "sda", "size": 2344225968}},
       {"address": "0:0:2:0", "type": 0, "vendor": "ATA", "model": "SIM SATA 2TB", "rev": "SATA0200",
        "serial": "RULESATA", "sata": true, "blocks": 3907029168, "sg": 1, "download_maximum_blocks": 64,
        "block": {"name": "sdb", "size": 3907029168}}
     ]}]}
  ],
  "mpt3ctl": [{"node": "/dev/mpt3ctl", "adapters": [0]}]
})";
}

TEST_F(KernelLimits, SegmentedDownloadPiecesFollowTheDrivesOffsetBoundaryAndBlockLimits)
{
    // 199680 bytes (390 blocks) in transfer sizes of 130560: longer than
    // the host's 102400 bytes, so the pieces are chosen by the drive's rules.
    write("image.img", SimFirmwareImage(1, "N002", 199680, 7));
    const std::string flash = " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image image.img ";
    const struct
    {
        const char* route;
        unsigned int boundary;
        const char* serial;
        std::string arguments;
        const char* refusal; // null: flashed; else words of the refusal
    } cases[] = {
        {"WRITE BUFFER mode 7, offsets on 64 KiB", 16, "RULESSAS",
         "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7 ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE=130560", nullptr},
        {"WRITE BUFFER mode EFh, offsets on 64 KiB", 16, "RULESSAS",
         "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=239 ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE=130560", nullptr},
        {"DOWNLOAD MICROCODE subcommand 3, at most 64 blocks", 0, "RULESATA",
         "ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_SUBCOMMAND=3 "
         "ATTR_NAME_ATA_PASSTHRU_DOWNLOAD_MICROCODE_TRANSFER_SIZE=130560",
         nullptr},
        {"WRITE BUFFER mode 7, no offsets", 255, "RULESSAS",
         "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7 ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE=130560", "takes no buffer offsets"},
    };
    for (const auto& c : cases) {
        {
            std::ofstream out(dir / "piece-rules.json");
            out << PieceRulesMachine(c.boundary);
        }
        Outcome listing = vornSim("./piece-rules.json discover");
        const std::string drive = DriveWithSerial(listing.out, c.serial);
        ASSERT_FALSE(drive.empty()) << listing.out << listing.err;
        Outcome r = vornSim("./piece-rules.json run " + drive + flash + c.arguments + " --yes </dev/null");
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.status, 0) << c.route << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << c.route << r.out;
            EXPECT_TRUE(contains(r.out, "Firmware after: N002")) << c.route << r.out;
        } else {
            EXPECT_EQ(r.status, 2) << c.route << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "ATTR_VALUE_STATUS_ARGUMENT_INVALID")) << c.route << r.out;
            EXPECT_TRUE(contains(r.out, c.refusal)) << c.route << r.out;
            EXPECT_FALSE(contains(r.out, "Firmware after: N002")) << c.route << r.out;
        }
    }
}

// A host whose scatter-gather table holds 4 elements (sg_tablesize 4)
// with a SAS disk; its queue's max_hw_sectors_kb is far larger.
const char kFourSegmentsMachine[] = R"({
  "name": "four-segments",
  "pci": [
    {"address": "0000:07:00.0", "vendor": "0x7e5a", "device": "0x0097", "subsystem_vendor": "maker",
     "subsystem_device": "0x0a21", "class": "0x010700", "driver": "mpt3sas",
     "hosts": [{"host": 0, "proc_name": "mpt3sas", "sg_tablesize": 4, "devices": [
       {"address": "0:0:0:0", "type": 0, "vendor": "SIMDISK", "model": "SAS 1.2TB SSD", "rev": "S120",
        "serial": "SEGSAS", "wwn": "5000C500A7B3C1F1", "blocks": 2344225968, "sg": 0,
        "block": {"name": "sda", "size": 2344225968}}
     ]}]}
  ],
  "mpt3ctl": [{"node": "/dev/mpt3ctl", "adapters": [0]}]
})";

// The host maps at most 4 segments in one command, a page of the caller's
// buffer each at worst (the disk's block node maps it in place): a longer
// transfer is refused in words before anything is sent, never
// "communication error", and a download in pieces is cut to fit.
TEST_F(KernelLimits, TransfersAreHeldToTheHostsScatterGatherTable)
{
    {
        std::ofstream out(dir / "four-segments.json");
        out << kFourSegmentsMachine;
    }
    // The block node keeps one of the 4 for the page a buffer not starting
    // on a page boundary runs onto.
    const unsigned int limit = 3 * 4096;
    const std::string inquiry =
        "./four-segments.json run SEGSAS OPERATION_READ_SCSI_COMMAND --cdb 120000002400 --data-in ";
    Outcome refused = vornSim(inquiry + std::to_string(limit + 1));
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_TRUE(contains(refused.out + refused.err, "at most 12288 bytes")) << refused.out;
    EXPECT_FALSE(contains(refused.out + refused.err, "COMMUNICATION_ERROR")) << refused.out;
    Outcome fits = vornSim(inquiry + std::to_string(limit));
    EXPECT_EQ(fits.status, 0) << fits.out << fits.err;
    EXPECT_TRUE(contains(fits.out, "data in (36 bytes)")) << fits.out;

    write("image.img", SimFirmwareImage(1, "N002", 99840, 7));
    const std::string flash = "./four-segments.json run SEGSAS OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image image.img ";
    Outcome whole = vornSim(flash + "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=5 --yes </dev/null");
    EXPECT_EQ(whole.status, 2) << whole.out << whole.err;
    EXPECT_TRUE(contains(whole.out, "carries at most 12288 bytes")) << whole.out;
    EXPECT_FALSE(contains(whole.out, "Firmware after: N002")) << whole.out;
    Outcome pieces =
        vornSim(flash + "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7 ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE=65536 --yes </dev/null");
    EXPECT_EQ(pieces.status, 0) << pieces.out << pieces.err;
    EXPECT_TRUE(contains(pieces.out, "Firmware after: N002")) << pieces.out;
}

// The aacraid and CSMI routes carry no more than their driver and host
// take in one command: a longer raw command is refused in words before
// anything is sent (exit 2, the limit named), never "communication error",
// and a download in pieces is cut to fit. sis-server's drives take their
// commands wrapped in a 16-bit carrier with 372 bytes of its own (the raw
// SRB's 64 KiB entry is larger); hba-server's CSMI adapter sends through
// its SCSI host, here one of 4 scatter-gather elements.
TEST_F(KernelLimits, TheAacraidAndCsmiRoutesAreHeldToWhatTheirDriverCarries)
{
    nlohmann::json hba = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "hba-server.json"));
    E2e::ForEachObject(hba, [](nlohmann::json& node) {
        if (node.value("proc_name", "") == "mpt2sas")
            node["sg_tablesize"] = 4;
    });
    std::ofstream(dir / "hba-four.json") << hba.dump();
    write("image.img", SimFirmwareImage(1, "N002", 99840, 7));
    const struct
    {
        const char* route;
        std::string machine;
        const char* serial;
        unsigned int limit;
    } routes[] = {
        {"aacraid, wrapped", "sis-server", "SAS0V0001", 65535 - 372},
        {"CSMI SSP", "./hba-four.json", "E1DISK0", 4 * 4096},
    };
    for (const auto& r : routes) {
        const std::string inquiry = r.machine + " run " + r.serial + " OPERATION_READ_SCSI_COMMAND --cdb 120000002400 --data-in ";
        Outcome refused = vornSim(inquiry + std::to_string(r.limit + 1));
        EXPECT_EQ(refused.status, 2) << r.route << refused.out << refused.err;
        EXPECT_TRUE(contains(refused.out + refused.err, "at most " + std::to_string(r.limit) + " bytes"))
            << r.route << refused.out.substr(0, 2000);
        EXPECT_FALSE(contains(refused.out + refused.err, "COMMUNICATION_ERROR")) << r.route << refused.out.substr(0, 2000);
        Outcome fits = vornSim(inquiry + std::to_string(r.limit));
        EXPECT_EQ(fits.status, 0) << r.route << fits.out.substr(0, 2000) << fits.err;
        EXPECT_TRUE(contains(fits.out, "data in (36 bytes)")) << r.route << fits.out.substr(0, 2000);

        Outcome pieces = vornSim(r.machine + " run " + r.serial +
                                 " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image image.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7 "
                                 "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE=65536 --yes </dev/null");
        EXPECT_EQ(pieces.status, 0) << r.route << pieces.out << pieces.err;
        EXPECT_TRUE(contains(pieces.out, "Firmware after: N002")) << r.route << pieces.out;
    }
}

// The CISS driver's big pass-through takes at most 31 chunks of 128000
// bytes as they are cut here: a whole image above that is refused in the
// words smartpqi's 64 KiB gets, before anything reaches the controller.
TEST_F(KernelLimits, AWholeImageAboveTheCissBigPassThroughIsRefusedInWords)
{
    write("big.img", SimFirmwareImage(1, "B002", 3968512, 7));
    const fs::path log = dir / "sim.log";
    Outcome r = vornSim("raid-server run RSA0002 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image big.img "
                        "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=5 --yes </dev/null",
                        log);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ATTR_VALUE_STATUS_ARGUMENT_INVALID")) << r.out;
    EXPECT_TRUE(contains(r.out, "carries at most 3968000 bytes")) << r.out;
    EXPECT_TRUE(contains(r.out, "WRITE BUFFER mode 7")) << r.out;
    EXPECT_FALSE(contains(readFile(log), "CCISS_BIG_PASSTHRU")) << r.out;
}

} // namespace

namespace {

// rack-server with the nodes in `held` held by another program (O_EXCL).
fs::path WithHeldNodes(const fs::path& dir, const std::vector<std::string>& held)
{
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    description["held_exclusively"] = held;
    const fs::path path = dir / "rack-server-held.json";
    std::ofstream(path) << description.dump();
    return path;
}

}  // namespace

// The SAS adapters' control node, opened O_NONBLOCK, answers EAGAIN while
// another program's request holds the adapter. vorn tries again for a
// bounded time: an adapter busy for a few requests during discovery is
// found as ever; one that stays busy through every try of a raw write
// (from the consent on) fails it with the adapter named busy and nothing
// sent, in words and in JSON. One busy through every retry of discovery
// stays the SAS adapter it is, shown busy and named in words.
TEST_F(KernelLimits, ASasAdapterBusyWithAnotherRequestIsRetriedThenNamedBusy)
{
    const auto machine = [this](const std::string& name, const std::function<void(nlohmann::json&)>& change) {
        return EditedMachine(dir / name, "rack-server", change);
    };
    const Outcome plain = vornSim("rack-server discover");
    ASSERT_EQ(plain.status, 0) << plain.err;
    const Outcome busy =
        vornSim(machine("busy.json", [](nlohmann::json& d) { d["csmi"]["adapters"][0]["busy"] = 3; }) + " discover");
    EXPECT_EQ(busy.status, 0) << busy.err;
    EXPECT_EQ(busy.out, plain.out);
    // Busy through every retry of discovery: the same SAS adapter, shown
    // busy and named in words, never a plain adapter at its PCI address.
    const Outcome stayed =
        vornSim(machine("stayed.json", [](nlohmann::json& d) { d["csmi"]["adapters"][0]["busy"] = 50; }) + " discover");
    // What the adapter would list is not shown: the look is incomplete, and
    // says which listings did not answer.
    EXPECT_EQ(stayed.status, 3) << stayed.err;
    EXPECT_EQ(stayed.err, "vorn: warning: /dev/mpt2ctl:CSMIDEVID:0 is busy with another program's request through "
                          "every retry: not read this look\n"
                          "vorn: warning: not everything answered this look; what did not is marked where shown:\n"
                          "  HBA:4166875301: OPERATION_DISCOVER_STORAGE_ENCLOSURES, "
                          "OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES did not answer; what it would list is not "
                          "shown this look\n");
    EXPECT_FALSE(contains(stayed.out, "HBA:0_7_0_0")) << stayed.out;
    std::string row;
    std::istringstream lines(stayed.out);
    for (std::string line; std::getline(lines, line);)
        if (contains(line, "HBA:4166875301 "))
            row = line;
    EXPECT_TRUE(contains(row, "busy with another program's request through every retry: not read this look"))
        << stayed.out;

    write("sector", std::vector<unsigned char>(512, 0x5A));
    const std::string held = machine("held.json", [](nlohmann::json& d) {
        d["script"] = nlohmann::json::array({{{"adapter_busy", {{"adapter", "hba0"}, {"requests", 1000}}}}});
    });
    const std::string run = "--script-during-change 0 " + held +
                            " run HBA0DISK0 OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out sector --yes";
    const Outcome text = vornSim(run + " </dev/null");
    EXPECT_EQ(text.status, 1) << text.out << text.err;
    EXPECT_TRUE(contains(text.out, "Busy: the adapter stayed busy with another program's request through every retry"))
        << text.out;
    EXPECT_TRUE(contains(text.err, "(busy: the adapter stayed busy")) << text.err;
    const Outcome shown = vornSim(run + " --json </dev/null");
    const nlohmann::json document = nlohmann::json::parse(shown.out, nullptr, false);
    ASSERT_TRUE(document.is_object()) << shown.out;
    EXPECT_FALSE(document.value("success", true));
    EXPECT_TRUE(contains(document.value("busy_text", ""), "nothing was sent")) << shown.out;
}

// A node another program holds exclusively does not make vorn wait: the
// open of an sg node comes back busy at once (an open that would wait
// stops the simulated machine), and vorn says so in words without -v. The
// controller behind it stays what its PCI function and driver say it is:
// a controller shown as held, never OK and never a plain adapter, its
// drives not read that look (the look is incomplete: exit status 3); the
// others are listed. A held node of a kind that knows no exclusive hold
// (aacraid's) opens as usual.
TEST_F(KernelLimits, ANodeHeldExclusivelyByAnotherProgramIsBusyNotAWait)
{
    const std::string held = "vorn: warning: /dev/sg3 is held by another program: not read this look\n";
    const fs::path machine = WithHeldNodes(dir, {"/dev/sg3", "/dev/aac0"});
    Outcome r = vornSim("'" + machine.string() + "' discover");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_FALSE(contains(r.err, "would wait here")) << r.err;
    EXPECT_TRUE(contains(r.err, held)) << r.err;
    EXPECT_TRUE(contains(r.out, "AC:2967214010")) << r.out;
    EXPECT_TRUE(contains(r.out, "AC:1109533530")) << r.out;   // behind the held aacraid node
    EXPECT_FALSE(contains(r.out, "AC:355004446,PD:0.0")) << r.out;
    // The controller's row, and no adapter on its node.
    std::string row;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (contains(line, "/dev/sg3")) {
            EXPECT_TRUE(row.empty()) << r.out;
            row = line;
        }
    EXPECT_TRUE(contains(row, "FAC:355004446")) << r.out;
    EXPECT_TRUE(contains(row, "failed controller")) << row;
    EXPECT_TRUE(contains(row, "held by another program: not read this look")) << row;
    EXPECT_FALSE(contains(row, " OK")) << row;

    // The log says it too; every command that looks says it.
    Outcome logged = vornSim("'" + machine.string() + "' -v discover");
    EXPECT_TRUE(contains(logged.err, "/dev/sg3 is held by another program: not read this look")) << logged.err;
    Outcome shown = vornSim("'" + machine.string() + "' show /dev/sg3 --attributes");
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(contains(shown.err, held)) << shown.err;
    EXPECT_TRUE(contains(shown.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_NODE_HELD\n")) << shown.out;
    Outcome gone = vornSim("'" + machine.string() + "' show AC:355004446");
    EXPECT_EQ(gone.status, 2) << gone.err;
    EXPECT_TRUE(contains(gone.err, held)) << gone.err;
    EXPECT_TRUE(contains(gone.err, "no device 'AC:355004446'")) << gone.err;
}

namespace {

// rack-server whose NVMe controller nvme0 takes `keys` (a reset:
// "resetting_ms" ends on the machine's clock, which vorn's pauses move on;
// "resetting" does not end).
fs::path WithNvmeKeys(const fs::path& dir, const nlohmann::json& keys)
{
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    ForEachObject(description, [&keys](nlohmann::json& node) {
        if (node.value("name", "") == "nvme0" && node.contains("namespaces"))
            node.update(keys);
    });
    const fs::path path = dir / "rack-server-nvme.json";
    std::ofstream(path) << description.dump();
    return path;
}

// The row of rack-server's NVMe adapter in a listing.
std::string NvmeAdapterRow(const std::string& listing)
{
    std::string row;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        if (contains(line, "HBA:2870009343 "))
            row = line;
    return row;
}

}  // namespace

// The kernel refuses the open of an NVMe controller's node while the
// controller is not live (nvme_dev_open, EWOULDBLOCK): during a reset and a
// firmware activation. vorn waits for it, for a bounded time: a reset that
// ends within it changes nothing of what is listed and says nothing; one
// that outlasts it is named in words, and the adapter's row shows it, never
// OK.
TEST_F(KernelLimits, AResettingNvmeControllerIsWaitedForThenNamed)
{
    const Outcome normal = vornSim("rack-server discover");
    ASSERT_EQ(normal.status, 0) << normal.err;
    ASSERT_TRUE(contains(normal.out, "NVME0000001")) << normal.out;

    const fs::path brief = WithNvmeKeys(dir, {{"resetting_ms", 3000}});
    Outcome ridden = vornSim("'" + brief.string() + "' discover");
    EXPECT_EQ(ridden.status, 0) << ridden.err;
    EXPECT_EQ(ridden.err, "");
    EXPECT_EQ(ridden.out, normal.out);

    const fs::path stuck = WithNvmeKeys(dir, {{"resetting", true}});
    Outcome named = vornSim("'" + stuck.string() + "' discover");
    // The drive it would list is not shown: the look is incomplete.
    EXPECT_EQ(named.status, 3) << named.err;
    EXPECT_TRUE(contains(named.err, "vorn: warning: /dev/nvme0 is resetting: not read this look\n")) << named.err;
    EXPECT_TRUE(contains(named.err, "HBA:2870009343: OPERATION_DISCOVER_NON_VELDRA_PHYSICAL_DRIVES did not answer; "
                                    "what it would list is not shown this look\n"))
        << named.err;
    const std::string row = NvmeAdapterRow(named.out);
    EXPECT_TRUE(contains(row, "resetting: not read this look")) << named.out;
    EXPECT_FALSE(contains(row, " OK")) << row;
    Outcome shown = vornSim("'" + stuck.string() + "' show /dev/nvme0 --attributes");
    EXPECT_TRUE(contains(shown.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_RESETTING\n")) << shown.out << shown.err;
}

// A controller whose reset failed stays dead with its node in place (6.12):
// its node refuses every open as during a reset, and its state in sysfs
// says "dead". vorn reads that state where the open is refused: the
// controller is not waited for, it is named failed in words, and its drive
// is not listed with values it no longer gives.
TEST_F(KernelLimits, ADeadNvmeControllerIsFailedNotResetting)
{
    const fs::path machine = WithNvmeKeys(dir, {{"dead", true}});
    const Outcome r = vornSim("'" + machine.string() + "' discover");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "vorn: warning: /dev/nvme0 is dead: the kernel gave up on this NVMe controller"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "resetting")) << r.err;
    const std::string row = NvmeAdapterRow(r.out);
    EXPECT_TRUE(contains(row, "dead: the kernel gave up")) << r.out;
    EXPECT_FALSE(contains(row, " OK")) << row;
    EXPECT_FALSE(contains(r.out, "NVME0000001")) << r.out;
    const Outcome shown = vornSim("'" + machine.string() + "' show /dev/nvme0 --attributes");
    EXPECT_TRUE(contains(shown.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_CONTROLLER_DEAD\n")) << shown.out << shown.err;
}

// A command that finds its node busy or dead takes its words from the
// node's state: the NVMe controller dying after discovery is dead, not
// resetting, and the open the kernel refused (EWOULDBLOCK, the number of
// EAGAIN) is no adapter busy with a request. An operation of the drive
// named by a dead controller's node says the drive behind it cannot be
// reached, not that the adapter knows no such operation. A request an
// adapter refuses as busy through every retry is named busy for every
// error the busy table gives requests (EBUSY as well as EAGAIN).
TEST_F(KernelLimits, ACommandThatFindsItsNodeBusyOrDeadSaysTheNodesState)
{
    const auto machine = [this](const std::string& name, const std::function<void(nlohmann::json&)>& change) {
        return EditedMachine(dir / name, "rack-server", change);
    };
    const std::string dies = machine("dies.json", [](nlohmann::json& d) {
        d["script"] = nlohmann::json::array({{{"nvme_reset", {{"nvme", "nvme0"}, {"dead", true}}}}});
    });
    for (const char* operation : {"OPERATION_READ_SCSI_COMMAND --cdb 120000006000 --data-in 96",
                                  "OPERATION_READ_EXTENDED_INFO"}) {
        SCOPED_TRACE(operation);
        const std::string run = "--script-during-change 0 " + dies + " run NVME0000001 " + operation;
        const Outcome text = vornSim(run);
        EXPECT_EQ(text.status, 1) << text.out << text.err;
        EXPECT_TRUE(contains(text.err, "/dev/nvme0 is dead: the kernel gave up on its controller: nothing reached "
                                       "the device"))
            << text.err;
        EXPECT_FALSE(contains(text.out + text.err, "resetting")) << text.out << text.err;
        EXPECT_FALSE(contains(text.out + text.err, "stayed busy")) << text.out << text.err;
        const Outcome shown = vornSim(run + " --json");
        const nlohmann::json document = nlohmann::json::parse(shown.out, nullptr, false);
        ASSERT_TRUE(document.is_object()) << shown.out;
        EXPECT_FALSE(document.contains("busy_text")) << shown.out;
    }

    const fs::path dead = WithNvmeKeys(dir, {{"dead", true}});
    for (const char* operation : {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --yes", "OPERATION_READ_EXTENDED_INFO"}) {
        SCOPED_TRACE(operation);
        const Outcome r = vornSim("'" + dead.string() + "' run /dev/nvme0 " + operation + " </dev/null");
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_TRUE(contains(r.err, "goes to a device behind HBA:2870009343, which cannot be reached this look: "
                                    "/dev/nvme0 is dead: the kernel gave up on its controller (nothing was sent)"))
            << r.err;
        EXPECT_FALSE(contains(r.err, "unknown operation")) << r.err;
    }

    // The controller's pass-through refused EBUSY through every retry.
    const std::string refused = machine("ebusy.json", [](nlohmann::json& d) {
        d["script"] = nlohmann::json::array(
            {{{"bmic_fault",
               {{"controller", "ciss-a"}, {"opcode", "0x11"}, {"kind", "errno"}, {"error", 16}, {"times", 0}}}}});
    });
    const Outcome busy =
        vornSim("--script-during-change 0 " + refused + " run AC:2967214010 OPERATION_READ_BMIC_COMMAND --bmic 0x11");
    EXPECT_EQ(busy.status, 1) << busy.out << busy.err;
    EXPECT_TRUE(contains(busy.out, "Busy: the adapter stayed busy with another program's request through every "
                                   "retry (EBUSY"))
        << busy.out << busy.err;
}
