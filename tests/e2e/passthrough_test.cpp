// Raw commands through `vorn run` on the info server: a SCSI INQUIRY of a
// drive, a controller command, an unsupported opcode's sense, and command
// lines refused before discovery.
#include "machinejson.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <fstream>
#include <functional>
#include <string>

using namespace E2e;

namespace {

const std::string INFO_A = "AC:2967214010";
const std::string DRIVE = INFO_A + ",PD:0.0";

class PassThrough : public VornTest {};

}  // namespace

TEST_F(PassThrough, ScsiReadFormPrintsStatusAndTheDrivesInquiryBytes)
{
    Outcome r = vornSim("info-server run " + DRIVE + " OPERATION_READ_SCSI_COMMAND --cdb 120000002400 --data-in 36");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ATTR_NAME_SCSI_STATUS = 0")) << r.out;
    EXPECT_TRUE(contains(r.out, "data in (36 bytes):")) << r.out;
    // Vendor "SIMDISK " from byte 8 of the drive's INQUIRY data.
    EXPECT_TRUE(contains(r.out, "53 49 4d 44 49 53 4b 20")) << r.out;
}

TEST_F(PassThrough, AnUnsupportedOpcodePublishesTheSenseTheDriveReturned)
{
    Outcome r = vornSim("info-server run " + DRIVE + " OPERATION_READ_SCSI_COMMAND --cdb ff0000000000 --yes");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "ATTR_NAME_SCSI_STATUS = 2")) << r.out;
    EXPECT_TRUE(contains(r.out, "ATTR_NAME_SCSI_SENSE_KEY = 5")) << r.out;
    EXPECT_TRUE(contains(r.out, "ATTR_NAME_SCSI_ASC = 32")) << r.out;
}

TEST_F(PassThrough, ControllerCommandReadsIntoTheClientsBuffer)
{
    for (const char* op : {"OPERATION_WRITE_BMIC_COMMAND", "OPERATION_READ_BMIC_COMMAND"}) {
        Outcome r = vornSim("info-server run " + INFO_A + " " + op + " --bmic 0x11 --data-in 512");
        EXPECT_EQ(r.status, 0) << op << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.out, "data in (512 bytes):")) << r.out;
    }
}

// The registers an ATA command returned are shown only when the device
// returned them, in the sense data; a data-in command that completed
// returns none, and a failed one shows the status and error it reported.
// On the AHCI drive (its own SG_IO node) and on the SATA drive behind the
// host bus adapter, both named by serial number.
TEST_F(PassThrough, AtaRegistersAreShownOnlyWhenTheDeviceReturnedThem)
{
    struct Case {
        const char* ata;
        const char* extra;
        int status;
        const char* registers;  // null: no register line
    } cases[] = {
        {"0000000000000000000000000000ec00", " --data-in 512", 0, nullptr},  // IDENTIFY DEVICE
        {"0000000000000000000000000000e500", "", 0, "status 50, error 00\n"},  // CHECK POWER MODE
        {"00000000000000000000000000000000", "", 1, "status 51, error 04\n"},  // NOP: aborted
    };
    for (const char* drive : {"AHCI0SATA0", "E1SATA1"})
        for (const Case& c : cases) {
            const std::string what = std::string(drive) + " " + c.ata;
            Outcome r = vornSim(std::string("hba-server run ") + drive + " OPERATION_SEND_ATA_COMMAND --ata " + c.ata +
                                c.extra + " --yes </dev/null");
            EXPECT_EQ(r.status, c.status) << what << "\n" << r.out << r.err;
            if (c.registers)
                EXPECT_TRUE(contains(r.out, c.registers)) << what << "\n" << r.out;
            else
                EXPECT_FALSE(contains(r.out, "status ")) << what << "\n" << r.out;
        }
}

namespace {

// The hba-server with its two SATA drives' sanitize commands never
// completing, on the kernel series given.
fs::path SanitizeTimesOut(const fs::path& dir, const std::string& series)
{
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "hba-server.json"));
    description["kernel_series"] = series;
    E2e::ForEachObject(description, [](nlohmann::json& node) {
        if (node.contains("serial") && (node["serial"] == "AHCI0SATA0" || node["serial"] == "E1SATA1"))
            node["ata_timeout"] = {0xB4};
    });
    const fs::path machine = dir / ("sanitize-times-out-" + series + ".json");
    std::ofstream(machine) << description.dump();
    return machine;
}

}  // namespace

// A sanitize the drive never completed is a failure on every route, with
// the registers the translation returned: libata answers ABORTED COMMAND
// with status 50h (no error bit) for a command that timed out, and that
// must never read as an erase done.
TEST_F(PassThrough, ASanitizeThatTimedOutIsAFailureOnEveryRoute)
{
    // SANITIZE DEVICE (B4h), CRYPTO SCRAMBLE EXT (feature 11h), signature
    // 43727970h in LBA (31:0).
    const std::string scramble = "0000430000000000110070797240b400";
    for (const char* series : {"6.1", "6.12"}) {
        const fs::path machine = SanitizeTimesOut(dir, series);
        for (const char* drive : {"AHCI0SATA0", "E1SATA1"}) {
            const std::string what = std::string(series) + " " + drive;
            Outcome r = vornSim("'" + machine.string() + "' run " + drive + " OPERATION_SEND_ATA_COMMAND --ata " +
                                scramble + " --yes </dev/null");
            EXPECT_EQ(r.status, 1) << what << "\n" << r.out << r.err;
            EXPECT_FALSE(contains(r.out, "ATTR_VALUE_STATUS_SUCCESS")) << what << "\n" << r.out;
            EXPECT_TRUE(contains(r.out, "status 50, error 00\n")) << what << "\n" << r.out;
        }
    }
}

// The kernel refuses a CDB of fewer than 6 bytes (EMSGSIZE): the command
// line says so in words and sends nothing, never "communication error".
TEST_F(PassThrough, ACdbShorterThanSixBytesIsRefusedUnsentInWords)
{
    for (const char* cdb : {"00", "1200000024"}) {
        const fs::path log = dir / "sim.log";
        Outcome r = vornSim("info-server run " + DRIVE + " OPERATION_READ_SCSI_COMMAND --cdb " + cdb + " --data-in 36",
                            log);
        EXPECT_EQ(r.status, 2) << cdb << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "--cdb takes 6 to 16 bytes")) << r.err;
        EXPECT_FALSE(contains(r.out + r.err, "COMMUNICATION_ERROR")) << r.out;
        EXPECT_EQ(readFile(log), "") << cdb;
    }
}

// A reply is as long as it came back: INQUIRY with room for 96 bytes shows
// the bytes the drive sent, not the buffer's zero fill.
TEST_F(PassThrough, AShortReplyShowsOnlyTheBytesThatCameBack)
{
    Outcome r = vornSim("info-server run " + DRIVE + " OPERATION_READ_SCSI_COMMAND --cdb 120000006000 --data-in 96");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at = r.out.find("data in (");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::size_t count = std::stoul(r.out.substr(at + 9));
    EXPECT_LT(count, 96u) << r.out;
    EXPECT_GE(count, 36u) << r.out;
}

TEST_F(PassThrough, BadRawOptionsExitTwoBeforeDiscovery)
{
    std::ofstream(dir / "empty").close();
    const std::string cases[] = {
        "--cdb 1200000024000000000000000000000000 --data-in 36",  // 17 bytes
        "--cdb 12zz",
        "--cdb 120000002400 --data-in 0",
        "--cdb 120000002400 --data-in 16777217",
        "--cdb 120000002400 --timeout 0",
        "--cdb 120000002400 --timeout 3601",
        "--cdb 0a0000000100 --data-out " + (dir / "empty").string(),
        "--cdb 120000002400 --bmic 0x11",
        "--ata 00",
        "--ata 000000000000000000000000000000ec --data-in 100",
        "--smp 4010 --response 1017",
        "--data-in 36",
    };
    for (const std::string& options : cases) {
        Outcome r = vornSim("info-server run " + DRIVE + " OPERATION_READ_SCSI_COMMAND " + options);
        EXPECT_EQ(r.status, 2) << options << "\n" << r.out;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS")) << options;
    }
}

// A controller command's CDB carries its size in 16 bits, an SMP request
// counts its bytes in words of 4: anything else is a usage error and never
// reaches the controller.
TEST_F(PassThrough, ControllerCommandBeyondSixteenBitsExitsTwoUnsent)
{
    std::ofstream(dir / "big", std::ios::binary) << std::string(65540, 'x');
    const std::string cases[] = {
        "--bmic 0x16 --data-out " + (dir / "big").string(),
        "--bmic 0x11 --data-in 65536",
        "--smp 4010000000 --response 8",
    };
    for (const std::string& options : cases) {
        const fs::path log = dir / "sim.log";
        Outcome r = vornSim("info-server run " + INFO_A + " OPERATION_WRITE_BMIC_COMMAND " + options, log);
        EXPECT_EQ(r.status, 2) << options << "\n" << r.out << r.err;
        // Refused before discovery: nothing at all reached a controller.
        EXPECT_EQ(readFile(log), "") << options;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS")) << options;
    }
}

TEST_F(PassThrough, IdentifyLedStateAndBlinkOnTheInfoServer)
{
    Outcome state = vornSim("info-server run " + INFO_A + " OPERATION_READ_DEVICE_LED_INFO");
    ASSERT_EQ(state.status, 0) << state.out << state.err;
    EXPECT_TRUE(contains(state.out, "ATTR_NAME_NUM_DEVICES_IDENTIFYING = 2")) << state.out;
    EXPECT_TRUE(contains(state.out, "ATTR_NAME_IDENTIFYING_DEVICE_NUMBERS = 3,17")) << state.out;

    // Intervals outside the 0 to 86400 seconds offered are the command
    // line's fault: exit 2 naming the argument.
    for (const char* interval : {"-1", "86401", "4294967296"}) {
        Outcome refused = vornSim("info-server run " + INFO_A + " OPERATION_WRITE_DEVICE_BLINK ATTR_NAME_BLINK_INTERVAL=" +
                                  interval);
        EXPECT_EQ(refused.status, 2) << interval << "\n" << refused.out << refused.err;
        EXPECT_TRUE(contains(refused.out, "ATTR_NAME_ARGUMENT_NAME = ATTR_NAME_BLINK_INTERVAL")) << refused.out;
        EXPECT_TRUE(contains(refused.err, "ATTR_NAME_BLINK_INTERVAL")) << refused.err;
    }

    // info-c runs in HBA mode.
    Outcome hba = vornSim("info-server operations AC:355004446 --activate OPERATION_WRITE_DEVICE_BLINK");
    EXPECT_EQ(hba.status, 0) << hba.out << hba.err;
    EXPECT_TRUE(contains(hba.out, "OPERATION_WRITE_DEVICE_BLINK  ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE"))
        << hba.out;
}

namespace {

// The named machine with the drive of `serial` answering every ATA
// PASS-THROUGH with at most `length` bytes (none cut when 0); `noGeneric`
// takes the drive's SCSI generic node away, leaving its disk's.
fs::path WithShortAtaReplies(const fs::path& dir, const std::string& machine, const std::string& serial,
                             unsigned int length, bool noGeneric, const std::string& series = "6.1")
{
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (machine + ".json")));
    description["kernel_series"] = series;
    bool found = false;
    E2e::ForEachObject(description, [&](nlohmann::json& node) {
        if (!node.contains("serial") || node["serial"] != serial)
            return;
        found = true;
        if (length != 0)
            node["short_reply"] = {{{"cdb", "85"}, {"length", length}}};
        if (noGeneric)
            node.erase("sg");
    });
    EXPECT_TRUE(found) << machine << " " << serial;
    const fs::path path =
        dir / (machine + "-short-ata-" + serial + "-" + std::to_string(length) + "-" + series + ".json");
    std::ofstream(path) << description.dump();
    return path;
}

// The data bytes `vorn run` printed after its "data in (N bytes):" line.
std::size_t PrintedDataBytes(const std::string& out)
{
    const std::size_t head = out.find("data in (");
    if (head == std::string::npos)
        return 0;
    std::size_t bytes = 0;
    std::size_t line = out.find('\n', head);
    while (line != std::string::npos && out.compare(line + 1, 2, "  ") == 0) {
        const std::size_t end = out.find('\n', line + 1);
        const std::string text = out.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (std::isxdigit(static_cast<unsigned char>(text[i])) && std::isxdigit(static_cast<unsigned char>(text[i + 1])))
                ++bytes, ++i;
        line = end;
    }
    return bytes;
}

}  // namespace

// A raw ATA command prints the data its reply brought back and nothing
// past it, on every route an ATA command reaches a SATA drive by: IDENTIFY
// DEVICE asking for 512 bytes, the drive answering whole or with 100. As
// far as the kernel tells: libata (an AHCI port's disk) reports no
// residual for ATA PASS-THROUGH on either series, so there the whole
// buffer comes back, zero past the reply.
TEST_F(PassThrough, AnAtaReplyIsPrintedOnlyAsFarAsItCameBack)
{
    const std::string libataRoute = "SG_IO on an AHCI port's disk";
    const E2e::DriveRoute routes[] = {
        {"CSMI STP pass-through", "hba-server", "E1SATA1", false},
        {"SG_IO on an AHCI port's disk", "hba-server", "AHCI0SATA0", false},
        {"SG_IO on a SCSI generic node", "sas-server", "MPT3SATA2", false},
        {"SG_IO on a disk's block node", "sas-server", "MPT3SATA2", true},
        {"CISS pass-through", "raid-server", "RSA0001", false},
    };
    for (const auto& r : routes) {
        for (const std::string series : {"6.1", "6.12"}) {
            for (unsigned int length : {0u, 100u}) {
                const std::string what =
                    std::string(r.route) + (length ? ", cut at 100" : ", whole") + ", kernel " + series;
                const fs::path machine = WithShortAtaReplies(dir, r.machine, r.serial, length, r.noGeneric, series);
                Outcome o = vornSim("'" + machine.string() + "' run " + r.serial +
                                    " OPERATION_SEND_ATA_COMMAND --ata 0000000000000000000000000000ec00 --data-in 512 "
                                    "--yes </dev/null");
                EXPECT_EQ(o.status, 0) << what << "\n" << o.out << o.err;
                const std::size_t expected = length && r.route != libataRoute ? length : 512;
                EXPECT_TRUE(contains(o.out, "data in (" + std::to_string(expected) + " bytes):"))
                    << what << "\n" << o.out;
                EXPECT_EQ(PrintedDataBytes(o.out), expected) << what;
            }
        }
    }
}

// Another program takes ciss-a's node (/dev/sg0) once the discovery is
// done: every raw command through it is refused by its open, reaches no
// device and says why; nothing is shown as if it had come back.
TEST_F(PassThrough, ARawCommandThroughANodeAnotherProgramTookSaysSoAndShowsNoReply)
{
    nlohmann::json d = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    d["script"] = nlohmann::json::parse(R"([{"hold_node": {"node": "/dev/sg0"}}])");
    std::ofstream(dir / "held.json") << d.dump();
    std::ofstream(dir / "four") << "four";
    const std::string controller = " AC:2967214010 ", sata = " SATA0A0003 ";
    const std::string cases[] = {
        controller + "OPERATION_READ_SCSI_COMMAND --cdb 120000006000 --data-in 96",
        controller + "OPERATION_WRITE_SCSI_COMMAND --cdb 3b0a0000000000000400 --data-out four",
        controller + "OPERATION_READ_BMIC_COMMAND --bmic 0x11 --data-in 512",
        controller + "OPERATION_WRITE_BMIC_COMMAND --bmic 0xC0 --data-out four",
        sata + "OPERATION_SEND_ATA_COMMAND --ata 0000000000000000000000000000ec00 --data-in 512",
    };
    for (const std::string& run : cases) {
        SCOPED_TRACE(run);
        const Outcome r = vornSim("--script-during-change 0 held.json run" + run + " --yes </dev/null");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "/dev/sg0 is held by another program: nothing reached the device")) << r.err;
        EXPECT_FALSE(contains(r.out, "data in")) << r.out;
        EXPECT_FALSE(contains(r.out, "sense (")) << r.out;
        EXPECT_FALSE(contains(r.out, "Status: success")) << r.out;
    }
}
