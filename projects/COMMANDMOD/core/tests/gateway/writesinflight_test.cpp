// A read that reaches the device while a write to it is still on its way
// gets what the device held before the write: its reply is never kept, in
// the command cache or in a pass's shared reads, so nothing serves it once
// the write has landed. On the rack server's CISS controller, with a page
// the write changes.
#include "bmiccommand.h"
#include "commandcache.h"
#include "commandgateway.h"
#include "commandtestsupport.h"
#include "platform.h"
#include "sharedreads.h"
#include "transportmixins.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using CommandTest::AcceptAll;
using CommandTest::ControllerRead;

// The machine's platform, with the writer thread's ioctls held back before
// they reach the device.
class HeldWrites : public Core::SysMod::Platform
{
public:
    explicit HeldWrites(Core::SysMod::Platform& inner) : m_inner(inner) {}

    // Thread-local, so the delay hits the thread that sets it while reads from the test's own
    // thread pass straight through.
    static thread_local bool t_writer;
    std::atomic<bool> writeOnItsWay{false};

    // The flag is raised before the pause: whoever sees it knows that the write has left the
    // gateway and has 200 milliseconds to read before the device gets it.
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        if (t_writer) {
            writeOnItsWay = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return m_inner.Ioctl(fd, request, argument);
    }
    // From here on calls are forwarded unchanged; the delay concerns ioctls alone.
    int Open(const char* path, int flags, mode_t mode) override { return m_inner.Open(path, flags, mode); }
    int Close(int fd) override { return m_inner.Close(fd); }
    ssize_t Read(int fd, void* buffer, size_t count) override { return m_inner.Read(fd, buffer, count); }
    ssize_t Write(int fd, const void* buffer, size_t count) override { return m_inner.Write(fd, buffer, count); }
    off_t Seek(int fd, off_t offset, int whence) override { return m_inner.Seek(fd, offset, whence); }
    int Stat(const char* path, struct stat* info) override { return m_inner.Stat(path, info); }
    int Lstat(const char* path, struct stat* info) override { return m_inner.Lstat(path, info); }
    bool RealPath(const std::string& path, std::string& resolved) override { return m_inner.RealPath(path, resolved); }
    ssize_t ReadLink(const char* path, char* buffer, size_t size) override
    {
        return m_inner.ReadLink(path, buffer, size);
    }
    DIR* OpenDir(const char* path) override { return m_inner.OpenDir(path); }
    struct dirent* ReadDir(DIR* directory) override { return m_inner.ReadDir(directory); }
    int CloseDir(DIR* directory) override { return m_inner.CloseDir(directory); }
    FILE* FOpen(const char* path, const char* mode) override { return m_inner.FOpen(path, mode); }
    int FClose(FILE* stream) override { return m_inner.FClose(stream); }
    int Mknod(const char* path, mode_t mode, dev_t device) override { return m_inner.Mknod(path, mode, device); }
    int Unlink(const char* path) override { return m_inner.Unlink(path); }
    void* Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) override
    {
        return m_inner.Mmap(address, length, protection, flags, fd, offset);
    }
    int Munmap(void* address, size_t length) override { return m_inner.Munmap(address, length); }
    void* DlOpen(const char* path, int flags) override { return m_inner.DlOpen(path, flags); }
    void* DlSym(void* library, const char* name) override { return m_inner.DlSym(library, name); }
    int DlClose(void* library) override { return m_inner.DlClose(library); }
    void SleepMilliseconds(unsigned int milliseconds) override { m_inner.SleepMilliseconds(milliseconds); }
    unsigned long long MonotonicMilliseconds() override { return m_inner.MonotonicMilliseconds(); }

private:
    // Borrowed, not owned: the wrapped platform must outlive this object.
    Core::SysMod::Platform& m_inner;
};

thread_local bool HeldWrites::t_writer = false;

const unsigned char PAGE = 0xE4;

class WritesInFlight : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        // Opcode E4h: a read answers the page, a write replaces its first byte.
        model->SetBmicAnswer(PAGE, [this](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            Sim::ScsiReply reply;
            // A read of 16 bytes gets 16 copies of the current page value, so checking the first
            // byte is enough.
            reply.dataIn.assign(std::min<std::uint32_t>(command.dataInLength, 16), page.load());
            return reply;
        });
        model->SetBmicAnswer(
            PAGE,
            [this](Sim::ArrayController&, const Sim::ScsiCommand& command) {
                // Without the check, a write that carries no data would read past an empty buffer.
                if (!command.dataOut.empty())
                    page = command.dataOut[0];
                return Sim::ScsiReply();
            },
            true);
        device.reset(new ConcreteBMICDevice(controller, 64, 256));
    }
    void TearDown() override
    {
        // Both stores outlive the fixture. They are emptied here so that pages read in one test
        // cannot answer the next.
        SetCommandCacheState(false);
        {
            std::lock_guard<std::mutex> hold(CacheLock());
            g_modRootCacheState = _MODROOT_CACHE_STATE();
        }
        SharedReads::Forget();
        RackServerTest::TearDown();
    }
    unsigned char read()
    {
        // The local page hides the member of that name: what is returned is the answer to the
        // read, which may come from a store, and not the device's current value.
        ControllerRead page(PAGE, 16);
        EXPECT_TRUE(page(*device));
        return page.buffer[0];
    }

    // Atomic because the answers above run on whichever thread sends the command, while tests also
    // set and read it directly.
    std::atomic<unsigned char> page{1};
    std::unique_ptr<ConcreteBMICDevice> device;
};

TEST_F(WritesInFlight, AReadDuringAWriteIsNeverServedAfterIt)
{
    // Selects the store under test: with the command cache on it is that cache, with it off the
    // open pass keeps the replies.
    struct Case {
        const char* store;
        bool cache;
    };
    const Case cases[] = {{"command cache", true}, {"shared reads of a pass", false}};
    for (const Case& c : cases) {
        // The round before left the page at 2.
        page = 1;
        SetCommandCacheState(c.cache);
        SetDefaultCacheFlag(c.cache);
        if (c.cache) {
            AcceptAll predicate;
            Common::list<std::string> a, b, d, e;
            ProcessStorageAdapterIterator(a, b, d, e, predicate);
        }
        // The number is kept so that the writer thread can enter the same pass.
        const std::uint64_t pass = SharedReadScope::NewPass();
        SharedReadScope scope(pass);
        // Fills the store with the old page before the write starts.
        EXPECT_EQ(read(), 1) << c.store;

        // Wraps the platform in use and takes its place after the first read. It must stay in
        // place until the writer has finished.
        HeldWrites held(Core::SysMod::GetPlatform());
        Core::SysMod::Platform* previous = Core::SysMod::SetPlatform(&held);
        std::thread writer([this, pass] {
            // Set on the writer's own thread before it sends anything, so its ioctls are the ones
            // held back.
            HeldWrites::t_writer = true;
            SharedReadScope sameMachineLook(pass);
            ConcreteBMICDevice mine(controller, 64, 256);
            ControllerRead write(PAGE, 16, true);
            write.buffer[0] = 2;
            EXPECT_TRUE(write(mine));
        });
        // Waits until the write is really under way; a read made earlier would not overlap it.
        while (!held.writeOnItsWay)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The device still holds the old page.
        EXPECT_EQ(read(), 1) << c.store;
        // The join comes before the platform is put back, because the writer still calls through
        // held. After it the device holds 2, and a reply kept from the overlapping read would show
        // as 1.
        writer.join();
        Core::SysMod::SetPlatform(previous);
        EXPECT_EQ(read(), 2) << c.store << ": the write has landed";
        SetCommandCacheState(false);
        {
            std::lock_guard<std::mutex> hold(CacheLock());
            g_modRootCacheState = _MODROOT_CACHE_STATE();
        }
    }
}

// A controller reset changes what the controller answers (a flashed image
// becomes active): it takes the writes' road, so neither store serves a
// reply read before it.
TEST_F(WritesInFlight, AControllerResetEmptiesBothStores)
{
    // One round for each store: the command cache first, then the shared reads of the pass.
    for (const bool cache : {true, false}) {
        page = 1;
        SetCommandCacheState(cache);
        SetDefaultCacheFlag(cache);
        if (cache) {
            AcceptAll predicate;
            Common::list<std::string> a, b, d, e;
            ProcessStorageAdapterIterator(a, b, d, e, predicate);
        }
        SharedReadScope scope(SharedReadScope::NewPass());
        EXPECT_EQ(read(), 1) << cache;
        // Changes the device's page directly, with no command sent, so neither store hears of it.
        // That the next read still answers 1 proves that it came from a store.
        page = 2;
        EXPECT_EQ(read(), 1) << cache << ": served from the store";
        // After this the same read must answer 2, so the reset has dropped the reply that was
        // served a moment ago.
        ConcreteSCSIDevice(controller).sendControllerResetCommand(0x02);
        EXPECT_EQ(read(), 2) << cache << ": read again after the reset";
        SetCommandCacheState(false);
        {
            std::lock_guard<std::mutex> hold(CacheLock());
            g_modRootCacheState = _MODROOT_CACHE_STATE();
        }
    }
}

// Threads reading the page while others write it: once every writer is
// done, a read answers the last value written.
TEST_F(WritesInFlight, ThreadsSeeTheLastWrite)
{
    // Here the command cache is on and a pass is open as well, so a stale reply in either store
    // would show at the end.
    SetCommandCacheState(true);
    SetDefaultCacheFlag(true);
    AcceptAll predicate;
    Common::list<std::string> a, b, d, e;
    ProcessStorageAdapterIterator(a, b, d, e, predicate);
    const std::uint64_t pass = SharedReadScope::NewPass();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t, pass] {
            SharedReadScope scope(pass);
            ConcreteBMICDevice mine(controller, 64, 256);
            for (int i = 0; i < 20; ++i) {
                ControllerRead read(PAGE, 16);
                EXPECT_TRUE(read(mine));
                // Threads 0 and 2 write the values 10 and 12, twenty times each; threads 1 and 3
                // only read. The last value is therefore 10 or 12, depending on timing.
                if (t % 2 == 0) {
                    ControllerRead write(PAGE, 16, true);
                    write.buffer[0] = static_cast<unsigned char>(10 + t);
                    EXPECT_TRUE(write(mine));
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // Enters the pass the threads used, so a stale reply kept there could still be served.
    SharedReadScope scope(pass);
    // Taken from the device itself after the joins, when no write can change it any more.
    const unsigned char last = page.load();
    EXPECT_EQ(read(), last);
}

} // namespace
