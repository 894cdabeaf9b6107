// The caller-driven SES download, the enclosure-processor reset, the
// background activity pause and resume, the backplane microcontroller
// flash and the backplane NVRAM write and read, on the simulated enclosure
// server.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "csmicommand.h"
#include "discoverstorageenclosure.h"
#include "enclosureservertest.h"
#include "flashmodnames.h"
#include "readstorageenclosureinfo.h"
#include "readnvram.h"
#include "simbackplanenvram.h"
#include "simbmicreply.h"
#include "storageenclosure.h"
#include "writebackgroundactivity.h"
#include "writeflashbackplanepic.h"
#include "writeflashnvram.h"
#include "writeflashsesfirmware.h"
#include "writeresetsep.h"

namespace {

using namespace FlashTest;
namespace Return = Interface::VORNMod::OperationReturn;

class SepOperations : public EnclosureServer {
protected:
    // The same processor is reached in two ways: as a device at address 0x10 here, and as the
    // simulated model "sep48a" whose revision and received commands the tests inspect.
    Schema::SEP& sep48a() { return static_cast<Schema::SEP&>(*sepAt(0x10)); }
    // A null image or transfer size leaves that argument out altogether, which is not the same as
    // passing an empty one: mode 15 is run without an image, and most tests leave the transfer
    // size to the operation.
    Core::OperationReturn ses(const char* mode, std::vector<unsigned char>* bytes, const char* transfer = nullptr)
    {
        Operations::WriteFlashSESFirmware op;
        arg(op, "ATTR_NAME_SCSI_WRITE_BUFFER_MODE", mode);
        if (bytes != nullptr)
            lend(op, *bytes);
        if (transfer != nullptr)
            arg(op, "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE", transfer);
        return op.visit(sep48a());
    }
    // Lays out 18 bytes of fixed format sense data: F0h marks a current error with a valid
    // information field, byte 2 is the key, bytes 3 to 6 the information with the high byte first,
    // byte 7 the count of bytes that follow (10) and byte 12 the additional sense code. 0x1234
    // becomes 00 00 12 34.
    static std::vector<unsigned char> fixedSense(unsigned char key, unsigned char asc, std::uint32_t information)
    {
        return {0xF0, 0, key, static_cast<unsigned char>(information >> 24), static_cast<unsigned char>(information >> 16),
                static_cast<unsigned char>(information >> 8), static_cast<unsigned char>(information), 10, 0, 0, 0, 0, asc, 0,
                0, 0, 0, 0};
    }
};

TEST_F(SepOperations, SesTwoStepDownloadActivatesWaitsAndNamesTheProcessor)
{
    std::vector<unsigned char> bytes = image("sep48a", "3.00", 9000);
    const Core::OperationReturn r = ses("239", &bytes, "4096");
    EXPECT_TRUE(r) << r.getValueFor(Return::ATTR_NAME_STATUS);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_UNIQUE_ID), sepAt(0x10)->getValueFor(Return::ATTR_NAME_UNIQUE_ID));
    EXPECT_EQ(model("sep48a").GetIdentity().revision, "3.00");
    const std::vector<WriteBuffer> sent = writeBuffers("sep48a");
    // 9000 bytes in transfers of 4096 make three data commands (4096, 4096 and 808), and the
    // activation is the fourth.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].mode, 0x0Fu);
}

TEST_F(SepOperations, SesUnitAttentionsAreResentTenTimes)
{
    // Each queued fault answers one command. Ten of them use up the ten resends and the next send
    // gets through; with eleven the last resend is refused as well and the download fails.
    for (unsigned int attentions : {10u, 11u}) {
        for (unsigned int i = 0; i < attentions; ++i)
            model("sep48a").Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
        std::vector<unsigned char> bytes = image("sep48a", "3.00", 4096);
        const Core::OperationReturn r = ses("14", &bytes);
        EXPECT_EQ(static_cast<bool>(r), attentions == 10) << attentions;
        // A fault left in the queue would answer a command of the next round and upset its count.
        model("sep48a").Faults().Clear();
    }
}

// A refused download of the flash-error kind carries the sense
// information as additional status, and nothing activates it.
TEST_F(SepOperations, SesFlashErrorCarriesTheSenseInformation)
{
    Sim::Fault refusal = Sim::Fault::CheckCondition(fixedSense(0x05, 0x2C, 0x00001234));
    // Command status 00FFh with key 05h and code 2Ch is the combination the flash module describes
    // as a flash error; the sense bytes alone would give another status text.
    refusal.commandStatus = 0x00FF;
    model("sep48a").Faults().Push(refusal);
    std::vector<unsigned char> bytes = image("sep48a", "3.00", 4096);
    const Core::OperationReturn r = ses("239", &bytes);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), "ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR");
    // The information field 0x1234 as a decimal text: 4096 + 512 + 48 + 4 = 4660.
    EXPECT_EQ(r.getValueFor("ATTR_NAME_ADDITIONAL_STATUS"), "4660");
    // An activation after a refused download would restart the processor on an image it never
    // took.
    for (const WriteBuffer& w : writeBuffers("sep48a"))
        EXPECT_NE(w.mode, 0x0Fu);
    EXPECT_EQ(model("sep48a").GetIdentity().revision, "1.00");
}

TEST_F(SepOperations, SesArgumentsRefusedBeforeSending)
{
    std::vector<unsigned char> bytes = image("sep48a", "3.00", 4096);
    // 16777216 is 2 to the 24th, one more than the 24-bit length field of WRITE BUFFER can hold.
    // The first row is a well-formed number for a mode that is not supported, and its refusal
    // names no argument; "7x" is not a number, and its refusal names the mode.
    struct Case {
        const char* mode;
        const char* transfer;
        const char* status;
        const char* name;
    } cases[] = {
        {"3", nullptr, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, ""},
        {"7", "0", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE"},
        {"7", "16777216", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE"},
        // Numbers are whole decimal texts: no trailing text, blanks or sign.
        {"7", "4096abc", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE"},
        {"7", " 4096", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE"},
        {"7", "+4096", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE"},
        {"7x", "4096", Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, "ATTR_NAME_SCSI_WRITE_BUFFER_MODE"},
    };
    for (const Case& c : cases) {
        const Core::OperationReturn r = ses(c.mode, &bytes, c.transfer);
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), c.status) << c.mode;
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), c.name) << c.mode;
    }
    // The mode is valid and only the image is left out, so the missing argument must be the image.
    Operations::WriteFlashSESFirmware missing;
    arg(missing, "ATTR_NAME_SCSI_WRITE_BUFFER_MODE", "7");
    EXPECT_EQ(missing.visit(sep48a()).getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    // The log is not cleared between the cases, so this one check covers all of them and the
    // missing image too.
    EXPECT_TRUE(writeBuffers("sep48a").empty());
}

// Mode 15 needs no image; the reset operation sends the same single
// data-less 0Fh and activates what a deferred download left.
TEST_F(SepOperations, ActivationWithoutDataAndTheResetOperation)
{
    std::vector<unsigned char> bytes = image("sep48a", "4.00", 4096);
    Operations::WriteFlashSESFirmware download;
    arg(download, "ATTR_NAME_SCSI_WRITE_BUFFER_MODE", "14");
    lend(download, bytes);
    ASSERT_TRUE(download.visit(sep48a()));
    // Mode 14 only stores the image: the download succeeded, yet the old revision keeps running
    // until something activates the new one.
    EXPECT_EQ(model("sep48a").GetIdentity().revision, "1.00");
    clearLogs();
    Operations::WriteResetSEP reset;
    const Core::OperationReturn r = reset.visit(sep48a());
    EXPECT_TRUE(r);
    // Unlike a download, the reset does not name the processor in its return.
    EXPECT_FALSE(r.hasAttribute(Return::ATTR_NAME_UNIQUE_ID));
    const std::vector<WriteBuffer> sent = writeBuffers("sep48a");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].mode, 0x0Fu);
    EXPECT_EQ(sent[0].length, 0u);
    EXPECT_EQ(model("sep48a").GetIdentity().revision, "4.00");
    // Nothing deferred: the processor refuses the activation (a unit
    // attention left by the restart is answered first and resent).
    clearLogs();
    EXPECT_FALSE(ses("15", nullptr));
    // Something must have been sent, or the failure could just as well be an argument refused
    // before sending, and the loop below would check nothing.
    ASSERT_FALSE(writeBuffers("sep48a").empty());
    for (const WriteBuffer& w : writeBuffers("sep48a")) {
        EXPECT_EQ(w.mode, 0x0Fu);
        EXPECT_EQ(w.length, 0u);
    }
}

TEST_F(SepOperations, ResetOfferedForResettableProductsOnly)
{
    Operations::WriteResetSEPFilter filter;
    // Both processors go through the same filter object; the answer depends on the product at the
    // address, not on the controller they share.
    EXPECT_TRUE(filter.apply(sepAt(0x10)).allowed);
    const Core::FilterReturn refused = filter.apply(sepAt(0x40)); // ENCPROD-62: mode 07h
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.getValueFor("ATTR_NAME_UNAVAILABLE_REASON"), "ATTR_VALUE_UNAVAILABLE_REASON_SEP_CANNOT_BE_RESET");
}

TEST_F(SepOperations, ControllerPauseAndResumeCarryTheHotplugFlag)
{
    // The opcode says which way (98h pauses, 99h resumes) and the dword carries the hotplug flag.
    // Leaving the argument out gives 1, so hotplug events are disabled unless the caller passes
    // the FALSE value.
    struct Case {
        const char* state;
        const char* hotplug;
        unsigned int opcode;
        unsigned int dword;
    } cases[] = {
        {"ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE", nullptr, 0x98, 1},
        {"ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE", "ATTR_VALUE_DISABLE_HOTPLUG_EVENTS_FALSE", 0x98, 0},
        {"ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE", nullptr, 0x99, 1},
    };
    for (const Case& c : cases) {
        // Every round expects exactly one command in the log, so those of the round before have to
        // go.
        clearLogs();
        Operations::WriteBackgroundActivity op;
        arg(op, "ATTR_NAME_BACKGROUND_ACTIVITY_STATE", c.state);
        if (c.hotplug != nullptr)
            arg(op, "ATTR_NAME_DISABLE_HOTPLUG_EVENTS", c.hotplug);
        EXPECT_TRUE(op.visit(static_cast<Schema::ArrayController&>(*controller)));
        ASSERT_EQ(bmic().size(), 1u);
        EXPECT_EQ(bmic()[0], std::make_pair(c.opcode, c.dword));
    }
    clearLogs();
    Operations::WriteBackgroundActivity unknown;
    arg(unknown, "ATTR_NAME_BACKGROUND_ACTIVITY_STATE", "ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_SOMETIMES");
    EXPECT_EQ(unknown.visit(static_cast<Schema::ArrayController&>(*controller)).getValueFor(Return::ATTR_NAME_STATUS),
              Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    EXPECT_TRUE(bmic().empty());
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0x98;
    fault.address.write = true;
    fault.fault = Sim::Fault::CheckCondition(0x05, 0x24, 0x00);
    // The refusal stays in force after its first use, so a resend cannot turn the pause into a
    // success.
    fault.always = true;
    sim->Bmic().faults.push_back(fault);
    Operations::WriteBackgroundActivity refused;
    arg(refused, "ATTR_NAME_BACKGROUND_ACTIVITY_STATE", "ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE");
    EXPECT_FALSE(refused.visit(static_cast<Schema::ArrayController&>(*controller)));
}

// Stands in for a CSMI device: it accepts each request and keeps only its pause flag. The list is
// mutable because the overridden send method is const.
struct RecordingCsmi : CSMIDevice {
    bool sendCSMICommand(Interface::SysMod::Command::CSMIRequest& request) const override
    {
        pauses.push_back(request.pause);
        return true;
    }
    mutable std::vector<bool> pauses;
};

TEST_F(SepOperations, CsmiPauseAndResumeAndWhereTheyAreOffered)
{
    RecordingCsmi csmi;
    for (const char* state : {"ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_ENABLE", "ATTR_VALUE_BACKGROUND_ACTIVITY_STATE_DISABLE"}) {
        Operations::WriteBackgroundActivity op;
        arg(op, "ATTR_NAME_BACKGROUND_ACTIVITY_STATE", state);
        // The cast selects the visit overload for CSMI devices; the test above reaches the
        // controller overload in the same way.
        EXPECT_TRUE(op.visit(static_cast<CSMIDevice&>(csmi)));
    }
    Operations::WriteBackgroundActivity odd;
    arg(odd, "ATTR_NAME_BACKGROUND_ACTIVITY_STATE", "PAUSE PLEASE");
    EXPECT_EQ(odd.visit(static_cast<CSMIDevice&>(csmi)).getValueFor(Return::ATTR_NAME_STATUS),
              Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    // Enabling background activity sends pause = false and disabling it sends true. Two entries
    // for three operations show that the unknown state text was refused before anything was sent.
    EXPECT_EQ(csmi.pauses, (std::vector<bool>{false, true}));
    // An enclosure processor below an array controller is not offered it.
    Operations::WriteBackgroundActivityFilter filter;
    EXPECT_EQ(filter.apply(sepAt(0x10)).getValueFor("ATTR_NAME_UNAVAILABLE_REASON"),
              "ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE");
}

// The enclosure server's box 2 is a UBM version-5 backplane whose
// microcontroller runs 1.00; the enclosure is discovered and read as
// discovery would (the controller read publishes the UBM capability
// switches; tests set them).
class Backplane : public EnclosureServer {
protected:
    // The order matters: the base fixture makes the controller and the simulator, the capability
    // switches must be on the controller before the enclosure is discovered and read, and the log
    // is cleared last.
    void SetUp() override
    {
        // Setup stops here if the base fixture failed; otherwise the lines below would work on a
        // controller that was never made.
        ASSERT_NO_FATAL_FAILURE(EnclosureServer::SetUp());
        set(controller, "ATTR_NAME_UBM_CAPS_FIELD_SUPPORTED", "ATTR_VALUE_UBM_CAPS_FIELD_SUPPORTED_TRUE");
        set(controller, "ATTR_NAME_UBM_FW_CHUNKING_SUPPORTED", "ATTR_VALUE_UBM_FW_CHUNKING_SUPPORTED_TRUE");
        Operations::DiscoverStorageEnclosure enclosures;
        enclosures.visit(static_cast<Schema::ArrayController&>(*controller));
        // Discovery hangs the enclosures below the controller among its other children, so both
        // the type and the box number are needed to pick the right one.
        for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
            if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE" &&
                (*it)->getValueFor("ATTR_NAME_BOX_INDEX") == "2")
                enclosure = *it;
        ASSERT_TRUE(enclosure);
        // These reads do more than check the starting point: they fill in the enclosure's
        // backplane attributes, which the flash operation and its filter depend on.
        ASSERT_EQ(read("ATTR_NAME_BACKPLANE_PIC_PRESENT"), "ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE");
        ASSERT_EQ(read("ATTR_NAME_BACKPLANE_UBM_VERSION"), "5");
        ASSERT_EQ(read("ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION"), "1.00");
        // The reads above sent commands of their own; the tests count the log from its first entry
        // and index into it.
        clearLogs();
    }
    void TearDown() override
    {
        // Lets go of the device before the base fixture takes the server down, so that no handle
        // outlives what the device belongs to.
        enclosure = DevicePtr();
        EnclosureServer::TearDown();
    }
    // The enclosure's attribute after a fresh enclosure read.
    std::string read(const char* name)
    {
        // The value comes from asking the box again, not from an attribute kept from earlier, so
        // after a flash it shows the revision the box now reports. This sends commands, so tests
        // look at the log before they call it.
        Operations::ReadStorageEnclosureInfo info;
        info.visit(static_cast<Schema::StorageEnclosure&>(*enclosure));
        return enclosure->getValueFor(name);
    }
    // Another kind gives a well-formed image made for a different component, which the
    // microcontroller must refuse by its content.
    static std::vector<unsigned char> backplaneImage(const std::string& revision, std::uint32_t length,
                                                     Sim::ImageKind kind = Sim::ImageKind::BACKPLANE)
    {
        const std::vector<std::uint8_t> bytes = Sim::FirmwareImage(kind, revision, length);
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }
    Core::OperationReturn flash(std::vector<unsigned char>& bytes)
    {
        Operations::WriteFlashBackplanePIC op;
        lend(op, bytes);
        return op.visit(static_cast<Schema::StorageEnclosure&>(*enclosure));
    }
    // The simulator's own record of box 2, the box SetUp() picked. It counts activations and
    // refusals independently of what the operation returns.
    const Sim::ComponentFirmware& microcontroller() { return sim->Components().backplanes.at(2); }
    DevicePtr enclosure;
};

TEST_F(Backplane, ImageUpTo16KiBGoesInOneCommandToTheBox)
{
    // 16384 bytes is the largest image that still goes whole; the next test sends one byte more
    // and takes the collecting path.
    std::vector<unsigned char> bytes = backplaneImage("2.00", 16384);
    EXPECT_TRUE(flash(bytes));
    ASSERT_EQ(bmic().size(), 1u);
    EXPECT_EQ(bmic()[0], std::make_pair(0x6Cu, 0x02020000u));
    // The whole image is the data of the flash command itself. On the collecting path the same
    // command with the same parameter carries no data.
    EXPECT_EQ(sim->Log().back().dataOut.size(), 16384u);
    EXPECT_EQ(microcontroller().activations, 1u);
    EXPECT_EQ(read("ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION"), "2.00");
}

TEST_F(Backplane, LargerImageOnUbm5IsCollectedThenFlashed)
{
    // One byte over the limit gives the smallest second chunk possible, a single byte, so a chunk
    // count rounded down would lose it.
    std::vector<unsigned char> bytes = backplaneImage("2.10", 16385);
    EXPECT_TRUE(flash(bytes));
    const std::vector<std::pair<unsigned int, unsigned int>> sent = bmic();
    // The five commands are the opening D3h, two D2h chunks, the 65h identity question and the 6Ch
    // flash. Asking only after the chunks places the identity check directly before the command
    // that changes the device.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].first, 0xD3u);
    EXPECT_EQ(sent[1], std::make_pair(0xD2u, 0x00000201u)); // count 2, chunk 1
    EXPECT_EQ(sent[2], std::make_pair(0xD2u, 0x00000202u));
    // The backplane asked who it is (its box's bus parameters) before the
    // flash command.
    EXPECT_EQ(sent[3].first, 0x65u);
    EXPECT_EQ(sent[4], std::make_pair(0x6Cu, 0x02020000u));
    // Only commands whose CDB begins with 27h are listed, which leaves out the 65h question: hence
    // four lengths for five commands. The D3h and the final 6Ch carry no data, since by then the
    // image is already collected.
    std::vector<std::size_t> lengths;
    for (const Sim::CommandRecord& r : sim->Log())
        if (r.cdb.size() >= 10 && r.cdb[0] == 0x27)
            lengths.push_back(r.dataOut.size());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{0, 16384, 1, 0}));
    // Entry 1 of the log is the first chunk; entry 0 is the D3h before it.
    EXPECT_EQ(sim->Log()[1].cdb[9], 1u); // the collect buffer's byte parameter
    // The controller's own collect buffer was not touched, the component's
    // was flashed and freed.
    EXPECT_EQ(sim->Bmic().collectedPieces, 0u);
    EXPECT_TRUE(sim->Components().collected.empty());
    EXPECT_EQ(read("ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION"), "2.10");
}

TEST_F(Backplane, ChunkCountAbove255SplitsAcrossCdbBytes)
{
    // 300 full chunks make the count 300 = 0x012C, too large for one byte: 01 goes to CDB byte 2
    // and 2C to byte 4. With the count cut to its low byte the controller would be told of 44
    // chunks.
    std::vector<unsigned char> bytes = backplaneImage("3.00", 300 * 16384);
    EXPECT_TRUE(flash(bytes));
    const Sim::CommandRecord& first = sim->Log()[1];
    EXPECT_EQ(first.cdb[6], 0xD2u);
    EXPECT_EQ(first.cdb[2], 0x01u);
    EXPECT_EQ(first.cdb[4], 0x2Cu);
    EXPECT_EQ(microcontroller().revision, "3.00");
}

// An image the microcontroller refuses at activation, sent whole or
// collected: the flash fails and the running revision stays.
TEST_F(Backplane, RefusedImageFailsAndKeepsTheRevision)
{
    // Images of 9000 bytes go whole; those of 20000 and 40000 are collected, in 2 and 3 chunks.
    // The rows at index 2 and 3 are corrupted below by position, so a new row belongs at the end.
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"enclosure processor image, whole", backplaneImage("2.00", 9000, Sim::ImageKind::ENCLOSURE)},
        {"enclosure processor image, collected", backplaneImage("2.00", 40000, Sim::ImageKind::ENCLOSURE)},
        {"corrupted, whole", backplaneImage("2.00", 9000)},
        {"corrupted, collected", backplaneImage("2.00", 40000)},
        {"no image at all", std::vector<unsigned char>(20000, 0x5A)},
    };
    // One flipped byte is enough. In the collected image it is the very last byte, in the third
    // chunk, so a check that stopped before the end would miss it.
    cases[2].bytes[100] ^= 0xFF;
    cases[3].bytes[39999] ^= 0xFF;
    for (Case& c : cases) {
        EXPECT_FALSE(flash(c.bytes)) << c.name;
        EXPECT_EQ(microcontroller().revision, "1.00") << c.name;
        EXPECT_EQ(read("ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION"), "1.00") << c.name;
    }
    // One refusal for each row: every image did reach the microcontroller and was turned down
    // there, not by the operation beforehand.
    EXPECT_EQ(microcontroller().refusals, 5u);
    EXPECT_EQ(microcontroller().activations, 0u);
}

// The box number travels in 8 bits: one that does not fit (or is not a
// number) is refused, never sent to the box it wraps to.
TEST_F(Backplane, ABoxNumberThatDoesNotFitItsFieldIsRefused)
{
    // The image is valid and fits one command, so the box number is the only thing that can be
    // refused.
    std::vector<unsigned char> bytes = backplaneImage("2.00", 16384);
    // 258 is 0x102 and would wrap to 2, the box that really exists, so a cut number would flash it
    // and look like a success. Reading "2x" up to the first letter would reach the same box.
    for (const char* box : {"258", "2x", ""}) {
        set(enclosure, "ATTR_NAME_BOX_INDEX", box);
        const Core::OperationReturn r = flash(bytes);
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID) << box;
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), "ATTR_NAME_BOX_INDEX") << box;
    }
    EXPECT_TRUE(bmic().empty());
    EXPECT_EQ(microcontroller().activations, 0u);
}

TEST_F(Backplane, ImagesThatCannotBeDescribedAreRefused)
{
    set(enclosure, "ATTR_NAME_BACKPLANE_UBM_VERSION", "4");
    std::vector<unsigned char> bytes(65536, 0x11);
    // The same setup with version 5 accepts images far larger than one command; with version 4
    // this one is refused by the operation itself, before any command goes out.
    Core::OperationReturn r = flash(bytes);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    EXPECT_TRUE(bmic().empty());
    Operations::WriteFlashBackplanePICFilter filter;
    // The filter knows nothing of the image, so it still offers the flash on a version 4
    // backplane; only a missing microcontroller makes it refuse.
    EXPECT_TRUE(filter.apply(enclosure).allowed);
    set(enclosure, "ATTR_NAME_BACKPLANE_PIC_PRESENT", "ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE");
    EXPECT_FALSE(filter.apply(enclosure).allowed);
}

TEST_F(Backplane, RefusedChunkStopsBeforeTheFlashCommand)
{
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0xD2;
    fault.address.write = true;
    fault.fault = Sim::Fault::CheckCondition(0x04, 0x00, 0x00);
    sim->Bmic().faults.push_back(fault);
    // 20000 bytes need two chunks, and the fault hits the first of them.
    std::vector<unsigned char> bytes = backplaneImage("2.00", 20000);
    EXPECT_FALSE(flash(bytes));
    // Flashing after a refused chunk would hand the microcontroller an incomplete image.
    for (const auto& c : bmic())
        EXPECT_NE(c.first, 0x6Cu);
    EXPECT_EQ(microcontroller().revision, "1.00");
}

class Nvram : public EnclosureServer {
protected:
    // The process id keeps test runs that go on at the same time from using each other's files.
    std::string path(const char* name) { return ::testing::TempDir() + "nvram-" + std::to_string(getpid()) + "-" + name; }
    void family(const char* suffix)
    {
        set(controller, "ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", std::string("ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_") + suffix);
    }
    // Collects the ids an operation offers for the controller, in the order it offers them. When
    // the capability tree has no id class the list is empty, so a test fails on its comparison and
    // not on a null pointer.
    std::vector<std::string> ids(Core::DeviceOperation& op)
    {
        std::vector<std::string> out;
        Common::shared_ptr<Core::Capability> tree = op.getCapabilityPtr(controller);
        Common::shared_ptr<Core::Capability> cls = tree->findChildCapabilityClass("ATTR_NAME_BMIC_I2C_ID", false);
        if (!cls)
            return out;
        for (Core::CapabilityList::const_iterator it = cls->beginChild(); it != cls->endChild(); ++it)
            out.push_back((*it)->getValueFor("ATTR_NAME_BMIC_I2C_ID"));
        return out;
    }
};

TEST_F(Nvram, OfferedIdsFollowFamilyAndBays)
{
    Operations::WriteFlashNVRAM write;
    Operations::ReadNVRAM read;
    // Asked before the fault below is added, while the controller still answers normally.
    family("CRESTOVIK");
    EXPECT_EQ(ids(write), (std::vector<std::string>{"5"}));
    // No bays on either bus.
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0x65;
    fault.fault = Sim::Fault::CheckCondition(0x05, 0x24, 0x00);
    // The question about bays is put once for each bus, so the refusal has to hold for more than
    // one command.
    fault.always = true;
    sim->Bmic().faults.push_back(fault);
    family("GRUVELT");
    // With no bays to be found, id 8 is all that is left to write.
    EXPECT_EQ(ids(write), (std::vector<std::string>{"8"}));
    Operations::ReadNVRAMFilter readFilter;
    // The two operations differ here: id 8 can still be written, but for reading there is nothing,
    // so the read is not offered at all.
    EXPECT_EQ(readFilter.apply(controller).getValueFor("ATTR_NAME_UNAVAILABLE_REASON"),
              "ATTR_VALUE_UNAVAILABLE_REASON_NVRAM_NOT_FOUND");
    (void)read;
}

TEST_F(Nvram, WriteReadsBackAndComparesTheWrittenBytes)
{
    family("CRESTOVIK");
    // The values run from 1 to 100, all different and none zero, so neither a shifted write nor
    // untouched zero bytes could pass for them.
    std::vector<unsigned char> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i + 1);
    Operations::WriteFlashNVRAM op;
    lend(op, bytes);
    arg(op, "ATTR_NAME_BMIC_I2C_ID", "5");
    EXPECT_TRUE(op.visit(static_cast<Schema::ArrayController&>(*controller)));
    const std::vector<std::uint8_t> held = Sim::BackplaneNvram::Contents(*sim, 5);
    // Only the 100 bytes written are compared; the NVRAM is larger than that.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), held.begin()));
    // The id, 5, is the top byte of the command's parameter.
    EXPECT_TRUE(sentBmic(0x46, 0x05010000));
    // A read-back that differs is a failure: the controller took the write
    // but applied nothing of it.
    std::vector<unsigned char> other(100, 0xEE);
    Sim::BmicFaultSpec ignored;
    ignored.address.opcode = 0x46;
    // Restricts the fault to the write direction, so the read-back with the same opcode gets a
    // true answer: the old bytes 1 to 100 instead of EEh.
    ignored.address.write = true;
    ignored.fault = Sim::Fault::Ignored();
    sim->Bmic().faults.push_back(ignored);
    Operations::WriteFlashNVRAM again;
    lend(again, other);
    arg(again, "ATTR_NAME_BMIC_I2C_ID", "5");
    Core::OperationReturn differs = again.visit(static_cast<Schema::ArrayController&>(*controller));
    EXPECT_EQ(differs.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(differs.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON),
              "ATTR_VALUE_OPERATION_FAILURE_REASON_NVRAM_NOT_APPLIED");
    // A read-back that comes back short is not read at all: a failure too,
    // never a comparison with the zero fill.
    Sim::BmicFaultSpec cut;
    // The write flag is not set here, so this fault meets the read-back and not the write before
    // it. The reply is cut to 10 bytes where 100 are to be compared.
    cut.address.opcode = 0x46;
    cut.fault = Sim::Fault::ShortReply(10);
    sim->Bmic().faults.push_back(cut);
    Operations::WriteFlashNVRAM shortRead;
    lend(shortRead, other);
    arg(shortRead, "ATTR_NAME_BMIC_I2C_ID", "5");
    EXPECT_EQ(shortRead.visit(static_cast<Schema::ArrayController&>(*controller)).getValueFor(Return::ATTR_NAME_STATUS),
              "ATTR_VALUE_STATUS_COMMUNICATION_ERROR");
}

TEST_F(Nvram, WriteSizesAndIdsRefusedBeforeSending)
{
    family("GRENDAVO");
    // One byte more than the 256 the NVRAM holds.
    std::vector<unsigned char> big(257, 1);
    Operations::WriteFlashNVRAM tooBig;
    lend(tooBig, big);
    arg(tooBig, "ATTR_NAME_BMIC_I2C_ID", "5");
    EXPECT_EQ(tooBig.visit(static_cast<Schema::ArrayController&>(*controller)).getValueFor(Return::ATTR_NAME_STATUS),
              Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    std::vector<unsigned char> small(16, 1);
    // Id 8 is offered for the GRUVELT family but not for this one. The 16 bytes are an acceptable
    // size, so the id alone causes the refusal.
    Operations::WriteFlashNVRAM eight;
    lend(eight, small);
    arg(eight, "ATTR_NAME_BMIC_I2C_ID", "8");
    const Core::OperationReturn r = eight.visit(static_cast<Schema::ArrayController&>(*controller));
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), "ATTR_NAME_BMIC_I2C_ID");
    family("GRUVELT");
    Operations::WriteFlashNVRAM one;
    lend(one, small);
    arg(one, "ATTR_NAME_BMIC_I2C_ID", "1");
    EXPECT_EQ(one.visit(static_cast<Schema::ArrayController&>(*controller)).getValueFor(Return::ATTR_NAME_ARGUMENT_NAME),
              "ATTR_NAME_BMIC_I2C_ID");
    // The command's id field is 8 bits: an id that only narrows to an
    // offered one (257 to 1, 264 to 8) is refused, as is text after it.
    for (const char* id : {"264", "257", "8x", " 8", "+8"}) {
        // The family is still GRUVELT, which does offer 8: cutting 264 to 8 bits, or reading "8x",
        // " 8" or "+8" loosely, would reach a real target and write to it.
        Operations::WriteFlashNVRAM wide;
        lend(wide, small);
        arg(wide, "ATTR_NAME_BMIC_I2C_ID", id);
        const Core::OperationReturn refused = wide.visit(static_cast<Schema::ArrayController&>(*controller));
        EXPECT_EQ(refused.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID) << id;
        EXPECT_EQ(refused.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), "ATTR_NAME_BMIC_I2C_ID") << id;
    }
    // Asking the controller which ids it offers is all that was sent: no
    // NVRAM pass-through.
    for (const auto& sent : bmic())
        EXPECT_NE(sent.first, 0x46u);
}

TEST_F(Nvram, DumpIsTheWhole256BytesInANewOrTruncatedFile)
{
    family("CRESTOVIK");
    // The values fall from 255 to 0, each appearing once, so bytes that are missing, moved or left
    // over from the old file show up in the comparison.
    std::vector<std::uint8_t> content(256);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(255 - i);
    Sim::BackplaneNvram::Set(*sim, 5, content);
    const std::string name = path("dump.bin");
    {
        // The old file is longer than the dump: without truncation the result would still be 1000
        // bytes long. The inner block closes the stream, so its content is on disk before the
        // operation opens the file.
        std::ofstream old(name, std::ios::binary);
        old << std::string(1000, 'x');
    }
    Operations::ReadNVRAM op;
    arg(op, "ATTR_NAME_OUTPUT_FILE_NAME", name);
    arg(op, "ATTR_NAME_BMIC_I2C_ID", "5");
    EXPECT_TRUE(op.visit(static_cast<Schema::ArrayController&>(*controller)));
    std::ifstream in(name, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::vector<char> dumped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Must stop the test on a short file, because the comparison below reads 256 bytes from it.
    ASSERT_EQ(dumped.size(), 256u);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), reinterpret_cast<const unsigned char*>(dumped.data())));
    std::remove(name.c_str());
}

TEST_F(Nvram, DumpNeverFollowsALinkAndAFailedOpenIsAFailure)
{
    family("CRESTOVIK");
    const std::string target = path("target.txt");
    const std::string link = path("link.bin");
    {
        std::ofstream keep(target);
        keep << "keep me";
    }
    // A link left by a run that was broken off would make symlink() fail.
    std::remove(link.c_str());
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    Operations::ReadNVRAM op;
    arg(op, "ATTR_NAME_OUTPUT_FILE_NAME", link);
    arg(op, "ATTR_NAME_BMIC_I2C_ID", "5");
    const Core::OperationReturn r = op.visit(static_cast<Schema::ArrayController&>(*controller));
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_FAILURE);
    // The failure status alone is not enough: the file behind the link could have been truncated
    // before the operation gave up, so its content is checked too.
    std::ifstream in(target);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    std::remove(link.c_str());
    std::remove(target.c_str());
}

// The dump is written only into a new file of the process's own: a file of
// another owner, a device node or a FIFO under the name is left as it is
// and the read fails, without blocking.
TEST_F(Nvram, DumpRefusesWhatOthersPlantedUnderTheName)
{
    family("CRESTOVIK");
    const std::string name = path("planted.bin");
    // The type serves twice: it makes the node, and it is what must still be found under the name
    // afterwards.
    struct Planted {
        const char* what;
        mode_t type;
    } planted[] = {{"a file of another owner", S_IFREG}, {"a FIFO", S_IFIFO}, {"a character device", S_IFCHR}};
    for (const Planted& p : planted) {
        // Giving a file away and making a device node need root; a FIFO can be made by any user,
        // so at least that case runs everywhere.
        if (geteuid() != 0 && p.type != S_IFIFO)
            continue;  // only root can plant these
        std::remove(name.c_str());
        if (p.type == S_IFREG) {
            // The unnamed stream closes at the end of this statement, so the text is written
            // before the owner changes.
            std::ofstream(name) << "theirs";
            ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
            // Sets the mode explicitly, because the one the file was created with depends on the
            // umask and is compared below.
            ASSERT_EQ(::chmod(name.c_str(), 0644), 0);
        } else {
            // Device 1, 3 is the null device on Linux: a dump written to it would vanish and still
            // look like a success. The device number has no meaning for a FIFO, hence 0.
            ASSERT_EQ(::mknod(name.c_str(), p.type | 0666, p.type == S_IFCHR ? makedev(1, 3) : 0), 0) << p.what;
        }
        Operations::ReadNVRAM op;
        arg(op, "ATTR_NAME_OUTPUT_FILE_NAME", name);
        arg(op, "ATTR_NAME_BMIC_I2C_ID", "5");
        // Nothing reads from the FIFO, so an ordinary blocking open for writing would hang the
        // test here.
        const Core::OperationReturn r = op.visit(static_cast<Schema::ArrayController&>(*controller));
        EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_FAILURE) << p.what;
        struct stat status;
        // lstat() looks at the name itself, so a node swapped for a link would be noticed.
        ASSERT_EQ(::lstat(name.c_str(), &status), 0) << p.what;
        EXPECT_EQ(status.st_mode & S_IFMT, p.type) << p.what;
        // Only the regular file has content to compare, and opening the FIFO for reading would
        // block.
        if (p.type == S_IFREG) {
            std::ifstream in(name);
            std::string text;
            std::getline(in, text);
            EXPECT_EQ(text, "theirs");
            EXPECT_EQ(status.st_uid, 65534u);
            EXPECT_EQ(status.st_mode & 0777, 0644u);
        }
    }
    std::remove(name.c_str());
    // A free name: a new file, the process's own, mode 0600.
    Operations::ReadNVRAM op;
    arg(op, "ATTR_NAME_OUTPUT_FILE_NAME", name);
    arg(op, "ATTR_NAME_BMIC_I2C_ID", "5");
    EXPECT_TRUE(op.visit(static_cast<Schema::ArrayController&>(*controller)));
    struct stat status;
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    // The usual umask of 022 would turn a default 0666 into 0644, so 0600 shows that the operation
    // asks for a private file itself.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_size, 256);
    std::remove(name.c_str());
}

} // namespace
