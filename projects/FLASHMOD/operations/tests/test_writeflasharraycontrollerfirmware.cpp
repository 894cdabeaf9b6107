// Array controller firmware flash and online activation against the
// simulated rack server's controller: the command sequence the controller
// receives, what it refuses, and what the client is told.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arraycontroller.h"
#include "attributevalue.h"
#include "clientbuffers.h"
#include "debuglogger.h"
#include "outputstreamtobuffer.h"
#include "flashmodinterface.h"
#include "flashmodnames.h"
#include "modroot.h"
#include "simarraycontroller.h"
#include "simfirmwareimage.h"
#include "simmachine.h"
#include "sysmoddiscovery.h"
#include "vornmodnames.h"
#include "writeflasharraycontrollerfirmware.h"
#include <unistd.h>

namespace {

// Runs the controller firmware operation against a simulated controller and judges it by the
// commands that arrive there and by the result returned. The fixture installs the simulated
// machine, discovers its adapters, builds a controller object on the discovered handle and clears
// the command log, so each test starts from an empty record. A test then publishes controller
// attributes, sets arguments on the operation, visits the controller and compares opcodes,
// parameters and simulator state. Replies, refusals and faults are planted in the simulator before
// the visit they are meant to affect. Arguments stay on an operation between visits, which is why
// some tests use a second operation object for another command.
typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace Names = Interface::FlashMod::ArrayController;
namespace Reasons = Interface::FlashMod::UnavailableOperationReason;
namespace Return = Interface::VORNMod::OperationReturn;

// One logged controller command reduced to what the tests compare; length counts the bytes sent to
// the controller, so it is zero for a command without outgoing data.
struct Sent
{
    unsigned int opcode;
    unsigned int parameter;
    std::size_t length;
};

class ControllerFlash : public ::testing::Test {
protected:
    // The order matters: the machine must be installed before discovery for the simulated adapters
    // to be found, and the log is cleared last so that commands sent by discovery and by building
    // the controller do not appear in a test's expected sequence.
    void SetUp() override
    {
        Interface::FlashMod::InitializeModule();
        std::string error;
        machine = Sim::Machine::Named("rack-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        // Accepts every adapter and reports it as CISS, so the simulated controller is not
        // filtered out and its handle can be picked from the array list.
        struct All : Interface::SysMod::Discovery::StorageAdapterDiscoveryPredicate {
            bool CanDiscoverStorageAdapter(const std::string (&)[28],
                                           Interface::SysMod::Discovery::EnStorageAdapterType& type) override
            {
                type = Interface::SysMod::Discovery::ADAPTER_CISS;
                return true;
            }
        } all;
        Common::list<std::string> arrays, csmi, nvme, other;
        Interface::SysMod::Discovery::DiscoverStorageAdapters(arrays, csmi, nvme, other, all);
        std::string handle;
        for (const std::string& h : arrays)
            if (h.find("/dev/sg0") != std::string::npos)
                handle = h;
        ASSERT_FALSE(handle.empty());
        sim = machine->Controller("ciss-a").get();
        ASSERT_NE(sim, nullptr);
        root = (new Schema::ModRoot())->getDevicePtr();
        // The shared pointer made on the next line owns this object. The raw pointer is kept only
        // because visit takes the concrete type, and it must not be used after TearDown has
        // dropped the shared pointers.
        controller = new Schema::ArrayController(handle, 64, 1024, "SIM");
        controllerPtr = DevicePtr(controller);
        ASSERT_TRUE(root->receive(controllerPtr));
        sim->Log().clear();
    }
    // Releases the devices while the simulated machine is still installed, then uninstalls it. The
    // machine is tested for null because TearDown also runs after a fatal failure in SetUp, for
    // instance when the named machine could not be created.
    void TearDown() override
    {
        controllerPtr = DevicePtr();
        root = DevicePtr();
        if (machine)
            machine->Uninstall();
        for (const std::string& f : files)
            std::remove(f.c_str());
    }

    // Changes the controller's published state, which the operation and its filter consult at the
    // time they run; nothing is sent to the simulator.
    void set(const std::string& name, const std::string& value)
    {
        Core::AttributePublisher::Publish(*controllerPtr, name, value);
    }
    // Sets an argument on the fixture's own operation. It remains there for later visits in the
    // same test, so a test can visit twice without setting it again.
    void arg(const std::string& name, const std::string& value)
    {
        op.SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
    }
    // The process ID keeps parallel test runs apart and the running count keeps files within one
    // test apart, the first ending in "-0.img". The stream is closed when the function returns, so
    // the data is on disk before the operation opens the file. Recording the name lets TearDown
    // delete it.
    std::string file(const std::vector<unsigned char>& bytes)
    {
        std::string name = ::testing::TempDir() + "ctrlflash-" + std::to_string(getpid()) + "-" + std::to_string(files.size()) + ".img";
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        files.push_back(name);
        return name;
    }
    // Builds an image of exactly n bytes in total, which lets the tests choose the number of
    // pieces through the size alone.
    static std::vector<unsigned char> image(std::size_t n)
    {
        return Sim::FirmwareImage(Sim::ImageKind::CONTROLLER, "R9.10", static_cast<std::uint32_t>(n));
    }
    // The controller commands (CDB 26h/27h) that reached the controller.
    std::vector<Sent> sent() const
    {
        // Bytes 2 to 5 of the CDB form the parameter, highest byte first: 00 00 03 01 gives 0x301.
        // The length test comes before any byte is read, so shorter commands in the log are
        // skipped instead of being indexed past their end. Other commands are left out, so
        // expected sequences need not account for them.
        std::vector<Sent> out;
        for (const Sim::CommandRecord& r : sim->Log())
            if (r.cdb.size() >= 10 && (r.cdb[0] == 0x26 || r.cdb[0] == 0x27))
                out.push_back({r.cdb[6],
                               static_cast<unsigned int>(r.cdb[2] << 24 | r.cdb[3] << 16 | r.cdb[4] << 8 | r.cdb[5]),
                               r.dataOut.size()});
        return out;
    }
    std::vector<unsigned int> opcodes() const
    {
        std::vector<unsigned int> out;
        for (const Sent& s : sent())
            out.push_back(s.opcode);
        return out;
    }
    std::string status(const Core::OperationReturn& r) const { return r.getValueFor(Return::ATTR_NAME_STATUS); }
    // The reasons are published as a list of values and not as text, so they are read through the
    // typed value. Their order is kept, and a result without the attribute gives an empty vector.
    std::vector<std::string> reasons(const Core::OperationReturn& r) const
    {
        std::vector<std::string> out;
        Core::AttributeValue value = r.getPublicValueFor(Reasons::ATTR_NAME_VALIDATE_FAILURE_REASON);
        for (const Core::AttributeValue& v : value.value<Common::list<Core::AttributeValue> >())
            out.push_back(v.getText());
        return out;
    }
    // Publishes all three attributes, so that activation requests are really sent. Turning just
    // one of them off later is enough to make the operation refuse without sending.
    void enableOfa()
    {
        set("ATTR_NAME_CONTROLLER_OFA_SUPPORTED", "ATTR_VALUE_CONTROLLER_OFA_SUPPORTED_TRUE");
        set("ATTR_NAME_CONTROLLER_OFA_ENABLED", "ATTR_VALUE_CONTROLLER_OFA_ENABLED_TRUE");
        set("ATTR_NAME_CONTROLLER_OFA_SOFT_RESET_SUPPORTED", "ATTR_VALUE_CONTROLLER_OFA_SOFT_RESET_SUPPORTED_TRUE");
    }

    std::unique_ptr<Sim::Machine> machine;
    Sim::ArrayController* sim = nullptr;
    DevicePtr root, controllerPtr;
    Schema::ArrayController* controller = nullptr;
    // Shared by the helpers and the test body, and new for each test because the fixture object is
    // constructed anew.
    Operations::WriteFlashArrayControllerFirmware op;
    std::vector<std::string> files;
};

TEST_F(ControllerFlash, FileImageGoesOutInSequencedPiecesAndBecomesPending)
{
    // 32868 bytes split into pieces of 16384, 16384 and 100, so both full pieces and a short last
    // one are covered.
    const std::vector<unsigned char> bytes = image(2 * 16384 + 100);
    arg(Names::ATTR_NAME_FIRMWARE_FILE_NAME, file(bytes));
    Core::OperationReturn r = op.visit(*controller);
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_SUCCESS);
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 8u);
    // D2h carries the pieces and F7h starts the flash once all of them have arrived. On the file
    // path D3h comes both before the pieces and after the flash, and 98h and 99h enclose
    // everything.
    const unsigned int expected[] = {0x98, 0xD3, 0xD2, 0xD2, 0xD2, 0xF7, 0xD3, 0x99};
    for (std::size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(s[i].opcode, expected[i]) << i;
    // The parameter holds the number of pieces in its second-lowest byte and the piece's position,
    // counted from 1, in the lowest: 0x301 is piece 1 of 3.
    EXPECT_EQ(s[2].parameter, 0x301u);
    EXPECT_EQ(s[3].parameter, 0x302u);
    EXPECT_EQ(s[4].parameter, 0x303u);
    EXPECT_EQ(s[2].length, 16384u);
    EXPECT_EQ(s[4].length, 100u);
    EXPECT_EQ(s[5].parameter, 0u);
    EXPECT_EQ(sim->Bmic().pendingImage, bytes);
    EXPECT_EQ(sim->Bmic().sPendingFirmwareVersion.substr(0, 2), "R9");
    // The pause on background activity must be lifted by the end; otherwise the controller would
    // stay paused after a successful flash.
    EXPECT_FALSE(sim->Bmic().backgroundPaused);
}

TEST_F(ControllerFlash, OnePieceAndTofuParameter)
{
    // Exactly one full piece: the size must not produce an additional empty piece, so a single D2h
    // with parameter 0x101 (piece 1 of 1) is expected and F7h follows directly.
    arg(Names::ATTR_NAME_FIRMWARE_FILE_NAME, file(image(16384)));
    arg(Names::ATTR_NAME_TOFU, Names::ATTR_VALUE_TOFU_ENABLE);
    EXPECT_TRUE(op.visit(*controller));
    const std::vector<Sent> s = sent();
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[2].parameter, 0x101u);
    EXPECT_EQ(s[3].opcode, 0xF7u);
    // The TOFU argument changes only the flash command's parameter, to 2; without the argument it
    // is 0, as the previous test checks.
    EXPECT_EQ(s[3].parameter, 2u);
}

// The controller refuses the flash command (ILLEGAL REQUEST, command
// sequence error, command status 00FFh). Over the CISS pass-through that
// command status arrives as an I/O error, so the result is a failure with
// the low-level status; the collect buffer is still freed and background
// activity resumed.
TEST_F(ControllerFlash, RefusedFlashFailsAndStillFreesAndResumes)
{
    // ILLEGAL REQUEST, command sequence error under command status 00FFh
    // is the flash error; under another controller status a plain failure.
    struct Case
    {
        std::uint16_t commandStatus;
        const char* status;
    } cases[] = {{0x00FF, Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR},
                 {0x0004, Return::ATTR_VALUE_STATUS_FAILURE}};
    for (const Case& c : cases) {
        // The log and the planted refusal are set anew on each pass, so the second case is judged
        // only by its own commands.
        sim->Log().clear();
        sim->Bmic().flashRefusal = true;
        sim->Bmic().flashRefusalStatus = c.commandStatus;
        arg(Names::ATTR_NAME_FIRMWARE_FILE_NAME, file(image(2 * 16384 + 100)));
        Core::OperationReturn r = op.visit(*controller);
        EXPECT_FALSE(r);
        EXPECT_EQ(status(r), c.status) << c.commandStatus;
        // The same sequence as a successful flash: the refusal comes at F7h, after all pieces have
        // gone out, and the two closing commands still follow.
        const std::vector<unsigned int> expected = {0x98, 0xD3, 0xD2, 0xD2, 0xD2, 0xF7, 0xD3, 0x99};
        EXPECT_EQ(opcodes(), expected);
        EXPECT_TRUE(sim->Bmic().pendingImage.empty());
    }
}

// An image the controller does not take (another device's, or corrupted):
// F7h refuses it, the flash fails and nothing becomes pending.
TEST_F(ControllerFlash, BadImageIsRefusedByTheFlashCommand)
{
    std::vector<unsigned char> corrupt = image(2 * 16384 + 100);
    // Flips one bit at offset 20000, which lies in the second piece (16384 to 32767), so the first
    // piece, including the start of the image, stays intact.
    corrupt[20000] ^= 0x40;
    // The same size as the controller image, so the expected commands are equal and only the kind
    // of image differs.
    const std::vector<unsigned char> drive = Sim::FirmwareImage(Sim::ImageKind::DISK, "R9.10", 2 * 16384 + 100);
    for (const std::vector<unsigned char>& bad : {corrupt, drive}) {
        sim->Log().clear();
        arg(Names::ATTR_NAME_FIRMWARE_FILE_NAME, file(bad));
        Core::OperationReturn r = op.visit(*controller);
        EXPECT_FALSE(r);
        EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_FAILURE);
        // All pieces are sent even for a bad image, because its content is judged only when F7h
        // arrives.
        const std::vector<unsigned int> expected = {0x98, 0xD3, 0xD2, 0xD2, 0xD2, 0xF7, 0xD3, 0x99};
        EXPECT_EQ(opcodes(), expected);
        EXPECT_TRUE(sim->Bmic().pendingImage.empty());
        EXPECT_TRUE(sim->Bmic().sPendingFirmwareVersion.empty());
    }
}

TEST_F(ControllerFlash, FailedPieceStopsBeforeTheFlashCommand)
{
    // Matches only the write with parameter 0x302, the second of three pieces, so the first one
    // still succeeds.
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0xD2;
    fault.address.write = true;
    fault.address.parameter = 0x302;
    fault.fault = Sim::Fault::CheckCondition(0x04, 0x00, 0x00);
    sim->Bmic().faults.push_back(fault);
    arg(Names::ATTR_NAME_FIRMWARE_FILE_NAME, file(image(2 * 16384 + 100)));
    EXPECT_FALSE(op.visit(*controller));
    // The third piece and F7h are missing, so an incomplete image is never flashed, yet D3h and
    // 99h still run to clean up after the failed transfer.
    const std::vector<unsigned int> expected = {0x98, 0xD3, 0xD2, 0xD2, 0xD3, 0x99};
    EXPECT_EQ(opcodes(), expected);
    EXPECT_TRUE(sim->Bmic().pendingImage.empty());
}

// The lent-buffer path logs each piece it sends, and the piece that failed.
TEST_F(ControllerFlash, MemoryPathLogsEverySegment)
{
    Common::shared_ptr<Common::OutputStreamToBuffer> log(new Common::OutputStreamToBuffer);
    Common::DebugLogger::RegisterDebugOutputStream(2, Common::shared_ptr<Common::OutputStream>(log));
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0xD2;
    fault.address.write = true;
    // Piece 2 of 2, the 5-byte remainder of 16384 + 5.
    fault.address.parameter = 0x202;
    fault.fault = Sim::Fault::CheckCondition(0x04, 0x00, 0x00);
    std::vector<unsigned char> bytes = image(16384 + 5);
    // The operation is given only an address and a size, so the vector must stay alive and must
    // not be resized until it is unregistered.
    ASSERT_TRUE(Interface::FlashMod::RegisterClientBuffer(bytes.data(), bytes.size(), false));
    arg(Names::ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<std::uintptr_t>(bytes.data())));
    arg(Names::ATTR_NAME_BUFFER_SIZE, std::to_string(bytes.size()));
    EXPECT_TRUE(op.visit(*controller));
    // Planted between the two visits: the first transfers both pieces, and the second, with the
    // same arguments, fails on its second piece. The log therefore holds a complete run followed
    // by a broken one.
    sim->Bmic().faults.push_back(fault);
    EXPECT_FALSE(op.visit(*controller));
    Interface::FlashMod::UnregisterClientBuffer(bytes.data());
    // The registered streams are global to the process, so they are removed here to keep later
    // tests from writing into this buffer.
    Common::DebugLogger::UnRegisterAllDebugOutputStreams();
    const std::string text = log->buffer();
    const std::string lines[] = {"Firmware segment (16384 B) 1/2 transferred", "Firmware segment (5 B) 2/2 transferred",
                                 "Firmware segment (16384 B) 1/2 transferred",
                                 "Firmware segment (5 B) 2/2 failed to transfer"};
    // Each search starts one character after the previous match. This enforces the order and makes
    // the third line, whose text equals the first, match a second occurrence and not the same one
    // again.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
        ++at;
    }
}

TEST_F(ControllerFlash, BadFilesAndArgumentsSendNothing)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> args;
        std::string status;
        // Left empty when no single argument is to blame; the loop then expects the file read
        // error as failure reason instead.
        std::string argument;   // ATTR_NAME_ARGUMENT_NAME, when expected
    };
    const std::string empty = file({});
    const std::string dir = ::testing::TempDir();
    // A missing path, an empty file and a directory all count as unreadable. Address 4096 was
    // never registered, yet sizes 0 and 4294967295 are blamed on the size argument, so the size is
    // checked before the address; with the acceptable size 100 the address is blamed.
    const std::vector<Case> cases = {
        {{}, Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, Names::ATTR_NAME_FIRMWARE_FILE_NAME},
        {{{Names::ATTR_NAME_FIRMWARE_FILE_NAME, "/nonexistent/image"}}, Return::ATTR_VALUE_STATUS_FAILURE, ""},
        {{{Names::ATTR_NAME_FIRMWARE_FILE_NAME, empty}}, Return::ATTR_VALUE_STATUS_FAILURE, ""},
        {{{Names::ATTR_NAME_FIRMWARE_FILE_NAME, dir}}, Return::ATTR_VALUE_STATUS_FAILURE, ""},
        {{{Names::ATTR_NAME_CMD, "ATTR_VALUE_CMD_REBOOT"}}, Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID,
         Names::ATTR_NAME_CMD},
        {{{Names::ATTR_NAME_BUFFER_ADDRESS, "4096"}, {Names::ATTR_NAME_BUFFER_SIZE, "100"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_ADDRESS},
        {{{Names::ATTR_NAME_BUFFER_ADDRESS, "4096"}, {Names::ATTR_NAME_BUFFER_SIZE, "0"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
        {{{Names::ATTR_NAME_BUFFER_ADDRESS, "4096"}, {Names::ATTR_NAME_BUFFER_SIZE, "4294967295"}},
         Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BUFFER_SIZE},
    };
    for (const Case& c : cases) {
        // A new operation per row, since arguments left from an earlier row would change which
        // check fails.
        Operations::WriteFlashArrayControllerFirmware fresh;
        for (const auto& a : c.args)
            fresh.SetArgument(Core::DeviceOperation::Argument(
                Core::DeviceOperation::ACTION_ABSOLUTE,
                Core::DeviceOperation::ArgumentValue(a.first, Core::AttributeValue(a.second))));
        Core::OperationReturn r = fresh.visit(*controller);
        const std::string label = c.args.empty() ? "none" : c.args.back().second;
        EXPECT_EQ(status(r), c.status) << label;
        if (!c.argument.empty())
            EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), c.argument) << label;
        else
            EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON),
                      Reasons::ATTR_VALUE_OPERATION_FAILURE_REASON_FILE_READ_ERROR)
                << label;
        // The log is not cleared between rows, so a command sent by one row also makes every later
        // row fail; the first label reported is the one to look at.
        EXPECT_TRUE(sent().empty()) << label;
    }
}

TEST_F(ControllerFlash, MemoryImageOnlyFromARegisteredBuffer)
{
    std::vector<unsigned char> bytes = image(16384 + 5);
    ASSERT_TRUE(Interface::FlashMod::RegisterClientBuffer(bytes.data(), bytes.size(), false));
    arg(Names::ATTR_NAME_BUFFER_ADDRESS, std::to_string(reinterpret_cast<std::uintptr_t>(bytes.data())));
    arg(Names::ATTR_NAME_BUFFER_SIZE, std::to_string(bytes.size()));
    // A file that cannot be read is named as well: the visit succeeds only because the buffer
    // arguments take precedence and the file is never needed.
    arg(Names::ATTR_NAME_FIRMWARE_FILE_NAME, "/nonexistent/ignored");
    EXPECT_TRUE(op.visit(*controller));
    // The memory path sends D3h only once, before the pieces, while the file path sends it again
    // after the flash.
    const std::vector<unsigned int> expected = {0x98, 0xD3, 0xD2, 0xD2, 0xF7, 0x99};
    EXPECT_EQ(opcodes(), expected);
    EXPECT_EQ(sim->Bmic().pendingImage, bytes);

    // One byte past the registered buffer is refused before anything is sent.
    sim->Log().clear();
    // Same start address but a size one byte too large. The range as a whole is then not covered
    // by the registration, and the address argument is the one reported.
    Operations::WriteFlashArrayControllerFirmware past;
    past.SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Names::ATTR_NAME_BUFFER_ADDRESS,
                                             Core::AttributeValue(std::to_string(
                                                 reinterpret_cast<std::uintptr_t>(bytes.data()))))));
    past.SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Names::ATTR_NAME_BUFFER_SIZE,
                                             Core::AttributeValue(std::to_string(bytes.size() + 1)))));
    Core::OperationReturn r = past.visit(*controller);
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_ARGUMENT_NAME), Names::ATTR_NAME_BUFFER_ADDRESS);
    EXPECT_TRUE(sent().empty());
    Interface::FlashMod::UnregisterClientBuffer(bytes.data());
}

TEST_F(ControllerFlash, ValidateRefusalListsReasonsAndStaysSuccess)
{
    enableOfa();
    // Reply to request 1, validate. After the first byte, 06h has two bits set and 20h has one,
    // which matches the three reasons expected below.
    sim->Bmic().ofaReplies[1] = {0x01, 0x06, 0x20};
    arg(Names::ATTR_NAME_CMD, Names::ATTR_VALUE_CMD_OFA_VALIDATE);
    Core::OperationReturn r = op.visit(*controller);
    // A validation that finds obstacles has still done its job, so the status is success and
    // callers must read the reason list to learn the verdict.
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_SUCCESS);
    const std::vector<std::string> expected = {
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_PHYSICAL_CONFIG,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_UNSUPPORTED_LOGICAL_CONFIG,
        Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_INVALID_HEADER};
    EXPECT_EQ(reasons(r), expected);
    EXPECT_EQ(sim->Bmic().ofaRequests, std::vector<std::uint32_t>{1});
}

TEST_F(ControllerFlash, RefusedOrUnsentActivationIsFailureWithReasons)
{
    // The controller refuses initiate and soft reset.
    enableOfa();
    // Replies are keyed by request number: 2 is initiate and 5 is soft reset. Each planted refusal
    // has a single bit set after its first byte and yields a single reason.
    sim->Bmic().ofaReplies[2] = {0x01, 0x10, 0x00};
    sim->Bmic().ofaReplies[5] = {0x01, 0x00, 0x04};
    arg(Names::ATTR_NAME_CMD, Names::ATTR_VALUE_CMD_OFA_INITIATE);
    // The largest value 16 bits can hold; it must reach the controller unchanged, as the recorded
    // delays show.
    arg(Names::ATTR_NAME_OFA_INITIATE_DELAY, "65535");
    Core::OperationReturn r = op.visit(*controller);
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(reasons(r),
              std::vector<std::string>{Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_PROHIBITED_CONTROLLER_STATE});
    EXPECT_EQ(sim->Bmic().ofaDelays, std::vector<std::uint16_t>{65535});

    // A separate operation, so that the first keeps its initiate command and delay for the visits
    // further down.
    Operations::WriteFlashArrayControllerFirmware reset;
    reset.SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Names::ATTR_NAME_CMD,
                                             Core::AttributeValue(Names::ATTR_VALUE_CMD_OFA_SOFT_RESET))));
    r = reset.visit(*controller);
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(reasons(r), std::vector<std::string>{Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_OFA_RUNNING});

    // Accepted initiate: success, no reasons.
    sim->Bmic().ofaReplies.clear();
    r = op.visit(*controller);
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_TRUE(reasons(r).empty());

    // Activation off: nothing sent, failure with the reason; validate stays success.
    set("ATTR_NAME_CONTROLLER_OFA_ENABLED", "ATTR_VALUE_CONTROLLER_OFA_ENABLED_FALSE");
    // Emptied here so that the final check covers both the initiate and the validate visit made
    // with activation off.
    sim->Bmic().ofaRequests.clear();
    r = op.visit(*controller);
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(reasons(r), std::vector<std::string>{Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_DRIVER_NOT_LOADED});
    Operations::WriteFlashArrayControllerFirmware validate;
    validate.SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Names::ATTR_NAME_CMD,
                                             Core::AttributeValue(Names::ATTR_VALUE_CMD_OFA_VALIDATE))));
    r = validate.visit(*controller);
    // The same reason is reported as for initiate, but with success: a refusal is a failure only
    // for commands meant to change something, not for a question.
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_EQ(reasons(r), std::vector<std::string>{Reasons::ATTR_VALUE_VALIDATE_FAILURE_REASON_DRIVER_NOT_LOADED});
    EXPECT_TRUE(sim->Bmic().ofaRequests.empty());
}

TEST_F(ControllerFlash, AbortRefusalIsFailureWithItsReason)
{
    // The reply to request 4, abort, is only two bytes long. Its reason comes back as a single
    // value under an attribute of its own, not in the list used by the other activation commands.
    sim->Bmic().ofaReplies[4] = {0x01, 0x03};
    arg(Names::ATTR_NAME_CMD, Names::ATTR_VALUE_CMD_OFA_ABORT);
    Core::OperationReturn r = op.visit(*controller);
    EXPECT_EQ(status(r), Return::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(r.getValueFor(Reasons::ATTR_NAME_ABORT_FAILURE_REASON),
              Reasons::ATTR_VALUE_ABORT_FAILURE_REASON_CANNOT_ABORT);
}

} // namespace

namespace {

TEST_F(ControllerFlash, DelayedActivationRefusesTheFlashButLetsAbortThrough)
{
    set("ATTR_NAME_OFA_STATUS", "ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING");
    // The file is valid and readable, so the refusal can come only from the published activation
    // status, and it must happen before any command is sent.
    arg(Names::ATTR_NAME_FIRMWARE_FILE_NAME, file(image(100)));
    Core::OperationReturn r = op.visit(*controller);
    EXPECT_EQ(status(r), "ATTR_VALUE_STATUS_FAILED");
    EXPECT_EQ(r.getValueFor(Return::ATTR_NAME_OPERATION_FAILURE_REASON),
              Names::ATTR_VALUE_OPERATION_FAILURE_REASON_OFA_RUNNING);
    EXPECT_TRUE(sent().empty());

    // Abort has to pass while the delay is pending, because it is the command that ends that
    // state; request 4 is the only one recorded.
    Operations::WriteFlashArrayControllerFirmware abort;
    abort.SetArgument(Core::DeviceOperation::Argument(
        Core::DeviceOperation::ACTION_ABSOLUTE,
        Core::DeviceOperation::ArgumentValue(Names::ATTR_NAME_CMD,
                                             Core::AttributeValue(Names::ATTR_VALUE_CMD_OFA_ABORT))));
    EXPECT_TRUE(abort.visit(*controller));
    EXPECT_EQ(sim->Bmic().ofaRequests, std::vector<std::uint32_t>{4});
}

TEST_F(ControllerFlash, FilterRefusesAnEncryptionLockedController)
{
    // The same filter object is applied before and after the lock attribute is published, so it
    // must read the controller's state on each call and not remember an earlier verdict.
    Common::shared_ptr<Core::Filter> filter = op.pFilter();
    EXPECT_TRUE(filter->apply(controllerPtr).allowed);
    set("ATTR_NAME_ENCRYPTION_FW_LOCKED", "ATTR_VALUE_ENCRYPTION_FW_LOCKED_TRUE");
    const Core::FilterReturn verdict = filter->apply(controllerPtr);
    EXPECT_FALSE(verdict.allowed);
    EXPECT_EQ(verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON),
              Reasons::ATTR_VALUE_UNAVAILABLE_REASON_ENCRYPTION_FW_LOCKED);
}

} // namespace
