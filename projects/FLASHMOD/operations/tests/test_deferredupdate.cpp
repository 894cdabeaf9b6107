// The staged drive update and its status read against the simulated rack
// server: what the controller receives, what the drive receives only at the
// reboot, what the client reads back, and the refusals that send nothing.
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "clientbuffers.h"
#include "commandtestsupport.h"
#include "flashmodnames.h"
#include "modroot.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "physicaldrivewritedeferredupdate.h"
#include "sensedeferredupdate.h"
#include "vornmodnames.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace Names = Interface::FlashMod::PhysicalDrive;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Drive = Interface::StorageMod::PhysicalDrive;

const char DDFF_VERSION[] = "ATTR_NAME_DDFF_VERSION";

// Offsets in the 156-byte status reply.
const std::size_t kGlobalStatus = 4, kStatus = 8, kOldRom = 28, kSenseKey = 41, kFlags = 48, kInstructionCount = 148;

// Reads four bytes with the lowest first, so 2, 0, 0, 0 gives 2. The top byte is cast before the
// shift because a value of 80h or more would not fit a signed int. The caller must make sure that
// at + 3 is inside the vector.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void Set(Core::DeviceOperation& operation, const char* name, const std::string& value)
{
    operation.SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE, Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
}

// Buffer addresses travel as decimal text in the operation arguments, so the pointer is turned
// into an integer first.
std::string Address(const void* p)
{
    return std::to_string(reinterpret_cast<std::uintptr_t>(p));
}

std::string Reason(const Core::FilterReturn& verdict)
{
    return verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON);
}

// root -> the controller "ciss-a" -> its first SAS drive (number 0), with
// the attributes the information reads would publish.
class DeferredUpdateTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        CommandTest::RackServerTest::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // code below would go on with a machine that was not set up.
        if (HasFatalFailure())
            return;
        root = (new Schema::ModRoot())->getDevicePtr();
        controllerDevice = DevicePtr(new Schema::ArrayController(controller, 64, 1024, "SIM"));
        ASSERT_TRUE(root->receive(controllerDevice));
        // The raw pointer is kept for the visit calls, which take a PhysicalDrive; drivePtr holds
        // the same object and keeps it alive.
        drive = new Schema::PhysicalDrive(Drive("0000000000000001"), 0, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0);
        drivePtr = DevicePtr(drive);
        ASSERT_TRUE(controllerDevice->receive(drivePtr));
        Baseline();
        disk = machine->Disk("ciss-a:disk0");
        ASSERT_TRUE(disk);
        // Cleared last, so that the tests count only the commands they cause themselves and not
        // those of the setup.
        model->Log().clear();
        disk->Log().clear();
    }
    void TearDown() override
    {
        // The device tree is released before the base class takes down the simulated machine its
        // devices were built on.
        drivePtr = controllerDevice = root = DevicePtr();
        CommandTest::RackServerTest::TearDown();
    }
    // The attributes the information reads would publish.
    void Baseline()
    {
        namespace AC = Interface::StorageMod::ArrayController;
        SetAttr(controllerDevice, AC::ATTR_NAME_STATUS, AC::ATTR_VALUE_STATUS_OK);
        SetAttr(controllerDevice, DDFF_VERSION, "ATTR_VALUE_DDFF_VERSION_SAS_AND_SATA");
        // Mode and OFA status are removed rather than set, so that calling this again undoes what
        // an earlier filter case published. The device number is not restored here.
        controllerDevice->Clear(AC::ATTR_NAME_CONTROLLER_MODE);
        controllerDevice->Clear(AC::ATTR_NAME_OFA_STATUS);
        SetAttr(drivePtr, Drive::ATTR_NAME_DRIVE_TYPE, Drive::ATTR_VALUE_DRIVE_TYPE_DATA);
        SetAttr(drivePtr, Drive::ATTR_NAME_PROTOCOL, Drive::ATTR_VALUE_PROTOCOL_SAS);
        SetAttr(drivePtr, Drive::ATTR_NAME_INTERFACE, "SAS");
        SetAttr(drivePtr, "ATTR_NAME_FIRMWARE_REVISION", "1.00");
        SetAttr(drivePtr, Drive::ATTR_NAME_DRIVE_MODEL, "SIMDISK SAS 600GB");
        SetAttr(drivePtr, Drive::ATTR_NAME_SERIAL_NUMBER, "SAS0A0001");
    }
    static void SetAttr(const DevicePtr& device, const std::string& name, const std::string& value)
    {
        device->Receive(Core::Attribute(name, Core::AttributeValue(value)));
    }

    // Stages `image` with extra arguments (name, value pairs).
    Core::OperationReturn Stage(std::vector<std::uint8_t>& image,
                                const std::vector<std::pair<const char*, std::string>>& extra = {})
    {
        // Runs one staging from start to end: fills in the arguments, lends the image for the
        // length of the visit and returns the result. The loan always has the real size of the
        // image, so a size argument in extra can ask for more than was lent.
        Operations::PhysicalDriveWriteDeferredUpdate operation;
        // An argument given in `extra` stands in place of the buffer's own.
        for (const auto& argument : extra)
            Set(operation, argument.first, argument.second);
        if (!operation.hasArgument(Names::ATTR_NAME_BUFFER_ADDRESS))
            Set(operation, Names::ATTR_NAME_BUFFER_ADDRESS, Address(image.data()));
        if (!operation.hasArgument(Names::ATTR_NAME_BUFFER_SIZE))
            Set(operation, Names::ATTR_NAME_BUFFER_SIZE, std::to_string(image.size()));
        // An empty buffer cannot be lent, so registering it would fail the expectation.
        if (!image.empty()) {
            EXPECT_TRUE(Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), false));
        }
        Core::OperationReturn result = operation.visit(*drive);
        // The loan ends as soon as the visit returns; what happens at a later reboot works from
        // the copy the controller received.
        Interface::FlashMod::UnregisterClientBuffer(image.data());
        return result;
    }

    // The staged request's status and request blocks, read back into a
    // writable client buffer.
    std::vector<std::uint8_t> ReadStatus()
    {
        // The filler EEh makes bytes that the read left untouched stand out in the comparisons.
        std::vector<std::uint8_t> reply(156, 0xEE);
        Operations::SenseDeferredUpdate operation;
        Set(operation, Names::ATTR_NAME_BUFFER_ADDRESS, Address(reply.data()));
        Set(operation, Names::ATTR_NAME_BUFFER_SIZE, "156");
        // Lent as writable, because the operation stores the reply in this memory.
        EXPECT_TRUE(Interface::FlashMod::RegisterClientBuffer(reply.data(), reply.size(), true));
        EXPECT_TRUE(static_cast<bool>(operation.visit(*drive)));
        Interface::FlashMod::UnregisterClientBuffer(reply.data());
        return reply;
    }

    // Filters the controller commands by CDB byte 6, which holds the opcode, and keeps their
    // order. Tests rely on that order when they take the first or last segment.
    std::vector<Sim::CommandRecord> Sent(std::uint8_t opcode) const
    {
        std::vector<Sim::CommandRecord> found;
        for (const Sim::CommandRecord& record : BmicCommands())
            if (record.cdb[6] == opcode)
                found.push_back(record);
        return found;
    }

    // Collects byte 1 of each WRITE BUFFER (3Bh) the drive itself received, in order. An empty
    // list therefore means that no firmware was sent to the drive.
    std::vector<unsigned> WriteBufferModes() const
    {
        std::vector<unsigned> modes;
        for (const Sim::CommandRecord& record : disk->Log())
            if (!record.cdb.empty() && record.cdb[0] == 0x3B)
                modes.push_back(record.cdb[1]);
        return modes;
    }

    DevicePtr root, controllerDevice, drivePtr;
    Schema::PhysicalDrive* drive = nullptr;
    std::shared_ptr<Sim::ScsiDisk> disk;
};

// Follows one staging through both halves: first the exact command sequence to the controller,
// then the reboot at which the controller carries out the stored instructions on the drive.
TEST_F(DeferredUpdateTest, StagesInSegmentsQueuesAndUpdatesTheDriveOnlyAtTheReboot)
{
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 100000);
    ASSERT_TRUE(static_cast<bool>(Stage(image)));

    // 204 + 8 instructions of 40 + 100000 bytes: the status read before,
    // four segments, the drive's identify (15h: the drive discovered is
    // still in its bay, asked before anything more is sent for it), the
    // status read that shows the image checked, the queue command, then the
    // status read that shows the request queued.
    std::vector<Sim::CommandRecord> commands = BmicCommands();
    // The request comes to 100524 bytes. Three segments of 32768 hold 98304, so a fourth is
    // needed. That puts the status reads at 0, 6 and 8, the segments at 1 to 4, the identify at 5
    // and the queue command at 7.
    ASSERT_EQ(commands.size(), 9u);
    for (unsigned i : {0u, 6u, 8u}) {
        EXPECT_EQ(commands[i].cdb[0], 0x26) << i;
        EXPECT_EQ(commands[i].cdb[6], 0x27) << i;
    }
    // The segment index in the CDB counts from 1, while the loop counts from 0. Each transfer is a
    // full 8000h (32768) bytes, the last one included, though only 2220 bytes of the request are
    // left for it.
    for (unsigned i = 0; i < 4; ++i) {
        const std::vector<std::uint8_t>& cdb = commands[i + 1].cdb;
        EXPECT_EQ(cdb[0], 0x27);
        EXPECT_EQ(cdb[6], 0x36);
        EXPECT_EQ(cdb[2], 0x00) << "drive number";
        EXPECT_EQ(cdb[3], 4) << "segment count";
        EXPECT_EQ(cdb[4], i + 1) << "segment index";
        EXPECT_EQ(cdb[5], 0x00);
        EXPECT_EQ((cdb[7] << 8) | cdb[8], 0x8000);
        EXPECT_EQ(commands[i + 1].dataOut.size(), 32768u);
    }
    EXPECT_EQ(commands[5].cdb[6], 0x15);
    EXPECT_EQ(commands[7].cdb[6], 0x37);
    EXPECT_EQ((commands[7].cdb[7] << 8) | commands[7].cdb[8], 4);
    // The queue command carries a four-byte value with the lowest byte first, here 2.
    EXPECT_EQ(commands[7].dataOut, (std::vector<std::uint8_t>{2, 0, 0, 0}));

    // Nothing reached the drive but the reads that chose its instructions.
    EXPECT_TRUE(WriteBufferModes().empty());
    EXPECT_EQ(disk->GetIdentity().revision, "1.00");
    // This read sends one more controller command, which does not disturb the checks above because
    // they work on a copy of the log.
    std::vector<std::uint8_t> status = ReadStatus();
    EXPECT_EQ(Le32(status, kStatus), Sim::StagedStatus::kQueued);
    EXPECT_EQ(Le32(status, kFlags), 0x04u) << "target version is the running one";
    EXPECT_EQ(std::string(status.begin() + kOldRom, status.begin() + kOldRom + 4), "1.00");
    // The eight are the steps of the trace below between "drive 0" and "done": one 03h, four 3Bh,
    // the sleep, 1Bh and 00h.
    EXPECT_EQ(Le32(status, kInstructionCount), 8u);

    machine->Reboot();
    EXPECT_EQ(disk->GetIdentity().revision, "2.00");
    // 100000 bytes in pieces of the default 32768 need four writes, three full ones and one of
    // 1696 bytes.
    EXPECT_EQ(WriteBufferModes(), (std::vector<unsigned>{7, 7, 7, 7}));
    // The drive activates before the last WRITE BUFFER completes: no reset.
    EXPECT_EQ(model->Staged().trace,
              (std::vector<std::string>{"drive 0", "scsi 03", "scsi 3B", "scsi 3B", "scsi 3B", "scsi 3B", "sleep 2000",
                                        "scsi 1B", "scsi 00", "done"}));
    // The same status block is read again after the reboot, since it now reports the outcome
    // instead of the queued state.
    status = ReadStatus();
    EXPECT_EQ(Le32(status, kStatus), Sim::StagedStatus::kUpdated);
    EXPECT_EQ(Le32(status, kGlobalStatus), Sim::StagedStatus::kRunGood);
}

// Shows that the mode argument 239 is not sent to the drive as it stands but is turned into a
// series of downloads and a closing activation.
TEST_F(DeferredUpdateTest, DownloadThenActivateIsStagedAsDeferredDownloadEndingInActivation)
{
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 70000);
    ASSERT_TRUE(static_cast<bool>(Stage(image, {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "239"}})));
    machine->Reboot();
    // 70000 bytes make three pieces of at most 32768, each sent with mode 0Eh; the single 0Fh
    // after them activates the image.
    EXPECT_EQ(WriteBufferModes(), (std::vector<unsigned>{0x0E, 0x0E, 0x0E, 0x0F}));
    EXPECT_EQ(disk->GetIdentity().revision, "2.00");
    // No INQUIRY-driven reset steps for this mode.
    const std::vector<std::string>& trace = model->Staged().trace;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "reset"), 0);
    EXPECT_EQ(trace.back(), "done");
}

// The instructions are chosen while staging, from what the drive reports at that time, so each
// case changes the simulated drive first and then stages and reboots.
TEST_F(DeferredUpdateTest, ResetStepsFollowWhatTheDriveReports)
{
    struct Case {
        const char* name;
        std::uint8_t activateMicrocode;   // VPD 86h byte 4
        bool withInterface;
        std::vector<std::string> steps;   // controller steps before the final sleep
    };
    // The field is the top two bits of the byte: 80h is 2, 40h is 1 and 00h is 0. The last case
    // repeats 40h without a known interface and gets the same cautious steps as a drive that
    // reports nothing.
    const Case cases[] = {
        {"activates at hard reset", 0x80, true, {"reset"}},
        {"activates before the last WRITE BUFFER completes", 0x40, true, {}},
        {"does not say", 0x00, true, {"sleep 10000", "reset"}},
        {"no interface known", 0x40, false, {"sleep 10000", "reset"}},
    };
    for (const Case& c : cases) {
        disk->GetIdentity().activateMicrocode = c.activateMicrocode;
        // Nothing puts the attribute back inside the loop, so the case without an interface has to
        // stay last.
        if (!c.withInterface)
            drivePtr->Clear(Drive::ATTR_NAME_INTERFACE);
        // Without this the steps of the previous case would be counted again.
        model->Staged().trace.clear();
        std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 1000);
        ASSERT_TRUE(static_cast<bool>(Stage(image))) << c.name;
        machine->Reboot();
        std::vector<std::string> steps;
        // Keeps just the sleeps and resets, in order; the SCSI commands in the trace are of no
        // interest here.
        for (const std::string& step : model->Staged().trace)
            if (step.compare(0, 5, "sleep") == 0 || step == "reset")
                steps.push_back(step);
        // Stops the test before back() and pop_back() could be called on an empty vector.
        ASSERT_FALSE(steps.empty()) << c.name;
        EXPECT_EQ(steps.back(), "sleep 2000") << c.name;
        // The closing sleep is common to these cases, so it is checked once and taken off before
        // the comparison with the steps that differ.
        steps.pop_back();
        EXPECT_EQ(steps, c.steps) << c.name;
    }
}

TEST_F(DeferredUpdateTest, ALastSegmentOfOneByteIsPaddedWithZeros)
{
    // Mode 5, SAS drive activating at once: five instructions, so 404 bytes
    // of request precede the firmware.
    for (std::size_t staged : {std::size_t(32768), std::size_t(32769)}) {
        // Each round counts its own segments, so the log of the round before has to go.
        model->Log().clear();
        // Five instructions take 204 + 5 * 40 = 404 bytes. An image of 32364 bytes fills one
        // segment exactly, and one of 32365 leaves a single byte for a second.
        std::vector<std::uint8_t> image(staged - 404, 0xA5);
        ASSERT_TRUE(static_cast<bool>(Stage(image, {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "5"}})));
        std::vector<Sim::CommandRecord> segments = Sent(0x36);
        const std::size_t expected = staged == 32768 ? 1 : 2;
        ASSERT_EQ(segments.size(), expected);
        // In the last segment the count and the index are equal, which holds for one segment as
        // well as for two.
        EXPECT_EQ(segments.back().cdb[3], expected);
        EXPECT_EQ(segments.back().cdb[4], expected);
        if (expected == 2) {
            const std::vector<std::uint8_t>& last = segments[1].dataOut;
            // The first byte is the last byte of the firmware, so the zeros after it are padding
            // and not lost data.
            EXPECT_EQ(last[0], 0xA5);
            EXPECT_TRUE(std::all_of(last.begin() + 1, last.end(), [](std::uint8_t b) { return b == 0; }));
        }
    }
}

// Gives one bad argument at a time and checks both the status and the argument that is blamed. The
// logs are looked at once at the end, which covers all refusals before it.
TEST_F(DeferredUpdateTest, RefusesWhatCannotBeStagedBeforeSendingAnything)
{
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 4096);
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> arguments;
        const char* status;
        const char* blamed;
    };
    // 263 is 256 + 7, so it would pass as mode 7 if cut to one byte, and 16777216 is 2^24, the
    // first value that needs a 25th bit. A size of 4097 is valid in itself but runs past the 4096
    // bytes lent, so the lookup fails and the address is blamed.
    const Case cases[] = {
        {"mode outside the description", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "6"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE},
        {"mode that only wraps to 7", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "263"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE},
        {"transfer size 0", {{Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "0"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        {"transfer size beyond 24 bits", {{Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "16777216"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        {"image size 0", {{Names::ATTR_NAME_BUFFER_SIZE, "0"}}, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_SIZE},
        {"size past the lent buffer", {{Names::ATTR_NAME_BUFFER_SIZE, "4097"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_ADDRESS},
        {"address not lent", {{Names::ATTR_NAME_BUFFER_ADDRESS, "4096"}}, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_BUFFER_ADDRESS},
    };
    for (const Case& c : cases) {
        Core::OperationReturn result = Stage(image, c.arguments);
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_STATUS), c.status) << c.name;
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), c.blamed) << c.name;
    }
    // The drive's own number is read whole: one that does not fit 16 bits
    // is never cut to another drive's.
    for (const char* number : {"65536", "65537", "3x", ""}) {
        // Cut to 16 bits, 65536 would become drive 0 and 65537 drive 1. The image and its
        // arguments are valid here, so the number alone causes the refusal.
        SetAttr(drivePtr, Interface::StorageMod::PhysicalDrive::ATTR_NAME_DEVICE_NUMBER, number);
        Core::OperationReturn result = Stage(image);
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID) << number;
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME),
                  Interface::StorageMod::PhysicalDrive::ATTR_NAME_DEVICE_NUMBER)
            << number;
    }
    // The drive still has the last refused number, so this also shows that a missing argument is
    // reported before the number is looked at.
    Operations::PhysicalDriveWriteDeferredUpdate bare;
    Core::OperationReturn missing = bare.visit(*drive);
    EXPECT_EQ(missing.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
    EXPECT_EQ(missing.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), Names::ATTR_NAME_BUFFER_ADDRESS);
    EXPECT_TRUE(model->Log().empty());
    EXPECT_TRUE(disk->Log().empty());
}

// The segment count and index each have one CDB byte, so 255 is the highest number that can be
// sent. The test tries one byte too many first and then the largest request that fits.
TEST_F(DeferredUpdateTest, AtMost255SegmentsAreStaged)
{
    // Mode 5 with five instructions: 404 + firmware bytes.
    const std::size_t largest = 255u * 32768u - 404u;
    // The limit works out at 8355436 bytes of firmware. That is well below the 16777215 that mode
    // 5 allows, so the refusal comes from the number of segments and not from the mode.
    std::vector<std::uint8_t> image(largest + 1, 0x5A);
    image.resize(largest + 1);
    Core::OperationReturn refused = Stage(image, {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "5"}});
    EXPECT_EQ(refused.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    EXPECT_EQ(refused.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), Names::ATTR_NAME_BUFFER_SIZE);
    EXPECT_TRUE(model->Log().empty());

    // One byte less makes the request exactly 255 full segments.
    image.resize(largest);
    ASSERT_TRUE(static_cast<bool>(Stage(image, {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "5"}})));
    std::vector<Sim::CommandRecord> segments = Sent(0x36);
    ASSERT_EQ(segments.size(), 255u);
    EXPECT_EQ(segments.back().cdb[3], 255);
    EXPECT_EQ(segments.back().cdb[4], 255);
}

// A partly sent request must never be queued, or the controller would have an incomplete image to
// apply at the next reboot.
TEST_F(DeferredUpdateTest, AFailedSegmentEndsTheStagingWithoutQueueing)
{
    Sim::BmicFaultSpec fault;
    // The fault is tied to writes with the segment opcode, so the status read that comes before
    // the segments still succeeds.
    fault.address.opcode = 0x36;
    fault.address.write = true;
    fault.fault = Sim::Fault::CheckCondition(0x04, 0x44, 0x00);
    model->Bmic().faults.push_back(fault);
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 100000);
    Core::OperationReturn result = Stage(image);
    EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(Sent(0x36).size(), 1u) << "no segment after the failed one";
    EXPECT_TRUE(Sent(0x37).empty());
    // The reboot proves that the segment commands leave nothing behind that the controller would
    // act on.
    machine->Reboot();
    EXPECT_TRUE(WriteBufferModes().empty());
    EXPECT_EQ(disk->GetIdentity().revision, "1.00");
}

// Covers two points at which a damaged image is caught: the controller's check of its stored copy,
// and the drive's own check when it is told to activate.
TEST_F(DeferredUpdateTest, ACorruptStagedImageIsRefusedAtTheRebootAndTheOldRevisionKept)
{
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 50000);
    ASSERT_TRUE(static_cast<bool>(Stage(image)));
    // The staged copy loses a firmware byte on the controller.
    std::vector<std::uint8_t>& staged = model->Staged().drives[0].image;
    // Inverting all bits changes the byte whatever its value was, so the stored checksum can no
    // longer match.
    staged[staged.size() - 10] ^= 0xFF;
    machine->Reboot();
    EXPECT_EQ(disk->GetIdentity().revision, "1.00");
    // The checksum is tested before the first WRITE BUFFER, so the drive sees nothing of the
    // damaged image.
    EXPECT_TRUE(WriteBufferModes().empty());
    EXPECT_EQ(model->Staged().trace.back(), "failed: data CRC");
    std::vector<std::uint8_t> status = ReadStatus();
    EXPECT_EQ(Le32(status, kStatus), Sim::StagedStatus::kFailed);

    // A firmware image the drive refuses to activate: the deferred download
    // fails at its activation, the old revision stays.
    std::vector<std::uint8_t> bad = Sim::ScsiDisk::FirmwareImage("3.00", 50000);
    // The byte is changed before staging, so the controller's checksum is made over the damaged
    // data and matches; only the drive can notice.
    bad[30000] ^= 0x01;   // the image's own CRC-32 no longer matches
    ASSERT_TRUE(static_cast<bool>(Stage(bad, {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "14"}})));
    machine->Reboot();
    EXPECT_EQ(disk->GetIdentity().revision, "1.00");
    status = ReadStatus();
    EXPECT_EQ(Le32(status, kStatus), Sim::StagedStatus::kFailed);
    // Sense key 5 is ILLEGAL REQUEST, the drive's answer to the refused activation, passed on in
    // the status reply.
    EXPECT_EQ(status[kSenseKey], 0x05);
}

TEST_F(DeferredUpdateTest, StatusReadSendsOneCommandAndFillsOnlyAWritableBufferOfExactSize)
{
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 1000);
    ASSERT_TRUE(static_cast<bool>(Stage(image)));
    // Staging reads the status too, so its commands are removed before the single read is counted.
    model->Log().clear();
    std::vector<std::uint8_t> status = ReadStatus();
    std::vector<Sim::CommandRecord> reads = Sent(0x27);
    ASSERT_EQ(reads.size(), 1u);
    // Bytes 7 and 8 hold the transfer length, 009Ch, which is 156.
    EXPECT_EQ(reads[0].cdb, (std::vector<std::uint8_t>{0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x27, 0x00, 0x9C, 0x00}));
    EXPECT_EQ(status, model->Staged().drives[0].status) << "the whole reply, unchanged";

    struct Case {
        const char* name;
        std::string size;
        bool writable;
        const char* status;
        const char* blamed;
    };
    // The size must be exactly 156, so 155 is refused although it would fit the loan. Leading
    // blanks and a plus sign are refused as well, though common number parsers such as strtoul
    // would skip them.
    const Case cases[] = {
        {"155", "155", true, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
        {"157", "157", true, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
        {"read-only buffer", "156", false, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_ADDRESS},
        {"blanks and plus", "  +156", true, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
    };
    for (const Case& c : cases) {
        model->Log().clear();
        // One byte longer than the loan, so that a write past the lent 156 bytes would land in
        // memory the test owns and can check.
        std::vector<std::uint8_t> reply(157, 0xEE);
        Operations::SenseDeferredUpdate operation;
        Set(operation, Names::ATTR_NAME_BUFFER_ADDRESS, Address(reply.data()));
        Set(operation, Names::ATTR_NAME_BUFFER_SIZE, c.size);
        Interface::FlashMod::RegisterClientBuffer(reply.data(), 156, c.writable);
        Core::OperationReturn result = operation.visit(*drive);
        Interface::FlashMod::UnregisterClientBuffer(reply.data());
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_STATUS), c.status) << c.name;
        if (*c.blamed) {
            EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), c.blamed) << c.name;
            // A refusal must come before any command is sent, and the untouched filler shows that
            // the buffer was not written to either.
            EXPECT_TRUE(model->Log().empty()) << c.name;
            EXPECT_TRUE(std::all_of(reply.begin(), reply.end(), [](std::uint8_t b) { return b == 0xEE; })) << c.name;
        } else {
            EXPECT_EQ(reply[156], 0xEE) << "nothing past the reply";
        }
    }
    Operations::SenseDeferredUpdate bare;
    EXPECT_EQ(bare.visit(*drive).getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
}

// Calls the filters and then visit directly, since visit has to refuse by itself and cannot count
// on the filter having been asked.
TEST_F(DeferredUpdateTest, WithoutAControllerNothingIsOfferedOrSent)
{
    Schema::PhysicalDrive* lone =
        new Schema::PhysicalDrive(Drive("0000000000000101"), 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0);
    DevicePtr lonePtr(lone);
    // The drive hangs directly below the root, so there is no array controller above it through
    // which a command could go.
    ASSERT_TRUE(root->receive(lonePtr));
    std::vector<std::uint8_t> image = Sim::ScsiDisk::FirmwareImage("2.00", 1000);
    // Lent as writable so that one buffer can serve both operations: staging reads from it, and
    // the status read needs to be allowed to write.
    ASSERT_TRUE(Interface::FlashMod::RegisterClientBuffer(image.data(), image.size(), true));

    Operations::PhysicalDriveWriteDeferredUpdate stage;
    Operations::SenseDeferredUpdate sense;
    EXPECT_EQ(Reason(stage.pFilter()->apply(lonePtr)), Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE);
    EXPECT_EQ(Reason(sense.pFilter()->apply(lonePtr)), Reasons::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE);
    Set(stage, Names::ATTR_NAME_BUFFER_ADDRESS, Address(image.data()));
    Set(stage, Names::ATTR_NAME_BUFFER_SIZE, std::to_string(image.size()));
    EXPECT_EQ(stage.visit(*lone).getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    Set(sense, Names::ATTR_NAME_BUFFER_ADDRESS, Address(image.data()));
    Set(sense, Names::ATTR_NAME_BUFFER_SIZE, "156");
    EXPECT_EQ(sense.visit(*lone).getValueFor(Return::ATTR_NAME_STATUS), Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    Interface::FlashMod::UnregisterClientBuffer(image.data());
    EXPECT_TRUE(model->Log().empty());
    EXPECT_TRUE(machine->Disk("ciss-a:disk1")->Log().empty());
}

// Starts from a drive for which both operations are offered and then changes one thing per case.
// The status read depends on less than the staging does, so several cases refuse only the staging.
TEST_F(DeferredUpdateTest, FiltersFollowTheControllerFormatAndTheDrive)
{
    Operations::PhysicalDriveWriteDeferredUpdate stage;
    Operations::SenseDeferredUpdate sense;
    EXPECT_TRUE(stage.pFilter()->apply(drivePtr).allowed);
    EXPECT_TRUE(sense.pFilter()->apply(drivePtr).allowed);

    struct Case {
        const char* name;
        // Run after the attributes have been reset, so it needs to publish or clear only what
        // differs in its case.
        std::function<void()> change;
        const char* stageReason;   // null: offered
        const char* senseReason;
    };
    // Only the two format cases stop the status read. In the last case the leading blank makes the
    // revision five characters long, and it is counted because the text is not trimmed first.
    const Case cases[] = {
        {"no staging format", [&] { controllerDevice->Clear(DDFF_VERSION); },
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DDFF_VERSION_NOT_AVAILABLE,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DDFF_VERSION_NOT_AVAILABLE},
        {"SAS-only format, SATA drive",
         [&] {
             SetAttr(controllerDevice, DDFF_VERSION, "ATTR_VALUE_DDFF_VERSION_SAS_ONLY");
             SetAttr(drivePtr, Drive::ATTR_NAME_PROTOCOL, Drive::ATTR_VALUE_PROTOCOL_SATA);
         },
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_NOT_SUPPORTED_BY_DDFF,
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_NOT_SUPPORTED_BY_DDFF},
        {"activation initiation pending: staging waits, the status read does not",
         [&] {
             SetAttr(controllerDevice, Interface::StorageMod::ArrayController::ATTR_NAME_OFA_STATUS,
                     Interface::StorageMod::ArrayController::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING);
         },
         Interface::StorageMod::ArrayController::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE, nullptr},
        {"drive type unknown", [&] { drivePtr->Clear(Drive::ATTR_NAME_DRIVE_TYPE); },
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_UNAVAILABLE, nullptr},
        {"controller in HBA mode",
         [&] {
             SetAttr(controllerDevice, Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_MODE,
                     Interface::StorageMod::ArrayController::ATTR_VALUE_CONTROLLER_MODE_HBA);
         },
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_DRIVE_TYPE_HBA, nullptr},
        {"five-character revision, blanks counted", [&] { SetAttr(drivePtr, "ATTR_NAME_FIRMWARE_REVISION", " 1.00"); },
         Reasons::ATTR_VALUE_UNAVAILABLE_REASON_FW_REVISION_LENGTH_NOT_SUPPORTED_BY_DDFF, nullptr},
    };
    for (const Case& c : cases) {
        // Without the reset each case would add to the changes of those before it, and a refusal
        // could come from the wrong one.
        Baseline();
        c.change();
        const Core::FilterReturn staged = stage.pFilter()->apply(drivePtr);
        const Core::FilterReturn read = sense.pFilter()->apply(drivePtr);
        EXPECT_EQ(Reason(staged), c.stageReason) << c.name;
        EXPECT_EQ(read.allowed, c.senseReason == nullptr) << c.name;
        // A null reason means the read is offered, so there is no text to compare.
        if (c.senseReason) {
            EXPECT_EQ(Reason(read), c.senseReason) << c.name;
        }
    }
}

} // namespace

namespace {

// The class node named `name` among the direct children of `node`.
Common::shared_ptr<Core::Capability> ClassOf(const Common::shared_ptr<Core::Capability>& node, const char* name)
{
    // Looks one level down and does not search deeper, so a class nested below a mode is found
    // only when that mode is passed as the node. Returns the first match, or a null pointer that
    // the tests use to show that a class is absent.
    for (Core::CapabilityList::const_iterator it = node->beginChild(); it != node->endChild(); ++it)
        if ((*it)->getValueFor(Interface::VORNMod::Capability::ATTR_NAME_ATTRIBUTE_NAME) == name)
            return *it;
    return Common::shared_ptr<Core::Capability>();
}

TEST(DeferredUpdateArguments, StagingDescribesFourModesWithTheirSizes)
{
    namespace Cap = Interface::VORNMod::Capability;
    Operations::PhysicalDriveWriteDeferredUpdate operation;
    // No device is passed, so what is checked is the description that does not depend on a
    // particular drive.
    Common::shared_ptr<Core::Capability> root = operation.getCapabilityPtr(Common::shared_ptr<Core::Device>());
    // The two are the buffer address and the mode. The image size is not at this level because its
    // maximum depends on the mode, so it sits below each mode value.
    ASSERT_EQ(root->size(), 2u);
    ASSERT_TRUE(ClassOf(root, Names::ATTR_NAME_BUFFER_ADDRESS));
    Common::shared_ptr<Core::Capability> modes = ClassOf(root, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE);
    ASSERT_TRUE(modes);
    std::vector<std::string> values, defaults;
    for (Core::CapabilityList::const_iterator it = modes->beginChild(); it != modes->endChild(); ++it) {
        const std::string value = (*it)->getValueFor(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE);
        values.push_back(value);
        // Collects each value marked as default, so the check below also fails if a second one is
        // marked.
        if ((*it)->hasAttribute(Cap::ATTR_NAME_DEFAULT_VALUE))
            defaults.push_back(value);
        Common::shared_ptr<Core::Capability> size = ClassOf(*it, Names::ATTR_NAME_BUFFER_SIZE);
        ASSERT_TRUE(size) << value;
        Common::shared_ptr<Core::Capability> transfer = ClassOf(*it, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE);
        if (value == "5") {
            // 16777215 is 2^24 - 1, the most the 24-bit length of one WRITE BUFFER can express.
            // Mode 5 sends the image in one piece, which is why it has no transfer size.
            EXPECT_EQ(size->getValueFor(Cap::ATTR_NAME_MAXIMUM_VALUE), "16777215");
            EXPECT_FALSE(transfer);
        } else {
            // The other modes split the image, so the limit is the largest 32-bit number, 2^32 -
            // 1, and a transfer size is described as well.
            EXPECT_EQ(size->getValueFor(Cap::ATTR_NAME_MAXIMUM_VALUE), "4294967295") << value;
            ASSERT_TRUE(transfer) << value;
            EXPECT_EQ(transfer->getValueFor(Cap::ATTR_NAME_MAXIMUM_VALUE), "131072");
            EXPECT_EQ(transfer->getDefaultInstanceChild(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE), "32768");
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"5", "7", "14", "239"}));
    EXPECT_EQ(defaults, (std::vector<std::string>{"7"}));

    Operations::SenseDeferredUpdate sense;
    Common::shared_ptr<Core::Capability> read = sense.getCapabilityPtr(Common::shared_ptr<Core::Device>());
    // The status read has no modes, so here the buffer size is a direct child next to the address.
    ASSERT_EQ(read->size(), 2u);
    EXPECT_TRUE(ClassOf(read, Names::ATTR_NAME_BUFFER_ADDRESS));
    EXPECT_TRUE(ClassOf(read, Names::ATTR_NAME_BUFFER_SIZE));
}

} // namespace
