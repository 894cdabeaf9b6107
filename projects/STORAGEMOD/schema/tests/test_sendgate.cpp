// Every way a command leaves for a device of the tree asks the gate first,
// and a command the gate refuses goes nowhere: each transport of the device
// classes, listed here, is sent one command with a gate that refuses all.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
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

bool Refuse(Core::Device& device)
{
    g_asked.push_back(&device);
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

}  // namespace
