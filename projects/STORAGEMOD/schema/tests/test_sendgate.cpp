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

bool Pass(Core::Device&, SendGate::Ask, const SendGate::Sent&) { return true; }

// What the gate was last told of a command.
SendGate::Ask g_lastAsk = SendGate::COMMAND;

bool Record(Core::Device&, SendGate::Ask ask, const SendGate::Sent&)
{
    g_lastAsk = ask;
    return true;
}

bool Refuse(Core::Device& device, SendGate::Ask ask, const SendGate::Sent&)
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
