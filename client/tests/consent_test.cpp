// Consent: every operation the modules declare has been looked at, and the
// raw commands ask first unless the table of command kinds the send gate
// holds back a stop by calls them reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../tests/e2e/changingruns.h"
#include "atacommand.h"
#include "bmiccommand.h"
#include "changes.h"
#include "deviceoperation.h"
#include "flashmodinterface.h"
#include "operationregistrytables.h"
#include "passthrough.h"
#include "readonlycommands.h"
#include "scsicommand.h"
#include "sendgate.h"
#include "simmachine.h"
#include "transportmixins.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"

namespace {

using Core::DeviceOperation;

// Operations this test binary declares for its own fixtures.
bool testFixture(const std::string& name) { return name.rfind("OPERATION_TEST_", 0) == 0; }

TEST(Consent, EveryWriteAndEveryReadTheModulesDeclareIsClassified)
{
    Interface::VORNMod::InitializeModule(false, false);
    Interface::StorageMod::InitializeModule();
    Interface::FlashMod::InitializeModule();
    const std::vector<Common::shared_ptr<DeviceOperation> > declared =
        Core::OperationRegistryTables::instance().declaredOperations();
    unsigned int writes = 0;
    for (const Common::shared_ptr<DeviceOperation>& operation : declared) {
        const std::string name = operation->name();
        if (testFixture(name))
            continue;
        const DeviceOperation::EnType kind = operation->eType();
        if (kind == DeviceOperation::WRITE)
            ++writes;
        // A write, or a read that could carry the caller's bytes, must sit
        // on the consent table or on one of the explicit lists beside it.
        if (kind == DeviceOperation::WRITE || kind == DeviceOperation::READ) {
            EXPECT_TRUE(Client::Changes::classified(name))
                << name << " is on none of the consent lists of client/src/changes.cpp: decide whether it asks first";
        }
    }
    EXPECT_GT(writes, 0u) << "the modules declared no write operation: the registry was not filled";
}

// Every operation that changes a device (it asks first; a raw one, for a
// command that is not a read) has a run in the whole-program tests' list
// that stops it while its device is asked who it is, or the reason none of
// the simulated machines runs it; the list names no other operation.
TEST(Consent, EveryOperationThatChangesADeviceHasARunThatStopsIt)
{
    Interface::VORNMod::InitializeModule(false, false);
    Interface::StorageMod::InitializeModule();
    Interface::FlashMod::InitializeModule();
    std::set<std::string> changing;
    for (const Common::shared_ptr<DeviceOperation>& operation :
         Core::OperationRegistryTables::instance().declaredOperations())
        if (!testFixture(operation->name()) && Client::Changes::needsConsent(operation->name(), false))
            changing.insert(operation->name());
    ASSERT_FALSE(changing.empty()) << "the registry was not filled";
    std::set<std::string> listed;
    for (const E2e::ChangingRun& run : E2e::kChangingRuns) {
        listed.insert(run.operation);
        EXPECT_TRUE(changing.count(run.operation)) << run.operation << " is listed but changes no device";
        EXPECT_TRUE(run.machine != nullptr || (run.gap != nullptr && *run.gap != '\0'))
            << run.operation << ": a run without a machine says why";
    }
    for (const std::string& name : changing)
        EXPECT_TRUE(listed.count(name)) << name << " changes a device and has no run in tests/e2e/changingruns.h";
}

TEST(Consent, WhatAsksFirst)
{
    struct Case {
        const char* operation;
        bool readOnlyCommand;
        bool asks;
    } cases[] = {
        {"OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", false, true},
        {"OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", false, true},
        {"OPERATION_WRITE_SCSI_COMMAND", false, true},
        {"OPERATION_WRITE_SCSI_COMMAND", true, false},
        {"OPERATION_READ_SCSI_COMMAND", false, true},
        {"OPERATION_SEND_ATA_COMMAND", false, true},
        {"OPERATION_SEND_SMP_COMMAND", true, false},
        {"OPERATION_WRITE_DEVICE_BLINK", false, false},
        {"OPERATION_READ_PHYSICAL_DRIVE_INFO", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::Changes::needsConsent(c.operation, c.readOnlyCommand), c.asks)
            << c.operation << " read-only " << c.readOnlyCommand;
}

TEST(Consent, ReadOnlyRawCommands)
{
    namespace R = Client::ReadOnlyCommands;
    const std::uint8_t inquiry[] = {0x12, 0, 0, 0, 0x24, 0};
    const std::uint8_t write10[] = {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    const std::uint8_t formatUnit[] = {0x04, 0, 0, 0, 0, 0};
    const std::uint8_t readCapacity16[] = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0};
    const std::uint8_t writeSame16[] = {0x93, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    const std::uint8_t reportOpcodes[] = {0xA3, 0x0C, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    const std::uint8_t setTargetGroups[] = {0xA4, 0x0A, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    const std::uint8_t writeBuffer[] = {0x3B, 0x05, 0, 0, 0, 0, 0, 0x10, 0, 0};
    const R::DeviceKind DISK = R::BLOCK_DEVICE;
    EXPECT_TRUE(R::scsi(inquiry, sizeof inquiry, false, DISK));
    EXPECT_FALSE(R::scsi(inquiry, sizeof inquiry, true, DISK)) << "a read opcode that sends data is not a read";
    EXPECT_FALSE(R::scsi(write10, sizeof write10, false, DISK));
    EXPECT_FALSE(R::scsi(formatUnit, sizeof formatUnit, false, DISK));
    EXPECT_TRUE(R::scsi(readCapacity16, sizeof readCapacity16, false, DISK));
    EXPECT_FALSE(R::scsi(writeSame16, sizeof writeSame16, false, DISK));
    EXPECT_TRUE(R::scsi(reportOpcodes, sizeof reportOpcodes, false, DISK));
    EXPECT_FALSE(R::scsi(setTargetGroups, sizeof setTargetGroups, false, DISK));
    EXPECT_FALSE(R::scsi(writeBuffer, sizeof writeBuffer, false, DISK));
    EXPECT_FALSE(R::scsi(inquiry, 0, false, DISK));

    // What a command does depends on the device it is sent to, and on the
    // fields that turn a report into a change.
    struct ScsiCase {
        const char* what;
        std::vector<std::uint8_t> cdb;
        bool disk, tape, other;
    } scsiCases[] = {
        {"READ(6)", {0x08, 0, 0, 0, 1, 0}, true, false, true},
        {"READ(10)", {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, true, true, true},
        {"READ(16)", {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, true, false, true},
        {"READ CAPACITY(10)", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, true, true},
        {"READ BLOCK LIMITS", {0x05, 0, 0, 0, 0, 0}, true, true, true},
        {"READ POSITION", {0x34, 0x06, 0, 0, 0, 0, 0, 0, 0x20, 0}, false, true, false},
        {"INQUIRY", {0x12, 0, 0, 0, 0x24, 0}, true, true, true},
        {"LOG SENSE", {0x4D, 0x00, 0x42, 0, 0, 0, 0, 0x02, 0, 0}, true, true, true},
        {"LOG SENSE that saves (SP)", {0x4D, 0x01, 0x42, 0, 0, 0, 0, 0x02, 0, 0}, false, false, false},
        {"LOG SENSE, parameter pointer control only", {0x4D, 0x02, 0x42, 0, 0, 0, 0, 0x02, 0, 0}, true, true, true},
        {"LOG SENSE of 1 byte", {0x4D}, false, false, false},
        {"READ BUFFER data", {0x3C, 0x02, 0x00, 0, 0, 0, 0, 0x02, 0, 0}, true, true, true},
        {"READ BUFFER error history directory", {0x3C, 0x1C, 0x00, 0, 0, 0, 0, 0x02, 0, 0}, true, true, true},
        {"READ BUFFER error history, clear", {0x3C, 0x1C, 0xFE, 0, 0, 0, 0, 0, 0, 0}, false, false, false},
        {"READ BUFFER error history, clear and release", {0x3C, 0x1C, 0xFF, 0, 0, 0, 0, 0, 0, 0}, false, false,
         false},
        {"READ BUFFER buffer FFh in another mode", {0x3C, 0x02, 0xFF, 0, 0, 0, 0, 0x02, 0, 0}, true, true, true},
        {"GET LBA STATUS", {0x9E, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}, true, true, true},
        {"SERVICE ACTION IN(16), STREAM CONTROL", {0x9E, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}, false,
         false, false},
        {"MAINTENANCE IN, MANAGEMENT PROTOCOL IN", {0xA3, 0x10, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}, false, false, false},
        {"ATA PASS-THROUGH(16), IDENTIFY DEVICE", {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xEC, 0},
         true, true, true},
        {"ATA PASS-THROUGH(12), SMART ENABLE OPERATIONS", {0xA1, 0x06, 0x20, 0xD8, 0, 0, 0x4F, 0xC2, 0x40, 0xB0, 0, 0},
         false, false, false},
        {"REPORT LUNS", {0xA0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0}, true, true, true},
    };
    for (const ScsiCase& c : scsiCases) {
        EXPECT_EQ(R::scsi(c.cdb.data(), c.cdb.size(), false, R::BLOCK_DEVICE), c.disk) << c.what << " to a disk";
        EXPECT_EQ(R::scsi(c.cdb.data(), c.cdb.size(), false, R::TAPE_DRIVE), c.tape) << c.what << " to a tape";
        EXPECT_EQ(R::scsi(c.cdb.data(), c.cdb.size(), false, R::OTHER_DEVICE), c.other)
            << c.what << " to a controller or enclosure";
    }
    EXPECT_EQ(R::kindOf("ATTR_VALUE_TYPE_TAPE_DRIVE"), R::TAPE_DRIVE);
    EXPECT_EQ(R::kindOf("ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE"), R::BLOCK_DEVICE);
    EXPECT_EQ(R::kindOf("ATTR_VALUE_TYPE_ARRAY_CONTROLLER"), R::OTHER_DEVICE);

    struct ControllerCase {
        const char* what;
        std::uint8_t opcode;
        std::uint32_t parameter;
        bool sense;
    } controllerCases[] = {
        {"identify controller", 0x11, 0, true},
        {"backplane information, any selector", 0x5C, 0x1234, true},
        {"soft reset", 0x40, 0, false},
        {"erase drive", 0xE4, 0, false},
        {"I2C information", 0x80, 0x00010000, true},
        {"MCTP information", 0x80, 0x00020000, true},
        {"OOB message interface", 0x80, 0x00060000, true},
        {"80h, another sub-command", 0x80, 0x00030000, false},
        {"80h, sub-command in another byte", 0x80, 0x00000001, false},
        {"backplane discovery protocol 0", 0x83, 0, true},
        {"backplane discovery protocol 1", 0x83, 1, true},
        {"backplane discovery protocol 3", 0x83, 3, true},
        {"83h, sub-command 2", 0x83, 2, false},
        {"83h, bytes 2 to 4 not zero", 0x83, 0x01000001, false},
        {"current power mode", 0xEE, 1, true},
        {"default power mode", 0xEE, 3, true},
        {"EEh, sub-command 0", 0xEE, 0, false},
        {"EEh, sub-command 2", 0xEE, 2, false},
        {"encryption, boot password status", 0x1E, 6, true},
        {"encryption, a sub-command that is not a sense", 0x1E, 0x20, false},
        {"online firmware activation, validate", 0xD4, 1, true},
        {"online firmware activation, initiate", 0xD4, 2, false},
    };
    for (const ControllerCase& c : controllerCases)
        EXPECT_EQ(R::controller(c.opcode, c.parameter, false), c.sense) << c.what;
    EXPECT_FALSE(R::controller(0x11, 0, true)) << "a sense that sends data";
    EXPECT_FALSE(R::controller(0xEE, 1, true)) << "a sense that sends data";

    const std::uint8_t identify[8] = {0, 0, 0, 0, 0, 0, 0xEC, 0};
    const std::uint8_t smartRead[8] = {0xD0, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0};
    const std::uint8_t smartEnable[8] = {0xD8, 0, 0, 0x4F, 0xC2, 0, 0xB0, 0};
    const std::uint8_t sanitize[8] = {0x11, 0, 0, 0, 0, 0, 0xB4, 0};
    const std::uint8_t downloadMicrocode[8] = {0x07, 0, 0, 0, 0, 0, 0x92, 0};
    EXPECT_TRUE(R::ata(identify, false));
    EXPECT_TRUE(R::ata(smartRead, false));
    EXPECT_FALSE(R::ata(smartEnable, false));
    EXPECT_FALSE(R::ata(sanitize, false));
    EXPECT_FALSE(R::ata(downloadMicrocode, false));
    EXPECT_FALSE(R::ata(identify, true));

    EXPECT_TRUE(R::smp(0x40, 0x10));   // DISCOVER
    EXPECT_FALSE(R::smp(0x40, 0x91));  // PHY CONTROL
    EXPECT_FALSE(R::smp(0x40, 0x05));  // REPORT ZONE MANAGER PASSWORD
    EXPECT_FALSE(R::smp(0x41, 0x10));  // a response frame sent as a request
}

}  // namespace

namespace {

// A transport of a device the gate is asked for: a tape drive's or
// another's.
class Transport : public ConcreteSCSIDevice, public ConcreteATADevice, public ConcreteBMICDevice
{
public:
    explicit Transport(bool tape)
        : ConcreteSCSIDevice("no-such-node"), ConcreteATADevice("no-such-node"),
          ConcreteBMICDevice("no-such-node", 64, 256), m_tape(tape)
    {
    }

protected:
    bool isTapeDrive() const override { return m_tape; }

private:
    bool m_tape;
};

bool AlwaysStop() { return true; }

std::string hex(const std::vector<unsigned char>& bytes)
{
    std::string text;
    char byte[3];
    for (unsigned char b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        text += byte;
    }
    return text;
}

// One raw command as the user gives it, and what the gate does with the
// same bytes when a stop came before anything of a change left: true when
// it is held back (its send fails with ESTALE and nothing goes out).
struct RawForm {
    std::string form;
    Client::PassThroughOptions options;
    std::function<bool()> heldBack;
};

// The forms a row of the table is sent in: a CDB (ATA PASS-THROUGH (12) and
// (16) for an ATA row, whose registers also go as --ata), the row's selector
// and field searched among the values that reach it first.
std::vector<RawForm> formsOf(const SendGate::CommandKind& row, const Transport& to)
{
    std::vector<RawForm> forms;
    const bool tape = row.device == SendGate::CommandKind::TAPE_DRIVE;
    const auto scsiForm = [&forms, &to](const std::string& form, const std::vector<unsigned char>& cdb) {
        RawForm raw;
        raw.form = form + " " + hex(cdb);
        raw.options.cdb = hex(cdb);
        raw.options.dataIn = "512";
        raw.heldBack = [cdb, &to]() {
            std::vector<unsigned char> bytes = cdb, data(512, 0);
            ScsiCommand c;
            c.Request()->cdb = bytes.data();
            c.Request()->cdbLength = static_cast<std::uint8_t>(bytes.size());
            c.Request()->transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
            c.Request()->data = data.data();
            c.Request()->dataLength = static_cast<std::uint32_t>(data.size());
            static_cast<const SCSIDevice&>(to).sendSCSICommand(c);
            const bool held = c.Request()->osError == ESTALE;
            c.Request()->cdb = nullptr;
            c.Request()->data = nullptr;
            return held;
        };
        forms.push_back(raw);
    };
    if (row.route == SendGate::CommandKind::SCSI) {
        const std::size_t length = row.opcode < 0x20 ? 6 : row.opcode < 0x80 ? 10 : row.opcode < 0xA0 ? 16 : 12;
        for (int byte1 = 0; byte1 < 0x20; ++byte1) {
            std::vector<unsigned char> cdb(length, 0);
            cdb[0] = row.opcode;
            cdb[1] = static_cast<unsigned char>(byte1);
            if (row.field.byte != 0)
                cdb[row.field.byte] |= row.field.low;
            if (SendGate::OfCdb(cdb.data(), static_cast<unsigned int>(length), false, tape).row == &row) {
                scsiForm("CDB", cdb);
                break;
            }
        }
    } else if (row.route == SendGate::CommandKind::ATA) {
        for (int selector = 0; selector < 0x200; ++selector) {
            const unsigned char feature = static_cast<unsigned char>(selector & 0xFF);
            const unsigned char count = static_cast<unsigned char>(selector >> 8);
            const std::vector<unsigned char> form16 = {0x85, 0x06, 0x20, 0, feature, 0,          count, 0,
                                                       0,    0,    0,    0, 0,       0x40, row.opcode, 0};
            if (SendGate::OfCdb(form16.data(), 16, false).row != &row)
                continue;
            scsiForm("ATA PASS-THROUGH(16)", form16);
            scsiForm("ATA PASS-THROUGH(12)", {0xA1, 0x06, 0x20, feature, count, 0, 0, 0, 0x40, row.opcode, 0, 0});
            const std::vector<unsigned char> registers = {0, 0, 0, 0, 0, 0, 0, 0, feature, count, 0, 0, 0, 0x40,
                                                          row.opcode, 0};
            RawForm raw;
            raw.form = "ATA registers " + hex(registers);
            raw.options.ata = hex(registers);
            raw.options.dataIn = "512";
            raw.heldBack = [registers, &to]() {
                ATAIdentify c;
                std::copy(registers.begin() + 8, registers.end(), c.Request()->currentRegisters);
                static_cast<const ATADevice&>(to).sendATACommand(c);
                return c.Request()->osError == ESTALE;
            };
            forms.push_back(raw);
            break;
        }
    }
    return forms;
}

// A raw controller command read from the controller (`--bmic
// OPCODE,PARAMETER --data-in 512`) and what the gate does with it.
RawForm controllerForm(unsigned char opcode, unsigned long parameter, const Transport& to)
{
    char given[32];
    std::snprintf(given, sizeof given, "0x%02X,0x%lX", opcode, parameter);
    RawForm raw;
    raw.form = std::string("--bmic ") + given;
    raw.options.bmic = given;
    raw.options.dataIn = "512";
    raw.heldBack = [opcode, parameter, &to]() {
        std::vector<unsigned char> data(512, 0);
        BmicCommand c;
        c.Request().opcode = opcode;
        c.Request().parameter = static_cast<std::uint32_t>(parameter);
        c.Request().transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
        c.Request().data = data.data();
        c.Request().dataLength = static_cast<std::uint32_t>(data.size());
        static_cast<const BMICDevice&>(to).sendBMICCommand(c);
        const bool held = c.Request().osError == ESTALE;
        c.Request().data = nullptr;
        return held;
    };
    return raw;
}

// A raw SMP request (`--smp FRAME FUNCTION --response 8`) and what the gate
// does with it.
RawForm smpForm(unsigned char frameType, unsigned char function, const Transport& to)
{
    RawForm raw;
    raw.form = "--smp " + hex({frameType, function});
    raw.options.smp = hex({frameType, function});
    raw.options.response = "8";
    raw.heldBack = [frameType, function, &to]() {
        std::vector<unsigned char> response(8, 0);
        SMPCommand c;
        c.Request()->frameType = frameType;
        c.Request()->function = function;
        c.Request()->responseData = response.data();
        c.Request()->responseDataLength = static_cast<std::uint32_t>(response.size());
        static_cast<const SCSIDevice&>(to).sendSMPCommand(c);
        const bool held = c.Request()->osError == ESTALE;
        c.Request()->responseData = nullptr;
        return held;
    };
    return raw;
}

// Every row of the table of command kinds that a raw SCSI, ATA, controller
// or SMP command can reach, in every form it can go in, and the controller
// commands and SMP requests no row names (they change, whatever their
// direction): the client asks consent for it, takes the change lock and
// holds the signals for it (the hold comes with the lock) exactly when the
// gate holds it back at a stop, and that is when the row changes the
// device.
TEST(Consent, ARawCommandsConsentLockHoldAndStopAgreeForEveryRowOfTheTable)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    const Transport tape(true), other(false);
    struct Judged {
        std::string name;
        std::vector<RawForm> forms;
        bool changes;
        bool toTape;
    };
    std::vector<Judged> judged;
    for (const SendGate::CommandKind& row : SendGate::CommandKinds()) {
        const bool toTape = row.device == SendGate::CommandKind::TAPE_DRIVE;
        const bool changes = row.effect != SendGate::CommandKind::READS;
        if (row.route == SendGate::CommandKind::SCSI || row.route == SendGate::CommandKind::ATA)
            judged.push_back({row.name, formsOf(row, toTape ? tape : other), changes, toTape});
        else if (row.route == SendGate::CommandKind::CONTROLLER)
            judged.push_back({row.name,
                              {controllerForm(row.opcode, row.selector < 0 ? 0 : static_cast<unsigned long>(row.selector),
                                              other)},
                              changes, false});
        else if (row.route == SendGate::CommandKind::SMP)
            judged.push_back({row.name, {smpForm(0x40, row.opcode, other)}, changes, false});
    }
    // What no row names: a controller read of another sub-command of an
    // opcode that senses by its parameter, or of an opcode that sets; an
    // SMP function that configures or returns a password; a report in a
    // frame that is not a request.
    judged.push_back({"controller command 80h, another sub-command", {controllerForm(0x80, 0x00030000, other)}, true,
                      false});
    judged.push_back({"controller command 80h, a sense sub-command with its top bit set",
                      {controllerForm(0x80, 0x80010000, other)}, true, false});
    judged.push_back({"controller command 83h, another sub-command", {controllerForm(0x83, 2, other)}, true, false});
    judged.push_back({"controller command 98h (pause background activity)", {controllerForm(0x98, 0, other)}, true,
                      false});
    judged.push_back({"controller command E8h, another sub-command", {controllerForm(0xE8, 0x20, other)}, true, false});
    judged.push_back({"SMP REPORT ZONE MANAGER PASSWORD", {smpForm(0x40, 0x05, other)}, true, false});
    judged.push_back({"SMP function 15h", {smpForm(0x40, 0x15, other)}, true, false});
    judged.push_back({"SMP PHY CONTROL", {smpForm(0x40, 0x91, other)}, true, false});
    judged.push_back({"SMP REPORT GENERAL in a response frame", {smpForm(0x41, 0x00, other)}, true, false});
    for (const Judged& j : judged) {
        EXPECT_FALSE(j.forms.empty()) << j.name << ": no command reaches this row";
        for (const RawForm& raw : j.forms) {
            const Client::PassThroughRequest request(raw.options);
            const bool readOnly = request.readOnly(j.toTape ? Client::ReadOnlyCommands::TAPE_DRIVE
                                                            : Client::ReadOnlyCommands::BLOCK_DEVICE);
            const std::string operation = !raw.options.ata.empty()    ? "OPERATION_SEND_ATA_COMMAND"
                                          : !raw.options.bmic.empty() ? "OPERATION_READ_BMIC_COMMAND"
                                          : !raw.options.smp.empty()  ? "OPERATION_SEND_SMP_COMMAND"
                                                                      : "OPERATION_READ_SCSI_COMMAND";
            const std::string what = j.name + " (" + raw.form + (j.toTape ? ", a tape" : "") + ")";
            EXPECT_EQ(Client::Changes::needsConsent(operation, readOnly), j.changes) << what << ": consent";
            EXPECT_EQ(Client::Changes::takesChangeLock(operation, readOnly), j.changes) << what << ": change lock";
            SendGate::SetStop(AlwaysStop);
            EXPECT_EQ(raw.heldBack(), j.changes) << what << ": held back at a stop";
        }
    }
    SendGate::SetStop(nullptr);
    machine->Uninstall();
}

}  // namespace
