// The raw-command options of `vorn run`: the records they build, the
// buffers they own, and the option texts refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bmiccommand.h"
#include "commanderror.h"
#include "passthrough.h"
#include "passthroughargument.h"

namespace Dev = Interface::StorageMod::Device;
using Client::PassThroughOptions;
using Client::PassThroughRequest;

namespace {

// Builds raw-command requests from option texts and checks the outcome without a device. In the
// accepting tests a PassThroughRequest is constructed from the options and applied, under a named
// device operation, to a Recorder; the record left on it is then fetched by attribute name and
// compared field by field. The refusing test stops at construction, where a CommandError has to
// appear. The operation name passed to apply decides the form of the record, since one Recorder
// class, whose type is WRITE, serves read, write and send operations alike.
class Recorder : public Core::DeviceOperation {
public:
    Recorder() : Core::DeviceOperation(MODIFIER_NONE) {}
    std::string nameImpl() const override { return "RECORDER"; }
    EnType eTypeImpl() const override { return WRITE; }
};

// T has to be the type that belongs to the attribute name, as the name alone does not tell it.
// Each caller asserts the result is not null before reading it, so an absent record ends that test
// instead of crashing it.
template <class T>
T* pointer(const Recorder& op, const char* name)
{
    return Operations::PassThrough::ArgumentPointer<T>(op, name);
}

// Constructs the request and goes no further, so a refusal counts only if the constructor raises
// it, before anything is applied. An accepted option set gives 0; an exception of another type is
// not caught here and fails the test.
int usageStatus(const PassThroughOptions& options)
{
    try {
        PassThroughRequest request(options);
    } catch (const Client::CommandError& e) {
        return e.exitStatus();
    }
    return 0;
}

}  // namespace

TEST(PassThroughOptions, ScsiRecordCarriesTheCdbDataInSenseAndDefaultTimeOut)
{
    PassThroughOptions o;
    // Six hex pairs give cdbLength 6. Byte 4 is 0x24, which is 36, the same length that dataIn
    // states in decimal.
    o.cdb = "12 00 00 00 24 00";
    o.dataIn = "36";
    PassThroughRequest request(o);
    Recorder op;
    request.apply(op, Dev::OPERATION_READ_SCSI_COMMAND);
    Interface::SysMod::Command::SCSIRequest* record =
        pointer<Interface::SysMod::Command::SCSIRequest>(op, Dev::ATTR_NAME_SCSI_REQUEST);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->cdbLength, 6);
    EXPECT_EQ(record->cdb[4], 0x24);
    EXPECT_EQ(record->dataLength, 36u);
    EXPECT_EQ(record->transferType, Interface::SysMod::Command::TRANSFER_FROM_DEVICE);
    // No time-out was given, so this is the default in seconds.
    EXPECT_EQ(record->timeout, 60u);
    EXPECT_NE(record->sense, nullptr);
    EXPECT_TRUE(Operations::PassThrough::IsSendable(*record));
}

TEST(PassThroughOptions, ADataOutFileIsSentWithExactlyItsBytes)
{
    // A writable array is needed, because mkstemp replaces the X characters in place with the name
    // it chose.
    char path[] = "/tmp/vorn-passthrough-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "ABCDE", 5), 5);
    close(fd);
    PassThroughOptions o;
    o.cdb = "2a00000000000000010000";
    o.dataOut = path;
    o.timeout = "7";
    PassThroughRequest request(o);
    // Removing the file between construction and apply proves that the constructor has already
    // read it: the bytes checked below can only come from the request's own copy.
    std::remove(path);
    Recorder op;
    request.apply(op, Dev::OPERATION_WRITE_SCSI_COMMAND);
    Interface::SysMod::Command::SCSIRequest* record =
        pointer<Interface::SysMod::Command::SCSIRequest>(op, Dev::ATTR_NAME_SCSI_REQUEST);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->dataLength, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record->data), 5), "ABCDE");
    EXPECT_EQ(record->transferType, Interface::SysMod::Command::TRANSFER_TO_DEVICE);
    EXPECT_EQ(record->timeout, 7u);
}

TEST(PassThroughOptions, ControllerCommandIsARecordForTheWriteFormAndACommandForTheReadForm)
{
    PassThroughOptions o;
    // The fields are opcode, parameter and index, separated by commas; hex with 0x and plain
    // decimal may be mixed.
    o.bmic = "0x26,0x01020304,5";
    o.dataIn = "512";
    PassThroughRequest request(o);
    Recorder write;
    request.apply(write, Dev::OPERATION_WRITE_BMIC_COMMAND);
    Interface::SysMod::Command::BMICRequest* record =
        pointer<Interface::SysMod::Command::BMICRequest>(write, Dev::ATTR_NAME_BMIC_REQUEST);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->opcode, 0x26);
    EXPECT_EQ(record->parameter, 0x01020304u);
    EXPECT_EQ(record->index, 5);
    EXPECT_EQ(record->dataLength, 512u);
    Recorder read;
    // The same request is applied a second time under the read operation. It then hands over a
    // BmicCommand under a different attribute name, and the raw record must be absent.
    request.apply(read, Dev::OPERATION_READ_BMIC_COMMAND);
    BmicCommand* command = pointer<BmicCommand>(read, Dev::ATTR_NAME_BMIC_COMMAND);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->Request().opcode, 0x26);
    EXPECT_FALSE(read.hasArgument(Dev::ATTR_NAME_BMIC_REQUEST));
}

TEST(PassThroughOptions, SmpAndAtaRecordsStayWithinTheirLimits)
{
    PassThroughOptions smp;
    // The first two bytes become frame type 0x40 and function 0x10. The other four are request
    // data: requestDataLength counts them as 4 bytes, requestLength as 1 word of four bytes.
    smp.smp = "40 10 00 00 00 00";
    smp.response = "64";
    PassThroughRequest smpRequest(smp);
    Recorder op;
    smpRequest.apply(op, Dev::OPERATION_SEND_SMP_COMMAND);
    Interface::SysMod::Command::SMPRequest* frame =
        pointer<Interface::SysMod::Command::SMPRequest>(op, Dev::ATTR_NAME_SMP_REQUEST);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameType, 0x40);
    EXPECT_EQ(frame->function, 0x10);
    EXPECT_EQ(frame->requestDataLength, 4u);
    EXPECT_EQ(frame->requestLength, 1u);
    EXPECT_EQ(frame->responseDataLength, 64u);

    PassThroughOptions ata;
    // Sixteen bytes in two groups of eight. The last byte of the second group, ec, arrives as
    // currentRegisters[7].
    ata.ata = "0000000000000000 00000000000000ec";
    ata.dataIn = "512";
    PassThroughRequest ataRequest(ata);
    Recorder ataOp;
    ataRequest.apply(ataOp, Dev::OPERATION_SEND_ATA_COMMAND);
    Interface::SysMod::Command::ATARequest* registers =
        pointer<Interface::SysMod::Command::ATARequest>(ataOp, Dev::ATTR_NAME_ATA_REQUEST);
    ASSERT_NE(registers, nullptr);
    EXPECT_EQ(registers->currentRegisters[7], 0xEC);
    EXPECT_EQ(registers->dataLength, 512u);
    EXPECT_EQ(registers->timeout, 60u);
}

TEST(PassThroughOptions, BadOptionsAreUsageErrors)
{
    struct Case {
        const char* label;
        PassThroughOptions options;
    };
    // Sets the options most cases vary; the cases for other command kinds fill their own
    // PassThroughOptions below.
    auto make = [](std::string cdb, std::string dataIn, std::string dataOut, std::string timeout) {
        PassThroughOptions o;
        o.cdb = cdb;
        o.dataIn = dataIn;
        o.dataOut = dataOut;
        o.timeout = timeout;
        return o;
    };
    PassThroughOptions twoKinds = make("00", "", "", "");
    twoKinds.bmic = "0x11";
    PassThroughOptions smpNoResponse;
    smpNoResponse.smp = "4010";
    PassThroughOptions smpTooLong;
    smpTooLong.smp = "4010" + std::string(2 * 1017, '0');
    smpTooLong.response = "4";
    PassThroughOptions ataShort;
    ataShort.ata = "00";
    PassThroughOptions ataUnit;
    // 32 digits are 16 bytes, the length the accepted ATA request above also has, so the refusal
    // falls on the data length: 100 is not a multiple of 512.
    ataUnit.ata = std::string(32, '0');
    ataUnit.dataIn = "100";
    PassThroughOptions bmicTooMany;
    bmicTooMany.bmic = "1,2,3,4";
    PassThroughOptions smpPartWord;
    // Two bytes remain after frame type and function, which is half a word; the accepted frame
    // above has four.
    smpPartWord.smp = "4010 0000";
    smpPartWord.response = "4";
    PassThroughOptions bmicTooLarge;
    bmicTooLarge.bmic = "0x11";
    // One more than 65535, the largest length 16 bits can hold.
    bmicTooLarge.dataIn = "65536";
    // Several entries sit just past a limit: 34 digits make 17 bytes against a maximum of 16,
    // 16777217 is 16 * 1024 * 1024 + 1, and 3601 is one second over the longest time-out. When a
    // limit changes, its entry has to move with it.
    const Case cases[] = {
        {"17-byte CDB", make(std::string(34, '0'), "", "", "")},
        {"empty CDB", make(" ", "", "", "")},
        {"odd digits", make("120", "", "", "")},
        {"data over 16 MiB", make("00", "16777217", "", "")},
        {"data-in 0", make("00", "0", "", "")},
        {"both directions", make("00", "4", "/etc/hostname", "")},
        {"missing data-out file", make("00", "", "/nonexistent/file", "")},
        {"time-out 0", make("00", "", "", "0")},
        {"time-out 3601", make("00", "", "", "3601")},
        {"time-out text", make("00", "", "", "ten")},
        {"data without a command", make("", "4", "", "")},
        {"two command kinds", twoKinds},
        {"SMP without response", smpNoResponse},
        {"SMP frame over 1016", smpTooLong},
        {"ATA short", ataShort},
        {"ATA data not in 512-byte units", ataUnit},
        {"BMIC with four fields", bmicTooMany},
        {"SMP request bytes not in words of 4", smpPartWord},
        {"BMIC data beyond the 16-bit size field", bmicTooLarge},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label tells
    // which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(usageStatus(c.options), Client::EXIT_STATUS_USAGE) << c.label;
}
