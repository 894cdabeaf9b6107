#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/ipc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "lockhold.h"
#include "mutex.h"
#include "processmutex.h"
#include "recursiveprocessmutex.h"
#include "sharedptr.h"
#include "sleep.h"
#include "thread.h"
#include "threadable.h"
#include "threadgroup.h"
#include "timer.h"

using namespace Common::Synchronization;

namespace {

// Records where its work and its exit hook ran.
class Recorder : public Threadable {
public:
    std::atomic<int> runs{0};
    std::atomic<int> exits{0};
    pthread_t workThread{};
    pthread_t exitThread{};
    void operator()() override
    {
        workThread = pthread_self();
        ++runs;
    }
    void OnThreadExit() override
    {
        exitThread = pthread_self();
        ++exits;
    }
};

// Runs a function object on a thread.
template <typename F>
class Work : public Threadable {
public:
    explicit Work(F f) : m_f(f) {}
    void operator()() override { m_f(); }

private:
    F m_f;
};

template <typename F>
Work<F> makeWork(F f)
{
    return Work<F>(f);
}

// Work that takes `mutex` once and records that it got it.
template <typename M>
auto acquireOnce(M& mutex, std::atomic<bool>& acquired)
{
    return makeWork([&mutex, &acquired] {
        mutex.Lock();
        acquired = true;
        mutex.Unlock();
    });
}

// A flag one thread raises and others wait for. A wait gives up after ten
// seconds, so a thread that never raises it fails the test instead of
// hanging it; a thread that is merely slow is waited for.
class Signal {
public:
    void Raise()
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_raised = true;
        m_changed.notify_all();
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        return m_changed.wait_for(hold, std::chrono::seconds(10), [this] { return m_raised; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
};

// Work for a thread nobody joins: it waits for `release`, then finishes.
// Raising `exited` is the last thing the thread does with the work object,
// so the test may destroy the object once it has seen the signal; the
// signals are shared, so the thread's last touch of them may outlast the
// test.
class UnjoinedWork : public Threadable {
public:
    std::shared_ptr<Signal> release = std::make_shared<Signal>();
    std::shared_ptr<Signal> exited = std::make_shared<Signal>();
    std::atomic<bool> released{false};
    void operator()() override
    {
        std::shared_ptr<Signal> signal = release;
        released = signal->Wait();
    }
    void OnThreadExit() override
    {
        std::shared_ptr<Signal> signal = exited;
        signal->Raise();
    }
};

// Makes every thread creation with default attributes fail while alive.
class ThreadCreationFails {
public:
    ThreadCreationFails()
    {
        pthread_getattr_default_np(&m_saved);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, static_cast<size_t>(1) << 46);
        m_active = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~ThreadCreationFails()
    {
        pthread_setattr_default_np(&m_saved);
        pthread_attr_destroy(&m_saved);
    }
    bool active() const { return m_active; }

private:
    pthread_attr_t m_saved;
    bool m_active = false;
};

} // namespace

TEST(Thread, RunsWorkThenExitHookOnTheNewThread)
{
    Recorder recorder;
    Thread thread(recorder);
    thread.Join();
    EXPECT_EQ(1, recorder.runs);
    EXPECT_EQ(1, recorder.exits);
    EXPECT_TRUE(pthread_equal(recorder.workThread, recorder.exitThread));
    EXPECT_FALSE(pthread_equal(recorder.workThread, pthread_self()));
}

TEST(Thread, JoinOnceAndEquality)
{
    Signal release;
    auto work = makeWork([&] { release.Wait(); });
    Recorder other;
    Thread a(work);
    Thread b(other);
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a == b);
    release.Raise();
    a.Join();
    a.Join(); // a second join returns at once
    EXPECT_FALSE(a == a);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == a);
    b.Join();
}

// The destructor leaves a running thread to finish on its own: it neither
// waits for it (the thread is still held back when the object goes) nor
// stops it.
TEST(Thread, UnjoinedThreadIsDetachedByDestructor)
{
    UnjoinedWork work;
    {
        Thread thread(work);
    }
    work.release->Raise();
    EXPECT_TRUE(work.exited->Wait());
    EXPECT_TRUE(work.released) << "the destructor waited for the thread";
}

TEST(Thread, FailedCreationHoldsNoThread)
{
    Recorder recorder;
    {
        ThreadCreationFails failing;
        ASSERT_TRUE(failing.active());
        Thread thread(recorder);
        // No id: Join returns at once, the object equals nothing, and the
        // destructor neither joins nor detaches a stray id.
        thread.Join();
        EXPECT_FALSE(thread == thread);
        EXPECT_FALSE(Thread::Launch(recorder));
    }
    EXPECT_EQ(0, recorder.runs);
    // Creation works again afterwards.
    Thread again(recorder);
    again.Join();
    EXPECT_EQ(1, recorder.runs);
}

TEST(Thread, LaunchRunsWithoutKeepingTheThread)
{
    UnjoinedWork work;
    ASSERT_TRUE(Thread::Launch(work));
    work.release->Raise();
    EXPECT_TRUE(work.exited->Wait());
    EXPECT_TRUE(work.released);
}

TEST(ThreadGroup, JoinAllWaitsForEveryThread)
{
    ThreadGroup empty;
    empty.JoinAll();

    std::atomic<int> finished{0};
    auto work = makeWork([&] {
        Sleep(2);
        ++finished;
    });
    ThreadGroup group;
    for (int i = 0; i < 4; ++i)
        group.Add(new Thread(work));
    EXPECT_EQ(4u, group.size());
    group.JoinAll();
    EXPECT_EQ(4, finished);
}

TEST(ThreadGroup, AddingAThreadAgainKeepsOneEntryAtTheEnd)
{
    Signal release;
    auto work = makeWork([&] { release.Wait(); });
    ThreadGroup group;
    Thread* first = new Thread(work);
    Thread* second = new Thread(work);
    group.Add(first);
    group.Add(second);
    group.Add(first);
    EXPECT_EQ(2u, group.size());
    group.Remove(second);
    EXPECT_EQ(1u, group.size());
    group.Add(second);
    release.Raise();
    group.JoinAll();
    // A joined thread equals nothing, yet adding the same pointer again must
    // not list it twice (the group would destroy it twice).
    group.Add(first);
    EXPECT_EQ(2u, group.size());
}

TEST(ThreadGroup, ClearForgetsThreadsWithoutTouchingThem)
{
    Recorder recorder;
    Thread* thread = new Thread(recorder);
    {
        ThreadGroup group;
        group.Add(thread);
        group.Clear();
        EXPECT_EQ(0u, group.size());
    }
    thread->Join(); // still ours and still joinable
    EXPECT_EQ(1, recorder.runs);
    delete thread;
}

TEST(ProcessMutex, SerialisesThreads)
{
    ProcessMutex mutex;
    long counter = 0;
    auto work = makeWork([&] {
        for (int i = 0; i < 20000; ++i) {
            mutex.Lock();
            ++counter;
            mutex.Unlock();
        }
    });
    ThreadGroup group;
    for (int i = 0; i < 4; ++i)
        group.Add(new Thread(work));
    group.JoinAll();
    EXPECT_EQ(80000, counter);
}

TEST(RecursiveProcessMutex, WaiterGetsTheLockOnlyAfterTheLastUnlock)
{
    RecursiveProcessMutex mutex;
    mutex.Lock();
    mutex.Lock();
    mutex.Lock();
    std::atomic<bool> acquired{false};
    auto work = acquireOnce(mutex, acquired);
    Thread waiter(work);
    for (int i = 0; i < 2; ++i) {
        Sleep(3);
        EXPECT_FALSE(acquired);
        mutex.Unlock();
    }
    Sleep(3);
    EXPECT_FALSE(acquired);
    mutex.Unlock();
    waiter.Join();
    EXPECT_TRUE(acquired);
    // Free again: this thread takes it at once.
    mutex.Lock();
    mutex.Unlock();
}

TEST(RecursiveProcessMutex, UnlockByAnotherThreadChangesNothing)
{
    RecursiveProcessMutex mutex;
    mutex.Lock();
    mutex.Lock();
    auto stranger = makeWork([&] { mutex.Unlock(); });
    Thread strangerThread(stranger);
    strangerThread.Join();

    std::atomic<bool> acquired{false};
    auto work = acquireOnce(mutex, acquired);
    Thread waiter(work);
    Sleep(3);
    EXPECT_FALSE(acquired);
    mutex.Unlock();
    Sleep(3);
    EXPECT_FALSE(acquired) << "the owner's depth must be intact";
    mutex.Unlock();
    waiter.Join();
    EXPECT_TRUE(acquired);
}

TEST(RecursiveProcessMutex, ReentryAcrossThreadsKeepsExclusion)
{
    RecursiveProcessMutex mutex;
    long counter = 0;
    int inside = 0;
    int overlaps = 0;
    auto work = makeWork([&] {
        for (int i = 0; i < 2000; ++i) {
            mutex.Lock();
            mutex.Lock();
            if (++inside != 1)
                ++overlaps;
            mutex.Lock();
            ++counter;
            mutex.Unlock();
            --inside;
            mutex.Unlock();
            mutex.Unlock();
        }
    });
    ThreadGroup group;
    for (int i = 0; i < 4; ++i)
        group.Add(new Thread(work));
    group.JoinAll();
    EXPECT_EQ(8000, counter);
    EXPECT_EQ(0, overlaps);
}

TEST(RecursiveProcessMutex, UnlockWhileFreeLeavesItFree)
{
    RecursiveProcessMutex mutex;
    mutex.Unlock();
    std::atomic<bool> acquired{false};
    auto work = acquireOnce(mutex, acquired);
    Thread thread(work);
    thread.Join();
    EXPECT_TRUE(acquired);
}

TEST(LockHold, ReleaseUnlocksOnceAndANullLockHoldsNothing)
{
    Common::shared_ptr<RecursiveProcessMutex> lock(new RecursiveProcessMutex());
    lock->Lock();
    {
        LockHold hold(lock);
        hold.Release();
        // The end of the scope must not unlock a second time.
    }
    std::atomic<bool> acquired{false};
    auto work = acquireOnce(*lock, acquired);
    Thread waiter(work);
    Sleep(3);
    EXPECT_FALSE(acquired) << "the first Lock must still hold";
    lock->Unlock();
    waiter.Join();
    EXPECT_TRUE(acquired);

    LockHold none{Common::shared_ptr<RecursiveProcessMutex>()};
    none.Release();
}

TEST(Sleep, ZeroReturnsAtOnceAndTimerCountsProcessorTime)
{
    const auto start = std::chrono::steady_clock::now();
    Sleep(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));

    // A sleep costs next to no processor time: over 200 ms of sleeping the
    // timer counts far less than the wall clock, with room for a busy host
    // and the sanitizers' own work.
    Timer timer;
    Sleep(200);
    EXPECT_LT(timer.elapsedSeconds(), 0.1f);
    volatile unsigned long spin = 0;
    const std::clock_t begin = std::clock();
    while (std::clock() - begin < CLOCKS_PER_SEC / 100)
        ++spin;
    EXPECT_GE(timer.elapsedSeconds(), 0.009f);
    timer.Reset();
    EXPECT_LT(timer.elapsedSeconds(), 0.005f);
}

namespace {

std::string uniqueName(const char* stem)
{
    return std::string("vorn_test_") + stem + "_" + std::to_string(getpid());
}

} // namespace

TEST(NamedMutex, CaptureBusyAndRelease)
{
    const std::string name = uniqueName("capture");
    ClearSem(name.c_str());
    Mutex first(name);
    Mutex second(name);
    EXPECT_EQ(Mutex::RELEASED, first.eMutexState());
    EXPECT_TRUE(first.release());

    EXPECT_TRUE(first.capture());
    EXPECT_EQ(Mutex::CAPTURED, first.eMutexState());
    EXPECT_TRUE(first.capture());

    EXPECT_FALSE(second.capture());
    EXPECT_EQ(Mutex::BUSY, second.eMutexState());
    EXPECT_FALSE(second.release());

    EXPECT_TRUE(first.release());
    EXPECT_EQ(Mutex::RELEASED, first.eMutexState());
    // The name is free again.
    EXPECT_TRUE(second.capture());
    EXPECT_TRUE(second.release());
}

TEST(NamedMutex, SemaphoreFunctions)
{
    const std::string name = uniqueName("sem");
    const std::string slashed = "/" + name;
    ClearSem(name.c_str());
    EXPECT_EQ(SEM_FAILED, GetOSMutex(nullptr));
    EXPECT_FALSE(ExistsSem(name.c_str()));
    // The leading "/" is added only when missing: both spellings are one.
    EXPECT_TRUE(ExistsSem(slashed.c_str()));

    bool existed = false;
    sem_t* handle = CreateOSMutex(name.c_str(), existed);
    ASSERT_NE(SEM_FAILED, handle);
    EXPECT_TRUE(existed);

    EXPECT_EQ(0, SignalSem(name.c_str()));
    EXPECT_EQ(0, WaitMutexClear(handle)); // value 1: returns at once
    EXPECT_EQ(0, SignalSem(name.c_str()));
    EXPECT_EQ(0, WaitOSMutexClear(name.c_str()));
    EXPECT_EQ(-1, WaitMutexClear(SEM_FAILED));

    EXPECT_EQ(1, ReleaseOSMutex(name.c_str()));
    EXPECT_FALSE(ExistsSem(name.c_str()));
    EXPECT_EQ(0, ClearSem(name.c_str(), handle));
}

namespace {

// Runs the key lookup in a fresh process (the lock directory is read once
// per process) and reports through the exit code: 0 failed cleanly, 1 a key.
void keyInFreshProcess(const char* directory, const char* name)
{
    if (directory != nullptr)
        setenv("XOCXE_LOCK_FILES_DIR", directory, 1);
    else
        unsetenv("XOCXE_LOCK_FILES_DIR");
    std::_Exit(ipcNameToUnixKey(name) == static_cast<key_t>(-1) ? 0 : 1);
}

} // namespace

TEST(NamedMutexKey, LockDirectoryMustBeSetAndAbsolute)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fixed folder: the checks below re-run this test in fresh processes.
    const char* directory = "/tmp/vorn_common_lockdir_test";
    mkdir(directory, 0700);
    const std::string dir = std::string(directory) + "/";
    const std::string file = dir + "lock";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fclose(f);

    EXPECT_EXIT(keyInFreshProcess(nullptr, "lock"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(keyInFreshProcess("", "lock"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(keyInFreshProcess("relative/dir/", "lock"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(keyInFreshProcess(dir.c_str(), "missing"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(keyInFreshProcess(dir.c_str(), std::string(300, 'x').c_str()), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(keyInFreshProcess(dir.c_str(), "lock"), testing::ExitedWithCode(1), "");

    EXPECT_EQ(ftok(file.c_str(), 0), ipcNameToUnixKeyFullPath(file.c_str()));
    EXPECT_EQ(static_cast<key_t>(-1), ipcNameToUnixKeyFullPath(nullptr));
    unlink(file.c_str());
    rmdir(directory);
}
