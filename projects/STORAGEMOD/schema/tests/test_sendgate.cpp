// Every way a command leaves for a device of the tree asks the gate first,
// and a command the gate refuses goes nowhere: each transport of the device
// classes, listed here, is sent one command with a gate that refuses all.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "atacommand.h"
#include "bmiccommand.h"
#include "csmicommand.h"
#include "logicaldrive.h"
#include "nonveldraphysicaldrive.h"
#include "nvmecommand.h"
#include "scsicommand.h"
#include "sendgate.h"

namespace {

std::vector<const Core::Device*> g_asked;
std::vector<bool> g_activations;

bool Pass(Core::Device&, SendGate::Ask) { return true; }

// What the gate was last told of a command.
SendGate::Ask g_lastAsk = SendGate::COMMAND;

bool Record(Core::Device&, SendGate::Ask ask)
{
    g_lastAsk = ask;
    return true;
}

bool Refuse(Core::Device& device, SendGate::Ask ask)
{
    g_asked.push_back(&device);
    g_activations.push_back(ask == SendGate::ACTIVATION);
    return false;
}

TEST(SendGate, EveryTransportAsksTheGateForItsDeviceAndARefusedCommandGoesNowhere)
{
    // Handles that name nothing: a command that got past the gate would
    // fail below it, with another error than ESTALE.
    Schema::NonVeldraPhysicalDrive drive("no-such-volume", "no-such-adapter");
    Schema::LogicalDrive logical(0, "no-such-handle");
    struct Send {
        const char* name;
        const Core::Device* device;
        std::function<bool(unsigned int& osError)> send;
    };
    const std::vector<Send> sends = {
        {"SCSI", &drive,
         [&](unsigned int& osError) {
             ScsiCommand command;
             const bool sent = static_cast<SCSIDevice&>(drive).sendSCSICommand(command);
             osError = command.Request()->osError;
             return sent;
         }},
        {"SMP", &drive,
         [&](unsigned int& osError) {
             SMPCommand command;
             const bool sent = static_cast<SCSIDevice&>(drive).sendSMPCommand(command);
             osError = command.Request()->osError;
             return sent;
         }},
        {"controller reset", &drive,
         [&](unsigned int& osError) {
             osError = ESTALE;
             return static_cast<SCSIDevice&>(drive).sendControllerResetCommand(0);
         }},
        {"ATA", &drive,
         [&](unsigned int& osError) {
             ATAIdentify command;
             const bool sent = static_cast<ATADevice&>(drive).sendATACommand(command);
             osError = command.Request()->osError;
             return sent;
         }},
        {"NVMe", &drive,
         [&](unsigned int& osError) {
             NVMEIdentifyController command;
             const bool sent = static_cast<NVMEDevice&>(drive).sendNVMECommand(command);
             osError = command.Request()->osError;
             return sent;
         }},
        {"CSMI", &drive,
         [&](unsigned int& osError) {
             Interface::SysMod::Command::CSMIRequest request{true};
             osError = ESTALE;
             return static_cast<CSMIDevice&>(drive).sendCSMICommand(request);
         }},
        {"controller command, forwarded", &logical,
         [&](unsigned int& osError) {
             BmicCommand command;
             const bool sent = static_cast<BMICDevice&>(logical).sendBMICCommand(command);
             osError = command.Request().osError;
             return sent;
         }},
        {"block I/O", &logical,
         [&](unsigned int& osError) {
             unsigned char block[512] = {};
             LogicalIOCommand command(false, block, sizeof block, 512, 0);
             const bool sent = static_cast<LogicalIODevice&>(logical).sendLogicalIOCommand(command);
             osError = command.Request()->osError;
             return sent;
         }},
    };
    SendGate::Set(Refuse);
    for (const Send& s : sends) {
        g_asked.clear();
        unsigned int osError = 0;
        EXPECT_FALSE(s.send(osError)) << s.name;
        EXPECT_EQ(osError, static_cast<unsigned int>(ESTALE)) << s.name;
        ASSERT_EQ(g_asked.size(), 1u) << s.name;
        EXPECT_EQ(g_asked.front(), s.device) << s.name;
    }
    // Inside a bypass (the gate's own reads) nothing is asked.
    {
        const SendGate::Bypass bypass;
        g_asked.clear();
        ScsiCommand command;
        static_cast<SCSIDevice&>(drive).sendSCSICommand(command);
        EXPECT_TRUE(g_asked.empty());
    }
    SendGate::Set(nullptr);
}

// Every activation of the gate's table, sent by the transport its route
// names, reaches the gate as an activation; the same command with another
// mode, feature or parameter (a download piece, a read) does not. A route
// the test cannot send fails it.
TEST(SendGate, EveryActivationOfTheTableReachesTheGateAsOne)
{
    Schema::NonVeldraPhysicalDrive drive("no-such-volume", "no-such-adapter");
    Schema::LogicalDrive logical(0, "no-such-handle");
    // Sends `activation`'s command, with `selector` in place of its own when
    // asked (the command that differs only there), and answers what the gate
    // was told.
    const auto send = [&](const SendGate::Activation& activation, int selector) -> std::vector<bool> {
        g_asked.clear();
        g_activations.clear();
        const unsigned char chosen = static_cast<unsigned char>(selector);
        switch (activation.route) {
        case SendGate::Activation::SCSI:
        case SendGate::Activation::ATA_PASS_THROUGH_16:
        case SendGate::Activation::ATA_PASS_THROUGH_12: {
            unsigned char cdb[16] = {};
            ScsiCommand command;
            if (activation.route == SendGate::Activation::SCSI) {
                cdb[0] = activation.opcode;
                cdb[1] = chosen;
                command.Request()->cdbLength = 10;
            } else if (activation.route == SendGate::Activation::ATA_PASS_THROUGH_16) {
                cdb[0] = 0x85;
                cdb[4] = chosen;
                cdb[14] = activation.opcode;
                command.Request()->cdbLength = 16;
            } else {
                cdb[0] = 0xA1;
                cdb[3] = chosen;
                cdb[9] = activation.opcode;
                command.Request()->cdbLength = 12;
            }
            command.Request()->cdb = cdb;
            static_cast<SCSIDevice&>(drive).sendSCSICommand(command);
            command.Request()->cdb = nullptr;
            break;
        }
        case SendGate::Activation::ATA: {
            ATAIdentify command;
            command.Request()->currentRegisters[0] = chosen;
            command.Request()->currentRegisters[6] = activation.opcode;
            static_cast<ATADevice&>(drive).sendATACommand(command);
            break;
        }
        case SendGate::Activation::NVME: {
            NVMEIdentifyController command;
            command.Request()->commandWords[0] = selector < 0 ? activation.opcode : 0x11u;  // 11h: a download
            static_cast<NVMEDevice&>(drive).sendNVMECommand(command);
            break;
        }
        case SendGate::Activation::CONTROLLER: {
            // Forwarded from a device behind the controller, and a read
            // where a selector is not the table's.
            BmicCommand command;
            command.Request().opcode = activation.opcode;
            command.Request().parameter = static_cast<unsigned int>(selector < 0 ? 0 : selector);
            command.Request().transferType = selector == activation.selector
                                                 ? Interface::SysMod::Command::TRANSFER_TO_DEVICE
                                                 : Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
            static_cast<BMICDevice&>(logical).sendBMICCommand(command);
            break;
        }
        case SendGate::Activation::CONTROLLER_RESET:
            static_cast<SCSIDevice&>(drive).sendControllerResetCommand(0);
            break;
        default:
            ADD_FAILURE() << activation.name << ": a route this test does not send";
        }
        return g_activations;
    };
    // The activations this system's changes send, kept here: each must be
    // a row of the gate's table, and the table holds no other.
    typedef SendGate::Activation A;
    const std::set<std::tuple<int, unsigned, int>> expected = {
        {A::SCSI, 0x3B, 0x04}, {A::SCSI, 0x3B, 0x05}, {A::SCSI, 0x3B, 0x0F},
        {A::ATA_PASS_THROUGH_16, 0x92, 0x07}, {A::ATA_PASS_THROUGH_16, 0x92, 0x0F},
        {A::ATA_PASS_THROUGH_16, 0x93, 0x07}, {A::ATA_PASS_THROUGH_16, 0x93, 0x0F},
        {A::ATA_PASS_THROUGH_12, 0x92, 0x07}, {A::ATA_PASS_THROUGH_12, 0x92, 0x0F},
        {A::ATA_PASS_THROUGH_12, 0x93, 0x07}, {A::ATA_PASS_THROUGH_12, 0x93, 0x0F},
        {A::ATA, 0x92, 0x07}, {A::ATA, 0x92, 0x0F}, {A::ATA, 0x93, 0x07}, {A::ATA, 0x93, 0x0F},
        {A::NVME, 0x10, -1},
        {A::CONTROLLER, 0xD4, 2}, {A::CONTROLLER, 0xD4, 5}, {A::CONTROLLER, 0xF7, -1}, {A::CONTROLLER, 0xFC, -1},
        {A::CONTROLLER_RESET, 0, -1},
    };
    std::set<std::tuple<int, unsigned, int>> table;
    for (const A& activation : SendGate::Activations())
        table.insert(std::make_tuple(static_cast<int>(activation.route), static_cast<unsigned>(activation.opcode),
                                     activation.selector));
    for (const auto& e : expected)
        EXPECT_TRUE(table.count(e)) << "route " << std::get<0>(e) << ", opcode " << std::get<1>(e) << ", selector "
                                    << std::get<2>(e) << ": an activation missing from the gate's table";
    for (const auto& t : table)
        EXPECT_TRUE(expected.count(t)) << "route " << std::get<0>(t) << ", opcode " << std::get<1>(t) << ", selector "
                                       << std::get<2>(t) << ": a row this test does not know";
    SendGate::Set(Refuse);
    for (const auto& e : expected) {
        const A activation{static_cast<A::Route>(std::get<0>(e)), static_cast<unsigned char>(std::get<1>(e)),
                           std::get<2>(e), "an expected activation"};
        EXPECT_EQ(send(activation, activation.selector), std::vector<bool>{true})
            << "route " << std::get<0>(e) << ", opcode " << std::get<1>(e) << ", selector " << std::get<2>(e);
        // The command beside it that activates nothing: a deferred
        // download piece (0Eh), another parameter's controller read.
        if (activation.route == SendGate::Activation::CONTROLLER_RESET)
            continue;
        const int other = activation.route == SendGate::Activation::NVME ? 0 : 0x0E;
        EXPECT_EQ(send(activation, activation.route == SendGate::Activation::CONTROLLER ? activation.selector + 100 : other),
                  std::vector<bool>{false})
            << "route " << std::get<0>(e) << ", opcode " << std::get<1>(e) << ": not activating";
    }
    SendGate::Set(nullptr);
}

// A change's check points: where the change's commands that change
// something (on any device) move from one kind to another (a pause of the
// controller, pieces, the command that flashes them, a buffer release,
// pieces again), whichever transport sends them; reads leave it, and so do
// pieces to several devices; a new gate starts afresh. The gate marks how
// many such commands had been sent at the last one, which is what a proof
// given before it is held against. The gate is told which commands change
// something (a device's first of them in a stretch waits for an answer
// given right before it) and which only read.
TEST(SendGate, EveryChangeOfKindIsACheckPointOfTheChange)
{
    Schema::NonVeldraPhysicalDrive drive("no-such-volume", "no-such-adapter");
    Schema::NonVeldraPhysicalDrive other("no-such-volume-2", "no-such-adapter");
    Schema::LogicalDrive logical(0, "no-such-handle");
    const auto controller = [&](unsigned char opcode, bool reads) {
        return [&logical, opcode, reads]() {
            BmicCommand command;
            command.Request().opcode = opcode;
            command.Request().transferType = reads ? Interface::SysMod::Command::TRANSFER_FROM_DEVICE
                                                   : Interface::SysMod::Command::TRANSFER_TO_DEVICE;
            static_cast<BMICDevice&>(logical).sendBMICCommand(command);
        };
    };
    const auto scsi = [&](Schema::NonVeldraPhysicalDrive& to, std::vector<unsigned char> bytes, bool sendsData) {
        return [&to, bytes, sendsData]() {
            std::vector<unsigned char> cdb = bytes;
            unsigned char data[4] = {};
            ScsiCommand command;
            command.Request()->cdb = cdb.data();
            command.Request()->cdbLength = static_cast<std::uint8_t>(cdb.size());
            command.Request()->transferType = sendsData ? Interface::SysMod::Command::TRANSFER_TO_DEVICE
                                                        : Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
            command.Request()->data = data;
            command.Request()->dataLength = sizeof data;
            static_cast<SCSIDevice&>(to).sendSCSICommand(command);
            command.Request()->cdb = nullptr;
            command.Request()->data = nullptr;
        };
    };
    const auto pause = [&](bool on) {
        return [&drive, on]() {
            Interface::SysMod::Command::CSMIRequest request{on};
            static_cast<CSMIDevice&>(drive).sendCSMICommand(request);
        };
    };
    const std::vector<unsigned char> piece = {0x3B, 0x0E, 0, 0, 0, 0, 0, 0, 4, 0};
    struct Step {
        const char* what;
        std::function<void()> send;
        bool changes;     // counted as a command that changes something
        bool checkPoint;  // a check point right before it
    };
    const std::vector<Step> steps = {
        {"the controller paused (98h), the change's first", controller(0x98, false), true, false},
        {"a read of the controller", controller(0x11, true), false, false},
        {"a piece to a drive (WRITE BUFFER 0Eh) after the pause", scsi(drive, piece, true), true, true},
        {"the next piece", scsi(drive, piece, true), true, false},
        {"a piece to another drive", scsi(other, piece, true), true, false},
        {"a read between pieces", scsi(drive, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, false), false, false},
        {"a piece after the read", scsi(drive, piece, true), true, false},
        {"the activation (0Fh)", scsi(drive, {0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}, false), true, true},
        {"controller pieces (D2h)", controller(0xD2, false), true, true},
        {"the next controller piece", controller(0xD2, false), true, false},
        {"the controller's flash command (F7h)", controller(0xF7, false), true, true},
        {"its buffer release (D3h)", controller(0xD3, false), true, true},
        {"pieces again (D2h)", controller(0xD2, false), true, true},
        {"a drive's block write (WRITE(10))", scsi(drive, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, true), true, true},
        {"a pause through the adapter", pause(true), true, true},
        {"the resume", pause(false), true, true},
    };
    SendGate::Set(Record);
    unsigned long changes = 0;
    for (const Step& step : steps) {
        const unsigned long checkPointBefore = SendGate::CheckPoint();
        g_lastAsk = static_cast<SendGate::Ask>(-1);  // not asked
        step.send();
        EXPECT_TRUE(step.changes ? g_lastAsk == SendGate::CHANGE || g_lastAsk == SendGate::ACTIVATION
                                 : g_lastAsk == SendGate::COMMAND)
            << step.what << ": told as " << static_cast<int>(g_lastAsk);
        EXPECT_EQ(SendGate::CheckPoint(), step.checkPoint ? changes : checkPointBefore) << step.what;
        changes += step.changes ? 1 : 0;
        EXPECT_EQ(SendGate::Changes(), changes) << step.what;
        // Every command counts as sent, reads too: an answer given before
        // any of them was not given right before the next.
        EXPECT_EQ(SendGate::Sends(), static_cast<unsigned long>(&step - steps.data() + 1)) << step.what;
    }
    // Another change (the gate installed again) starts with nothing kept.
    SendGate::Set(Pass);
    EXPECT_EQ(SendGate::Changes(), 0u);
    EXPECT_EQ(SendGate::CheckPoint(), 0u);
    EXPECT_EQ(SendGate::Sends(), 0u);
    controller(0xD3, false)();
    EXPECT_EQ(SendGate::CheckPoint(), 0u) << "a change's first command is no check point";
    EXPECT_EQ(SendGate::Changes(), 1u);
    // A device's own reads inside the gate (its identity asked) are none.
    {
        const SendGate::Bypass bypass;
        controller(0xD2, false)();
    }
    EXPECT_EQ(SendGate::Changes(), 1u);
    EXPECT_EQ(SendGate::Sends(), 1u);
    SendGate::Set(nullptr);
}

}  // namespace

// A stop that came before a change began (a held Ctrl-C) holds back the
// change's commands that change something, on every route, until one has
// left: nothing of the change is sent. A read is never held back, and once
// a command that changes something has left, the change is under way and
// the stop holds nothing back.
bool g_stopNow = false;
bool StopNow() { return g_stopNow; }

TEST(SendGate, AStopBeforeTheChangeBeganHoldsBackWhatWouldChangeTheDevice)
{
    Schema::NonVeldraPhysicalDrive drive("no-such-volume", "no-such-adapter");
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"CSMI",
         [&]() {
             Interface::SysMod::Command::CSMIRequest request{true};
             static_cast<CSMIDevice&>(drive).sendCSMICommand(request);
         }},
        {"controller reset", [&]() { static_cast<SCSIDevice&>(drive).sendControllerResetCommand(0); }},
        {"controller write, forwarded",
         [&]() {
             Schema::LogicalDrive logical(0, "no-such-handle");
             BmicCommand command;
             command.Request().transferType = Interface::SysMod::Command::TRANSFER_TO_DEVICE;
             static_cast<BMICDevice&>(logical).sendBMICCommand(command);
         }},
    };
    for (const auto& change : changes) {
        SendGate::SetStop(StopNow);
        g_stopNow = true;
        change.second();
        EXPECT_TRUE(SendGate::HeldBack()) << change.first;
        EXPECT_FALSE(SendGate::Begun()) << change.first;

        SendGate::SetStop(StopNow);
        g_stopNow = false;
        change.second();
        EXPECT_TRUE(SendGate::Begun()) << change.first;
        g_stopNow = true;
        change.second();
        EXPECT_FALSE(SendGate::HeldBack()) << change.first << ": held back once the change was under way";
    }
    // A read passes a stop.
    SendGate::SetStop(StopNow);
    g_stopNow = true;
    ScsiCommand read;
    static_cast<SCSIDevice&>(drive).sendSCSICommand(read);
    EXPECT_NE(read.Request()->osError, static_cast<unsigned int>(ESTALE));
    EXPECT_FALSE(SendGate::HeldBack());
    SendGate::SetStop(nullptr);
}
