// The raw pass-through operations (SCSI, controller command, SMP, ATA):
// the argument contract, the checks a caller's record passes before a
// send, what reaches the device and what comes back into the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "atacommand.h"
#include "bmiccommand.h"
#include "expander.h"
#include "linuxplatform.h"
#include "platform.h"
#include "readbmiccommand.h"
#include "readscsicommand.h"
#include "scsicommand.h"
#include "sendatacommand.h"
#include "sendsmpcommand.h"
#include "testdevice.h"
#include "vornmodnames.h"
#include "writebmiccommand.h"
#include "writescsicommand.h"

namespace Dev = Interface::StorageMod::Device;
namespace Status = Interface::VORNMod::OperationReturn;
using Interface::SysMod::Command::ATARequest;
using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::SCSIRequest;
using Interface::SysMod::Command::SMPRequest;

namespace {

// Sense bytes in fixed format.
std::vector<unsigned char> FixedSense(unsigned char key, unsigned char asc, unsigned char ascq)
{
    // 18 bytes are the 8-byte header plus the 10 additional bytes that byte 7 announces; the key,
    // ASC and ASCQ sit at offsets 2, 12 and 13 of this layout.
    std::vector<unsigned char> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// A device with every transport the pass-through operations use; it logs
// what reaches it and answers from what the test sets.
class TransportDevice : public TestSupport::TestDevice, public SCSIDevice, public BMICDevice, public ATADevice {
public:
    TransportDevice() : TestSupport::TestDevice("TRANSPORT", "1") {}

    // SCSI
    bool sendSCSICommand(ScsiCommand& command) const override
    {
        SCSIRequest& request = *command.Request();
        // The CDB bytes are copied, not the pointer, so a test can still read the log after the
        // record or command that held them is gone.
        scsiCdbs.push_back(std::vector<unsigned char>(request.cdb, request.cdb + request.cdbLength));
        scsiTimeouts.push_back(request.timeout);
        // One entry covers both settings: it is true only if pass-through and no-cache are set
        // together, and a false does not tell which one was absent.
        scsiFlags.push_back(command.PassThrough() && command.NoCache());
        // 0x03 is REQUEST SENSE. It is answered apart from the other commands and always with
        // GOOD, so a test can let a command fail through scsiStatus and still have the follow-up
        // succeed.
        const bool isRequestSense = request.cdb[0] == 0x03;
        if (isRequestSense) {
            // Clearing first means that a reply shorter than the buffer, say 18 bytes into 128, is
            // followed by zeros, and that an empty requestSenseReply reads as all zeros.
            std::memset(request.data, 0, request.dataLength);
            if (!requestSenseReply.empty())
                std::memcpy(request.data, requestSenseReply.data(),
                            std::min<std::size_t>(requestSenseReply.size(), request.dataLength));
            request.scsiStatus = 0;
            request.senseLength = 0;
            return true;
        }
        // The data is a rising pattern from 0xA0, so a test can check both ends of the transfer:
        // byte 0 is 0xA0 and byte 35 is 0xC3. It is filled in whatever status follows.
        if (request.data && request.transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE)
            for (std::uint32_t i = 0; i < request.dataLength; ++i)
                request.data[i] = static_cast<unsigned char>(0xA0 + i);
        request.scsiStatus = scsiStatus;
        // Counts the sense bytes really handed over, the smaller of what the test prepared and the
        // room the request offers. It stays 0 when the request has no sense buffer.
        std::uint32_t stored = 0;
        if (request.sense && request.senseLength) {
            stored = static_cast<std::uint32_t>(std::min<std::size_t>(senseReply.size(), request.senseLength));
            if (stored)
                std::memcpy(request.sense, senseReply.data(), stored);
        }
        // senseLength works in both directions: on the way in it is the room in the buffer, on the
        // way out the number of bytes stored. A caller that sends the same request again has to
        // set the room anew.
        request.senseLength = stored;
        // Any status but GOOD counts as a failed send, so a test steers the return value through
        // scsiStatus alone.
        return scsiStatus == 0;
    }
    unsigned int bufferSizeLimit() const override { return 0; }
    bool rescanScsiBus() const override { return true; }
    // SMP is declined here; the SMP tests use a Schema::Expander as their target instead.
    bool CanSendSMPCommand() const override { return false; }
    bool sendSMPCommand(SMPCommand&) const override { return false; }
    bool sendControllerResetCommand(unsigned char) const override { return false; }

    // Controller commands
    unsigned short maxLogicalUnits() const override { return 32; }
    unsigned short maxPhysicalUnits() const override { return 128; }
    // Logs opcode and time-out, then answers from the same scsiStatus and senseReply as the SCSI
    // side. Unlike there, sense is stored only for a nonzero status, and the data buffer is left
    // untouched.
    bool sendBMICCommand(BmicCommand& command) const override
    {
        BMICRequest& request = command.Request();
        bmicOpcodes.push_back(request.opcode);
        bmicTimeouts.push_back(request.timeout);
        // The operating system and controller errors are cleared, which leaves scsiStatus as the
        // one sign of failure an operation can go by.
        request.osError = 0;
        request.commandStatus = 0;
        request.scsiStatus = scsiStatus;
        std::uint32_t stored = 0;
        if (scsiStatus != 0 && request.sense && request.senseLength) {
            stored = static_cast<std::uint32_t>(std::min<std::size_t>(senseReply.size(), request.senseLength));
            if (stored)
                std::memcpy(request.sense, senseReply.data(), stored);
        }
        // Written back for a good status too, where it becomes 0, so the length of the caller's
        // buffer never passes for a count of returned bytes.
        request.senseLength = stored;
        return scsiStatus == 0;
    }
    unsigned int readSizeFromCacheFor(unsigned char const&) override { return 0; }
    void WriteSizeToCacheFor(unsigned char const&, unsigned int const&) override {}

    // ATA
    bool sendATACommand(ATACommand& command) const override
    {
        ATARequest& request = *command.Request();
        // One entry is logged per send, so the size of this log is also the number of ATA commands
        // that arrived.
        ataTimeouts.push_back(request.timeout);
        // The eleven result registers become 0x50 to 0x5A before success or failure is decided, so
        // a failing command has registers to report as well.
        for (unsigned int i = 0; i < 11; ++i)
            request.resultRegisters[i] = static_cast<unsigned char>(0x50 + i);
        request.osError = ataFails ? 5 : 0;
        return !ataFails;
    }

    // What the tests set. scsiStatus and senseReply serve both SCSI and controller commands; 2 is
    // CHECK CONDITION, the status that goes with sense data.
    unsigned char scsiStatus = 0;
    std::vector<unsigned char> senseReply;
    // Used for REQUEST SENSE alone, so a test can give it other sense than senseReply and tell
    // from the result which of the two was published.
    std::vector<unsigned char> requestSenseReply;
    bool ataFails = false;
    // The logs are mutable because the send methods that fill them are const. An empty log is how
    // the tests prove that nothing was sent.
    mutable std::vector<std::vector<unsigned char> > scsiCdbs;
    mutable std::vector<unsigned int> scsiTimeouts;
    mutable std::vector<bool> scsiFlags;
    mutable std::vector<unsigned int> bmicOpcodes;
    mutable std::vector<unsigned int> bmicTimeouts;
    mutable std::vector<unsigned int> ataTimeouts;
};

// A plain device without any transport.
Common::shared_ptr<Core::Device> PlainDevice() { return TestSupport::makeDevice("PLAIN", "1"); }

// T is deduced from the call and decides the type the argument value is built from. That is why
// callers cast a derived command to ScsiCommand* or BmicCommand* first, and why a plain number or
// a string serves as an argument of the wrong type.
template <class T>
void SetPointer(Core::DeviceOperation& op, const char* name, T value)
{
    op.SetArgument(Core::DeviceOperation::Argument(Core::DeviceOperation::ACTION_ABSOLUTE,
                                                   Core::DeviceOperation::ArgumentValue(name, Core::AttributeValue(value))));
}

std::string StatusOf(const Core::OperationReturn& result) { return result.getValueFor(Status::ATTR_NAME_STATUS); }
std::string ArgumentOf(const Core::OperationReturn& result)
{
    // Asks for the attribute before reading it and gives "" when no argument is named, which
    // matches the empty string in the ContractCase tables.
    return result.hasAttribute(Status::ATTR_NAME_ARGUMENT_NAME) ? result.getValueFor(Status::ATTR_NAME_ARGUMENT_NAME)
                                                                : "";
}

// A caller's INQUIRY record with its own buffers.
struct InquiryRecord {
    // INQUIRY; byte 4 is the allocation length, 36, the same as the size of the data buffer below.
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    unsigned char sense[32] = {0};
    // Points into the arrays of this same object. A copy of an InquiryRecord would still refer to
    // the buffers of the original, so the tests pass the address of the one they hold and keep it
    // alive during the visit.
    SCSIRequest request;
    InquiryRecord()
    {
        // Has to come before the assignments, as it clears the whole record, including the status
        // and error fields that are not set below.
        std::memset(&request, 0, sizeof request);
        request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
        // 45 is a value to recognise: a later test looks for it in the device's time-out log.
        request.timeout = 45;
        request.cdb = cdb;
        request.cdbLength = 6;
        request.data = data;
        request.dataLength = sizeof data;
        request.sense = sense;
        request.senseLength = sizeof sense;
    }
};

// A caller's command object: TEST UNIT READY.
class TestUnitReady : public ScsiCommand {
public:
    // The request is filled in at the moment of sending, then the base class does the send. Six
    // zero bytes are TEST UNIT READY, so the device logs a first byte of 0x00 here and 0x12 for an
    // InquiryRecord.
    bool sendCommand(SCSIDevice& device) override
    {
        // Static, because the request keeps the pointer after this method has returned.
        static unsigned char cdb[6] = {0};
        Request()->cdb = cdb;
        Request()->cdbLength = 6;
        Request()->transferType = Interface::SysMod::Command::TRANSFER_NONE;
        return ScsiCommand::sendCommand(device);
    }
};

// A controller command that is complete once constructed. Its opcode 0x11 differs from the 0x22 of
// the record in the contract test, so the log shows which of the two was sent.
class CallerBmic : public BmicCommand {
public:
    CallerBmic() { Request().opcode = 0x11; }
};

}  // namespace

// --- the argument contract, per operation ------------------------------------

struct ContractCase {
    // Goes into the failure trace, since the rows of a table share the same check lines.
    const char* label;
    int request;  // 0 absent, 1 right type, 2 wrong type
    int command;  // 0 absent, 1 right type, 2 wrong type
    const char* status;
    const char* argument;  // "" when none is named
    int sent;              // commands reaching the device
};

// The two forms are expected to differ in a single row: with no argument set, the write form
// answers "missing" and the read form "invalid". In the other rows they agree, and a request that
// is present is judged before the command.
TEST(PassThroughContract, ScsiWriteAndReadAnswerEachArgumentCombination)
{
    const char* SR = Dev::ATTR_NAME_SCSI_REQUEST;
    const char* SC = Dev::ATTR_NAME_SCSI_COMMAND;
    struct Row {
        ContractCase write, read;
    };
    // Each row holds the write expectation first and the read expectation second, in the order the
    // form loop picks them.
    const Row rows[] = {
        {{"none", 0, 0, Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, SC, 0},
         {"none", 0, 0, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, SC, 0}},
        {{"request", 1, 0, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1},
         {"request", 1, 0, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1}},
        {{"command", 0, 1, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1},
         {"command", 0, 1, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1}},
        {{"both", 1, 1, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1},
         {"both", 1, 1, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1}},
        {{"bad request beside good command", 2, 1, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, SR, 0},
         {"bad request beside good command", 2, 1, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, SR, 0}},
        {{"bad command", 0, 2, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, SC, 0},
         {"bad command", 0, 2, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, SC, 0}},
    };
    for (const Row& row : rows) {
        for (int form = 0; form < 2; ++form) {
            const ContractCase& c = form == 0 ? row.write : row.read;
            SCOPED_TRACE(std::string(form == 0 ? "write: " : "read: ") + c.label);
            // The holder owns the device and the reference only opens up its settings and logs, so
            // the holder must outlive it. A new device for each row and form keeps the log counts
            // independent.
            Common::shared_ptr<Core::Device> holder(new TransportDevice());
            TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
            InquiryRecord record;
            TestUnitReady command;
            Operations::WriteSCSICommand write;
            Operations::ReadSCSICommand read;
            // The two operations are unrelated types to the conditional operator; casting one to
            // the common base lets it yield a reference to either, so the arguments can be set in
            // one place.
            Core::DeviceOperation& op = form == 0 ? static_cast<Core::DeviceOperation&>(write) : read;
            if (c.request == 1)
                SetPointer(op, SR, &record.request);
            // The wrong type for a request is a valid command pointer filed under the request's
            // name.
            if (c.request == 2)
                SetPointer(op, SR, static_cast<ScsiCommand*>(&command));
            if (c.command == 1)
                SetPointer(op, SC, static_cast<ScsiCommand*>(&command));
            // The wrong type for a command is a plain int.
            if (c.command == 2)
                SetPointer(op, SC, 7);
            const Core::OperationReturn result =
                form == 0 ? write.visit(static_cast<Core::Device&>(device)) : read.visit(static_cast<Core::Device&>(device));
            EXPECT_EQ(StatusOf(result), c.status);
            EXPECT_EQ(ArgumentOf(result), c.argument);
            // ASSERT, because the next check indexes the first entry and must not run on an empty
            // log.
            ASSERT_EQ(device.scsiCdbs.size(), static_cast<std::size_t>(c.sent));
            // In the "both" row the two candidates differ in their first CDB byte, 0x12 for the
            // record and 0x00 for TEST UNIT READY, so this byte shows which one went out.
            if (c.sent && c.request == 1) {
                EXPECT_EQ(device.scsiCdbs[0][0], 0x12) << "the request, not the command object, is sent";
            }
        }
    }
}

// The order of precedence is the reverse of the SCSI one: a command that is present decides, so a
// bad one is refused even beside a good request. The answers to no argument are swapped as well,
// "invalid" for the write form and "missing" for the read form.
TEST(PassThroughContract, ControllerCommandTriesTheCommandFirstAndTheReadFormTakesOnlyACommand)
{
    const char* BR = Dev::ATTR_NAME_BMIC_REQUEST;
    const char* BC = Dev::ATTR_NAME_BMIC_COMMAND;
    const ContractCase writeCases[] = {
        {"none", 0, 0, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, BC, 0},
        {"request", 1, 0, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1},
        {"command", 0, 1, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1},
        {"both: command sent", 1, 1, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1},
        {"bad command beside good request", 1, 2, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, BC, 0},
        {"bad request alone", 2, 0, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, BR, 0},
    };
    // The request column stays 0 here. The wrong type in the last row is a pointer to a
    // BMICRequest, which the write form would accept under its own argument name.
    const ContractCase readCases[] = {
        {"none", 0, 0, Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, BC, 0},
        {"command", 0, 1, Status::ATTR_VALUE_STATUS_SUCCESS, "", 1},
        {"request record as command", 0, 2, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, BC, 0},
    };
    for (int form = 0; form < 2; ++form) {
        const ContractCase* begin = form == 0 ? writeCases : readCases;
        // sizeof is applied to the arrays themselves, 6 and 3 rows; taken through begin it would
        // measure a pointer.
        const std::size_t count = form == 0 ? sizeof writeCases / sizeof *writeCases : sizeof readCases / sizeof *readCases;
        for (const ContractCase* c = begin; c != begin + count; ++c) {
            SCOPED_TRACE(std::string(form == 0 ? "write: " : "read: ") + c->label);
            Common::shared_ptr<Core::Device> holder(new TransportDevice());
            TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
            BMICRequest record;
            // The zeroed record has no data and no sense length, so it passes the record checks,
            // and only the arguments decide the outcome.
            std::memset(&record, 0, sizeof record);
            // Differs from CallerBmic's 0x11, so the opcode log can tell the record from the
            // command object.
            record.opcode = 0x22;
            CallerBmic command;
            Operations::WriteBMICCommand write;
            Operations::ReadBMICCommand read;
            Core::DeviceOperation& op = form == 0 ? static_cast<Core::DeviceOperation&>(write) : read;
            if (c->request == 1)
                SetPointer(op, BR, &record);
            if (c->request == 2)
                SetPointer(op, BR, static_cast<BmicCommand*>(&command));
            if (c->command == 1)
                SetPointer(op, BC, static_cast<BmicCommand*>(&command));
            if (c->command == 2)
                SetPointer(op, BC, &record);
            const Core::OperationReturn result =
                form == 0 ? write.visit(static_cast<Core::Device&>(device)) : read.visit(static_cast<Core::Device&>(device));
            EXPECT_EQ(StatusOf(result), c->status);
            EXPECT_EQ(ArgumentOf(result), c->argument);
            ASSERT_EQ(device.bmicOpcodes.size(), static_cast<std::size_t>(c->sent));
            if (c->sent && c->command == 1) {
                EXPECT_EQ(device.bmicOpcodes[0], 0x11u) << "the command object, not the record, is sent";
            }
        }
    }
}

// Covers the two transports without a separate read form. For both, a missing argument is reported
// under the command's name and a request of the wrong type under the request's name.
TEST(PassThroughContract, AtaAndSmpAnswerMissingAndWrongTypes)
{
    Common::shared_ptr<Core::Device> holder(new TransportDevice());
    TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
    {
        Operations::SendATACommand op;
        // The operation has no arguments yet at this first visit; the same object is then given
        // two and visited again.
        EXPECT_EQ(ArgumentOf(op.visit(static_cast<Core::Device&>(device))), Dev::ATTR_NAME_ATA_COMMAND);
        ATACommand command;
        // An int as the request beside a valid command: the request is judged first, so the good
        // command does not rescue the call and the device sees nothing.
        SetPointer(op, Dev::ATTR_NAME_ATA_REQUEST, 3);
        SetPointer(op, Dev::ATTR_NAME_ATA_COMMAND, &command);
        const Core::OperationReturn result = op.visit(static_cast<Core::Device&>(device));
        EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        EXPECT_EQ(ArgumentOf(result), Dev::ATTR_NAME_ATA_REQUEST);
        EXPECT_TRUE(device.ataTimeouts.empty());
    }
    // Both visits to this expander are expected to end with an answer about the arguments, so no
    // real device has to stand behind the name.
    Common::shared_ptr<Core::Device> expander(new Schema::Expander("not-a-handle"));
    Schema::Expander& smpTarget = dynamic_cast<Schema::Expander&>(*expander);
    {
        Operations::SendSMPCommand op;
        Core::OperationReturn result = op.visit(smpTarget);
        EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING);
        EXPECT_EQ(ArgumentOf(result), Dev::ATTR_NAME_SMP_COMMAND);
        // A string instead of a pointer to an SMPRequest. The operation is the one already
        // visited, so this also shows that an earlier refusal does not stick.
        SetPointer(op, Dev::ATTR_NAME_SMP_REQUEST, std::string("frame"));
        result = op.visit(smpTarget);
        EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        EXPECT_EQ(ArgumentOf(result), Dev::ATTR_NAME_SMP_REQUEST);
    }
}

// --- devices without the needed interface -------------------------------------

TEST(PassThroughContract, ADeviceWithoutTheInterfaceIsNotSupportedNotASilentSuccess)
{
    // The write forms, the controller read and the ATA operation each get an argument of the right
    // type, which leaves the device as the reason for the refusal.
    Common::shared_ptr<Core::Device> plain = PlainDevice();
    InquiryRecord record;
    BMICRequest bmic;
    std::memset(&bmic, 0, sizeof bmic);
    ATARequest ata;
    std::memset(&ata, 0, sizeof ata);
    CallerBmic command;

    Operations::WriteSCSICommand writeScsi;
    SetPointer(writeScsi, Dev::ATTR_NAME_SCSI_REQUEST, &record.request);
    EXPECT_EQ(StatusOf(writeScsi.visit(*plain)), Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
    Operations::WriteBMICCommand writeBmic;
    SetPointer(writeBmic, Dev::ATTR_NAME_BMIC_REQUEST, &bmic);
    EXPECT_EQ(StatusOf(writeBmic.visit(*plain)), Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
    Operations::ReadBMICCommand readBmic;
    SetPointer(readBmic, Dev::ATTR_NAME_BMIC_COMMAND, static_cast<BmicCommand*>(&command));
    EXPECT_EQ(StatusOf(readBmic.visit(*plain)), Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
    Operations::SendATACommand sendAta;
    SetPointer(sendAta, Dev::ATTR_NAME_ATA_REQUEST, &ata);
    EXPECT_EQ(StatusOf(sendAta.visit(*plain)), Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
    // No argument is set, yet the answer is a failure that names the device, where the contract
    // test expects "invalid argument" for the same call on a capable device. The device is
    // therefore checked ahead of the arguments in this form, and it reports FAILURE rather than
    // NOT_SUPPORTED.
    Operations::ReadSCSICommand readScsi;
    const Core::OperationReturn result = readScsi.visit(*plain);
    EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_OPERATION_FAILURE_REASON),
              "ATTR_VALUE_OPERATION_FAILURE_REASON_INVALID_SCSI_DEVICE");
}

// --- records refused before any send ------------------------------------------

TEST(PassThroughRecords, UnsoundRecordsAreRefusedNamingTheRequestAndNothingIsSent)
{
    // Stands in for both SMP frames near the end of this test.
    unsigned char buffer[8] = {0};
    struct Case {
        const char* label;
        // A plain function pointer is enough, as the lambdas below capture nothing. Each one
        // damages a single field of a record that is otherwise sound.
        void (*spoil)(SCSIRequest&);
    };
    // Clearing a pointer leaves its length in place, 36 for the data and 32 for the sense, which
    // is what makes the last two records contradictory.
    const Case cases[] = {
        {"null CDB", [](SCSIRequest& r) { r.cdb = nullptr; }},
        {"CDB of 0 bytes", [](SCSIRequest& r) { r.cdbLength = 0; }},
        {"CDB of 17 bytes", [](SCSIRequest& r) { r.cdbLength = 17; }},
        {"data length without buffer", [](SCSIRequest& r) { r.data = nullptr; }},
        {"sense length without buffer", [](SCSIRequest& r) { r.sense = nullptr; }},
    };
    for (const Case& c : cases) {
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(std::string(c.label) + (form ? " (read)" : " (write)"));
            Common::shared_ptr<Core::Device> holder(new TransportDevice());
            TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
            // Built anew for each form, so the damage done by one case does not carry over into
            // the next.
            InquiryRecord record;
            c.spoil(record.request);
            Operations::WriteSCSICommand write;
            Operations::ReadSCSICommand read;
            Core::DeviceOperation& op = form == 0 ? static_cast<Core::DeviceOperation&>(write) : read;
            SetPointer(op, Dev::ATTR_NAME_SCSI_REQUEST, &record.request);
            const Core::OperationReturn result =
                form == 0 ? write.visit(static_cast<Core::Device&>(device)) : read.visit(static_cast<Core::Device&>(device));
            EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
            EXPECT_EQ(ArgumentOf(result), Dev::ATTR_NAME_SCSI_REQUEST);
            // The refusal has to come before the send; a device that had already received the
            // command could not be spared its effect.
            EXPECT_TRUE(device.scsiCdbs.empty());
        }
    }

    // One device serves the remaining cases. As none of them may send, its logs must stay empty to
    // the end, and a stray send would also show in the checks that follow it.
    Common::shared_ptr<Core::Device> holder(new TransportDevice());
    TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
    // Controller commands: a sense length without buffer, and sizes the
    // CDB's 16-bit size field cannot carry.
    std::vector<unsigned char> big(65540);
    // Cut to 16 bits, 65536 would become 0 and 65540 would become 4, so the CDB would announce a
    // different size from the one transferred. The last case has a sizeOverride of 8 over only 4
    // bytes of data.
    const std::pair<const char*, void (*)(BMICRequest&, unsigned char*)> bmicCases[] = {
        {"sense length without buffer", [](BMICRequest& r, unsigned char*) { r.senseLength = 32; }},
        {"65536 bytes", [](BMICRequest& r, unsigned char* d) { r.data = d; r.dataLength = 65536; }},
        {"65540 bytes out", [](BMICRequest& r, unsigned char* d) { r.data = d; r.dataLength = 65540; r.transferType = Interface::SysMod::Command::TRANSFER_TO_DEVICE; }},
        {"override beyond the data", [](BMICRequest& r, unsigned char* d) { r.data = d; r.dataLength = 4; r.sizeOverride = 8; }},
    };
    for (const auto& c : bmicCases) {
        SCOPED_TRACE(c.first);
        BMICRequest bmic;
        std::memset(&bmic, 0, sizeof bmic);
        // The buffer is as long as the largest case, so each data length here is backed by real
        // memory and it is the size itself that gets refused.
        c.second(bmic, big.data());
        Operations::WriteBMICCommand writeBmic;
        SetPointer(writeBmic, Dev::ATTR_NAME_BMIC_REQUEST, &bmic);
        EXPECT_EQ(ArgumentOf(writeBmic.visit(static_cast<Core::Device&>(device))), Dev::ATTR_NAME_BMIC_REQUEST);
        EXPECT_TRUE(device.bmicOpcodes.empty());
    }

    // A caller's own command object of such a length: the argument is
    // refused (not a failure to reach the controller), nothing is sent.
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read ? "read, 65536 bytes" : "write, 65536 bytes");
        CallerBmic command;
        command.Request().data = big.data();
        command.Request().dataLength = 65536;
        // Declared outside the branches because the operations live only inside them, while the
        // checks below are shared.
        Core::OperationReturn result;
        if (read) {
            Operations::ReadBMICCommand readBmic;
            SetPointer(readBmic, Dev::ATTR_NAME_BMIC_COMMAND, static_cast<BmicCommand*>(&command));
            result = readBmic.visit(static_cast<Core::Device&>(device));
        } else {
            Operations::WriteBMICCommand writeBmic;
            SetPointer(writeBmic, Dev::ATTR_NAME_BMIC_COMMAND, static_cast<BmicCommand*>(&command));
            result = writeBmic.visit(static_cast<Core::Device&>(device));
        }
        EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID);
        // The argument named is the command, not the request, since that is the one the caller
        // supplied.
        EXPECT_EQ(ArgumentOf(result), Dev::ATTR_NAME_BMIC_COMMAND);
        EXPECT_TRUE(device.bmicOpcodes.empty());
    }

    ATARequest ata;
    std::memset(&ata, 0, sizeof ata);
    ata.dataLength = 512;  // no data buffer
    Operations::SendATACommand sendAta;
    SetPointer(sendAta, Dev::ATTR_NAME_ATA_REQUEST, &ata);
    EXPECT_EQ(ArgumentOf(sendAta.visit(static_cast<Core::Device&>(device))), Dev::ATTR_NAME_ATA_REQUEST);
    EXPECT_TRUE(device.ataTimeouts.empty());

    Common::shared_ptr<Core::Device> expander(new Schema::Expander("not-a-handle"));
    // The first pass makes the request frame too long and the second the response frame; the
    // conditional below picks the field to assign, and the other length stays 0.
    for (int frame = 0; frame < 2; ++frame) {
        SMPRequest smp;
        std::memset(&smp, 0, sizeof smp);
        // Both pointers lead to the same 8 bytes although 1017 are claimed, so the length alone
        // has to cause the refusal, before a byte is read or written through them.
        smp.requestData = buffer;
        smp.responseData = buffer;
        (frame == 0 ? smp.requestDataLength : smp.responseDataLength) = 1017;
        Operations::SendSMPCommand sendSmp;
        SetPointer(sendSmp, Dev::ATTR_NAME_SMP_REQUEST, &smp);
        EXPECT_EQ(ArgumentOf(sendSmp.visit(dynamic_cast<Schema::Expander&>(*expander))), Dev::ATTR_NAME_SMP_REQUEST);
    }
}

// --- SCSI ----------------------------------------------------------------------

TEST(ScsiPassThrough, TheRecordReachesTheDeviceAsItStandsAndGetsOnlyTheAnswerBack)
{
    // Shared by both forms, so the log holds one INQUIRY from each by the end of the test.
    Common::shared_ptr<Core::Device> holder(new TransportDevice());
    TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
    for (int form = 0; form < 2; ++form) {
        InquiryRecord record;
        // Copies the pointers, not the buffers, so the comparisons below ask whether the record
        // still refers to the same memory.
        SCSIRequest before = record.request;
        Operations::WriteSCSICommand write;
        Operations::ReadSCSICommand read;
        Core::DeviceOperation& op = form == 0 ? static_cast<Core::DeviceOperation&>(write) : read;
        SetPointer(op, Dev::ATTR_NAME_SCSI_REQUEST, &record.request);
        const Core::OperationReturn result =
            form == 0 ? write.visit(static_cast<Core::Device&>(device)) : read.visit(static_cast<Core::Device&>(device));
        EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_SUCCESS);
        // What was asked stays as it was; the statuses, the sense bytes
        // stored and the data bytes received come back into the record.
        EXPECT_EQ(record.request.transferType, before.transferType);
        EXPECT_EQ(record.request.timeout, before.timeout);
        EXPECT_EQ(record.request.cdb, before.cdb);
        EXPECT_EQ(record.request.cdbLength, before.cdbLength);
        EXPECT_EQ(record.request.data, before.data);
        EXPECT_EQ(record.request.sense, before.sense);
        EXPECT_EQ(record.request.dataLength, before.dataLength);
        EXPECT_EQ(record.request.scsiStatus, 0);
        EXPECT_EQ(record.request.osError, 0u);
        // The room was 32 bytes. The device has no sense to give here and stores 0, so the length
        // may shrink but must not grow.
        EXPECT_LE(record.request.senseLength, before.senseLength);
        EXPECT_EQ(record.data[0], 0xA0);
        // The last of the 36 bytes, 0xC3, which shows that the transfer reached the end of the
        // caller's own buffer.
        EXPECT_EQ(record.data[35], 0xA0 + 35);
        // back() is the entry of the current form, as the device keeps the log of both.
        EXPECT_EQ(device.scsiTimeouts.back(), 45u);
        EXPECT_EQ(device.scsiFlags.back(), form == 1) << "only the read form forces pass-through and no cache";
        // The SCSI status is published as an attribute by the read form only; a caller of the
        // write form finds it in the record.
        EXPECT_EQ(result.hasAttribute(Status::ATTR_NAME_SCSI_STATUS), form == 1);
        if (form == 1) {
            EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_STATUS), "0");
        }
    }
    EXPECT_EQ(device.scsiCdbs.size(), 2u) << "no REQUEST SENSE after GOOD";
}

TEST(ScsiPassThrough, ReadFormPublishesTheReturnedSenseAndAsksForSenseOnlyWhenNoneCameBack)
{
    Common::shared_ptr<Core::Device> holder(new TransportDevice());
    TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
    // CHECK CONDITION for the INQUIRYs; the device still answers REQUEST SENSE with GOOD.
    device.scsiStatus = 2;
    device.requestSenseReply = FixedSense(0, 0, 0);  // what Linux answers after the sense was returned

    // Key 5 is ILLEGAL REQUEST. The REQUEST SENSE reply above carries key 0, so a needless
    // follow-up would show in the published key as well as in the log.
    device.senseReply = FixedSense(5, 0x20, 0);
    InquiryRecord withSense;
    Operations::ReadSCSICommand read;
    SetPointer(read, Dev::ATTR_NAME_SCSI_REQUEST, &withSense.request);
    Core::OperationReturn result = read.visit(static_cast<Core::Device&>(device));
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_STATUS), "2");
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_SENSE_KEY), "5");
    // Sense values are published in decimal: 0x20 reads as 32.
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_ASC), "32");
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_ASCQ), "0");
    EXPECT_NE(StatusOf(result), Status::ATTR_VALUE_STATUS_SUCCESS);
    // The counts further down build on this one, so the test stops here if it is wrong.
    ASSERT_EQ(device.scsiCdbs.size(), 1u) << "no follow-up REQUEST SENSE";

    // With no sense returned, the operation has to fetch it, and the reply now carries a different
    // key, 6, to show where the published values come from.
    device.senseReply.clear();
    device.requestSenseReply = FixedSense(6, 0x29, 1);
    InquiryRecord withoutSense;
    Operations::ReadSCSICommand again;
    SetPointer(again, Dev::ATTR_NAME_SCSI_REQUEST, &withoutSense.request);
    result = again.visit(static_cast<Core::Device&>(device));
    // One INQUIRY from the first part, then the second INQUIRY and its REQUEST SENSE, which is
    // therefore entry 2.
    ASSERT_EQ(device.scsiCdbs.size(), 3u);
    EXPECT_EQ(device.scsiCdbs[2][0], 0x03);
    // Byte 4 of REQUEST SENSE is the allocation length.
    EXPECT_EQ(device.scsiCdbs[2][4], 128);
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_SENSE_KEY), "6");
    // 0x29 in decimal.
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_ASC), "41");
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_ASCQ), "1");
}

// --- controller commands -------------------------------------------------------

namespace {

// Records the waits instead of spending them: 61 waits of 2000 milliseconds would hold up a single
// case for about two minutes.
class SleepCounter : public Core::SysMod::LinuxPlatform {
public:
    void SleepMilliseconds(unsigned int milliseconds) override { sleeps.push_back(milliseconds); }
    std::vector<unsigned int> sleeps;
};

}  // namespace

// Sends a command that fails each time with the same sense and counts how often the operation
// tries again, once per kind of sense.
TEST(BmicPassThrough, RetriesFollowTheCallersSenseAndTheRecordStaysUnchanged)
{
    SleepCounter clock;
    // The platform is replaced for the whole process and clock is a local object, so the previous
    // one has to be put back before the test returns. A failed ASSERT would leave early and skip
    // that; the checks in between are EXPECTs.
    Core::SysMod::Platform* previous = Core::SysMod::SetPlatform(&clock);
    struct Case {
        unsigned char key, asc;
        std::size_t sends;
    };
    // Unit attention (6) and not ready (2) are sent 61 times, the first attempt and 60 retries;
    // illegal request (5) is given up after one.
    const Case cases[] = {{6, 0x29, 61}, {5, 0x24, 1}, {2, 0x04, 61}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.key));
        // The clock outlives the cases, so the waits of the previous one must be dropped.
        clock.sleeps.clear();
        Common::shared_ptr<Core::Device> holder(new TransportDevice());
        TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
        device.scsiStatus = 2;
        device.senseReply = FixedSense(c.key, c.asc, 0);
        unsigned char sense[32] = {0};
        BMICRequest record;
        // The record is compared with memcmp below, padding included, so it is cleared as a whole
        // and not just field by field.
        std::memset(&record, 0, sizeof record);
        record.opcode = 0x26;
        record.timeout = 20;
        record.sense = sense;
        record.senseLength = sizeof sense;
        const BMICRequest before = record;
        Operations::WriteBMICCommand op;
        SetPointer(op, Dev::ATTR_NAME_BMIC_REQUEST, &record);
        const Core::OperationReturn result = op.visit(static_cast<Core::Device&>(device));
        EXPECT_EQ(device.bmicOpcodes.size(), c.sends);
        // As many waits as sends are expected when the command is retried, 61 of each, and none
        // when it is not.
        EXPECT_EQ(clock.sleeps, std::vector<unsigned int>(c.sends == 1 ? 0 : 61, 2000));
        EXPECT_EQ(device.bmicTimeouts.front(), 20u) << "the record's time-out reaches the driver";
        // The device writes scsiStatus and senseLength into the request it receives, so an
        // unchanged record means that the operation sent a request of its own. The sense buffer
        // lies behind a pointer and is not part of this comparison.
        EXPECT_EQ(std::memcmp(&before, &record, sizeof before), 0);
        EXPECT_NE(StatusOf(result), Status::ATTR_VALUE_STATUS_SUCCESS);
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_SCSI_SENSE_KEY), std::to_string(c.key))
            << "the failure names the sense the controller returned";
    }
    // From here on nothing may use clock, which ends with this function.
    Core::SysMod::SetPlatform(previous);
}

// --- ATA -----------------------------------------------------------------------

TEST(AtaPassThrough, TheRecordsTimeOutIsSentAndTheAnswerIsWrittenBackEvenOnFailure)
{
    // Runs the same record twice, and the expectations differ in the status alone.
    for (int fails = 0; fails < 2; ++fails) {
        SCOPED_TRACE(fails ? "failing" : "succeeding");
        Common::shared_ptr<Core::Device> holder(new TransportDevice());
        TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
        device.ataFails = fails != 0;
        ATARequest record;
        std::memset(&record, 0, sizeof record);
        record.timeout = 30;
        // 0xEC is IDENTIFY DEVICE. The device does not look at it; it is a value to find unchanged
        // in the record afterwards.
        record.currentRegisters[6] = 0xEC;
        const ATARequest before = record;
        Operations::SendATACommand op;
        SetPointer(op, Dev::ATTR_NAME_ATA_REQUEST, &record);
        const Core::OperationReturn result = op.visit(static_cast<Core::Device&>(device));
        // Exactly one send, so a failing command is not repeated; the next line needs the entry to
        // exist.
        ASSERT_EQ(device.ataTimeouts.size(), 1u);
        EXPECT_EQ(device.ataTimeouts[0], 30u);
        EXPECT_EQ(StatusOf(result), fails ? Status::ATTR_VALUE_STATUS_FAILURE : Status::ATTR_VALUE_STATUS_SUCCESS);
        // The eleven registers as two-digit upper-case hex with a space between them, 0x50 + 10
        // giving the final 5A.
        EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_ATA_RESULT_REGISTERS), "50 51 52 53 54 55 56 57 58 59 5A");
        // A failed command's registers and statuses are the administrator's
        // evidence: they come back into the record as a success's do; what
        // was asked stays as it was.
        EXPECT_EQ(record.resultRegisters[10], 0x5A);
        EXPECT_EQ(record.timeout, 30u);
        EXPECT_EQ(record.currentRegisters[6], before.currentRegisters[6]);
        EXPECT_EQ(record.transferType, before.transferType);
        EXPECT_EQ(record.data, before.data);
    }
}

// --- SMP -----------------------------------------------------------------------

TEST(SmpPassThrough, ResponseBytesAreWrittenBackEvenAfterAFailedSend)
{
    // There is no usable device behind this name, so the send fails after the record has passed
    // its checks.
    Common::shared_ptr<Core::Device> expander(new Schema::Expander("not-a-handle"));
    unsigned char response[64] = {0};
    SMPRequest record;
    // A fill other than zero makes fields that were never written recognisable, and it gives
    // osError a nonzero start, which matters for the two checks on it below.
    std::memset(&record, 0xEE, sizeof record);
    // A null request buffer is accepted because its length is 0. Both must be set, as the fill
    // left neither of them valid.
    record.requestData = nullptr;
    record.requestDataLength = 0;
    record.responseData = response;
    record.responseDataLength = sizeof response;
    record.frameType = 0x40;
    record.function = 0x10;
    const SMPRequest before = record;
    Operations::SendSMPCommand op;
    SetPointer(op, Dev::ATTR_NAME_SMP_REQUEST, &record);
    const Core::OperationReturn result = op.visit(dynamic_cast<Schema::Expander&>(*expander));
    EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_FAILURE);
    EXPECT_EQ(record.frameType, 0x40);
    EXPECT_EQ(record.function, 0x10);
    // The node's error comes back too, as the SCSI, controller-command and
    // ATA records carry it: the caller tells a request that reached no
    // device from one the expander answered.
    EXPECT_NE(record.osError, 0);
    // Being nonzero is not enough, since the 0xEE fill was nonzero already; the value must also
    // have changed.
    EXPECT_NE(record.osError, before.osError);
    // Only the first 10 bytes are compared, because the record as a whole is meant to differ:
    // osError has just been seen to change.
    EXPECT_EQ(std::memcmp(&before, &record, 10), 0);
}

// A stale key 6 in the buffer would bring the 61 sends of the retry test above, so a single send
// shows that it was not taken for an answer.
TEST(BmicPassThrough, TheRetryRuleReadsTheCallersSenseOnlyWithinTheReturnedLength)
{
    SleepCounter clock;
    Core::SysMod::Platform* previous = Core::SysMod::SetPlatform(&clock);
    Common::shared_ptr<Core::Device> holder(new TransportDevice());
    TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
    device.scsiStatus = 2;
    // The sense key is byte 2, just past what is returned here, so this reply contains no key to
    // act on.
    device.senseReply = {0x70, 0x00};  // two bytes returned
    // Stale UNIT ATTENTION left in the caller's buffer past those two bytes.
    std::vector<unsigned char> stale = FixedSense(6, 0x29, 0);
    // Fills up to 32 bytes, the room offered to the device. After the send, bytes 0 and 1 are new
    // and byte 2 still holds the old 6.
    stale.resize(32, 0);
    BMICRequest record;
    std::memset(&record, 0, sizeof record);
    record.opcode = 0x26;
    record.sense = stale.data();
    record.senseLength = static_cast<std::uint32_t>(stale.size());
    Operations::WriteBMICCommand op;
    SetPointer(op, Dev::ATTR_NAME_BMIC_REQUEST, &record);
    // The result is not looked at; the number of sends and waits is what counts here.
    op.visit(static_cast<Core::Device&>(device));
    EXPECT_EQ(device.bmicOpcodes.size(), 1u);
    EXPECT_TRUE(clock.sleeps.empty());
    // Both checks above are EXPECTs, so this line is reached even when they fail.
    Core::SysMod::SetPlatform(previous);
}

// The ATA and SMP pass-throughs can change a device: performed through the
// device, their filter is asked again, so a device the filter refuses (here
// an ATA-capable device that is no drive) gets nothing sent.
TEST(PassThroughRecords, AtaAndSmpPassThroughsAreWritesWhoseFilterIsAskedAgain)
{
    // The type is what marks them as able to change a device, so it is checked directly before the
    // effect is tried out below.
    EXPECT_EQ(Operations::SendATACommand().eType(), Core::DeviceOperation::WRITE);
    EXPECT_EQ(Operations::SendSMPCommand().eType(), Core::DeviceOperation::WRITE);
    Common::shared_ptr<Core::Device> holder(new TransportDevice());
    TransportDevice& device = dynamic_cast<TransportDevice&>(*holder);
    unsigned char data[512] = {0};
    ATARequest ata;
    std::memset(&ata, 0, sizeof ata);
    // A sound record, 512 bytes with a buffer to match, so the refusal cannot be blamed on the
    // argument.
    ata.data = data;
    ata.dataLength = sizeof data;
    Common::shared_ptr<Core::DeviceOperation> sendAta(new Operations::SendATACommand());
    SetPointer(*sendAta, Dev::ATTR_NAME_ATA_REQUEST, &ata);
    // perform goes through the device and its filter check, unlike the direct visit calls in the
    // tests above, which is why a device that can send ATA commands is still refused.
    const Core::OperationReturn result = holder->perform(sendAta);
    EXPECT_EQ(StatusOf(result), Status::ATTR_VALUE_STATUS_NOT_SUPPORTED);
    EXPECT_TRUE(device.ataTimeouts.empty());
}
