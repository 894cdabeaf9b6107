// The send gate on the simulated rack server: every transport asks it for
// its device before anything goes out, and what it refuses reaches no
// model (judged by every log of the machine, not by the answer the
// transport gives); and what each command the product sends is to it
// (reads, changes, activations), judged against what the commands do by
// their standards, not against the gate's own table.
#include "atacommand.h"
#include "bmiccommand.h"
#include "commandtestsupport.h"
#include "csmicommand.h"
#include "device.h"
#include "firmwaredownload.h"
#include "nvmecommand.h"
#include "scsicommand.h"
#include "sendgate.h"
#include "simcommandlog.h"
#include "transportmixins.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {

using SendGate::Ask;

// A device of the tree with every transport: the gate asks for it.
class Probe : public Core::Device,
              public ConcreteSCSIDevice,
              public ConcreteATADevice,
              public ConcreteNVMEDevice,
              public ConcreteCSMIDevice,
              public ConcreteBMICDevice,
              public ConcreteLogicalIODevice
{
public:
    Probe(const std::string& scsi, const std::string& nvme, const std::string& csmi, const std::string& controller)
        : ConcreteSCSIDevice(scsi), ConcreteATADevice(scsi), ConcreteNVMEDevice(nvme), ConcreteCSMIDevice(csmi),
          ConcreteBMICDevice(controller, 64, 256), ConcreteLogicalIODevice(controller)
    {
    }
    std::string toStringImpl() const override { return "probe"; }
    Common::shared_ptr<Core::Device> cloneImpl() const override { return Common::shared_ptr<Core::Device>(); }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }
};

// A tape drive of the tree: its reads move the medium.
class TapeProbe : public Probe
{
public:
    using Probe::Probe;

protected:
    bool isTapeDrive() const override { return true; }
};

std::vector<const Core::Device*> g_asked;
std::vector<Ask> g_asks;
bool g_pass = true;

bool Gate(Core::Device& device, Ask ask, const SendGate::Sent&)
{
    g_asked.push_back(&device);
    g_asks.push_back(ask);
    return g_pass;
}

class SendGateTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        ASSERT_FALSE(nvmeHandles.empty());
        ASSERT_FALSE(csmiHandles.empty());
        Interface::SysMod::Discovery::PhysicalDeviceLists behind;
        Interface::SysMod::Discovery::DiscoverUnmaskedPhysicalDevices(csmiHandles[0], behind);
        ASSERT_FALSE(behind.empty());
        csmiDrive = behind.begin()->second.front();
        machine->Platform().ClearSleeps();
    }
    // Every ask of `send`, with the gate passing.
    std::vector<Ask> asks(const std::function<void()>& send)
    {
        g_pass = true;
        g_asks.clear();
        {
            const SendGate::JudgedBy change(Gate);
            send();
        }
        return g_asks;
    }
    std::string csmiDrive;
};

// Each transport sends one command: with the gate passing, it reaches the
// machine; refused, nothing reaches any model of it, the send fails and the
// gate was asked once, for the device.
TEST_F(SendGateTest, EveryTransportAsksTheGateAndARefusedCommandReachesNothing)
{
    Probe drive(Drive("0000000000000001"), nvmeHandles[0], csmiDrive, controller);
    Probe csmi(csmiDrive, nvmeHandles[0], csmiDrive, controller);
    // SMP leaves wrapped in a controller command, on the routes of a pqi
    // controller.
    std::string pqi;
    for (const std::string& handle : controllers)
        if (CommandTest::Field(handle, Core::SysMod::SPID_PROTOCOL) == "1")
            pqi = handle;
    ASSERT_FALSE(pqi.empty());
    Probe expander(pqi, nvmeHandles[0], csmiDrive, controller);
    std::string aacraid;
    for (const std::string& handle : controllers)
        if (CommandTest::Field(handle, Core::SysMod::SPID_DRIVER_ID) == "aacraid")
            aacraid = handle;
    ASSERT_FALSE(aacraid.empty());
    Probe adapter(aacraid, nvmeHandles[0], csmiDrive, controller);
    unsigned char block[512] = {};
    struct Send {
        const char* name;
        Probe* device;
        std::function<bool(Probe&)> send;
    };
    const std::vector<Send> sends = {
        {"SCSI", &drive, [](Probe& p) { CommandTest::BareTestUnitReady c; return c(static_cast<SCSIDevice&>(p)); }},
        {"SMP", &expander,
         [](Probe& p) {
             unsigned char response[64] = {};
             SMPCommand c;
             c.Request()->frameType = 0x40;  // REPORT GENERAL
             c.Request()->responseData = response;
             c.Request()->responseDataLength = sizeof response;
             const bool sent = static_cast<SCSIDevice&>(p).sendSMPCommand(c);
             c.Request()->responseData = nullptr;
             return sent;
         }},
        {"controller reset", &adapter, [](Probe& p) { return static_cast<SCSIDevice&>(p).sendControllerResetCommand(2); }},
        {"ATA", &drive,
         [](Probe& p) {
             ATAIdentify c;
             return static_cast<ATADevice&>(p).sendATACommand(c);
         }},
        {"NVMe", &drive,
         [](Probe& p) {
             NVMEIdentifyController c;
             return static_cast<NVMEDevice&>(p).sendNVMECommand(c);
         }},
        {"CSMI", &csmi,
         [](Probe& p) {
             Interface::SysMod::Command::CSMIRequest request{true};
             return static_cast<CSMIDevice&>(p).sendCSMICommand(request);
         }},
        {"controller command", &drive,
         [](Probe& p) {
             CommandTest::ControllerRead c(0x11, 512);
             return static_cast<BMICDevice&>(p).sendBMICCommand(c);
         }},
        {"block I/O", &drive,
         [&block](Probe& p) {
             LogicalIOCommand c(false, block, sizeof block, 512, 0);
             return static_cast<LogicalIODevice&>(p).sendLogicalIOCommand(c);
         }},
    };
    for (const Send& s : sends) {
        const SendGate::JudgedBy change(Gate);
        g_pass = true;
        std::uint64_t before = Sim::CommandLog::Taken();
        s.send(*s.device);
        EXPECT_GT(Sim::CommandLog::Taken(), before) << s.name << ": passed, it reaches the machine";
        g_pass = false;
        g_asked.clear();
        before = Sim::CommandLog::Taken();
        EXPECT_FALSE(s.send(*s.device)) << s.name;
        EXPECT_EQ(Sim::CommandLog::Taken(), before) << s.name << ": refused, it reached the machine";
        EXPECT_EQ(g_asked, std::vector<const Core::Device*>{s.device}) << s.name;
    }
}

// What the gate is told of each command the product's flashes and changes
// send, and of raw commands of the user's: by the standards that define
// them, a download with offsets that activates (WRITE BUFFER 07h, DOWNLOAD
// MICROCODE 03h) activates at its last piece, an activation (WRITE BUFFER
// 04h, 05h, 0Fh, DOWNLOAD MICROCODE 07h, 0Fh, the NVMe commit, the
// controller's flash command, ROM switch and online activation, a reset)
// activates, a deferred download, a state set or data sent changes
// something, a read reads. A WRITE BUFFER 07h of the user's, which tells no
// last piece, is taken as activating.
TEST_F(SendGateTest, EachCommandIsToldAsWhatItDoes)
{
    const Ask R = SendGate::COMMAND, C = SendGate::CHANGE, A = SendGate::ACTIVATION;
    Probe disk(Drive("0000000000000001"), nvmeHandles[0], csmiDrive, controller);
    Probe sata(Drive("0000000000000201"), nvmeHandles[0], csmiDrive, controller);
    Probe sep(Drive("0000000000000401"), nvmeHandles[0], csmiDrive, controller);
    std::vector<unsigned char> image(0x2500, 0x5A);
    const auto scsiFlash = [&image](FlashPhysicalDriveFirmware::EnFlashType type, Probe& to) {
        return [&image, type, &to]() {
            FlashPhysicalDriveFirmware c(type, image.data(), static_cast<unsigned int>(image.size()), 0x1000, 0);
            c(static_cast<SCSIDevice&>(to));
        };
    };
    const auto ataFlash = [&image, &sata](FlashATAPhysicalDriveFirmware::EnFlashType type) {
        return [&image, type, &sata]() {
            FlashATAPhysicalDriveFirmware c(type, image.data(), 0x2400, 0x1000);
            c(static_cast<SCSIDevice&>(sata));
        };
    };
    const auto sesFlash = [&image, &sep](FlashSESFirmware::EnFlashType type) {
        return [&image, type, &sep]() {
            FlashSESFirmware c(type, image.data(), static_cast<unsigned int>(image.size()), 0x1000, 0);
            c(static_cast<SCSIDevice&>(sep));
        };
    };
    const auto cdb = [&disk](std::vector<unsigned char> bytes, unsigned int out) {
        return [&disk, bytes, out]() {
            std::vector<unsigned char> b = bytes;
            std::vector<unsigned char> data(out == 0 ? 1 : out, 0);
            ScsiCommand c;
            c.Request()->cdb = b.data();
            c.Request()->cdbLength = static_cast<std::uint8_t>(b.size());
            c.Request()->transferType = out != 0 ? Interface::SysMod::Command::TRANSFER_TO_DEVICE
                                                 : Interface::SysMod::Command::TRANSFER_NONE;
            c.Request()->data = out != 0 ? data.data() : nullptr;
            c.Request()->dataLength = out;
            static_cast<SCSIDevice&>(disk).sendSCSICommand(c);
            c.Request()->cdb = nullptr;
            c.Request()->data = nullptr;
        };
    };
    const auto controllerCommand = [&disk](unsigned char opcode, unsigned int parameter, bool write) {
        return [&disk, opcode, parameter, write]() {
            CommandTest::ControllerRead c(opcode, 16, write);
            c.Request().parameter = parameter;
            static_cast<BMICDevice&>(disk).sendBMICCommand(c);
        };
    };
    const auto nvme = [&disk](unsigned char opcode) {
        return [&disk, opcode]() {
            NVMEIdentifyController c;
            c.Request()->commandWords[0] = opcode;
            c.Request()->transferType = Interface::SysMod::Command::TRANSFER_NONE;
            c.Request()->dataLength = 0;
            static_cast<NVMEDevice&>(disk).sendNVMECommand(c);
        };
    };
    typedef FlashPhysicalDriveFirmware W;
    typedef FlashATAPhysicalDriveFirmware D;
    typedef FlashSESFirmware S;
    struct Case {
        const char* what;
        std::function<void()> send;
        std::vector<Ask> told;
    };
    const std::vector<Case> cases = {
        {"WRITE BUFFER 07h, three pieces", scsiFlash(W::FLASH_OFFSETS_SAVE_ACTIVATE, disk), {C, C, A}},
        {"WRITE BUFFER 06h, three pieces", scsiFlash(W::FLASH_OFFSETS_ACTIVATE, disk), {C, C, A}},
        {"WRITE BUFFER 0Eh, three pieces", scsiFlash(W::FLASH_OFFSETS_SAVE_DEFER, disk), {C, C, C}},
        {"WRITE BUFFER 05h", scsiFlash(W::FLASH_DOWNLOAD_SAVE_ACTIVATE, disk), {A}},
        {"WRITE BUFFER 04h", scsiFlash(W::FLASH_DOWNLOAD_ACTIVATE, disk), {A}},
        {"WRITE BUFFER 0Fh", cdb({0x3B, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0}, 0), {A}},
        {"DOWNLOAD MICROCODE 03h, three pieces", ataFlash(D::FLASH_OFFSETS_SAVE), {C, C, A}},
        {"DOWNLOAD MICROCODE 0Eh, three pieces", ataFlash(D::FLASH_OFFSETS_SAVE_DEFER), {C, C, C}},
        {"DOWNLOAD MICROCODE 07h", ataFlash(D::FLASH_SAVE), {A}},
        {"enclosure processor, WRITE BUFFER 07h, three pieces", sesFlash(S::FLASH_OFFSETS_SAVE_ACTIVATE), {C, C, A}},
        {"enclosure processor, WRITE BUFFER 05h", sesFlash(S::FLASH_DOWNLOAD_SAVE_ACTIVATE), {A}},
        {"NVMe firmware commit", nvme(0x10), {A}},
        {"NVMe Set Features without data", nvme(0x09), {C}},
        {"NVMe Identify", nvme(0x06), {R}},
        {"controller flash command F7h", controllerCommand(0xF7, 0, true), {A}},
        {"controller ROM switch FCh", controllerCommand(0xFC, 0, true), {A}},
        {"controller online activation D4h, initiate", controllerCommand(0xD4, 2, true), {A}},
        {"controller online activation D4h, soft reset", controllerCommand(0xD4, 5, true), {A}},
        {"controller online activation D4h, another step", controllerCommand(0xD4, 1, true), {C}},
        {"controller pieces D2h", controllerCommand(0xD2, 0, true), {C}},
        {"controller read 11h", controllerCommand(0x11, 0, false), {R}},
        {"controller reset", [&disk]() { static_cast<SCSIDevice&>(disk).sendControllerResetCommand(2); }, {A}},
        {"WRITE BUFFER 07h of the user's", cdb({0x3B, 0x07, 0, 0, 0, 0, 0, 0, 4, 0}, 4), {A}},
        {"START STOP UNIT", cdb({0x1B, 0, 0, 0, 0, 0}, 0), {C}},
        {"FORMAT UNIT without data", cdb({0x04, 0, 0, 0, 0, 0}, 0), {C}},
        {"SEND DIAGNOSTIC without data", cdb({0x1D, 0x04, 0, 0, 0, 0}, 0), {C}},
        {"ATA SET FEATURES without data", cdb({0x85, 0x06, 0x20, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xEF, 0}, 0),
         {C}},
        {"a command no standard names", cdb({0xC0, 0, 0, 0, 0, 0}, 0), {C}},
        {"a write", cdb({0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 512), {C}},
        {"INQUIRY", cdb({0x12, 0, 0, 0, 0x24, 0}, 0), {R}},
        {"ATA IDENTIFY DEVICE", cdb({0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x40, 0xEC, 0}, 0), {R}},
        {"ATA SANITIZE STATUS EXT", cdb({0x85, 0x07, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB4, 0}, 0), {R}},
        {"ATA SANITIZE STATUS EXT clearing a failed sanitize",
         cdb({0x85, 0x07, 0x26, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xB4, 0}, 0), {C}},
        {"ATA SANITIZE DEVICE, block erase", cdb({0x85, 0x07, 0x26, 0, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB4, 0}, 0),
         {C}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(asks(c.send), c.told) << c.what;
}

// A stop that comes while the device is asked who it is, before the
// change's first command that changes something leaves: for every kind of
// command that changes a device (each row of the gate's table that does
// not only read, on its own route), that command is held back and reaches
// no model of the machine, and so is every later one of the change; sent
// with no stop, the same command reaches the machine.
bool g_stopCame = false;
bool StopCame() { return g_stopCame; }
bool StopComesWhileAsked(Core::Device&, Ask, const SendGate::Sent&)
{
    g_stopCame = true;
    return true;
}

TEST_F(SendGateTest, AStopWhileTheDeviceIsAskedHoldsBackEveryKindOfChange)
{
    Probe disk(Drive("0000000000000001"), nvmeHandles[0], csmiDrive, controller);
    TapeProbe tape(Drive("0000000000000001"), nvmeHandles[0], csmiDrive, controller);
    Probe csmi(csmiDrive, nvmeHandles[0], csmiDrive, controller);
    std::string aacraid;
    for (const std::string& handle : controllers)
        if (CommandTest::Field(handle, Core::SysMod::SPID_DRIVER_ID) == "aacraid")
            aacraid = handle;
    ASSERT_FALSE(aacraid.empty());
    Probe adapter(aacraid, nvmeHandles[0], csmiDrive, controller);
    // The CDB of a SCSI or ATA command of the row's opcode with `selector`
    // (an ATA one in ATA PASS-THROUGH (16), non-data: the feature, COUNT,
    // the command).
    const auto cdbOf = [](const SendGate::CommandKind& row, int selector) {
        std::vector<unsigned char> cdb;
        if (row.route == SendGate::CommandKind::ATA) {
            cdb = {0x85, 0x06, 0x20, 0, static_cast<unsigned char>(selector & 0xFF), 0,
                   static_cast<unsigned char>((selector >> 8) & 1), 0, 0, 0, 0, 0, 0, 0x40, row.opcode, 0};
        } else {
            const unsigned group = row.opcode >> 5;
            cdb.assign(group == 0 ? 6 : group == 4 ? 16 : group == 5 ? 12 : 10, 0);
            cdb[0] = row.opcode;
            cdb[1] = static_cast<unsigned char>(selector & 0x1F);
            // The field the row asks as well holds its first value.
            if (row.field.byte != 0 && row.field.byte < cdb.size())
                cdb[row.field.byte] = static_cast<unsigned char>((cdb[row.field.byte] & ~row.field.mask) |
                                                                 (row.field.low & row.field.mask));
        }
        return cdb;
    };
    // A selector that the row itself decides (a row that takes any gives
    // way to the rows before it that name one).
    const auto selectorOf = [&cdbOf](const SendGate::CommandKind& row) {
        if (row.selector >= 0)
            return row.selector;
        if (row.route != SendGate::CommandKind::SCSI && row.route != SendGate::CommandKind::ATA)
            return 0;
        for (int selector = 0; selector < 0x200; ++selector) {
            const std::vector<unsigned char> cdb = cdbOf(row, selector);
            if (SendGate::OfCdb(cdb.data(), static_cast<unsigned int>(cdb.size()), false,
                                row.device == SendGate::CommandKind::TAPE_DRIVE)
                    .row == &row)
                return selector;
        }
        ADD_FAILURE() << row.name << ": no selector of its own";
        return 0;
    };
    // A command of the row's kind, on the row's route.
    const auto send = [&](const SendGate::CommandKind& row) {
        const int selector = selectorOf(row);
        switch (row.route) {
        case SendGate::CommandKind::SCSI:
        case SendGate::CommandKind::ATA: {
            std::vector<unsigned char> cdb = cdbOf(row, selector);
            ScsiCommand c;
            c.Request()->cdb = cdb.data();
            c.Request()->cdbLength = static_cast<std::uint8_t>(cdb.size());
            c.Request()->transferType = Interface::SysMod::Command::TRANSFER_NONE;
            static_cast<SCSIDevice&>(row.device == SendGate::CommandKind::TAPE_DRIVE ? tape : disk).sendSCSICommand(c);
            c.Request()->cdb = nullptr;
            return;
        }
        case SendGate::CommandKind::NVME: {
            NVMEIdentifyController c;
            c.Request()->commandWords[0] = row.opcode;
            c.Request()->transferType = Interface::SysMod::Command::TRANSFER_NONE;
            c.Request()->dataLength = 0;
            static_cast<NVMEDevice&>(disk).sendNVMECommand(c);
            return;
        }
        case SendGate::CommandKind::CONTROLLER: {
            CommandTest::ControllerRead c(row.opcode, 16, true);
            c.Request().parameter = static_cast<unsigned int>(selector);
            static_cast<BMICDevice&>(disk).sendBMICCommand(c);
            return;
        }
        case SendGate::CommandKind::CSMI: {
            Interface::SysMod::Command::CSMIRequest request{true};
            static_cast<CSMIDevice&>(csmi).sendCSMICommand(request);
            return;
        }
        case SendGate::CommandKind::RESET:
            static_cast<SCSIDevice&>(adapter).sendControllerResetCommand(2);
            return;
        default:
            ADD_FAILURE() << row.name << ": no sender for its route";
        }
    };
    const SendGate::CommandKinds kinds;
    unsigned int changing = 0;
    for (const SendGate::CommandKind& row : kinds) {
        if (row.effect == SendGate::CommandKind::READS)
            continue;
        ++changing;
        // With no stop, it reaches the machine.
        {
            SendGate::SetStop(StopCame);
            g_stopCame = false;
            g_pass = true;
            const SendGate::JudgedBy change(Gate);
            const std::uint64_t before = Sim::CommandLog::Taken();
            send(row);
            EXPECT_GT(Sim::CommandLog::Taken(), before) << row.name << ": sent with no stop, it reached nothing";
        }
        // The stop comes while its device is asked.
        {
            SendGate::SetStop(StopCame);
            g_stopCame = false;
            const SendGate::JudgedBy change(StopComesWhileAsked);
            const std::uint64_t before = Sim::CommandLog::Taken();
            send(row);
            EXPECT_EQ(Sim::CommandLog::Taken(), before) << row.name << ": sent after a stop came while it was asked";
            EXPECT_TRUE(SendGate::HeldBack()) << row.name;
            EXPECT_FALSE(SendGate::Begun()) << row.name;
            // Every later one of the change is held back too, whatever the
            // stop says now.
            g_stopCame = false;
            send(row);
            EXPECT_EQ(Sim::CommandLog::Taken(), before) << row.name << ": a later one of the change was sent";
        }
    }
    SendGate::SetStop(nullptr);
    EXPECT_FALSE(SendGate::HeldBack()) << "a held-back verdict outlived its stop";
    EXPECT_GT(changing, 0u);
}

// Two workers of one change (a parallel flash's), each about to send its
// first command that changes something. A stop that comes while the first
// worker's device is asked, before the second worker's command: neither
// command reaches the machine. A stop that comes once the first worker's
// command has left: the second's leaves too. Never one sent and the other
// held back.
std::atomic<bool> g_stopFlag(false);
std::atomic<bool> g_secondDone(false);
bool StopFlag() { return g_stopFlag.load(); }
thread_local bool t_firstWorker = false;
bool g_stopWhileAsked = false;
bool FirstWorkerAsked(Core::Device&, Ask, const SendGate::Sent&)
{
    if (t_firstWorker && g_stopWhileAsked) {
        g_stopFlag = true;
        for (int wait = 0; wait < 5000 && !g_secondDone; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(SendGateTest, AStopBetweenTwoWorkersFirstChangesIsOneVerdict)
{
    Probe disk(Drive("0000000000000001"), nvmeHandles[0], csmiDrive, controller);
    const auto startStop = [&disk]() {
        unsigned char cdb[6] = {0x1B, 0, 0, 0, 0, 0};
        ScsiCommand c;
        c.Request()->cdb = cdb;
        c.Request()->cdbLength = sizeof cdb;
        c.Request()->transferType = Interface::SysMod::Command::TRANSFER_NONE;
        static_cast<SCSIDevice&>(disk).sendSCSICommand(c);
        c.Request()->cdb = nullptr;
    };
    // What one command adds to the machine's count.
    std::uint64_t one = Sim::CommandLog::Taken();
    startStop();
    one = Sim::CommandLog::Taken() - one;
    ASSERT_GT(one, 0u);
    for (const bool whileAsked : {true, false}) {
        const std::string what = whileAsked ? "the stop came while the first worker's device was asked"
                                            : "the stop came once the first worker's command had left";
        SendGate::SetStop(StopFlag);
        g_stopFlag = false;
        g_secondDone = false;
        g_stopWhileAsked = whileAsked;
        const SendGate::JudgedBy change(FirstWorkerAsked);
        const std::uint64_t before = Sim::CommandLog::Taken();
        std::thread first([&]() {
            t_firstWorker = true;
            startStop();
        });
        if (!whileAsked) {
            first.join();
            g_stopFlag = true;
        }
        for (int wait = 0; wait < 5000 && !g_stopFlag; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::thread second([&]() {
            startStop();
            g_secondDone = true;
        });
        second.join();
        if (first.joinable())
            first.join();
        const std::uint64_t sent = Sim::CommandLog::Taken() - before;
        if (whileAsked) {
            EXPECT_EQ(sent, 0u) << what;
            EXPECT_TRUE(SendGate::HeldBack()) << what;
        } else {
            EXPECT_EQ(sent, 2 * one) << what;
            EXPECT_TRUE(SendGate::Begun()) << what;
        }
    }
    SendGate::SetStop(nullptr);
}

bool AlwaysStop() { return true; }

// A stop installed before anything of a change left holds back every raw
// command that changes its device, whatever field makes it one (LOG SENSE
// with SP, READ BUFFER clearing the error history, a tape's READ(6) and
// READ(16), a service action of MAINTENANCE IN or SERVICE ACTION IN(16)
// that is not a report, an ATA command inside ATA PASS-THROUGH (12) or (16)
// or in registers, an NVMe admin command, a controller command that sets
// whatever its direction, an SMP function that is not a report in a request
// frame): nothing of it reaches any model of the machine. The same opcode in
// its reading form, and a READ to a disk, go out.
TEST_F(SendGateTest, AStopHoldsBackEveryRawCommandThatChangesItsDevice)
{
    Probe disk(Drive("0000000000000001"), nvmeHandles[0], csmiDrive, controller);
    TapeProbe tape(Drive("0000000000000001"), nvmeHandles[0], csmiDrive, controller);
    const auto cdb = [](std::vector<unsigned char> bytes) {
        return [bytes](Probe& to) {
            std::vector<unsigned char> b = bytes;
            std::vector<unsigned char> data(512, 0);
            ScsiCommand c;
            c.Request()->cdb = b.data();
            c.Request()->cdbLength = static_cast<std::uint8_t>(b.size());
            c.Request()->transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
            c.Request()->data = data.data();
            c.Request()->dataLength = static_cast<std::uint32_t>(data.size());
            static_cast<SCSIDevice&>(to).sendSCSICommand(c);
            const std::uint32_t error = c.Request()->osError;
            c.Request()->cdb = nullptr;
            c.Request()->data = nullptr;
            return error;
        };
    };
    const auto ata = [](unsigned char command, unsigned char feature) {
        return [command, feature](Probe& to) {
            ATAIdentify c;
            c.Request()->currentRegisters[0] = feature;
            c.Request()->currentRegisters[3] = 0x4F;
            c.Request()->currentRegisters[4] = 0xC2;
            c.Request()->currentRegisters[6] = command;
            static_cast<ATADevice&>(to).sendATACommand(c);
            return c.Request()->osError;
        };
    };
    const auto nvme = [](unsigned char opcode) {
        return [opcode](Probe& to) {
            NVMEIdentifyController c;
            c.Request()->commandWords[0] = opcode;
            static_cast<NVMEDevice&>(to).sendNVMECommand(c);
            return c.Request()->osError;
        };
    };
    const auto bmic = [](unsigned char opcode, unsigned long parameter, bool reads) {
        return [opcode, parameter, reads](Probe& to) {
            std::vector<unsigned char> data(512, 0);
            BmicCommand c;
            c.Request().opcode = opcode;
            c.Request().parameter = static_cast<std::uint32_t>(parameter);
            c.Request().transferType = reads ? Interface::SysMod::Command::TRANSFER_FROM_DEVICE
                                             : Interface::SysMod::Command::TRANSFER_TO_DEVICE;
            c.Request().data = data.data();
            c.Request().dataLength = static_cast<std::uint32_t>(data.size());
            static_cast<BMICDevice&>(to).sendBMICCommand(c);
            c.Request().data = nullptr;
            return c.Request().osError;
        };
    };
    const auto smp = [](unsigned char frameType, unsigned char function) {
        return [frameType, function](Probe& to) {
            std::vector<unsigned char> response(8, 0);
            SMPCommand c;
            c.Request()->frameType = frameType;
            c.Request()->function = function;
            c.Request()->responseData = response.data();
            c.Request()->responseDataLength = static_cast<std::uint32_t>(response.size());
            static_cast<SCSIDevice&>(to).sendSMPCommand(c);
            c.Request()->responseData = nullptr;
            return c.Request()->osError;
        };
    };
    struct Case {
        const char* what;
        Probe* to;
        std::function<std::uint32_t(Probe&)> send;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"LOG SENSE with SP", &disk, cdb({0x4D, 0x01, 0x40, 0, 0, 0, 0, 0, 0xFC, 0}), true},
        {"LOG SENSE with SP and PPC", &disk, cdb({0x4D, 0x03, 0x40, 0, 0, 0, 0, 0, 0xFC, 0}), true},
        {"LOG SENSE", &disk, cdb({0x4D, 0x00, 0x40, 0, 0, 0, 0, 0, 0xFC, 0}), false},
        {"READ BUFFER error history, buffer FEh", &disk, cdb({0x3C, 0x1C, 0xFE, 0, 0, 0, 0, 0x02, 0, 0}), true},
        {"READ BUFFER error history, buffer FFh", &disk, cdb({0x3C, 0x1C, 0xFF, 0, 0, 0, 0, 0x02, 0, 0}), true},
        {"READ BUFFER error history directory", &disk, cdb({0x3C, 0x1C, 0x00, 0, 0, 0, 0, 0x02, 0, 0}), false},
        {"READ BUFFER data mode, buffer FFh", &disk, cdb({0x3C, 0x02, 0xFF, 0, 0, 0, 0, 0x02, 0, 0}), false},
        {"READ(6) of a tape", &tape, cdb({0x08, 0, 0, 0, 1, 0}), true},
        {"READ(16) of a tape", &tape, cdb({0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}), true},
        {"READ(6) of a disk", &disk, cdb({0x08, 0, 0, 0, 1, 0}), false},
        {"READ(16) of a disk", &disk, cdb({0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}), false},
        {"READ POSITION of a tape", &tape, cdb({0x34, 0x06, 0, 0, 0, 0, 0, 0, 0x20, 0}), false},
        {"MAINTENANCE IN, MANAGEMENT PROTOCOL IN", &disk, cdb({0xA3, 0x10, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}), true},
        {"MAINTENANCE IN, REPORT SUPPORTED OPERATION CODES", &disk, cdb({0xA3, 0x0C, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}),
         false},
        {"SERVICE ACTION IN(16), STREAM CONTROL", &disk,
         cdb({0x9E, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}), true},
        {"SERVICE ACTION IN(16), READ CAPACITY(16)", &disk,
         cdb({0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}), false},
        {"ATA PASS-THROUGH(16), SMART ENABLE OPERATIONS", &disk,
         cdb({0x85, 0x06, 0x20, 0, 0xD8, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0x40, 0xB0, 0}), true},
        {"ATA PASS-THROUGH(12), SMART ENABLE OPERATIONS", &disk,
         cdb({0xA1, 0x06, 0x20, 0xD8, 0, 0, 0x4F, 0xC2, 0x40, 0xB0, 0, 0}), true},
        {"ATA PASS-THROUGH(12), IDENTIFY DEVICE", &disk, cdb({0xA1, 0x08, 0x0E, 0, 1, 0, 0, 0, 0x40, 0xEC, 0, 0}),
         false},
        {"ATA SET FEATURES in registers", &disk, ata(0xEF, 0x02), true},
        {"ATA SMART RETURN STATUS in registers", &disk, ata(0xB0, 0xDA), false},
        {"NVMe Set Features", &disk, nvme(0x09), true},
        {"NVMe Identify", &disk, nvme(0x06), false},
        {"controller 80h read, a sub-command that sets", &disk, bmic(0x80, 0x00030000, true), true},
        {"controller 80h read, sense I2C information", &disk, bmic(0x80, 0x00010000, true), false},
        {"controller 11h with data to the controller", &disk, bmic(0x11, 0, false), true},
        {"controller 11h read (identify controller)", &disk, bmic(0x11, 0, true), false},
        {"controller D4h read, validate (sent by a controller flash)", &disk, bmic(0xD4, 1, true), false},
        {"controller D4h read, abort", &disk, bmic(0xD4, 4, true), true},
        {"SMP PHY CONTROL", &disk, smp(0x40, 0x91), true},
        {"SMP REPORT ZONE MANAGER PASSWORD", &disk, smp(0x40, 0x05), true},
        {"SMP REPORT GENERAL in a response frame", &disk, smp(0x41, 0x00), true},
    };
    for (const Case& c : cases) {
        SendGate::SetStop(AlwaysStop);
        const std::uint64_t before = Sim::CommandLog::Taken();
        const std::uint32_t error = c.send(*c.to);
        if (c.changes) {
            EXPECT_EQ(Sim::CommandLog::Taken(), before) << c.what << ": sent after the stop";
            EXPECT_EQ(error, static_cast<std::uint32_t>(ESTALE)) << c.what;
        } else {
            EXPECT_GT(Sim::CommandLog::Taken(), before) << c.what << ": a read the stop held back";
        }
    }
    SendGate::SetStop(nullptr);
}

}  // namespace

namespace {

// A piece of an ATA download with offsets (DOWNLOAD MICROCODE 03h) carries
// its block count in COUNT (7:0) and LBA (7:0), and its offset in blocks in
// LBA (15:8) and LBA (23:16): the same piece in ATA PASS-THROUGH (12) and
// (16) is told with the same offset and length, every register byte a
// different value so that a byte read from its neighbour shows.
TEST(SendGatePieces, AnAtaDownloadPieceIsReadAlikeFromTheTwelveAndTheSixteenByteCdb)
{
    const unsigned char twelve[12] = {0xA1, 0x0A, 0x06, 0x03, 0x02, 0x01, 0x04, 0x03, 0x40, 0x92, 0, 0};
    const unsigned char sixteen[16] = {0x85, 0x0A, 0x06, 0, 0x03, 0, 0x02, 0, 0x01, 0, 0x04, 0, 0x03, 0x40, 0x92, 0};
    const SendGate::Piece notLast(false);
    const SendGate::Sent a = SendGate::OfCdb(twelve, sizeof twelve, true);
    const SendGate::Sent b = SendGate::OfCdb(sixteen, sizeof sixteen, true);
    for (const SendGate::Sent* sent : {&a, &b}) {
        const char* form = sent == &a ? "ATA PASS-THROUGH (12)" : "ATA PASS-THROUGH (16)";
        EXPECT_TRUE(sent->piece) << form;
        EXPECT_TRUE(sent->changes) << form;
        EXPECT_FALSE(sent->activation) << form << ": a piece told as not the last";
        EXPECT_EQ(sent->length, 0x0102UL * 512) << form;
        EXPECT_EQ(sent->offset, 0x0304UL * 512) << form;
    }
    EXPECT_EQ(SendGate::Words(a), SendGate::Words(b));
}

}  // namespace
