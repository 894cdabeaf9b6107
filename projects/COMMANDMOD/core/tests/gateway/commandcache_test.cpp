// The command result cache and the gateway's cached discovery, on the rack
// server's CISS controller.
#include "bmiccommand.h"
#include "commandcache.h"
#include "commandgateway.h"
#include "commandtestsupport.h"
#include "scsicommand.h"
#include "transportmixins.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using CommandTest::AcceptAll;
using CommandTest::Field;

using CommandTest::ControllerRead;

// INQUIRY of a VPD page.
class Inquiry : public ScsiCommand
{
public:
    // The length sets both the buffer size and the allocation length in the CDB, so the two cannot
    // disagree.
    Inquiry(unsigned char page, unsigned short length) : buffer(length, 0)
    {
        cdb[0] = 0x12;
        cdb[1] = 0x01;
        cdb[2] = page;
        // High byte first: a length of 64 gives 00 and 40h.
        cdb[3] = static_cast<unsigned char>(length >> 8);
        cdb[4] = static_cast<unsigned char>(length);
        cdb[5] = 0;
    }
    bool sendCommand(SCSIDevice& device) override
    {
        // The request points into this object, which must therefore outlive the send. Filling it
        // on each call lets one object be sent again.
        m_request.cdb = cdb;
        m_request.cdbLength = 6;
        m_request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
        m_request.data = buffer.data();
        m_request.dataLength = static_cast<std::uint32_t>(buffer.size());
        return ScsiCommand::sendCommand(device);
    }
    // Byte 3 of the page is the length of the text that starts at byte 4. Call it only after a
    // good reply, with a buffer of at least 4 bytes plus that length.
    std::string Serial() const { return std::string(buffer.begin() + 4, buffer.begin() + 4 + buffer[3]); }
    unsigned char cdb[6];
    std::vector<unsigned char> buffer;
};

// Sets up the rack server with the cache switched on and the controller known to it. Tests then
// compare what a command returned with how many commands the controller model or the disks logged:
// a read that succeeds without a new log entry came from the cache.
class CommandCacheTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        std::vector<std::uint8_t> reply(128);
        // Each byte holds its own index, so a test can tell a right reply at any offset.
        for (std::size_t i = 0; i < reply.size(); ++i)
            reply[i] = static_cast<std::uint8_t>(i);
        model->SetBmicReply(0x11, reply);
        model->SetBmicReply(0x12, reply);
        // The base class has just switched the cache off, so it goes on here, before the discovery
        // below that gives the controller its cache state.
        SetCommandCacheState(true);
        // Switching the cache off clears this flag, so it has to be set again for each test.
        SetDefaultCacheFlag(true);
        AcceptAll predicate;
        Common::list<std::string> a, b, c, d;
        // Run for its effect on the cache; the lists are not used. Without it the controller would
        // have no state to keep replies in.
        ProcessStorageAdapterIterator(a, b, c, d, predicate);
        device.reset(new ConcreteBMICDevice(controller, 64, 256));
    }
    void TearDown() override
    {
        // The stored adapter list survives switching the cache off. Left in place, it would answer
        // the next test's discovery from this test's machine.
        ResetRootCacheForTests();
        RackServerTest::TearDown();
    }
    static void ResetRootCacheForTests()
    {
        // The root state is shared, so it is replaced under the cache's own lock.
        std::lock_guard<std::mutex> hold(CacheLock());
        g_modRootCacheState = _MODROOT_CACHE_STATE();
    }
    std::size_t Sent(unsigned char opcode)
    {
        std::size_t count = 0;
        // The opcode of a controller command is in CDB byte 6. Reads and writes both count.
        for (const Sim::CommandRecord& record : BmicCommands())
            if (record.cdb[6] == opcode)
                ++count;
        return count;
    }
    std::unique_ptr<ConcreteBMICDevice> device;
};

TEST_F(CommandCacheTest, RepeatedReadReachesTheControllerOnce)
{
    ASSERT_TRUE(GetCacheStateForDevice(controller));
    ControllerRead first(0x11, 64), second(0x11, 64);
    EXPECT_TRUE(first(*device));
    EXPECT_TRUE(second(*device));
    EXPECT_EQ(Sent(0x11), 1u);
    EXPECT_EQ(second.buffer, first.buffer);
    // A stored reply of exactly the length asked for comes back with status 0, unlike the shorter
    // read below.
    EXPECT_EQ(second.wCommandStatus(), 0);
    EXPECT_TRUE(GetCacheHasContentsForDevice(controller));

    // Fewer bytes: served from the stored reply with the overrun status.
    ControllerRead shorter(0x11, 16);
    EXPECT_TRUE(shorter(*device));
    EXPECT_EQ(Sent(0x11), 1u);
    // Status 3 still counts as success: 16 of the stored 64 bytes were asked for.
    EXPECT_EQ(shorter.wCommandStatus(), 3);
    EXPECT_TRUE(std::equal(shorter.buffer.begin(), shorter.buffer.end(), first.buffer.begin()));

    // More bytes: sent, and the larger reply then serves the smaller read.
    ControllerRead longer(0x11, 128), again(0x11, 64);
    EXPECT_TRUE(longer(*device));
    EXPECT_TRUE(again(*device));
    EXPECT_EQ(Sent(0x11), 2u);
    // 64 of the 128 bytes now stored, so the longer reply has taken the place of the first.
    EXPECT_EQ(again.wCommandStatus(), 3);

    // Pass-through is neither answered from nor stored; no-cache is answered
    // but does not store.
    ControllerRead passThrough(0x11, 64);
    passThrough.PassThrough(true);
    EXPECT_TRUE(passThrough(*device));
    // Sent although a reply that would have fitted was stored.
    EXPECT_EQ(Sent(0x11), 3u);
    ControllerRead noCache(0x12, 64), afterNoCache(0x12, 64);
    noCache.NoCache(true);
    EXPECT_TRUE(noCache(*device));
    EXPECT_TRUE(afterNoCache(*device));
    // The first found nothing stored and left nothing behind, so the second had to be sent too.
    EXPECT_EQ(Sent(0x12), 2u);
}

TEST_F(CommandCacheTest, NonReadEmptiesTheStateBeforeItIsSentEvenWhenItFails)
{
    ControllerRead read(0x11, 64);
    EXPECT_TRUE(read(*device));
    Interface::SysMod::Discovery::PhysicalDeviceLists found;
    // Puts discovery lists into the state beside the stored reply, so the write has both to
    // remove.
    ProcessPhysicalDeviceIterator(controller, found);
    EXPECT_TRUE(GetCacheHasContentsForDevice(controller));

    // Makes the write fail on its way. The state must be empty even so, because a failed write may
    // still have changed the controller.
    model->Faults().Push(Sim::Fault::Errno(EIO));
    ControllerRead write(0x27, 64, true);
    EXPECT_FALSE(write(*device));
    EXPECT_FALSE(GetCacheHasContentsForDevice(controller));
    // Emptied but still switched on, so later replies can be stored again.
    EXPECT_TRUE(GetCacheStateForDevice(controller));

    ControllerRead again(0x11, 64);
    EXPECT_TRUE(again(*device));
    EXPECT_EQ(Sent(0x11), 2u);
}

TEST_F(CommandCacheTest, UnitAttentionIsNeverServedFromTheCache)
{
    // Affects the next command only. Had the failed reply been stored, the second read would
    // repeat sense key 6 instead of reaching the controller.
    model->Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
    ControllerRead first(0x11, 64), second(0x11, 64);
    EXPECT_FALSE(first(*device));
    EXPECT_EQ(first.bSenseKey(), 6);
    EXPECT_TRUE(second(*device));
    EXPECT_EQ(second.bSenseKey(), 0);
    EXPECT_EQ(Sent(0x11), 2u);
}

TEST_F(CommandCacheTest, DrivesWithoutSasAddressesKeepTheirOwnEntries)
{
    // Logical drives addressed by number carry no SAS address.
    Interface::SysMod::Discovery::LocalLogicalDevices numbers;
    ASSERT_TRUE(ProcessMaskedLogicalDevice(controller, 0, numbers));
    ASSERT_TRUE(ProcessMaskedLogicalDevice(controller, 1, numbers));
    // Asking again for a number already in the list reports false.
    EXPECT_FALSE(ProcessMaskedLogicalDevice(controller, 1, numbers));
    ConcreteSCSIDevice first(numbers[0]), second(numbers[1]);
    // Page and length are the same, so the three CDBs are identical and only the drive's part of
    // the key can keep the entries apart.
    Inquiry a(0x80, 64), b(0x80, 64), again(0x80, 64);
    EXPECT_TRUE(a(first));
    EXPECT_TRUE(b(second));
    EXPECT_TRUE(again(first));
    EXPECT_EQ(a.Serial(), "LD0A0000");
    EXPECT_EQ(b.Serial(), "LD0A0001");
    // Read after the second drive's reply was stored, so an entry shared by both would show the
    // wrong serial number here.
    EXPECT_EQ(again.Serial(), "LD0A0000");
    // One command for two reads: the repeat was answered from the cache.
    EXPECT_EQ(machine->Disk("ciss-a:ld0")->Log().size(), 1u);
    EXPECT_EQ(machine->Disk("ciss-a:ld1")->Log().size(), 1u);
}

TEST_F(CommandCacheTest, KeysClearTheAllocationLength)
{
    struct Case
    {
        std::uint8_t length;
        std::vector<int> cleared;
    } cases[] = {{6, {4}}, {10, {7, 8}}, {12, {6, 7, 8, 9}}, {16, {10, 11, 12, 13}}, {8, {}}};
    // The bytes are nonzero, so a cleared one stands out. Sixteen are filled even for short CDBs,
    // to show that those past the given length are not copied.
    unsigned char cdb[16];
    for (int i = 0; i < 16; ++i)
        cdb[i] = static_cast<unsigned char>(0xA0 + i);
    unsigned char sas[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases) {
        _SCSI_KEY key;
        // Byte 0 of the key is the type, bytes 1 to 8 the SAS address, and the CDB starts at byte
        // 9. Leaving out the allocation length lets reads that differ only in length share an
        // entry.
        MAKE_SCSI_KEY(key, 'S', sas, cdb, c.length);
        EXPECT_EQ(key.bytes[0], 'S');
        EXPECT_EQ(std::memcmp(key.bytes + 1, sas, 8), 0);
        for (int i = 0; i < 16; ++i) {
            const bool inCdb = i < c.length;
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), i) != c.cleared.end();
            // For a 10-byte CDB, byte 6 stays A6h in key byte 15, while byte 7 is cleared in key
            // byte 16. Length 8 has no bytes to clear.
            EXPECT_EQ(key.bytes[9 + i], inCdb && !cleared ? cdb[i] : 0) << int(c.length) << " byte " << i;
        }
    }
    std::uint64_t bmic = 0;
    MAKE_BMIC_KEY(bmic, 0x26, 0x11223344, 0xABCD);
    // The opcode fills the lowest 8 bits, the 32-bit value the next 32 and the 16-bit value those
    // above: 26h, then 11223344h shifted by 8, then ABCDh shifted by 40.
    EXPECT_EQ(bmic, 0x00ABCD1122334426ULL);
}

TEST_F(CommandCacheTest, SwitchesAndRootCacheRules)
{
    // The second adapter discovery is answered from the first.
    AcceptAll predicate;
    Common::list<std::string> a, b, c, d;
    ProcessStorageAdapterIterator(a, b, c, d, predicate);
    // The predicate is new and was not asked about any adapter, so the lists came from the
    // discovery in SetUp.
    EXPECT_EQ(predicate.calls, 0);
    EXPECT_EQ(a.size(), controllers.size());

    // Discovery lists are kept until a non-read empties the state.
    Interface::SysMod::Discovery::PhysicalDeviceLists first, second, third;
    // Counts the C3h commands that a physical discovery sends to the controller.
    auto reports = [&] {
        std::size_t count = 0;
        for (const Sim::CommandRecord& record : model->Log())
            if (!record.cdb.empty() && record.cdb[0] == 0xC3)
                ++count;
        return count;
    };
    const std::size_t before = reports();
    ProcessPhysicalDeviceIterator(controller, first);
    // Measured rather than fixed, so the test does not depend on how many commands one discovery
    // takes.
    const std::size_t perDiscovery = reports() - before;
    ASSERT_GT(perDiscovery, 0u);
    ProcessPhysicalDeviceIterator(controller, second);
    EXPECT_EQ(reports(), before + perDiscovery);
    EXPECT_EQ(first.size(), second.size());
    ControllerRead write(0x27, 16, true);
    // The result does not matter, since a non-read empties the state whether it works or fails.
    write(*device);
    ProcessPhysicalDeviceIterator(controller, third);
    // The first and third discoveries were sent, the second was not.
    EXPECT_EQ(reports(), before + 2 * perDiscovery);

    // Disabling empties and keeps the state; clearing a disabled one does nothing.
    ControllerRead read(0x11, 64);
    read(*device);
    SetCacheStateForDevice(controller, false);
    EXPECT_TRUE(IsValidDeviceHandle(controller));
    EXPECT_FALSE(GetCacheStateForDevice(controller));
    EXPECT_FALSE(GetCacheHasContentsForDevice(controller));
    SetCacheStateForDevice(controller, true);
    // Stores a reply again, so that the clearing below has something to remove.
    read(*device);
    ClearCacheContentsForDevice(controller);
    EXPECT_FALSE(GetCacheHasContentsForDevice(controller));
    EXPECT_TRUE(GetCacheStateForDevice(controller));

    // Adapters other than array controllers have no state.
    for (const std::string& handle : nvmeHandles)
        EXPECT_FALSE(IsValidDeviceHandle(handle));

    // On twice keeps the states; off and on again drops them for good, and
    // the root cache stays.
    SetCommandCacheState(true);
    EXPECT_TRUE(IsValidDeviceHandle(controller));
    SetCommandCacheState(false);
    EXPECT_FALSE(GetDefaultCacheFlag());
    SetCommandCacheState(true);
    // The state is gone, not just emptied as when a single device is switched off.
    EXPECT_FALSE(IsValidDeviceHandle(controller));
    EXPECT_FALSE(GetCacheStateForDevice(controller));
    Common::list<std::string> e, f, g, h;
    ProcessStorageAdapterIterator(e, f, g, h, predicate);
    EXPECT_EQ(predicate.calls, 0);
    // An adapter list answered from the root cache does not create device states again.
    EXPECT_FALSE(IsValidDeviceHandle(controller));
}

TEST_F(CommandCacheTest, CacheOffForwardsEverything)
{
    SetCommandCacheState(false);
    AcceptAll predicate;
    Common::list<std::string> a, b, c, d;
    ProcessStorageAdapterIterator(a, b, c, d, predicate);
    // The root cache still holds the adapter list, but it is not used while the cache is off.
    EXPECT_GT(predicate.calls, 0);
    ControllerRead first(0x11, 64), second(0x11, 64);
    EXPECT_TRUE(first(*device));
    EXPECT_TRUE(second(*device));
    EXPECT_EQ(Sent(0x11), 2u);
}

TEST_F(CommandCacheTest, ThreadsReadingAndWritingThroughTheCache)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            // Each thread has a device of its own, so the threads meet in the shared cache and
            // controller model.
            ConcreteBMICDevice mine(controller, 64, 256);
            for (int i = 0; i < 25; ++i) {
                ControllerRead read(0x11, 64);
                EXPECT_TRUE(read(mine));
                // Byte 5 of the prepared reply is 5, whether it was sent for or came from the
                // cache.
                EXPECT_EQ(read.buffer[5], 5);
                // Adding the thread number staggers the writes. Each thread writes in 5 of its 25
                // rounds, which empties the state while others read.
                if ((i + t) % 5 == 0) {
                    ControllerRead write(0x27, 16, true);
                    write(mine);
                }
                Interface::SysMod::Discovery::PhysicalDeviceLists found;
                ProcessPhysicalDeviceIterator(controller, found);
                EXPECT_FALSE(found.empty());
            }
        });
    // The threads use the fixture through this, so they must end before the count and the
    // teardown.
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads with 25 reads each make 100, so fewer means that some were answered from the
    // cache.
    EXPECT_LT(Sent(0x11), 100u);
}


// Every command that is not a plain read, on every route, empties the
// device's cache before it is sent, whether it then works or not: a reply
// kept before it is not served after it.
TEST_F(CommandCacheTest, EveryRouteEmptiesTheCacheBeforeAWrite)
{
    using namespace Interface::SysMod::Command;
    struct Case {
        const char* route;
        std::function<void()> send;
    };
    unsigned char block[512] = {};
    // The sends go to the controller's handle and ignore the result, as the cache has to be empty
    // either way.
    const Case cases[] = {
        {"ATA data out",
         [&] {
             ATARequest request = {};
             request.transferType = static_cast<EnTransferType>(2);
             request.currentRegisters[6] = 0x30;  // WRITE SECTORS
             request.data = block;
             request.dataLength = sizeof block;
             ProcessATACommand(controller, request, false, false);
         }},
        {"NVMe admin without data",
         [&] {
             NVMERequest request = {};
             request.transferType = TRANSFER_NONE;
             request.commandWords[0] = 0x09;  // SET FEATURES
             ProcessNVMECommand(controller, request);
         }},
        {"logical-drive block write",
         [&] {
             LogicalIORequest request = {};
             request.transferType = TRANSFER_TO_DEVICE;
             request.data = block;
             request.dataLength = sizeof block;
             ProcessLogicalIOCommand(controller, request);
         }},
        {"SMP function that changes the expander",
         [&] {
             SMPRequest request = {};
             request.frameType = 0x40;
             request.function = 0x91;  // PHY CONTROL
             ProcessSMPCommand(controller, request);
         }},
        {"CSMI pause", [&] {
             CSMIRequest request = {};
             request.pause = true;
             ProcessCSMICommand(controller, request);
         }},
    };
    for (const Case& c : cases) {
        // Fills the state again for each route, as the one before has emptied it.
        ControllerRead kept(0x11, 64);
        EXPECT_TRUE(kept(*device)) << c.route;
        // Without stored contents the check after the send would pass without proving anything, so
        // the test stops here.
        ASSERT_TRUE(GetCacheHasContentsForDevice(controller)) << c.route;
        c.send();
        EXPECT_FALSE(GetCacheHasContentsForDevice(controller)) << c.route;
    }
}

} // namespace
