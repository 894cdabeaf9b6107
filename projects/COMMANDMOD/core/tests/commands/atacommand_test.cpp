// ATA commands through the mix-in and the gateway to the SATA drive behind
// the rack server's CISS controller, and CSMI pause and resume.
#include "atacommand.h"
#include "commandtestsupport.h"
#include "csmicommand.h"
#include "transportmixins.h"

#include <cerrno>

namespace {

// Pairs two views of one drive: `device` sends commands through the gateway, while `disk` is the
// simulated drive, used to prepare logs and faults and to inspect the CDBs that arrived.
class AtaCommandTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        handle = Drive("0000000000000201");
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // empty handle.
        ASSERT_FALSE(handle.empty());
        disk = machine->Disk("ciss-a:disk2");
        device.reset(new ConcreteATADevice(handle));
    }
    // The ATA PASS-THROUGH CDB of the last command.
    std::vector<std::uint8_t> LastCdb() const { return disk->Log().back().cdb; }

    std::string handle;
    std::shared_ptr<Sim::ScsiDisk> disk;
    std::unique_ptr<ConcreteATADevice> device;
};

// Identify texts arrive with the two bytes of each word exchanged, so readable strings show that
// the command has already swapped them. The model text is 12 characters padded with 4 blanks to
// the 16 compared.
TEST_F(AtaCommandTest, IdentifyReadsTextsInOrder)
{
    ATAIdentify identify;
    identify.SetTimeout(30);
    ASSERT_TRUE(identify(*device));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(identify.Buffer()) + 20, 10), "SATA0A0003");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(identify.Buffer()) + 54, 16), "SIM SATA 1TB    ");
    EXPECT_EQ(identify.Request()->timeout, 30u);
    // CDB byte 14 holds the ATA command; 0xEC is IDENTIFY DEVICE.
    EXPECT_EQ(LastCdb()[14], 0xEC);
}

TEST(AtaIdentifyWordSwap, OnlyTheTextAndNameRangesAreSwappedAndTwiceRestores)
{
    ATAIdentify identify;
    // Neighbouring bytes differ in this ramp, so a missing or surplus swap shows at every offset.
    for (int i = 0; i < 512; ++i)
        identify.Buffer()[i] = static_cast<unsigned char>(i);
    identify.Buffer()[20] = 0x4E;
    identify.Buffer()[21] = 0x53;
    std::vector<unsigned char> raw(identify.Buffer(), identify.Buffer() + 512);
    identify.PostProcessCommand();
    EXPECT_EQ(identify.Buffer()[20], 0x53);
    EXPECT_EQ(identify.Buffer()[21], 0x4E);
    for (int i = 0; i < 512; ++i) {
        // Each range starts at an even and ends at an odd offset, so whole words are swapped. The
        // index i ^ 1 names the other byte of the word: 20 pairs with 21, 46 with 47.
        const bool swapped = (i >= 20 && i <= 39) || (i >= 46 && i <= 93) || (i >= 216 && i <= 223);
        EXPECT_EQ(identify.Buffer()[i], swapped ? raw[i ^ 1] : raw[i]) << i;
    }
    // The swap is its own inverse, so a second pass brings back the raw bytes. It must therefore
    // run exactly once per reply.
    identify.PostProcessCommand();
    EXPECT_EQ(std::vector<unsigned char>(identify.Buffer(), identify.Buffer() + 512), raw);
}

TEST_F(AtaCommandTest, ReadLogExtAddressesPageAndCount)
{
    std::vector<std::uint8_t> page(512, 0);
    // Marking the first and last byte makes a shifted or shortened page visible.
    page[0] = 0x11;
    page[511] = 0x22;
    disk->SetAtaLog(0x04, 7, page);
    std::vector<unsigned char> buffer(512, 0);
    // Log address 4, page 7 and count 1 end up in CDB bytes 8, 10 and 6, as checked below.
    ATAReadLogExt read(4, 7, 1, buffer.data(), 512);
    ASSERT_TRUE(read(*device));
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.end()), page);
    const std::vector<std::uint8_t> cdb = LastCdb();
    EXPECT_EQ(cdb[14], 0x2F);
    EXPECT_EQ(cdb[8], 0x04);   // LBA (7:0)
    EXPECT_EQ(cdb[10], 0x07);  // LBA (15:8)
    EXPECT_EQ(cdb[6], 0x01);   // COUNT (7:0)
    EXPECT_EQ(disk->Log().back().dataInLength, 512u);

    // The directory lists the log; a log the drive does not keep is aborted.
    ATAReadLogExt directory(0, 0, 1, buffer.data(), 512);
    ASSERT_TRUE(directory(*device));
    // The directory has a two-byte entry per log address, so log 4 is at byte 8. Storing page 7
    // means pages 0 to 7, hence 8 pages.
    EXPECT_EQ(buffer[8], 8);
    ATAReadLogExt unknown(0xB6, 0, 1, buffer.data(), 512);
    EXPECT_FALSE(unknown(*device));
    // Eleven registers of two digits with ten blanks between them make 32 characters. The first is
    // the error register, where 04 means aborted, and the last, at position 30, is the status.
    EXPECT_EQ(unknown.ResultRegisters().substr(0, 2), "04");
    EXPECT_EQ(unknown.ResultRegisters().size(), 32u);
    EXPECT_EQ(unknown.ResultRegisters().substr(30), "51");
}

TEST_F(AtaCommandTest, SanitizeCommandsSendTheirSignatures)
{
    struct Case
    {
        const char* name;
        // Builds a new command for each case, so no state carries over between cases.
        std::function<bool(ATADevice&)> run;
        std::vector<std::uint8_t> registers; // CDB bytes 3 to 12
    } cases[] = {
        {"overwrite, failure mode", [](ATADevice& d) { ATASanitizeOverwrite c(true); return c(d); },
         {0x00, 0x14, 0x00, 0x11, 0x00, 0x00, 0x57, 0x00, 0x4F, 0x00}},
        {"block erase", [](ATADevice& d) { ATASanitizeBlockErase c(false); return c(d); },
         {0x00, 0x12, 0x00, 0x00, 0x42, 0x72, 0x00, 0x45, 0x00, 0x6B}},
        {"crypto scramble, failure mode", [](ATADevice& d) { ATASanitizeCryptoScramble c(true); return c(d); },
         {0x00, 0x11, 0x00, 0x10, 0x43, 0x70, 0x00, 0x79, 0x00, 0x72}},
    };
    // CDB byte 4 selects the kind of sanitize: 0x14, 0x12 or 0x11. The failure-mode argument shows
    // as 0x10 in byte 6: the crypto case passes true and sends 0x10, block erase passes false and
    // sends 0x00.
    for (const Case& c : cases) {
        EXPECT_TRUE(c.run(*device)) << c.name;
        const std::vector<std::uint8_t> cdb = LastCdb();
        EXPECT_EQ(std::vector<std::uint8_t>(cdb.begin() + 3, cdb.begin() + 13), c.registers) << c.name;
        EXPECT_EQ(cdb[14], 0xB4) << c.name;
    }
    // The crypto case is last in the table, so it is the kind the drive remembers.
    EXPECT_EQ(disk->SanitizeState().lastKind, "crypto");
}

// Walks one drive through idle, completed, running, failed and cleared. Each phase starts from the
// drive state the previous one left, so the blocks cannot be reordered.
TEST_F(AtaCommandTest, SanitizeStatusProgressFailureAndClear)
{
    ATAGetSanitizeStatus idle;
    ASSERT_TRUE(idle(*device));
    EXPECT_EQ(idle.GetCount(), 0);
    EXPECT_EQ(idle.GetLBA(), 0xFFFF);
    EXPECT_FALSE(idle.isFixedFormat());

    ATASanitizeBlockErase erase(false);
    ASSERT_TRUE(erase(*device));
    ATAGetSanitizeStatus done;
    ASSERT_TRUE(done(*device));
    // 32768 is 0x8000, the count bit for a completed sanitize; the running one below reports
    // 0x4000 instead.
    EXPECT_EQ(done.GetCount(), 32768);

    // Keeps the next sanitize running, so that its progress can be read.
    disk->SanitizeState().completeAtOnce = false;
    ATASanitizeOverwrite running(false);
    ASSERT_TRUE(running(*device));
    disk->SanitizeState().progress = 0x8000;
    ATAGetSanitizeStatus progress;
    ASSERT_TRUE(progress(*device));
    EXPECT_EQ(progress.GetCount(), 0x4000);
    // The LBA field returns the progress value set above; 0x8000 out of 0x10000 is half way.
    EXPECT_EQ(progress.GetLBA(), 0x8000);
    ATASanitizeCryptoScramble busy(false);
    // A second sanitize is aborted while the first is still running.
    EXPECT_FALSE(busy(*device));
    EXPECT_TRUE(busy.isCommandAborted());
    // Ends the running sanitize; otherwise the next one would be refused as busy and would not
    // test failure.
    disk->CompleteSanitize();

    disk->SanitizeState().failNext = true;
    ATASanitizeCryptoScramble failing(true);
    // Starting the sanitize succeeds; its failure appears only when the status is asked for.
    ASSERT_TRUE(failing(*device));
    ATAGetSanitizeStatus failed;
    EXPECT_FALSE(failed(*device));
    EXPECT_TRUE(failed.isCommandAborted());
    ATAClearFailedSanitize clear;
    EXPECT_TRUE(clear(*device));
    // CDB byte 6 is the low count byte, 0x01 for this clear request.
    EXPECT_EQ(LastCdb()[6], 0x01);
    ATAGetSanitizeStatus cleared;
    EXPECT_TRUE(cleared(*device));
}

// Fixed-format sense has no room for the upper count byte and only flags that it is not zero. A
// completed sanitize has count 0x8000, so the flag must be set.
TEST_F(AtaCommandTest, FixedFormatRepliesCarryTheUpperCountFlag)
{
    disk->GetIdentity().fixedAtaSense = true;
    ATASanitizeBlockErase erase(false);
    ASSERT_TRUE(erase(*device));
    ATAGetSanitizeStatus status;
    ASSERT_TRUE(status(*device));
    EXPECT_TRUE(status.isFixedFormat());
    EXPECT_TRUE(status.GetUpperCount());
}

// The drive returns its sense in the result registers: the key 0x05 in LBA bits 23 to 16 and the
// ASC 0x21 in bits 15 to 8. The command itself succeeds, so the reported error must not count as
// an abort.
TEST_F(AtaCommandTest, RequestSenseDataReportsTheDrivesSense)
{
    disk->SetAtaSense(0x05, 0x21, 0x00);
    ATARequestSense sense;
    ASSERT_TRUE(sense(*device));
    EXPECT_EQ(sense.Request()->resultRegisters[ATA_RESULT_LBA_23_16], 0x05);
    EXPECT_EQ(sense.Request()->resultRegisters[ATA_RESULT_LBA_15_8], 0x21);
    EXPECT_EQ(LastCdb()[14], 0x0B);
    EXPECT_FALSE(sense.isCommandAborted());
}

// A data-in command keeps what its reply brought back, and asks for its
// whole length again: on the next run, and on the resend after a unit
// attention (whose reply brought nothing back).
TEST_F(AtaCommandTest, ADataInCommandKeepsTheBytesItsReplyBroughtBack)
{
    ATAIdentify identify;
    disk->Faults().Push(Sim::Fault::ShortReply(300));
    ASSERT_TRUE(identify(*device));
    // The received count is kept apart from the requested length, which stays at 512 despite the
    // short reply.
    EXPECT_EQ(identify.dwDataReceived(), 300u);
    EXPECT_EQ(identify.Request()->dataLength, 512u);

    // Running the same object again shows that the 300 bytes of the last reply did not shrink this
    // request.
    ASSERT_TRUE(identify(*device));
    EXPECT_EQ(identify.dwDataReceived(), 512u);

    // One call is enough here, because the command resends itself after the unit attention. The
    // full text shows that the data came from the second send.
    disk->Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
    ATAIdentify afterAttention;
    ASSERT_TRUE(afterAttention(*device));
    EXPECT_EQ(afterAttention.dwDataReceived(), 512u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(afterAttention.Buffer()) + 54, 12), "SIM SATA 1TB");

    // A failed send received nothing.
    disk->Faults().Push(Sim::Fault::Errno(EIO));
    EXPECT_FALSE(identify(*device));
    // The 512 bytes of the earlier successful run must not remain as the count of this failed one.
    EXPECT_EQ(identify.dwDataReceived(), 0u);
    EXPECT_EQ(identify.Request()->dataLength, 512u);
}

TEST_F(AtaCommandTest, FailedSendStillShowsItsRegisters)
{
    disk->Faults().Push(Sim::Fault::Errno(EIO));
    ATAIdentify identify;
    EXPECT_FALSE(identify(*device));
    // A send that fails in the system reports errno as its low-level status; with no answer from
    // the device, the command status is 0 and the description empty.
    EXPECT_EQ(identify.i32LowLevelStatus(), EIO);
    EXPECT_EQ(identify.wCommandStatus(), 0);
    EXPECT_STREQ(identify.statusDescription(), "");
    ATAReadLogExt unknown(0xD0, 0, 1, nullptr, 0);
    EXPECT_FALSE(unknown(*device));
    // The registers of a failed command must not read as eleven zeros.
    EXPECT_NE(unknown.ResultRegisters(), "00 00 00 00 00 00 00 00 00 00 00");
}

TEST_F(AtaCommandTest, CsmiPauseAndResumeReachTheAdapter)
{
    ASSERT_FALSE(csmiHandles.empty());
    Interface::SysMod::Discovery::PhysicalDeviceLists behind;
    // Takes the device from a discovery run behind the first CSMI handle, because the command
    // needs a device that belongs to the adapter.
    Interface::SysMod::Discovery::DiscoverUnmaskedPhysicalDevices(csmiHandles[0], behind);
    ASSERT_FALSE(behind[0].empty());
    ConcreteCSMIDevice csmi(behind[0].front());
    auto adapter = machine->Csmi("hba0");
    ASSERT_TRUE(adapter);
    // Drops entries from before this point, so the log holds only the two commands under test.
    adapter->Log().clear();
    CSMIPauseResumeActivity pause(true), resume(false);
    EXPECT_TRUE(pause(csmi));
    EXPECT_TRUE(resume(csmi));
    ASSERT_EQ(adapter->Log().size(), 2u);
    // Pause and resume use different control codes, and the log must show them in the order they
    // were sent.
    EXPECT_EQ(adapter->Log()[0].Value("code"), 0xCC770031u);
    EXPECT_EQ(adapter->Log()[1].Value("code"), 0xCC770032u);
    EXPECT_EQ(pause.i32LowLevelStatus(), 0);

    // The handle of the drive behind the CISS controller is no CSMI device, so the same command
    // object now fails, with an empty description.
    ConcreteCSMIDevice notCsmi(handle);
    EXPECT_FALSE(pause(notCsmi));
    EXPECT_STREQ(pause.statusDescription(), "");
}

} // namespace
