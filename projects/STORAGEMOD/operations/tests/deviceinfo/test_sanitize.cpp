// Sanitize support and erase status of drives on the raid server: the
// controller path, the direct SAS and SATA paths, the erase-status readers
// and the erase commands, with what reached the controller and the disks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivetestsupport.h"
#include "operationregistrytables.h"
#include "physicaldrive.h"
#include "sanitize.h"

namespace {

using DriveTest::DevicePtr;
using Operations::Sanitize;
const std::string A = "AC:2967214010";

// A test edits description, calls start() to build the machine from it, then constructs a
// Sanitize, whose constructor finds out what the drive supports and fills the public fields. What
// was sent is read back from the logs of the disks and the controller.
class SanitizeTest : public DriveTest::MachineTest {
protected:
    void SetUp() override { description = DriveTest::RaidServer(); }
    // direct gives the controller the firmware family that the direct path is tested with;
    // controllerSanitize marks the controller as able to sanitize by itself. With both set the
    // controller path is taken.
    void start(bool direct = true, bool controllerSanitize = false)
    {
        ASSERT_NO_FATAL_FAILURE(install(description));
        DevicePtr a = find(A);
        ASSERT_TRUE(a);
        if (direct)
            set(a, "ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK");
        if (controllerSanitize)
            set(a, "ATTR_NAME_CONTROLLER_SANITIZE_SUPPORTED", "ATTR_VALUE_CONTROLLER_SANITIZE_SUPPORTED_TRUE");
        // Setting up the machine may log commands of its own. The tests count exact commands, so
        // the logs start empty here.
        for (const auto& disk : {"ciss-a:disk0", "ciss-a:disk1", "ciss-a:disk2"})
            machine->Disk(disk)->Log().clear();
        machine->Controller("ciss-a")->Log().clear();
    }
    Schema::PhysicalDrive& drive(unsigned int n)
    {
        DevicePtr d = find(A + ",PD:" + std::to_string(n) + ".0");
        EXPECT_TRUE(d);
        // Keeps the drive behind the returned reference. Each call replaces it, so held means the
        // drive asked for last; some tests use it that way.
        held = d;
        return static_cast<Schema::PhysicalDrive&>(*d);
    }
    // Every erase-state read (E5h) of the controller meets `fault`.
    void faultEraseState(Sim::BmicFaultSpec fault)
    {
        // Faults are added after start(), so that setting up the machine does not meet them.
        fault.address.opcode = 0xE5;
        fault.always = true;
        machine->Controller("ciss-a")->Bmic().faults.push_back(fault);
    }
    // An erase of drive n fails, and the controller gets no erase request
    // (E4h).
    void expectNoControllerErase(unsigned int n)
    {
        Core::OperationReturn result;
        // Word 0x0082 is a valid crypto scramble request, so the failure has to come from the
        // erase-state read and not from the word.
        Sanitize(drive(n)).DoSanitizeErase(result, 0x0082);
        EXPECT_FALSE(static_cast<bool>(result));
        // A controller command of this kind is a 10-byte CDB with 27h first and the controller's
        // own opcode in byte 6.
        for (const Sim::CommandRecord& r : machine->Controller("ciss-a")->Log())
            EXPECT_FALSE(r.cdb.size() == 10 && r.cdb[0] == 0x27 && r.cdb[6] == 0xE4);
    }
    // The SCSI opcodes (and for A3h / 48h the service action) a disk saw.
    std::vector<std::string> diskCommands(const char* disk)
    {
        // Turns each CDB into a short label so that a whole exchange can be compared as a list.
        // A3/48/3 asks whether opcode 48h with service action 3 is supported, 48/A3 is a sanitize
        // with byte 1 as sent, ATA B4/11 is an ATA command with its feature, and 12/00 is an
        // inquiry with its page.
        std::vector<std::string> seen;
        for (const Sim::CommandRecord& r : machine->Disk(disk)->Log()) {
            if (r.cdb.empty())
                continue;
            char text[32];
            // The length is tested before the later bytes are read; a shorter CDB falls through to
            // the plain opcode label.
            if (r.cdb[0] == 0xA3 && r.cdb.size() >= 6)
                std::snprintf(text, sizeof text, "A3/%02X/%X", r.cdb[3], r.cdb[5]);
            else if (r.cdb[0] == 0x48)
                std::snprintf(text, sizeof text, "48/%02X", r.cdb[1]);
            else if (r.cdb[0] == 0x85 && r.cdb.size() >= 15)
                std::snprintf(text, sizeof text, "ATA %02X/%02X", r.cdb[14], r.cdb[4]);
            else if (r.cdb[0] == 0x12 && r.cdb.size() >= 3)
                std::snprintf(text, sizeof text, "12/%02X", r.cdb[2]);
            else
                std::snprintf(text, sizeof text, "%02X", r.cdb[0]);
            seen.push_back(text);
        }
        return seen;
    }
    // The match is anchored at the start of the label, so "48" finds sanitize commands but not the
    // question A3/48/3.
    bool sentAny(const char* disk, const std::string& prefix)
    {
        for (const std::string& c : diskCommands(disk))
            if (c.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }

    // Input for install(); refilled by the tests that build several machines.
    nlohmann::json description;
    DevicePtr held;
};

// Builds a 60-byte page D0h: 4 header bytes and 38h (56) more. length goes only into the header
// and does not resize the page, so a wrong length can be tested on otherwise equal data.
std::vector<unsigned char> sanitizePage(unsigned char length, unsigned char methods)
{
    std::vector<unsigned char> page(60, 0);
    page[1] = 0xD0;
    page[3] = length;
    // Times are two bytes, high byte first: 0x0030 is 48, 0x0020 is 32 and 0x0010 is 16. Three
    // different values show which one was taken.
    page[28] = 0x00;
    page[29] = 0x30;   // overwrite time
    page[31] = 0x20;   // block erase time
    page[33] = 0x10;   // crypto scramble time
    // Bit 0x02 is overwrite, 0x04 block erase and 0x08 crypto scramble, so 0x0A means overwrite
    // and crypto scramble.
    page[42] = methods;
    page[46] = 0x01;
    page[47] = 0x01;
    return page;
}

TEST_F(SanitizeTest, ControllerPathDecodesTheIdentifyReply)
{
    DriveTest::Drive(description, 0)["identify"] = {{"bSanitizeEraseSupport", 0x90}, {"bSanitizePolicy", 0x06}};
    DriveTest::Drive(description, 1)["identify"] = {{"bSanitizeEraseSupport", 0x10},
                                                    {"wMaxOverwriteTime", 0},
                                                    {"wMaxBlockEraseTime", 77},
                                                    {"wMaxCryptoEraseTime", 5}};
    // Both paths are open here, which makes the empty disk log at the end meaningful: the
    // controller path must win.
    start(true, true);
    Sanitize first(drive(0));
    EXPECT_FALSE(first.mSanitizeSupported);
    EXPECT_TRUE(first.mUnrestrictedSupported);
    EXPECT_TRUE(first.mAntiFreezeLockSupported);
    EXPECT_EQ(first.mLockState, 1u);
    Sanitize second(drive(1));
    // Sanitize can be supported while none of the three methods is, so a caller has to look at the
    // method flags too.
    EXPECT_TRUE(second.mSanitizeSupported);
    EXPECT_TRUE(second.mUnrestrictedSupported);
    EXPECT_FALSE(second.mOverwriteSupported || second.mBlockEraseSupported || second.mCryptoScrambleSupported);
    // With an overwrite time of 0 the estimate is the block erase time, 77. The crypto scramble
    // time has a field of its own.
    EXPECT_EQ(second.mEstimatedTime, 77);
    EXPECT_EQ(second.mCryptoScrambleEstimatedTime, 5);
    // The controller answers for its drives: they are never asked.
    EXPECT_TRUE(diskCommands("ciss-a:disk0").empty());
}

TEST_F(SanitizeTest, AFailedControllerIdentifyLeavesTheCapabilitiesUnknown)
{
    DriveTest::Drive(description, 0)["identify"] = {{"bSanitizeEraseSupport", 0x07}};
    start(true, true);
    // Fails command 15h for drive 0 alone. The drive was described as having support (0x07), so a
    // value left from the description would show up below.
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0x15;
    fault.address.drive = 0;
    fault.fault = Sim::Fault::ControllerStatus(1);
    fault.always = true;
    machine->Controller("ciss-a")->Bmic().faults.push_back(fault);
    Sanitize s(drive(0));
    EXPECT_FALSE(s.mSanitizeSupported);
    // Lock state 3 goes with the failed read; a decoded reply gave 1 in the test above.
    EXPECT_EQ(s.mLockState, 3u);
}

TEST_F(SanitizeTest, DirectSasAsksForEachServiceActionWithoutAVendorPage)
{
    // The drive answers no for service action 1 alone, so one of the three flags must differ from
    // the others.
    DriveTest::Drive(description, 0)["sanitize"] = {{"overwrite", false}};
    start();
    Sanitize s(drive(0));
    EXPECT_TRUE(s.mDirectAccess);
    // The list of pages is read first. It has no page D0h here, so the three questions follow in a
    // fixed order: 3 crypto scramble, 2 block erase, 1 overwrite.
    EXPECT_EQ(diskCommands("ciss-a:disk0"), (std::vector<std::string>{"12/00", "A3/48/3", "A3/48/2", "A3/48/1"}));
    EXPECT_TRUE(s.mSanitizeSupported);
    EXPECT_TRUE(s.mCryptoScrambleSupported);
    EXPECT_TRUE(s.mBlockEraseSupported);
    EXPECT_FALSE(s.mOverwriteSupported);
    EXPECT_TRUE(s.mUnrestrictedSupported);
    // The times come from the vendor page; without it the estimate stays 0.
    EXPECT_EQ(s.mEstimatedTime, 0);
}

TEST_F(SanitizeTest, DirectSasVendorPage)
{
    // pageCounts is what mDriveReportsSanitize must become. The methods byte is read differently
    // by drive type: 0x02 gives overwrite on a disk at 10000 rpm but nothing at rpm 1, which marks
    // a solid-state drive.
    struct Case {
        unsigned char length, methods;
        const char* rpm;
        bool pageCounts, overwrite, blockErase, crypto;
    } cases[] = {
        // A hard disk: overwrite and crypto scramble from the page.
        {0x38, 0x0A, "10000", true, true, false, true},
        // A solid-state drive reporting only overwrite gets no method from it.
        {0x38, 0x02, "1", true, false, false, false},
        {0x38, 0x04, "1", true, false, true, false},
        // A page of length 37h does not count: the three requests decide.
        {0x37, 0x0E, "10000", false, true, true, true},
    };
    for (const Case& k : cases) {
        // The cast makes the trace print a number; an unsigned char would print as a character.
        SCOPED_TRACE(static_cast<int>(k.methods));
        description = DriveTest::RaidServer();
        nlohmann::json& entry = DriveTest::Drive(description, 0);
        entry["vpd_page_d0"] = DriveTest::SectorImageHex(sanitizePage(k.length, k.methods));
        entry["identify"] = {{"dwRPM", std::stoul(k.rpm)}};
        ASSERT_NO_FATAL_FAILURE(start());
        Sanitize s(drive(0));
        EXPECT_EQ(s.mDriveReportsSanitize, k.pageCounts);
        EXPECT_EQ(s.mOverwriteSupported, k.overwrite);
        EXPECT_EQ(s.mBlockEraseSupported, k.blockErase);
        EXPECT_EQ(s.mCryptoScrambleSupported, k.crypto);
        // The two sources exclude each other: once the page counts, no A3h question is sent, and
        // without it they are.
        EXPECT_EQ(sentAny("ciss-a:disk0", "A3"), !k.pageCounts);
        // The device pointers are dropped before the machine is uninstalled and destroyed, so that
        // the next row can build a new one.
        held = DevicePtr();
        root = DevicePtr();
        machine->Uninstall();
        machine.reset();
    }
}

TEST_F(SanitizeTest, DirectSataFromIdentifyOrFromItsLog)
{
    DriveTest::Drive(description, 0)["sata"] = true;
    // Block erase is switched off for the first drive, so its flags must come from what it reports
    // and not from a fixed set.
    DriveTest::Drive(description, 0)["sanitize"] = {{"block_erase", false}};
    DriveTest::Drive(description, 1)["sata"] = true;
    DriveTest::Drive(description, 1)["identify"] = {{"dwRPM", 1}};
    // The second drive offers the same page as a log: method 0x04 with rpm 1 gives block erase,
    // and its time is 0x20 (32).
    DriveTest::Drive(description, 1)["ata_logs"] = {{"D0", DriveTest::SectorImageHex(sanitizePage(0x38, 0x04))}};
    start();
    Sanitize fromIdentify(drive(0));
    EXPECT_TRUE(fromIdentify.mSanitizeSupported);
    EXPECT_TRUE(fromIdentify.mCryptoScrambleSupported);
    EXPECT_TRUE(fromIdentify.mOverwriteSupported);
    EXPECT_FALSE(fromIdentify.mBlockEraseSupported);
    // Any method found by IDENTIFY also means unrestricted exit.
    EXPECT_TRUE(fromIdentify.mUnrestrictedSupported);
    Sanitize fromLog(drive(1));
    EXPECT_TRUE(fromLog.mDriveReportsSanitize);
    EXPECT_TRUE(fromLog.mBlockEraseSupported);
    EXPECT_EQ(fromLog.mEstimatedTime, 0x20);
    // ECh is IDENTIFY DEVICE: when the log answers, that command is not needed.
    EXPECT_FALSE(sentAny("ciss-a:disk1", "ATA EC"));
    // Each log read moves the one 512-byte page it asks for.
    for (const Sim::CommandRecord& r : machine->Disk("ciss-a:disk1")->Log()) {
        // 2Fh is READ LOG EXT, carried in byte 14 of the 16-byte ATA pass-through.
        if (r.cdb.size() >= 15 && r.cdb[0] == 0x85 && r.cdb[14] == 0x2F) {
            EXPECT_EQ(r.dataInLength, 512u);
        }
    }
}

TEST_F(SanitizeTest, NoDirectQuestionWhileTheSwitchIsOff)
{
    start();
    // Set after start() and before the constructor, because the constructor is where the questions
    // would be sent.
    Interface::StorageMod::GlobalCapabilityMaskClass::m_SanitizeSupport = false;
    Sanitize s(drive(0));
    EXPECT_FALSE(s.mDirectAccess);
    EXPECT_TRUE(diskCommands("ciss-a:disk0").empty());
}

TEST_F(SanitizeTest, Whitelist)
{
    start();
    Sanitize s(drive(0));
    // Forced off so that the model name alone decides; a drive that reports sanitize passes with
    // any name, as the last check shows.
    s.mDriveReportsSanitize = false;
    EXPECT_TRUE(s.DriveIsInWhitelist("SIMSSD00001"));
    EXPECT_TRUE(s.DriveIsInWhitelist("QV   SIMSSD00002   "));
    // Blanks matter: the first name padded to 40 characters is refused although the bare 11
    // characters match. Case matters too.
    EXPECT_FALSE(s.DriveIsInWhitelist(std::string("SIMSSD00001") + std::string(29, ' ')));
    EXPECT_FALSE(s.DriveIsInWhitelist("simssd00001"));
    EXPECT_FALSE(s.DriveIsInWhitelist(""));
    s.mDriveReportsSanitize = true;
    EXPECT_TRUE(s.DriveIsInWhitelist("ANY MODEL"));
}

// The word packs four things: bits 0-2 state, 3-4 sanitize method, 5-7 pattern and the high byte
// percent. 0x2A82 splits into 0x2A (42 percent), pattern 4, method 0 (crypto scramble) and state 2
// (in progress). States 1, 3, 4 and 5 are queued, completed, failed and aborted. Needs no machine,
// since the decoder is static.
TEST(SanitizeEraseWord, DecodesStateMethodPatternAndPercent)
{
    struct Case {
        unsigned short word;
        const char* status;
        const char* eraseStatus;
        const char* pattern;
        unsigned short percent;
    } cases[] = {
        {0x0A42, "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS", "ATTR_VALUE_ERASE_STATUS_ERASING", "ATTR_VALUE_ERASE_PATTERN_3", 10},
        {0x2A82, "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS", "ATTR_VALUE_ERASE_STATUS_ERASING",
         "ATTR_VALUE_ERASE_PATTERN_CRYPTO_SCRAMBLE", 42},
        {0x6403, "ATTR_VALUE_STATUS_ERASE_COMPLETED", "ATTR_VALUE_ERASE_STATUS_COMPLETED", "", 100},
        {0x00E1, "ATTR_VALUE_STATUS_QUEUED_FOR_ERASE", "ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE",
         "ATTR_VALUE_ERASE_PATTERN_2", 0},
        {0x00B9, "ATTR_VALUE_STATUS_QUEUED_FOR_ERASE", "ATTR_VALUE_ERASE_STATUS_QUEUED_FOR_ERASE",
         "ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN", 0},
        {0x00C2, "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS", "ATTR_VALUE_ERASE_STATUS_ERASING", "ATTR_VALUE_ERASE_PATTERN_UNMAP", 0},
        {0x0004, "ATTR_VALUE_STATUS_ERASE_FAILED", "ATTR_VALUE_ERASE_STATUS_FAILED", "", 0},
        {0x0005, "ATTR_VALUE_STATUS_ERASE_ABORTED", "ATTR_VALUE_ERASE_STATUS_ABORTED", "", 0},
        {0x0006, "before", "ATTR_VALUE_ERASE_STATUS_ERASING", "", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.word);
        // The status goes in with a marker because the decoder may leave it alone: state 6 sets
        // the erase status to erasing but keeps "before".
        std::string status = "before", eraseStatus, pattern;
        unsigned short percent = 0;
        Sanitize::DecodeControllerEraseWord(k.word, status, eraseStatus, pattern, percent);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(eraseStatus, k.eraseStatus);
        EXPECT_EQ(pattern, k.pattern);
        EXPECT_EQ(percent, k.percent);
    }
    // Progress is a 16-bit fraction. 0x8000 is half, and 0xFFFF must give 100, where dividing by
    // 65536 and cutting off would give 99.
    EXPECT_EQ(Sanitize::ProgressPercent(0x8000), 50);
    EXPECT_EQ(Sanitize::ProgressPercent(0xFFFF), 100);
    EXPECT_EQ(Sanitize::ProgressPercent(0x4000), 25);
}

TEST_F(SanitizeTest, ControllerEraseWordOnlyFromAnArrayInsideTheReply)
{
    DriveTest::Drive(description, 0)["erase_word"] = 0x0A42;
    DriveTest::Drive(description, 2)["erase_word"] = 0x6403;
    // The reply then holds words for drives 0 and 1. Drive 2 has a word in the description, so a
    // read past the count would be noticed as a completed erase.
    DriveTest::Controller(description)["erase_state"] = {{"count", 2}};
    start(true, true);
    std::string status, eraseStatus, pattern;
    unsigned short percent = 0;
    Sanitize(drive(0)).ReadEraseStatusSupportedController(status, eraseStatus, pattern, percent);
    EXPECT_EQ(pattern, "ATTR_VALUE_ERASE_PATTERN_3");
    EXPECT_EQ(percent, 10);
    // Drive 2 lies beyond the two words the reply holds.
    status.clear();
    // The outputs still hold drive 0's result and the call may leave them untouched, so they are
    // emptied before the next one.
    eraseStatus.clear();
    percent = 0;
    Sanitize(drive(2)).ReadEraseStatusSupportedController(status, eraseStatus, pattern, percent);
    EXPECT_EQ(status, "");
    EXPECT_EQ(eraseStatus, "");
}

TEST_F(SanitizeTest, ControllerEraseWordOutsideTheReplyIsNotRead)
{
    DriveTest::Drive(description, 0)["erase_word"] = 0x6403;
    // An offset this close to 2^32 wraps when added in 32 bits: 0xFFFFFFF0 plus 16 is 0, which
    // would seem to lie inside the reply. The bound has to hold without that sum.
    DriveTest::Controller(description)["erase_state"] = {{"offset", 0xFFFFFFF0u}};
    start(true, true);
    std::string status, eraseStatus, pattern;
    unsigned short percent = 0;
    Sanitize(drive(0)).ReadEraseStatusSupportedController(status, eraseStatus, pattern, percent);
    EXPECT_EQ(status, "");
    EXPECT_EQ(eraseStatus, "");
}

// An older controller's erase state that reports a length ending before the
// word array: no word is read from the buffer's zero fill (which reads as
// an erase in progress), and no erase request is built on it.
TEST_F(SanitizeTest, ControllerEraseWordPastTheLengthTheReplyReportsIsNotRead)
{
    // The table it names lies at byte 64, inside the buffer but past the
    // 24 bytes this older reply reports.
    DriveTest::Drive(description, 0)["erase_word"] = 0x6403;
    // Two words at byte 64 pass a check against the count and the buffer size; only the reported
    // length of 24 rules them out.
    DriveTest::Controller(description)["erase_state"] = {{"offset", 64}, {"count", 2}};
    start(true, true);
    Sim::BmicFaultSpec older;
    older.fault = Sim::Fault::ShortReply(24);
    older.reportsLength = true;
    // The place in the reply where the simulated controller puts the shortened length.
    older.lengthFieldOffset = 12;
    faultEraseState(older);
    std::string status, eraseStatus, pattern;
    unsigned short percent = 0;
    Sanitize(drive(0)).ReadEraseStatusSupportedController(status, eraseStatus, pattern, percent);
    EXPECT_EQ(status, "");
    EXPECT_EQ(eraseStatus, "");
    // The fault is still in place, so the erase meets the same short erase state and must give up
    // before it sends anything.
    expectNoControllerErase(0);
}

TEST_F(SanitizeTest, SasEraseStatusFromTheSenseDataChangesNothing)
{
    // Progress 0x8000 is 50 percent by the same scale as ProgressPercent.
    DriveTest::Drive(description, 0)["sanitize"] = {{"in_progress", true}, {"progress", 0x8000}};
    DriveTest::Drive(description, 1)["sanitize"] = {{"failed", true}};
    start();
    std::string status, eraseStatus, pattern;
    unsigned short percent = 0;
    Sanitize(drive(0)).ReadEraseStatus(status, eraseStatus, pattern, percent);
    EXPECT_EQ(status, "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS");
    // The drive tells how far it is but not which method runs, hence the unknown pattern.
    EXPECT_EQ(pattern, "ATTR_VALUE_ERASE_PATTERN_SANITIZE_UNKNOWN");
    EXPECT_EQ(percent, 50);

    // Emptied so that the failed drive's result cannot be mistaken for what the first call left
    // behind.
    status.clear();
    eraseStatus.clear();
    Sanitize(drive(1)).ReadEraseStatus(status, eraseStatus, pattern, percent);
    EXPECT_EQ(status, "ATTR_VALUE_STATUS_ERASE_FAILED");
    EXPECT_EQ(eraseStatus, "ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED");
    // The failure stays for the administrator: no exit from failure mode.
    EXPECT_FALSE(sentAny("ciss-a:disk1", "48"));
    // Also checked on the simulated disk: reading the status must not have cleared the failure
    // there.
    EXPECT_TRUE(machine->Disk("ciss-a:disk1")->SanitizeState().failed);
}

TEST_F(SanitizeTest, SataEraseStatus)
{
    // state describes the disk and fixed picks the form of its sense data. Progress is read from
    // both forms with the same result. Without a completed or running sanitize the caller's status
    // is kept, and the erase status is unknown in descriptor form but empty in fixed form.
    struct Case {
        nlohmann::json state;
        bool fixed;
        const char* status;
        const char* eraseStatus;
        unsigned short percent;
    } cases[] = {
        {{{"in_progress", true}, {"progress", 0x4000}}, false, "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS",
         "ATTR_VALUE_ERASE_STATUS_ERASING", 25},
        {{{"in_progress", true}, {"progress", 0x4000}}, true, "ATTR_VALUE_STATUS_ERASE_IN_PROGRESS",
         "ATTR_VALUE_ERASE_STATUS_ERASING", 25},
        {{{"completed", true}}, false, "ATTR_VALUE_STATUS_OK", "ATTR_VALUE_ERASE_STATUS_COMPLETED", 0},
        {{{"completed", false}}, false, "caller", "ATTR_VALUE_ERASE_STATUS_UNKNOWN", 0},
        {{{"completed", false}}, true, "caller", "", 0},
        {{{"failed", true}}, false, "ATTR_VALUE_STATUS_ERASE_FAILED", "ATTR_VALUE_ERASE_STATUS_SANITIZE_FAILED", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.state.dump() + (k.fixed ? " fixed" : " descriptor"));
        description = DriveTest::RaidServer();
        nlohmann::json& entry = DriveTest::Drive(description, 0);
        entry["sata"] = true;
        entry["fixed_ata_sense"] = k.fixed;
        entry["sanitize"] = k.state;
        ASSERT_NO_FATAL_FAILURE(start());
        // A marker shows whether the call wrote the status at all.
        std::string status = "caller", eraseStatus, pattern;
        unsigned short percent = 0;
        Sanitize(drive(0)).ReadEraseStatus(status, eraseStatus, pattern, percent);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(eraseStatus, k.eraseStatus);
        EXPECT_EQ(percent, k.percent);
        // Only status requests: never the clear-failure form.
        for (const Sim::CommandRecord& r : machine->Disk("ciss-a:disk0")->Log()) {
            // B4h is the ATA sanitize command; both its status request and its erases use it, so
            // the feature byte is what tells them apart.
            if (r.cdb.size() >= 15 && r.cdb[0] == 0x85 && r.cdb[14] == 0xB4) {
                EXPECT_EQ(r.cdb[4], 0x00) << "feature";
                EXPECT_EQ(r.cdb[6], 0x00) << "count";
            }
        }
        // Same order as in the vendor page test: devices first, then the machine.
        held = DevicePtr();
        root = DevicePtr();
        machine->Uninstall();
        machine.reset();
    }
}

TEST_F(SanitizeTest, EraseCommandsSendExactlyTheirSanitize)
{
    DriveTest::Drive(description, 1)["sata"] = true;
    start();
    Core::OperationReturn result;
    Sanitize sas(drive(0));
    // Pattern 5 (unrestricted), method bits 0: crypto scramble.
    sas.DoSanitizeErase(result, 0x00A2);
    EXPECT_TRUE(static_cast<bool>(result));
    std::vector<std::string> sent;
    // The constructor has already sent its questions to this disk, so the sanitize commands are
    // picked out of the log.
    for (const std::string& c : diskCommands("ciss-a:disk0"))
        if (c.compare(0, 2, "48") == 0)
            sent.push_back(c);
    // Byte 1 is A3h: 80h returns at once, 20h allows unrestricted exit (pattern 5) and 3 is crypto
    // scramble.
    EXPECT_EQ(sent, (std::vector<std::string>{"48/A3"}));

    Sanitize sata(drive(1));
    sata.DoSanitizeErase(result, 0x0082);   // pattern 4, crypto scramble
    EXPECT_TRUE(static_cast<bool>(result));
    unsigned int sanitizes = 0;
    for (const Sim::CommandRecord& r : machine->Disk("ciss-a:disk1")->Log())
        if (r.cdb.size() >= 15 && r.cdb[0] == 0x85 && r.cdb[14] == 0xB4) {
            ++sanitizes;
            // Feature 11h is the ATA crypto scramble. Status requests use feature 0, so the count
            // below also proves that none was sent here.
            EXPECT_EQ(r.cdb[4], 0x11);
        }
    EXPECT_EQ(sanitizes, 1u);
    // The command lived only for the send: the drive's pass-through
    // operation keeps no pointer to it.
    Common::shared_ptr<Core::DeviceOperation> passThrough = held->getOperation("OPERATION_SEND_ATA_COMMAND");
    // The operation may not be offered on this drive, in which case there is nothing to look at;
    // the next test activates it and requires it.
    if (passThrough) {
        EXPECT_FALSE(passThrough->hasArgument("ATTR_NAME_ATA_COMMAND"));
    }
}

// The drive's pass-through operation is shared by every caller of the
// drive: once a direct SATA sanitize has been sent, the operation holds
// nothing of it, and the next caller that gives no command of its own is
// told so; nothing reaches the disk a second time.
TEST_F(SanitizeTest, ASentSanitizeLeavesNoCommandOnTheSharedPassThrough)
{
    // The raw ATA operation is offered on drives only once activated, as
    // the client does for a raw command; taken back out at the end.
    const char* const PD_TYPE = "ATTR_VALUE_TYPE_PHYSICAL_DRIVE";
    const char* const SEND = "OPERATION_SEND_ATA_COMMAND";
    // Ties the activation to the scope, so the registry is restored even when an ASSERT leaves the
    // test early. The registry is shared by the whole process, and a leftover entry would change
    // other tests.
    struct Activation {
        Activation(const char* type, const char* name) : type(type), name(name)
        {
            Interface::StorageMod::InitializeModule();
            added = Core::OperationRegistryTables::instance().ActivateOperation(type, name);
        }
        ~Activation()
        {
            Core::RegisteredOperationList* list = Core::OperationRegistryTables::instance().operationsFor(type);
            // If the activation added nothing, the operation was there before this test and must
            // stay.
            if (!added || !list)
                return;
            for (auto it = list->begin(); it != list->end(); ++it)
                if (*it && (*it)->name() == name) {
                    // Erasing invalidates the iterator, so the loop ends at once with the one
                    // entry that was added.
                    list->erase(it);
                    break;
                }
        }
        const char* type;
        const char* name;
        bool added;
    } activation(PD_TYPE, SEND);

    DriveTest::Drive(description, 1)["sata"] = true;
    start();
    Schema::PhysicalDrive& sataDrive = drive(1);
    // Taken once and used through the loop: the point is that the same shared object is handed
    // from caller to caller.
    Common::shared_ptr<Core::DeviceOperation> passThrough = held->getOperation(SEND);
    ASSERT_TRUE(passThrough);
    // Counts ATA sanitize commands since the log was last cleared, whatever their feature.
    auto sanitizesSent = [&] {
        unsigned int n = 0;
        for (const Sim::CommandRecord& r : machine->Disk("ciss-a:disk1")->Log())
            if (r.cdb.size() >= 15 && r.cdb[0] == 0x85 && r.cdb[14] == 0xB4)
                ++n;
        return n;
    };
    // The words differ in bits 3-4 alone: 0x82 has method 0, 0x8A method 1 and 0x92 method 2, all
    // with pattern 4.
    for (const unsigned short word : {0x0082, 0x008A, 0x0092}) {   // crypto scramble, block erase, overwrite
        machine->Disk("ciss-a:disk1")->Log().clear();
        {
            // The inner scope destroys the Sanitize and its result before the shared operation is
            // examined, so a pointer left there would refer to something already gone.
            Sanitize sata(sataDrive);
            Core::OperationReturn result;
            sata.DoSanitizeErase(result, word);
            EXPECT_TRUE(static_cast<bool>(result)) << word;
        }
        EXPECT_EQ(sanitizesSent(), 1u) << word;
        EXPECT_FALSE(passThrough->hasArgument("ATTR_NAME_ATA_COMMAND")) << word;
        // Performed without a command. Had the old argument remained, the erase would be repeated;
        // the status must say that it is missing, and the count stays at 1.
        const Core::OperationReturn next = held->perform(passThrough);
        EXPECT_EQ(next.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_ARGUMENT_MISSING") << word;
        EXPECT_EQ(sanitizesSent(), 1u) << word;
    }
}

TEST_F(SanitizeTest, ControllerEraseSendsTheDrivesWordAlone)
{
    start(true, true);
    Core::OperationReturn result;
    // Drive 2 is used because its word is not the first, so a word written to the wrong place is
    // seen.
    Sanitize s(drive(2));
    s.DoSanitizeErase(result, 0x0082);
    std::vector<std::uint8_t> payload;
    unsigned int erases = 0;
    for (const Sim::CommandRecord& r : machine->Controller("ciss-a")->Log())
        if (r.cdb.size() == 10 && r.cdb[0] == 0x27 && r.cdb[6] == 0xE4) {
            ++erases;
            payload = r.dataOut;
        }
    // Required before the payload is looked at, since it stays empty when no erase was sent.
    ASSERT_EQ(erases, 1u);
    ASSERT_GE(payload.size(), 1024u + 6u);
    // Words start at byte 1024 with two bytes per drive, low byte first, so drive 2 has 1024 + 2 *
    // 2 = 1028. Drive 0's word at 1024 must stay 0, or that drive would be erased too.
    EXPECT_EQ(payload[1024 + 4], 0x82);
    EXPECT_EQ(payload[1024 + 0], 0x00);
}

TEST_F(SanitizeTest, NoControllerEraseOnAFailedEraseStateRead)
{
    start(true, true);
    Sim::BmicFaultSpec fault;
    // The erase request depends on the erase state read just before it. With no state to build on,
    // the erase must fail without sending E4h.
    fault.fault = Sim::Fault::ControllerStatus(1);
    faultEraseState(fault);
    expectNoControllerErase(2);
}

}  // namespace
