// The gate as the schema's devices meet it: a command of a device behind
// its controller (a logical drive's) is forwarded to the controller and
// asked for the device it is addressed to, and what the gate refuses
// reaches no model of the simulated machine; and a change's check points.
// Every transport of the mix-ins is shown in the command layer's own test.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bmiccommand.h"
#include "commandtestsupport.h"
#include "csmicommand.h"
#include "logicaldrive.h"
#include "nonveldraphysicaldrive.h"
#include "scsicommand.h"
#include "sendgate.h"
#include "simcommandlog.h"
#include "transportmixins.h"

namespace {

std::vector<const Core::Device*> g_asked;
bool g_pass = true;

bool Pass(Core::Device&, SendGate::Ask, const SendGate::Sent&) { return true; }

// What the gate was last told of a command.
SendGate::Ask g_lastAsk = SendGate::COMMAND;

bool Record(Core::Device&, SendGate::Ask ask, const SendGate::Sent&)
{
    g_lastAsk = ask;
    return true;
}

bool Judge(Core::Device& device, SendGate::Ask, const SendGate::Sent&)
{
    g_asked.push_back(&device);
    return g_pass;
}

// A device of the tree that keeps its children; with a handle, an array
// controller.
class Holder : public Core::Device, public ConcreteBMICDevice
{
public:
    explicit Holder(const std::string& handle) : ConcreteBMICDevice(handle, 64, 256) {}
    std::string toStringImpl() const override { return "holder"; }
    Common::shared_ptr<Core::Device> cloneImpl() const override { return Common::shared_ptr<Core::Device>(); }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }
    ChildIterator beginChild() override { return m_children.begin(); }
    ChildIterator endChild() override { return m_children.end(); }

protected:
    bool addChildImpl(Common::shared_ptr<Core::Device> device) override
    {
        m_children.push_back(device);
        return true;
    }

private:
    Common::list<Common::shared_ptr<Core::Device> > m_children;
};

class ForwardedGate : public CommandTest::RackServerTest
{
};

// A logical drive's controller command: asked for the logical drive, once
// (the controller's own send inside it is not asked again); passed, it
// reaches the controller's model; refused, nothing reaches the machine.
TEST_F(ForwardedGate, AForwardedCommandIsAskedForItsDeviceAndARefusedOneReachesNothing)
{
    Common::shared_ptr<Core::Device> root(new Holder("no-such-handle"));
    Common::shared_ptr<Core::Device> parent(new Holder(controller));
    Common::shared_ptr<Core::Device> logical(new Schema::LogicalDrive(0, "no-such-handle"));
    ASSERT_TRUE(root->receive(parent));
    ASSERT_TRUE(parent->receive(logical));
    const auto send = [&logical]() {
        CommandTest::ControllerRead command(0x11, 512);
        return dynamic_cast<BMICDevice&>(*logical).sendBMICCommand(command);
    };
    const SendGate::JudgedBy change(Judge);
    g_pass = true;
    g_asked.clear();
    std::uint64_t before = Sim::CommandLog::Taken();
    send();
    EXPECT_GT(Sim::CommandLog::Taken(), before) << "passed, it reaches the controller";
    EXPECT_EQ(g_asked, std::vector<const Core::Device*>{logical.get()});
    g_pass = false;
    g_asked.clear();
    before = Sim::CommandLog::Taken();
    EXPECT_FALSE(send());
    EXPECT_EQ(Sim::CommandLog::Taken(), before) << "refused, it reached the machine";
    EXPECT_EQ(g_asked, std::vector<const Core::Device*>{logical.get()});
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
    std::unique_ptr<SendGate::JudgedBy> change(new SendGate::JudgedBy(Record));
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
    // Another change starts with nothing kept of the one before.
    change.reset();
    change.reset(new SendGate::JudgedBy(Pass));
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
}

}  // namespace

// A stop that came before a change began (a held Ctrl-C) holds back the
// change's first command that changes something and every later one:
// nothing of the change reaches the controller, judged by its model's log.
// A read is never held back, and one sent before the stop came is no
// beginning of the change; once a command that changes something has
// left, the change is under way and the stop holds nothing back. The
// change here is a logical drive's, forwarded to its controller.
bool g_stopNow = false;
bool StopNow() { return g_stopNow; }

TEST_F(ForwardedGate, AStopBeforeTheChangeBeganHoldsBackWhatWouldChangeTheDevice)
{
    Common::shared_ptr<Core::Device> root(new Holder("no-such-handle"));
    Common::shared_ptr<Core::Device> parent(new Holder(controller));
    Common::shared_ptr<Core::Device> logical(new Schema::LogicalDrive(0, "no-such-handle"));
    ASSERT_TRUE(root->receive(parent));
    ASSERT_TRUE(parent->receive(logical));
    const auto send = [&logical](bool write) {
        CommandTest::ControllerRead command(write ? 0x27 : 0x11, 64, write);
        dynamic_cast<BMICDevice&>(*logical).sendBMICCommand(command);
    };
    const auto reached = [this, &send](bool write) {
        const std::size_t before = model->Log().size();
        const std::uint64_t taken = Sim::CommandLog::Taken();
        send(write);
        return model->Log().size() > before || Sim::CommandLog::Taken() > taken;
    };
    for (const bool live : {false, true}) {
        const std::string what = live ? "a change live" : "no change live";
        std::unique_ptr<SendGate::JudgedBy> change(live ? new SendGate::JudgedBy(Pass) : nullptr);
        SendGate::SetStop(StopNow);
        g_stopNow = false;
        EXPECT_TRUE(reached(false)) << what << ": a read before the stop";
        g_stopNow = true;
        EXPECT_FALSE(reached(true)) << what << ": a write after the stop, a read before it";
        EXPECT_TRUE(SendGate::HeldBack()) << what;
        EXPECT_TRUE(reached(false)) << what << ": a read after the stop";
        g_stopNow = false;
        EXPECT_FALSE(reached(true)) << what << ": a later write of a held-back change";

        SendGate::SetStop(StopNow);
        EXPECT_FALSE(SendGate::HeldBack()) << what << ": a new stop starts with no verdict";
        g_stopNow = false;
        EXPECT_TRUE(reached(true)) << what << ": a write with no stop";
        EXPECT_TRUE(SendGate::Begun()) << what;
        g_stopNow = true;
        EXPECT_TRUE(reached(true)) << what << ": a write of a change under way";
        EXPECT_FALSE(SendGate::HeldBack()) << what;
    }
    SendGate::SetStop(nullptr);
    EXPECT_FALSE(SendGate::Begun()) << "a verdict outlived its stop";
}
