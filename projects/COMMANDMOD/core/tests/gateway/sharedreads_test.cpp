// Replies shared within one discovery pass (sharedreads.h), on the rack
// server's CISS controller, with the command cache off.
#include "bmiccommand.h"
#include "commandcache.h"
#include "commandgateway.h"
#include "commandtestsupport.h"
#include "device.h"
#include "modroot.h"
#include "scsicommand.h"
#include "sharedreads.h"
#include "storageadapteriterator.h"
#include "transportmixins.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

namespace {

using CommandTest::ControllerRead;

// Reads vital product data page 0x80, the unit serial number. In the standard layout byte 3 of the
// reply is the serial's length and the text starts at byte 4, which is how
// DeviceListsAndDriveReadsAreSharedWithinAPass picks it out.
class SerialInquiry : public ScsiCommand
{
public:
    bool sendCommand(SCSIDevice& device) override
    {
        // The request is filled at each send, so its data pointer leads to the buffer of this very
        // object, which must stay alive until the call returns.
        m_request.cdb = cdb;
        m_request.cdbLength = 6;
        m_request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
        m_request.data = buffer;
        m_request.dataLength = sizeof buffer;
        return ScsiCommand::sendCommand(device);
    }
    // Bytes 3 and 4 are the allocation length, high byte first: 0x00, 64 asks for 64 bytes, the
    // size of buffer. Change the two together.
    unsigned char cdb[6] = {0x12, 0x01, 0x80, 0x00, 64, 0x00};
    unsigned char buffer[64] = {};
};

class SharedReadsTest : public CommandTest::RackServerTest
{
protected:
    // Byte i of the reply to opcode 0x11 holds the value i, so a test can check a read by
    // position: the thread test expects 5 in byte 5. The reply is 128 bytes long, more than the 64
    // and 32 bytes the tests read of it.
    void SetUp() override
    {
        RackServerTest::SetUp();
        std::vector<std::uint8_t> reply(128);
        for (std::size_t i = 0; i < reply.size(); ++i)
            reply[i] = static_cast<std::uint8_t>(i);
        model->SetBmicReply(0x11, reply);
        device.reset(new ConcreteBMICDevice(controller, 64, 256));
        // The shared replies are reached through static calls and do not belong to the fixture, so
        // they are dropped here and again in TearDown. Otherwise one test could be answered from
        // another's reads.
        SharedReads::Forget();
    }
    void TearDown() override
    {
        SharedReads::Forget();
        RackServerTest::TearDown();
    }
    // Counts BMIC commands in the log by the opcode in CDB byte 6. The count runs from the start
    // of the log, so tests that send more than they measure subtract an earlier count.
    std::size_t Sent(unsigned char opcode) const
    {
        std::size_t count = 0;
        for (const Sim::CommandRecord& record : BmicCommands())
            if (record.cdb[6] == opcode)
                ++count;
        return count;
    }
    // Works like Sent but matches the first CDB byte over the whole controller log. The log can
    // hold records without a CDB, hence the test for empty before byte 0 is read.
    std::size_t Reports(unsigned char opcode) const
    {
        std::size_t count = 0;
        for (const Sim::CommandRecord& record : model->Log())
            if (!record.cdb.empty() && record.cdb[0] == opcode)
                ++count;
        return count;
    }
    // Takes the first handle that differs from the fixture's controller. With a single controller
    // the result is an empty string, so a caller must check it before use.
    std::string OtherController() const
    {
        for (const std::string& handle : controllers)
            if (handle != controller)
                return handle;
        return std::string();
    }
    // Logical drive 0 of the controller, addressed by its number.
    std::string Volume() const
    {
        Interface::SysMod::Discovery::LocalLogicalDevices masked;
        ProcessMaskedLogicalDevice(controller, 0, masked);
        return masked[0];
    }
    std::unique_ptr<ConcreteBMICDevice> device;
};

// Each row reads the same 64 bytes of opcode 0x11 twice with one event between the reads. One
// command at the controller means the second read was answered from the first reply, two mean that
// the event ended the sharing or that the read itself stayed out of it.
TEST_F(SharedReadsTest, ARepeatedReadOfOnePassReachesTheControllerOnceUnlessSomethingStandsBetween)
{
    struct Case
    {
        const char* name;
        bool scoped;
        // Changes the second read alone, just before it is sent; the first is always a plain read
        // that the pass may keep.
        std::function<void(ControllerRead&)> prepareSecond;
        // Receives the holder of an inner scope, not just a notification, so that a scope opened
        // by the row outlives the lambda and is still open for the second read.
        std::function<void(std::unique_ptr<SharedReadScope>&)> between;
        std::size_t sends;
    };
    auto nothing = [](ControllerRead&) {};
    auto idle = [](std::unique_ptr<SharedReadScope>&) {};
    const Case cases[] = {
        {"the same pass", true, nothing, idle, 1},
        {"no pass open", false, nothing, idle, 2},
        {"a raw pass-through", true, [](ControllerRead& r) { r.PassThrough(true); }, idle, 2},
        {"a read marked not to be cached", true, [](ControllerRead& r) { r.NoCache(true); }, idle, 2},
        {"a write that fails", true, nothing,
         [this](std::unique_ptr<SharedReadScope>&) {
             // The queued EIO meets the next command, which is this write. A failed write does not
             // prove that the controller is unchanged, so the kept reply has to go all the same.
             model->Faults().Push(Sim::Fault::Errno(EIO));
             ControllerRead write(0x27, 16, true);
             EXPECT_FALSE(write(*device));
         },
         2},
        {"a command without data to a drive", true, nothing,
         [this](std::unique_ptr<SharedReadScope>&) {
             // This command goes to the logical drive, not to the controller, and moves no data,
             // yet the controller reply read before it is not used again.
             ConcreteSCSIDevice drive(Volume());
             CommandTest::BareTestUnitReady ready;
             ready(drive);
         },
         2},
        {"a rescan of this controller", true, nothing,
         [this](std::unique_ptr<SharedReadScope>&) { ProcessRegNewDisk(controller); }, 2},
        {"a rescan of another controller", true, nothing,
         [this](std::unique_ptr<SharedReadScope>&) { ProcessRegNewDisk(OtherController()); }, 1},
        {"the next pass", true, nothing,
         [](std::unique_ptr<SharedReadScope>& scope) {
             // The holder is still empty here, so the first reset does nothing and the second
             // opens a new pass inside the outer one. The first reply belongs to the outer pass
             // and does not answer a read made in the new one.
             scope.reset();
             scope.reset(new SharedReadScope(SharedReadScope::NewPass()));
         },
         2},
        {"the end of a re-enumeration", true, nothing,
         [](std::unique_ptr<SharedReadScope>&) {
             // The outer scope stays open throughout; it is the finished re-enumeration that makes
             // the second read go out again.
             Common::shared_ptr<Core::Device> root((new Schema::ModRoot())->getDevicePtr());
             root->Reenumerate(Core::Device::ReenumeratePredicate());
         },
         2},
        {"a scope of pass 0 inside the pass", true, nothing,
         [](std::unique_ptr<SharedReadScope>& scope) {
             // Pass number 0 stands for no pass. Opened inside a running pass it does not hide it,
             // so the second read is still answered from the first reply.
             scope.reset(new SharedReadScope(0));
         },
         1},
    };
    // Without a second controller, the row that rescans another one would pass an empty handle.
    ASSERT_FALSE(OtherController().empty());
    for (const Case& c : cases) {
        // The rows share one controller and one log. Dropping the kept replies and counting from a
        // fresh mark keeps a row from seeing what the row above it left.
        SharedReads::Forget();
        const std::size_t before = Sent(0x11);
        // Declared before scope, so the inner scope is destroyed first even if the test leaves
        // early.
        std::unique_ptr<SharedReadScope> outer(c.scoped ? new SharedReadScope(SharedReadScope::NewPass()) : nullptr);
        std::unique_ptr<SharedReadScope> scope;
        ControllerRead first(0x11, 64), second(0x11, 64);
        EXPECT_TRUE(first(*device)) << c.name;
        c.between(scope);
        c.prepareSecond(second);
        EXPECT_TRUE(second(*device)) << c.name;
        // A shared answer must look like a sent one: same bytes, and a zero command status even
        // though no command was issued for it.
        EXPECT_EQ(second.buffer, first.buffer) << c.name;
        EXPECT_EQ(second.wCommandStatus(), 0) << c.name;
        // With before at 7, the first read makes the total 8. A shared second read leaves it
        // there, giving 1; a sent one makes it 9, giving 2.
        EXPECT_EQ(Sent(0x11) - before, c.sends) << c.name;
        // Scopes close in the reverse order of opening. No pass may be active afterwards,
        // whichever scopes the row opened.
        scope.reset();
        outer.reset();
        EXPECT_FALSE(SharedReads::Active()) << c.name;
    }
}

// The command cache answers again what it holds: a read it answered or
// kept is not kept a second time by the pass, on the controller route and
// on the SCSI route alike. With the cache off, or off for the device, the
// pass keeps it. Either way the read reaches the device once.
TEST_F(SharedReadsTest, WhatTheCommandCacheHoldsThePassDoesNotKeepAgain)
{
    struct Case
    {
        const char* name;
        bool cache;
        bool deviceCache;
        // Replies the pass keeps after the first read. The number of sends is one in each row, so
        // this count is what tells the two stores apart.
        std::size_t held;
    };
    // In the first row deviceCache has no effect, since the per-device flag is set only when the
    // cache is on.
    const Case cases[] = {
        {"command cache off", false, false, 1},
        {"command cache on", true, true, 0},
        {"command cache off for the device", true, false, 1},
    };
    ConcreteSCSIDevice drive(Volume());
    for (const bool scsi : {false, true}) {
        for (const Case& c : cases) {
            const std::string name = std::string(scsi ? "SCSI read, " : "controller read, ") + c.name;
            SetCommandCacheState(c.cache);
            SetDefaultCacheFlag(c.cache);
            if (c.cache) {
                // Adapter discovery runs with the cache already on and before the handle's own
                // flag is set. The SCSI round sets that flag on the drive, the controller round on
                // the controller.
                CommandTest::AcceptAll predicate;
                Common::list<std::string> a, b, d, e;
                ProcessStorageAdapterIterator(a, b, d, e, predicate);
                SetCacheStateFor(scsi ? drive.handle() : controller, c.deviceCache);
            }
            // Clears what discovery may have left, so that RepliesHeld counts from zero.
            SharedReads::Forget();
            // The two routes end in different logs: a SCSI read shows in the disk's log, a
            // controller read in the controller's. The mark is taken after discovery, whose own
            // commands must not count.
            auto sent = [&]() { return scsi ? machine->Disk("ciss-a:ld0")->Log().size() : Sent(0x11); };
            const std::size_t before = sent();
            {
                SharedReadScope pass(SharedReadScope::NewPass());
                if (scsi) {
                    SerialInquiry first, second;
                    EXPECT_TRUE(first(drive)) << name;
                    // Checked between the reads, because the second read succeeds whichever store
                    // answers it.
                    EXPECT_EQ(SharedReads::RepliesHeld(), c.held) << name;
                    EXPECT_TRUE(second(drive)) << name;
                    EXPECT_EQ(0, std::memcmp(second.buffer, first.buffer, sizeof first.buffer)) << name;
                } else {
                    ControllerRead first(0x11, 64), second(0x11, 64);
                    EXPECT_TRUE(first(*device)) << name;
                    EXPECT_EQ(SharedReads::RepliesHeld(), c.held) << name;
                    EXPECT_TRUE(second(*device)) << name;
                    EXPECT_EQ(second.buffer, first.buffer) << name;
                }
            }
            EXPECT_EQ(sent() - before, 1u) << name;
            // Puts the cache back to its starting state for the next row; the state object is
            // replaced under CacheLock.
            SetCommandCacheState(false);
            std::lock_guard<std::mutex> hold(CacheLock());
            g_modRootCacheState = _MODROOT_CACHE_STATE();
        }
    }
}

// Covers both sides of the match: a request that differs in one field is sent, and a failed reply
// is not kept for an identical one.
TEST_F(SharedReadsTest, OnlyTheVeryRequestIsAnsweredAndOnlyFromAGoodReply)
{
    SharedReadScope pass(SharedReadScope::NewPass());
    // Another transfer length is another request.
    ControllerRead full(0x11, 64), shorter(0x11, 32);
    // The 32 bytes could be cut from the 64 just read, but the length is part of what is compared,
    // so both reads reach the controller.
    EXPECT_TRUE(full(*device));
    EXPECT_TRUE(shorter(*device));
    EXPECT_EQ(Sent(0x11), 2u);

    // A unit attention is not kept: the next read goes to the controller.
    model->Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
    // Of three equal reads, attention takes the queued sense key 6, after is sent and kept, and
    // again is answered from it: two commands for opcode 0x12.
    ControllerRead attention(0x12, 64), after(0x12, 64), again(0x12, 64);
    EXPECT_FALSE(attention(*device));
    EXPECT_TRUE(after(*device));
    EXPECT_TRUE(again(*device));
    EXPECT_EQ(after.bSenseKey(), 0);
    EXPECT_EQ(Sent(0x12), 2u);
}

TEST_F(SharedReadsTest, DeviceListsAndDriveReadsAreSharedWithinAPass)
{
    SharedReadScope pass(SharedReadScope::NewPass());
    Interface::SysMod::Discovery::PhysicalDeviceLists first, second, third;
    Common::list<std::string> logical, logicalAgain;
    Interface::SysMod::Discovery::LocalLogicalDevices numbers, numbersAgain;
    // Marks taken before the walks, so that reports sent earlier do not count.
    const std::size_t physicalReports = Reports(0xC3), logicalReports = Reports(0xC2);
    ProcessPhysicalDeviceIterator(controller, first);
    ProcessPhysicalDeviceIterator(controller, second);
    ProcessLogicalDeviceIterator(controller, logical, numbers);
    ProcessLogicalDeviceIterator(controller, logicalAgain, numbersAgain);
    // Covers both physical walks. The first sends two commands and the second none; without
    // sharing the difference would be 4.
    const std::size_t perPhysical = Reports(0xC3) - physicalReports;
    EXPECT_EQ(perPhysical, 2u);  // the header, then the whole list
    EXPECT_EQ(Reports(0xC2) - logicalReports, 2u);
    EXPECT_EQ(first.size(), second.size());
    EXPECT_EQ(logical.size(), logicalAgain.size());
    EXPECT_EQ(numbers.size(), numbersAgain.size());
    EXPECT_FALSE(numbers.empty());

    // A read of a drive behind the controller, by its own handle.
    ConcreteSCSIDevice volume(Volume());
    SerialInquiry a, b;
    EXPECT_TRUE(a(volume));
    EXPECT_TRUE(b(volume));
    // Byte 3 gives 8, the length of "LD0A0000", and the text is read from byte 4 of the second,
    // shared reply.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b.buffer + 4), b.buffer[3]), "LD0A0000");
    // An absolute count: the disk has seen this one read since the test began, so the list walks
    // above did not touch it.
    EXPECT_EQ(machine->Disk("ciss-a:ld0")->Log().size(), 1u);

    // After a write everything is found again.
    ControllerRead write(0x27, 16, true);
    // The result is not checked, since a write ends the sharing whether it succeeds or fails.
    write(*device);
    ProcessPhysicalDeviceIterator(controller, third);
    // The third walk sends the header and the list again: 2 for the first two walks and 2 for this
    // one make 4.
    EXPECT_EQ(Reports(0xC3) - physicalReports, 2 * perPhysical);
    SerialInquiry c;
    EXPECT_TRUE(c(volume));
    EXPECT_EQ(machine->Disk("ciss-a:ld0")->Log().size(), 2u);
}

// Adapter discovery proves each array controller reachable with commands:
// they show when the machine's adapters are scanned again.
TEST_F(SharedReadsTest, AdapterListsAreScannedOncePerPass)
{
    // Returns how many commands one adapter discovery costs the controller. The iterator dies with
    // the call, so a later scan that costs nothing was answered from the pass and not from this
    // object.
    auto scan = [this]() {
        const std::size_t before = model->Log().size();
        StorageAdapterIterator adapters;
        EXPECT_FALSE(adapters.arrayControllerList.empty());
        return model->Log().size() - before;
    };
    // The price of a scan with no pass open. It must be above zero, or the comparisons with zero
    // below would prove nothing.
    const std::size_t perScan = scan();
    ASSERT_GT(perScan, 0u);
    {
        SharedReadScope pass(SharedReadScope::NewPass());
        // The first scan in a pass pays the full price and the next one nothing. The same pair is
        // repeated after the write and in the next pass.
        EXPECT_EQ(scan(), perScan);
        EXPECT_EQ(scan(), 0u);
        // Another policy is not answered from the shared lists.
        CommandTest::AcceptAll other;
        Common::list<std::string> controllers, csmi, nvme, rest;
        const std::size_t before = model->Log().size();
        ProcessStorageAdapterIterator(controllers, csmi, nvme, rest, other);
        EXPECT_EQ(model->Log().size() - before, perScan);
        ControllerRead write(0x27, 16, true);
        write(*device);
        EXPECT_EQ(scan(), perScan);
        EXPECT_EQ(scan(), 0u);
        // A rescan of one controller drops the adapter lists as well, so the full price is due
        // again without any write.
        ProcessRegNewDisk(controller);
        EXPECT_EQ(scan(), perScan);
    }
    SharedReadScope next(SharedReadScope::NewPass());
    EXPECT_EQ(scan(), perScan);
    EXPECT_EQ(scan(), 0u);
}

// The first host bus adapter whose devices a pass asks for has every host
// bus adapter of the machine walked, the walks taking turns (their pauses
// overlap); the other adapters' lists are then answered from the pass, as
// each walk finds them alone. After a write each adapter walks alone.
TEST_F(SharedReadsTest, HostBusAdaptersAreWalkedTogetherOncePerPass)
{
    std::vector<std::string> hbas;
    {
        const StorageAdapterIterator adapters;
        hbas.assign(adapters.csmiAdapterList.begin(), adapters.csmiAdapterList.end());
    }
    // The test asks for the adapter at index 1 first, and needs another one to be answered from
    // that walk.
    ASSERT_GE(hbas.size(), 2u);
    Sim::DeviceNode* node = machine->Node("/dev/mpt2ctl");
    ASSERT_TRUE(node);
    // Walks one adapter and returns how many entries the node's log gained, whichever adapter they
    // were for. That is how one call can be seen to walk several.
    auto walk = [&](const std::string& handle, Interface::SysMod::Discovery::PhysicalDeviceLists& lists) {
        const std::size_t before = node->Log().size();
        ProcessPhysicalDeviceIterator(handle, lists);
        return node->Log().size() - before;
    };
    // Flattens the lists to protocol addresses in list order, so the comparisons below cover the
    // devices found as well as their order.
    auto addresses = [](Interface::SysMod::Discovery::PhysicalDeviceLists& lists) {
        std::vector<std::string> all;
        for (auto& kind : lists)
            for (const std::string& handle : kind.second)
                all.push_back(CommandTest::Field(handle, Core::SysMod::SPID_PROTOCOL_ADDRESS));
        return all;
    };
    // The baseline: no pass is open, so each adapter is walked by itself, and its lists, commands
    // and pauses are recorded for comparison.
    std::vector<Interface::SysMod::Discovery::PhysicalDeviceLists> alone(hbas.size());
    std::size_t aloneSent = 0;
    unsigned long long aloneSlept = 0;
    machine->Platform().ClearSleeps();
    for (std::size_t i = 0; i < hbas.size(); ++i)
        aloneSent += walk(hbas[i], alone[i]);
    for (unsigned int ms : machine->Platform().Sleeps())
        aloneSlept += ms;
    // With no pauses recorded, the bound on the pauses of the shared walk would say nothing.
    ASSERT_GT(aloneSlept, 0u);

    SharedReadScope pass(SharedReadScope::NewPass());
    {
        // The pass's adapter discovery lists the host bus adapters.
        const StorageAdapterIterator adapters;
    }
    // Discovery may have paused too; its pauses are cleared so that the sum below covers the walks
    // alone.
    machine->Platform().ClearSleeps();
    std::vector<Interface::SysMod::Discovery::PhysicalDeviceLists> together(hbas.size());
    // Starting with the second adapter shows that any of them can set off the joint walk. This one
    // call sends as much as the separate walks did together.
    EXPECT_EQ(walk(hbas[1], together[1]), aloneSent);
    for (std::size_t i = 0; i < hbas.size(); ++i) {
        if (i != 1) {
            EXPECT_EQ(walk(hbas[i], together[i]), 0u) << hbas[i];
        }
        EXPECT_EQ(addresses(together[i]), addresses(alone[i])) << hbas[i];
    }
    unsigned long long slept = 0;
    for (unsigned int ms : machine->Platform().Sleeps())
        slept += ms;
    // Joint walks may not pause longer in total than separate ones; an equal total passes as well.
    EXPECT_LE(slept, aloneSlept);

    ControllerRead write(0x27, 16, true);
    write(*device);
    Interface::SysMod::Discovery::PhysicalDeviceLists again;
    const std::size_t sent = walk(hbas[0], again);
    EXPECT_GT(sent, 0u);
    // Above zero and below the total: the write dropped the lists, and this time one adapter was
    // walked, not the whole group.
    EXPECT_LT(sent, aloneSent);
    EXPECT_EQ(addresses(again), addresses(alone[0]));
}

TEST_F(SharedReadsTest, ThreadsReadingAndWritingWithinPasses)
{
    // Drawn before the threads start, so that two of them can enter the same pass by its number.
    const std::uint64_t shared = SharedReadScope::NewPass();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t, shared] {
            // Two threads in one pass, one in a pass of its own, one in none.
            SharedReadScope pass(t < 2 ? shared : t == 2 ? SharedReadScope::NewPass() : 0);
            // Each thread has its own device object; what they share is the controller and the
            // stores behind it.
            ConcreteBMICDevice mine(controller, 64, 256);
            for (int i = 0; i < 25; ++i) {
                ControllerRead read(0x11, 64);
                EXPECT_TRUE(read(mine));
                EXPECT_EQ(read.buffer[5], 5);
                // Spreads the writes over the rounds: thread 0 writes at i = 0, 7, 14 and 21,
                // thread 1 at 6, 13 and 20, thread 2 at 5, 12 and 19, thread 3 at 4, 11 and 18.
                // Kept replies are thus dropped while other threads read.
                if ((i + t) % 7 == 0) {
                    ControllerRead write(0x27, 16, true);
                    write(mine);
                }
                Interface::SysMod::Discovery::PhysicalDeviceLists lists;
                ProcessPhysicalDeviceIterator(controller, lists);
                EXPECT_FALSE(lists.empty());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Checked after the joins, when the scopes of the threads have closed.
    EXPECT_FALSE(SharedReads::Active());
}

} // namespace
