// Tape drive firmware flash on the simulated rack server's tape: the WRITE
// BUFFER commands the drive receives in each mode, the firmware it runs
// afterwards, the arguments refused before anything is sent, the filter and
// the argument description.
#include "componentflashfixture.h"
#include "flashmodnames.h"
#include "writeflashtapedrive.h"

#include <algorithm>
#include <ostream>

namespace {

using namespace ComponentFlashTest;
namespace Names = Interface::FlashMod::TapeDrive;
namespace AC = Interface::StorageMod::ArrayController;
namespace Return = Interface::VORNMod::OperationReturn;
namespace Cap = Interface::VORNMod::Capability;

// Runs firmware flashes against a simulated tape drive and checks them from the drive's side.
// SetUp attaches a tape device to the fixture's controller and empties the drive's command log;
// Flash lends an image to a fresh operation and runs it on that device; WriteBuffers then turns
// the log back into WriteBufferCdb values. Tests compare these with the expected commands, and the
// drive model's revision shows whether the new firmware took over. Table-driven tests that flash
// call TearDown and SetUp themselves, so each case starts on a newly prepared drive.
struct WriteBufferCdb
{
    // Mode is a five-bit field, so the argument 239 (EFh) cannot appear here as such; it is
    // expected as 0Eh pieces followed by one 0Fh. Offset and length are 24-bit fields, at most
    // 16777215.
    unsigned int mode, id, offset, length;
    bool operator==(const WriteBufferCdb& o) const
    {
        return mode == o.mode && id == o.id && offset == o.offset && length == o.length;
    }
};

// GoogleTest finds this operator through the namespace of its argument, so it has to stay beside
// the struct. Without it a failed comparison would print raw bytes.
std::ostream& operator<<(std::ostream& out, const WriteBufferCdb& c)
{
    return out << "{mode " << c.mode << " id " << c.id << " at " << c.offset << " len " << c.length << "}";
}

// Reads three bytes, most significant first: 00 80 00 gives 32768. There is no bounds check, so
// the caller must make sure that at + 2 lies inside the CDB.
unsigned int Field24(const std::vector<std::uint8_t>& cdb, std::size_t at)
{
    return static_cast<unsigned int>(cdb[at]) << 16 | static_cast<unsigned int>(cdb[at + 1]) << 8 | cdb[at + 2];
}

class TapeFlashTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
        // looked for here before machine is used.
        if (HasFatalFailure())
            return;
        tapeModel = machine->Disk("ciss-a:tape");
        ASSERT_TRUE(tapeModel);
        // The raw pointer keeps the concrete type that visit needs, while tapePtr on the next line
        // takes ownership. The raw pointer must not be used once the device is released.
        tape = new Schema::TapeDrive(Drive("0000000000000301"), 3);
        tapePtr = DevicePtr(tape);
        // The operation reaches the drive through its controller; a tape that was not received by
        // one yields PERFORM_NOT_REACHABLE.
        ASSERT_TRUE(controllerPtr->receive(tapePtr));
        Set(tapePtr, Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID, "TD-3");
        // Drops whatever setting up has recorded, so the expected lists hold nothing but the
        // commands of the flash.
        tapeModel->Log().clear();
    }
    // Releases this class's device reference before the base takes down its own part. The loops
    // below also call this by hand, so it has to work several times within one test.
    void TearDown() override
    {
        tapePtr = DevicePtr();
        Fixture::TearDown();
    }
    // The image address and size are given first, then the extra arguments as strings. The
    // operation is local, so no argument carries over from one call to the next.
    Core::OperationReturn Flash(const Lent& image, std::initializer_list<std::pair<const char*, std::string>> more = {})
    {
        Operations::WriteFlashTapeDrive operation;
        image.Give(operation, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE);
        for (const auto& argument : more)
            Argument(operation, argument.first, argument.second);
        return operation.visit(*tape);
    }
    std::vector<WriteBufferCdb> WriteBuffers() const
    {
        std::vector<WriteBufferCdb> found;
        // Other commands in the log are skipped and the sending order is kept. The size test also
        // makes the fixed byte positions below valid: mode in the low five bits of byte 1, id in
        // byte 2, offset in bytes 3 to 5, length in bytes 6 to 8.
        for (const Sim::CommandRecord& r : tapeModel->Log())
            if (r.cdb.size() == 10 && r.cdb[0] == 0x3B)
                found.push_back({r.cdb[1] & 0x1Fu, r.cdb[2], Field24(r.cdb, 3), Field24(r.cdb, 6)});
        return found;
    }
    static std::vector<std::uint8_t> TapeImage(const std::string& revision, std::uint32_t length)
    {
        return Sim::FirmwareImage(Sim::ImageKind::TAPE, revision, length);
    }

    std::shared_ptr<Sim::ScsiDisk> tapeModel;
    Schema::TapeDrive* tape = nullptr;
    DevicePtr tapePtr;
};

} // namespace

TEST_F(TapeFlashTest, EachModeSendsItsCommandsAndTheNewFirmwareRuns)
{
    struct Case {
        const char* what;
        std::initializer_list<std::pair<const char*, std::string>> arguments;
        std::uint32_t size;
        std::vector<WriteBufferCdb> sent;
    };
    // Each offset is the sum of the lengths before it: 70000 bytes split into 32768, 32768 and
    // 4464. The 200000 bytes of mode 4 are well over that piece size and still go out in one
    // command. For EFh, 40000 bytes become 32768 and 7232, then an activation with length 0.
    const Case cases[] = {
        {"default: mode 7 in 32768-byte pieces, buffer id 0", {}, 70000,
         {{7, 0, 0, 32768}, {7, 0, 32768, 32768}, {7, 0, 65536, 4464}}},
        {"mode 4: the whole image in one command", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "4"}}, 200000,
         {{4, 0, 0, 200000}}},
        {"mode 5: the whole image in one command", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "5"}}, 50000,
         {{5, 0, 0, 50000}}},
        {"mode 6 with a transfer size", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "6"},
                                         {Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "20000"}},
         50000, {{6, 0, 0, 20000}, {6, 0, 20000, 20000}, {6, 0, 40000, 10000}}},
        {"mode EFh with buffer id 3: pieces and activation carry the id",
         {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "239"}, {Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID, "3"}}, 40000,
         {{0x0E, 3, 0, 32768}, {0x0E, 3, 32768, 7232}, {0x0F, 3, 0, 0}}},
    };
    for (const Case& c : cases) {
        // Without a new drive, the revision left by the previous case would already be T2.5 and
        // its commands would still be in the log.
        TearDown();
        SetUp();
        Lent image(TapeImage("T2.5", c.size));
        const Core::OperationReturn result = Flash(image, c.arguments);
        EXPECT_EQ(Status(result), Return::ATTR_VALUE_STATUS_SUCCESS) << c.what;
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_UNIQUE_ID), "TD-3") << c.what;
        EXPECT_EQ(WriteBuffers(), c.sent) << c.what;
        EXPECT_EQ(tapeModel->GetIdentity().revision, "T2.5") << c.what;
    }
}

TEST_F(TapeFlashTest, FailedPieceRefusedActivationOrBadImageFailsAndKeepsTheFirmware)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        const char* mode;
        bool failFirstPiece;
        // Counts refused commands too: a failing first piece gives 1, and three pieces plus a
        // refused activation give 4.
        std::size_t sent;
    };
    std::vector<std::uint8_t> corrupt = TapeImage("T2.5", 70000);
    // Byte 40000 lies in the second piece (32768 to 65535), yet the refusal is expected at the
    // third, when the image is complete.
    corrupt[40000] ^= 0x55;
    const Case cases[] = {
        {"first piece fails: nothing more is sent", TapeImage("T2.5", 70000), "239", true, 1},
        {"corrupt image: the completing piece is refused", corrupt, "7", false, 3},
        {"disk image on a tape: the activation is refused", Sim::ScsiDisk::FirmwareImage("T2.5", 70000), "239", false,
         4},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        // Read after SetUp, because the model was replaced with the rest of the machine.
        const std::string before = tapeModel->GetIdentity().revision;
        if (c.failFirstPiece)
            tapeModel->FailNth({0x3B, 1, 0x04, 0x44, 0x00}); // the first WRITE BUFFER
        Lent image(c.image);
        const Core::OperationReturn result = Flash(image, {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, c.mode}});
        EXPECT_NE(Status(result), Return::ATTR_VALUE_STATUS_SUCCESS) << c.what;
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_UNIQUE_ID), "TD-3") << c.what;
        EXPECT_EQ(WriteBuffers().size(), c.sent) << c.what;
        EXPECT_EQ(tapeModel->GetIdentity().revision, before) << c.what;
    }
}

TEST_F(TapeFlashTest, ArgumentsThatCannotBeSentAreRefusedBeforeAnythingIsSent)
{
    Lent image(TapeImage("T2.5", 1000));
    Lent huge(std::vector<std::uint8_t>(0x1000000, 0));   // 16 MiB: one byte over 24 bits
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> arguments;
        const char* status;
        const char* named;
    };
    const std::string address = image.Address();
    // The mode and buffer id cases give no image at all and still expect their own argument to be
    // named, so those checks come ahead of the missing image. With both image arguments absent,
    // the size is the one reported.
    const Case cases[] = {
        {"mode 0Fh alone", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "15"}}, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE},
        {"mode not a number", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "seven"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE},
        {"buffer id over 8 bits", {{Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID, "256"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID},
        {"both image arguments missing", {}, Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Names::ATTR_NAME_BUFFER_SIZE},
        {"image size 0", {{Names::ATTR_NAME_BUFFER_ADDRESS, address}, {Names::ATTR_NAME_BUFFER_SIZE, "0"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
        {"transfer size 0",
         {{Names::ATTR_NAME_BUFFER_ADDRESS, address}, {Names::ATTR_NAME_BUFFER_SIZE, image.Size()},
          {Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "0"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        {"transfer size over 24 bits",
         {{Names::ATTR_NAME_BUFFER_ADDRESS, address}, {Names::ATTR_NAME_BUFFER_SIZE, image.Size()},
          {Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, "16777216"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE},
        {"mode 5 image over 24 bits",
         {{Names::ATTR_NAME_BUFFER_ADDRESS, huge.Address()}, {Names::ATTR_NAME_BUFFER_SIZE, huge.Size()},
          {Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, "5"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
        {"address outside every lent buffer",
         {{Names::ATTR_NAME_BUFFER_ADDRESS, "4096"}, {Names::ATTR_NAME_BUFFER_SIZE, "1000"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_ADDRESS},
    };
    for (const Case& c : cases) {
        // Built by hand because Flash would add the image arguments to every case.
        Operations::WriteFlashTapeDrive operation;
        for (const auto& argument : c.arguments)
            Argument(operation, argument.first, argument.second);
        const Core::OperationReturn result = operation.visit(*tape);
        EXPECT_EQ(Status(result), c.status) << c.what;
        EXPECT_EQ(result.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), c.named) << c.what;
    }
    // One check covers all the cases, since the log is not cleared between them.
    EXPECT_TRUE(WriteBuffers().empty());
}

TEST_F(TapeFlashTest, WithoutItsControllerTheTapeIsNeitherOfferedNorReached)
{
    // Same drive data as the fixture's tape, but not handed to the controller, so the missing
    // parent is the difference being tested.
    DevicePtr alone(new Schema::TapeDrive(Drive("0000000000000301"), 3));
    Lent image(TapeImage("T2.5", 1000));
    Operations::WriteFlashTapeDrive operation;
    image.Give(operation, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE);
    EXPECT_EQ(Status(operation.visit(*dynamic_cast<Schema::TapeDrive*>(alone.get()))),
              Return::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    EXPECT_TRUE(WriteBuffers().empty());
    const Core::FilterReturn verdict = Operations::WriteFlashTapeDrive().pFilter()->apply(alone);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(Reason(verdict), Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_OPERATION_NOT_APPLICABLE);
    // The full transfer maximum is advertised.
    Common::shared_ptr<Core::Capability> tree = Operations::WriteFlashTapeDrive().getCapabilityPtr(alone);
    // The search is recursive because the transfer size sits below the individual modes. The
    // maximum is 2^24 - 1, one less than the 16777216 refused as an argument.
    EXPECT_EQ(tree->findChildCapabilityClassRecursive(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE)
                  ->getValueFor(Cap::ATTR_NAME_MAXIMUM_VALUE),
              "16777215");
}

TEST_F(TapeFlashTest, FilterRefusesAControllerNotInOrderOrActivating)
{
    EXPECT_TRUE(Operations::WriteFlashTapeDrive().pFilter()->apply(tapePtr).allowed);
    Set(controllerPtr, AC::ATTR_NAME_OFA_STATUS, AC::ATTR_VALUE_OFA_STATUS_INITIATE_PENDING);
    Core::FilterReturn verdict = Operations::WriteFlashTapeDrive().pFilter()->apply(tapePtr);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(Reason(verdict), AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
    // The pending activation is still set here, so this also fixes the precedence: a controller
    // status that is not OK is reported ahead of the activation.
    Set(controllerPtr, AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_NOT_OK");
    verdict = Operations::WriteFlashTapeDrive().pFilter()->apply(tapePtr);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(Reason(verdict), AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_STATUS_NOT_OK);
}

TEST_F(TapeFlashTest, TreeMarksThePerformDefaults)
{
    Common::shared_ptr<Core::Capability> tree = Operations::WriteFlashTapeDrive().getCapabilityPtr(tapePtr);
    Common::shared_ptr<Core::Capability> modes = tree->findChildCapabilityClass(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE, false);
    ASSERT_TRUE(modes);
    std::vector<std::string> listed;
    for (Core::CapabilityList::const_iterator i = modes->beginChild(); i != modes->endChild(); ++i) {
        const bool isDefault = (*i)->hasAttributeAndIs(Cap::ATTR_NAME_DEFAULT_VALUE, Cap::ATTR_VALUE_DEFAULT_VALUE_TRUE);
        // An asterisk marks the default, so a single list comparison checks the modes, their order
        // and which one is the default.
        listed.push_back((*i)->getValueFor(Names::ATTR_NAME_SCSI_WRITE_BUFFER_MODE) + (isDefault ? "*" : ""));
        Common::shared_ptr<Core::Capability> transfer =
            (*i)->findChildCapabilityClass(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE, false);
        // Not every mode needs a transfer size child, but where there is one its default must
        // equal the piece size used when the argument is left out.
        if (transfer) {
            EXPECT_EQ(transfer->getDefaultInstanceChild(Names::ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE), "32768");
        }
    }
    // Mode 15 is absent, in line with its refusal as an argument.
    EXPECT_EQ(listed, (std::vector<std::string>{"4", "5", "6", "7*", "14", "239"}));
    Common::shared_ptr<Core::Capability> id = tree->findChildCapabilityClass(Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID, false);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->getDefaultInstanceChild(Names::ATTR_NAME_SCSI_WRITE_BUFFER_ID), "0");
    std::vector<std::string> names;
    ClassNames(tree, names);
    for (const char* name : {Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}
