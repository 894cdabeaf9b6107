// The caller's signals during a call of the library.
#include "signalscope.h"

#include "commanderror.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "openclosedonexec.h"
#include "sendgate.h"

namespace Client {

namespace {

// The signals a hold holds, in the order of Caller::actions, and the ones
// a write raises, blocked in the calling thread for the length of a call.
const int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int WRITE_SIGNALS[] = {SIGPIPE, SIGXFSZ};
const std::size_t HELD_COUNT = sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0];

// What the caller had when the call began, and what the call changed.
struct Caller {
    pthread_t thread;
    sigset_t mask;
    sigset_t pending;
    struct sigaction actions[HELD_COUNT];
    // The held signals whose action a hold replaced.
    sigset_t replaced;
    // SIGPIPE and SIGXFSZ where the call blocked them in the calling thread.
    sigset_t writeBlocked;
};

// The calling thread's own (the library takes one call at a time), read
// by a child forked during the call once `g_active` says it is complete.
int g_depth = 0;
Caller g_caller;
std::atomic<bool> g_active(false);

// The hold under way: the scope depth it ends at, the signals it holds,
// the calling thread's mask before it, the depth at which a change made it
// a change's, and the watcher.
bool g_holding = false;
int g_holdDepth = 0;
int g_changeDepth = 0;
std::atomic<int> g_holdKind(SignalScope::CHANGE);
sigset_t g_held;
sigset_t g_maskBeforeHold;
std::atomic<bool> g_stopWatcher(false);
std::thread g_watcher;
// The threads of the caller's that may take a held signal in the recording
// handler: those that were there when the hold began (the calling thread
// apart) and did not block every held signal then.
std::vector<pid_t> g_callersThreads;

// The first signal recorded during the call, every one recorded (bit n-1
// for signal n), whether a change's hold took one, and whether one ended a
// change before it began.
std::atomic<int> g_stop(0);
std::atomic<unsigned long long> g_taken(0);
static_assert(std::atomic<int>::is_always_lock_free, "the signal is recorded from a signal handler");
static_assert(std::atomic<unsigned long long>::is_always_lock_free, "the signal is recorded from a signal handler");
bool g_stopByChange = false;
bool g_stoppedBeforeChange = false;

// The order in which the held signals were first recorded (0: not taken),
// in the order of HELD_SIGNALS: the one of those at its default action
// that came first ends the process when the call hands them back.
std::atomic<unsigned> g_arrivals(0);
std::atomic<unsigned> g_arrival[HELD_COUNT];
static_assert(std::atomic<unsigned>::is_always_lock_free, "the signal is recorded from a signal handler");

// What the sender of each held signal told (its siginfo: who sent it, and
// how), kept from the first one taken, in the order of HELD_SIGNALS: the
// signal is handed back with it.
siginfo_t g_info[HELD_COUNT];
std::atomic<bool> g_infoClaimed[HELD_COUNT];
std::atomic<bool> g_infoKept[HELD_COUNT];
static_assert(std::atomic<bool>::is_always_lock_free, "the signal is recorded from a signal handler");

// The tests' pause before a seen signal is recorded.
std::atomic<void (*)()> g_pauseBeforeRecord(nullptr);
static_assert(std::atomic<void (*)()>::is_always_lock_free, "read in a signal handler");

void pauseBeforeRecord()
{
    if (void (*pause)() = g_pauseBeforeRecord.load())
        pause();
}

// `info` is null where only the signal's number is known.
void record(int signal, const siginfo_t* info)
{
    int none = 0;
    g_stop.compare_exchange_strong(none, signal);
    for (std::size_t i = 0; i < HELD_COUNT; ++i) {
        if (HELD_SIGNALS[i] != signal)
            continue;
        unsigned notYet = 0;
        if (g_arrival[i].load() == 0)
            g_arrival[i].compare_exchange_strong(notYet, ++g_arrivals);
        if (info != nullptr && !g_infoClaimed[i].exchange(true)) {
            std::memcpy(&g_info[i], info, sizeof g_info[i]);
            g_infoKept[i] = true;
        }
    }
    g_taken.fetch_or(1ULL << (signal - 1));
}

// Stands in for the caller's action during a hold, in whichever thread
// takes the signal.
extern "C" void recordHeldSignal(int signal, siginfo_t* info, void*)
{
    pauseBeforeRecord();
    record(signal, info);
}

// Takes the held signals pending for the process or the calling thread,
// without waiting.
void takePending(const sigset_t& held)
{
    const timespec now = {0, 0};
    siginfo_t info;
    for (int signal; (signal = sigtimedwait(&held, &info, &now)) > 0;)
        record(signal, &info);
}

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The threads of the process; false when they cannot be read (no /proc).
bool threads(std::vector<pid_t>& ids)
{
    ids.clear();
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return false;
    while (const dirent* entry = ::readdir(tasks)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (id > 0 && end != entry->d_name && *end == '\0')
            ids.push_back(static_cast<pid_t>(id));
    }
    ::closedir(tasks);
    std::sort(ids.begin(), ids.end());
    return !ids.empty();
}

// A signal mask of thread `id` as /proc tells it (`field`: "SigPnd", the
// signals aimed at it alone, not at the process; "SigBlk", those it
// blocks), as the kernel's bit mask; 0 when it cannot be read.
unsigned long long statusMask(pid_t id, const char* field)
{
    const std::string path = "/proc/self/task/" + std::to_string(id) + "/status";
    const int fd = Common::openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return 0;
    char text[4096];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    const std::string name = std::string("\n") + field + ":";
    const char* line = std::strstr(text, name.c_str());
    return line == nullptr ? 0 : std::strtoull(line + name.size(), nullptr, 16);
}

// The held signals as the kernel's bit mask.
unsigned long long bitsOf(const sigset_t& set)
{
    unsigned long long bits = 0;
    for (int signal : HELD_SIGNALS)
        if (sigismember(&set, signal))
            bits |= 1ULL << (signal - 1);
    return bits;
}

// Whether a thread of the caller's has taken a held signal that the
// recording handler has not yet recorded: the kernel blocks every held
// signal in it (the handler's mask) from the moment it takes the signal
// to the handler's return. Its record comes at once, unless the host stops
// that thread meanwhile; a thread that blocks every held signal of its own
// accord looks the same, and is waited for a while only.
bool handlerUnderWay(const std::vector<pid_t>& callers, unsigned long long held)
{
    for (pid_t id : callers)
        if ((statusMask(id, "SigBlk") & held) == held)
            return true;
    return false;
}

// Waits until no thread of the caller's is in the recording handler, or
// until `enough` says so, for 2 s at most.
template <typename Enough>
void waitForHandlers(const std::vector<pid_t>& callers, const sigset_t& heldSet, Enough enough)
{
    const unsigned long long held = bitsOf(heldSet);
    if (held == 0)
        return;
    const timespec moment = {0, 1000 * 1000};
    for (int waited = 0; waited < 2000 && !enough() && handlerUnderWay(callers, held); ++waited)
        nanosleep(&moment, nullptr);
}

// A held signal aimed at a thread that blocks it cannot be taken from
// another thread: the calling thread's and those of the threads started
// after the hold (the library's, blocked from their start) are recorded
// from what the kernel says is pending for them.
void lookAtBlockedThreads(const std::vector<pid_t>& before, pid_t calling, pid_t watcher, const sigset_t& held)
{
    std::vector<pid_t> now;
    threads(now);
    for (pid_t id : now) {
        if (id == watcher || (id != calling && std::binary_search(before.begin(), before.end(), id)))
            continue;
        const unsigned long long pending = statusMask(id, "SigPnd");
        for (int signal : HELD_SIGNALS)
            if (sigismember(&held, signal) && ((pending >> (signal - 1)) & 1u) != 0)
                record(signal, nullptr);
    }
}

void watch(const sigset_t held, std::vector<pid_t> before, pid_t calling)
{
    const pid_t self = threadId();
    bool told = false;
    // One last look once the hold ends: a signal its last moments held is
    // said too.
    for (bool last = false; !last;) {
        last = g_stopWatcher.load();
        if (last) {
            // The change's gate is closed: what is pending is taken, with
            // what its sender told.
            takePending(held);
        } else {
            // A signal seen is recorded and left pending, never taken here:
            // until it is recorded the change's gate sees it pending
            // (stopCame), however long this thread waits between the two.
            sigset_t pending;
            if (sigpending(&pending) == 0)
                for (int signal : HELD_SIGNALS)
                    if (sigismember(&held, signal) && sigismember(&pending, signal)) {
                        pauseBeforeRecord();
                        record(signal, nullptr);
                    }
        }
        lookAtBlockedThreads(before, calling, self, held);
        // Taken here, by the handler in a thread of the caller's, or seen
        // pending for a thread of the library's. A change is under way once
        // its first command that changes something has left (before it a
        // stop sends nothing of it: SignalScope::hold).
        const int stop = g_stop.load();
        if (stop != 0 && !told && g_holdKind.load() == SignalScope::CHANGE && SendGate::Begun()) {
            told = true;
            std::fprintf(stderr, "\nvorn: %s received: the change under way finishes first, then vorn stops\n",
                         strsignal(stop));
            std::fflush(stderr);
        }
        const timespec tick = {0, 50 * 1000 * 1000};
        if (!last)
            nanosleep(&tick, nullptr);
    }
}

// Puts back the caller's action for each held signal in `set`.
void restoreActions(const sigset_t& set)
{
    for (std::size_t i = 0; i < HELD_COUNT; ++i)
        if (sigismember(&set, HELD_SIGNALS[i]))
            sigaction(HELD_SIGNALS[i], &g_caller.actions[i], nullptr);
}

// Whether a stop has come: a held signal recorded, or one sent and not yet
// taken (pending for the process or the asking thread). Asked before a
// change's first command that changes something.
bool stopCame()
{
    if (g_stop.load() != 0)
        return true;
    sigset_t pending;
    if (!g_holding || sigpending(&pending) != 0)
        return false;
    for (int signal : HELD_SIGNALS)
        if (sigismember(&g_held, signal) && sigismember(&pending, signal))
            return true;
    // One a thread of the caller's has taken and is recording.
    waitForHandlers(g_callersThreads, g_held, []() { return g_stop.load() != 0; });
    return g_stop.load() != 0;
}

void endHold()
{
    // One a thread of the caller's took is recorded before the watcher's
    // last look, which says it.
    waitForHandlers(g_callersThreads, g_held, []() { return false; });
    g_stopWatcher = true;
    if (g_watcher.joinable())
        g_watcher.join();
    // The stop goes once the watcher has said what the change's verdict
    // made of the last signal; the next change starts with none.
    if (g_holdKind.load() == SignalScope::CHANGE)
        SendGate::SetStop(nullptr);
    restoreActions(g_held);
    for (int signal : HELD_SIGNALS)
        if (sigismember(&g_held, signal))
            sigdelset(&g_caller.replaced, signal);
    // And one taken since, before the caller's action came back, before
    // the call hands it back.
    waitForHandlers(g_callersThreads, g_held, []() { return false; });
    // A signal that came after the watcher's last look is taken here, not
    // let through to the caller's action.
    takePending(g_held);
    pthread_sigmask(SIG_SETMASK, &g_maskBeforeHold, nullptr);
    if (g_stop.load() != 0 && g_holdKind.load() == SignalScope::CHANGE)
        g_stopByChange = true;
    g_holding = false;
}

// Whether the caller's action for a signal runs a handler of its own.
bool callerHandles(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) != 0 || (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

// Sends the held signal at `i` to the calling thread as its sender sent
// it: with the siginfo kept when it was taken (a thread may queue any
// siginfo to itself), else (one seen only as pending for a thread of the
// library's) as the thread's own.
void deliver(std::size_t i)
{
    if (g_infoKept[i].load()) {
        siginfo_t info;
        std::memcpy(&info, &g_info[i], sizeof info);
        if (::syscall(SYS_rt_tgsigqueueinfo, ::getpid(), threadId(), HELD_SIGNALS[i], &info) == 0)
            return;
    }
    pthread_kill(pthread_self(), HELD_SIGNALS[i]);
}

// Every held signal the call took, handed back once each, now that the
// caller's actions and mask are its own again: to the caller's handler,
// each one; then one whose action is the default one takes it (the first
// that came of those), which ends the process as it would have without the
// call (a shell's script stops on Ctrl-C).
void handBack()
{
    const unsigned long long taken = g_taken.exchange(0);
    const auto wasTaken = [taken](std::size_t i) { return ((taken >> (HELD_SIGNALS[i] - 1)) & 1u) != 0; };
    // One whose arrival was not recorded counts as the last to come.
    const auto arrival = [](std::size_t i) {
        const unsigned at = g_arrival[i].load();
        return at != 0 ? at : ~0u;
    };
    std::size_t ends = HELD_COUNT;
    for (std::size_t i = 0; i < HELD_COUNT; ++i) {
        if (!wasTaken(i))
            continue;
        if (callerHandles(g_caller.actions[i]))
            deliver(i);
        else if (ends == HELD_COUNT || arrival(i) < arrival(ends))
            ends = i;
    }
    if (ends != HELD_COUNT)
        deliver(ends);
}

// Takes back what the call's own writes raised in the calling thread
// (SIGPIPE, SIGXFSZ where the call blocked them): their failure was said in
// words.
void takeWriteSignals()
{
    const timespec now = {0, 0};
    while (sigtimedwait(&g_caller.writeBlocked, nullptr, &now) > 0) {
    }
}

// A child forked during a call (one that does not exec at once) gets the
// caller's actions and the forking thread's own mask: the calling thread's
// from before the call; any other thread's mask is its own already (the
// library forks nothing, and a thread of the caller's may block what it
// likes).
extern "C" void restoreInChild()
{
    if (!g_active.load())
        return;
    restoreActions(g_caller.replaced);
    if (pthread_equal(pthread_self(), g_caller.thread))
        pthread_sigmask(SIG_SETMASK, &g_caller.mask, nullptr);
}

std::once_flag g_forkHandler;

}  // namespace

bool callerIgnores(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

SignalScope::SignalScope()
{
    if (g_depth++ != 0)
        return;
    std::call_once(g_forkHandler, []() { pthread_atfork(nullptr, nullptr, restoreInChild); });
    g_stop = 0;
    g_taken = 0;
    g_arrivals = 0;
    for (std::size_t i = 0; i < HELD_COUNT; ++i) {
        g_infoClaimed[i] = false;
        g_infoKept[i] = false;
        g_arrival[i] = 0;
    }
    // A call starts with no stop and nothing an earlier call's stop held
    // back.
    SendGate::SetStop(nullptr);
    g_stopByChange = false;
    g_stoppedBeforeChange = false;
    g_caller.thread = pthread_self();
    pthread_sigmask(SIG_BLOCK, nullptr, &g_caller.mask);
    sigpending(&g_caller.pending);
    sigemptyset(&g_caller.replaced);
    for (std::size_t i = 0; i < HELD_COUNT; ++i)
        sigaction(HELD_SIGNALS[i], nullptr, &g_caller.actions[i]);
    // A write to a pipe whose reader has gone, or past a file-size limit,
    // fails (EPIPE, EFBIG) in a thread that blocks the signal; the
    // process's actions stay as they are, for every thread and every
    // program started meanwhile.
    sigemptyset(&g_caller.writeBlocked);
    for (int signal : WRITE_SIGNALS)
        if (!sigismember(&g_caller.mask, signal) && !sigismember(&g_caller.pending, signal))
            sigaddset(&g_caller.writeBlocked, signal);
    pthread_sigmask(SIG_BLOCK, &g_caller.writeBlocked, nullptr);
    g_active = true;
}

SignalScope::~SignalScope()
{
    if (g_holding && g_holdDepth == g_depth)
        endHold();
    else if (g_holding && g_changeDepth == g_depth) {
        // A change inside a longer hold (a batch's line): what came during
        // it came during a change, and the hold goes on as before it.
        if (g_stop.load() != 0)
            g_stopByChange = true;
        SendGate::SetStop(nullptr);
        g_holdKind = WATCH;
        g_changeDepth = 0;
    }
    if (--g_depth != 0)
        return;
    g_active = false;
    restoreActions(g_caller.replaced);
    sigemptyset(&g_caller.replaced);
    // The write signals come back as the caller had them.
    takeWriteSignals();
    pthread_sigmask(SIG_SETMASK, &g_caller.mask, nullptr);
    handBack();
}

void SignalScope::hold(Hold what)
{
    if (g_depth == 0)
        return;
    // A stop that came before the change (during a batch line's look, its
    // consent) ends it before anything of it is sent.
    if (what == CHANGE && stopAsked())
        stopBeforeChange("before the change began");
    if (g_holding) {
        if (what == CHANGE && g_holdKind.load() != CHANGE) {
            // The stop first: what the last line's change left of it
            // (under way, held back) is gone before the watcher looks.
            SendGate::SetStop(stopAsked);
            g_holdKind = CHANGE;
            g_changeDepth = g_depth;
        }
        return;
    }
    // A held signal aimed at one of the library's threads is seen only in
    // /proc: without it such a signal would be lost, so nothing starts.
    std::vector<pid_t> before;
    if (!threads(before))
        throw CommandError("/proc is not mounted (/proc/self/task cannot be read): vorn needs it to hold "
                           "SIGINT, SIGTERM, SIGHUP and SIGQUIT in every thread while it runs (nothing was sent)",
                           EXIT_STATUS_FAILURE);
    g_holding = true;
    g_holdDepth = g_depth;
    g_changeDepth = 0;
    g_holdKind = what;
    g_stopWatcher = false;
    sigemptyset(&g_held);
    for (std::size_t i = 0; i < HELD_COUNT; ++i)
        if (!callerIgnores(g_caller.actions[i]) && !sigismember(&g_caller.mask, HELD_SIGNALS[i]) &&
            !sigismember(&g_caller.pending, HELD_SIGNALS[i]))
            sigaddset(&g_held, HELD_SIGNALS[i]);
    const unsigned long long heldBits = bitsOf(g_held);
    const pid_t calling = threadId();
    g_callersThreads.clear();
    for (pid_t id : before)
        if (id != calling && (statusMask(id, "SigBlk") & heldBits) != heldBits)
            g_callersThreads.push_back(id);
    // Blocked first: a signal that comes before the handler is in place
    // waits for it, or for the watcher. Threads started from here (the
    // progress line, the library's own) inherit the mask.
    pthread_sigmask(SIG_BLOCK, &g_held, &g_maskBeforeHold);
    struct sigaction recording;
    std::memset(&recording, 0, sizeof recording);
    recording.sa_sigaction = recordHeldSignal;
    recording.sa_mask = g_held;
    // A call of the caller's thread that the signal interrupts goes on.
    recording.sa_flags = SA_RESTART | SA_SIGINFO;
    for (int signal : HELD_SIGNALS)
        if (sigismember(&g_held, signal)) {
            sigaddset(&g_caller.replaced, signal);
            sigaction(signal, &recording, nullptr);
        }
    if (what == CHANGE)
        SendGate::SetStop(stopAsked);
    g_watcher = std::thread(watch, g_held, std::move(before), calling);
}

bool SignalScope::holding() { return g_holding; }

bool SignalScope::stopAsked() { return stopCame(); }

void SignalScope::stopBeforeChange(const std::string& when)
{
    // One sent and not yet taken is taken here, to be named.
    if (g_stop.load() == 0 && g_holding)
        takePending(g_held);
    g_stoppedBeforeChange = true;
    const int stop = g_stop.load();
    throw CommandError(std::string(stop != 0 ? strsignal(stop) : "A signal") + " received " + when +
                           ": nothing was sent",
                       stop != 0 ? 128 + stop : EXIT_STATUS_FAILURE);
}

void SignalScope::endIfHeldBack()
{
    if (SendGate::HeldBack())
        stopBeforeChange("before the change began");
}

bool SignalScope::stoppedBeforeChange() { return g_stoppedBeforeChange; }

SignalScope::CallersMask::CallersMask() : m_set(g_depth != 0 && pthread_equal(pthread_self(), g_caller.thread))
{
    if (!m_set)
        return;
    // What the call's own writes raised is not let through to the caller's
    // action.
    takeWriteSignals();
    pthread_sigmask(SIG_SETMASK, &g_caller.mask, &m_mask);
}

SignalScope::CallersMask::~CallersMask()
{
    if (m_set)
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
}

int SignalScope::stopSignal() { return g_stop.load(); }

int SignalScope::heldByChange() { return g_stopByChange ? g_stop.load() : 0; }

void SignalScope::SetPauseBeforeRecord(void (*pause)()) { g_pauseBeforeRecord = pause; }

}  // namespace Client
