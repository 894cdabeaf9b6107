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

// The first signal recorded during the call, every one recorded (bit n-1
// for signal n), and whether a change's hold took one.
std::atomic<int> g_stop(0);
std::atomic<unsigned long long> g_taken(0);
static_assert(std::atomic<int>::is_always_lock_free, "the signal is recorded from a signal handler");
static_assert(std::atomic<unsigned long long>::is_always_lock_free, "the signal is recorded from a signal handler");
bool g_stopByChange = false;

void record(int signal)
{
    int none = 0;
    g_stop.compare_exchange_strong(none, signal);
    g_taken.fetch_or(1ULL << (signal - 1));
}

// Stands in for the caller's action during a hold, in whichever thread
// takes the signal.
extern "C" void recordHeldSignal(int signal) { record(signal); }

// Takes the held signals pending for the process or the calling thread,
// without waiting.
void takePending(const sigset_t& held)
{
    const timespec now = {0, 0};
    for (int signal; (signal = sigtimedwait(&held, nullptr, &now)) > 0;)
        record(signal);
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

// The signals pending for thread `id` alone (aimed at it, not at the
// process), as the kernel's bit mask; 0 when it cannot be read.
unsigned long long pendingFor(pid_t id)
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
    const char* line = std::strstr(text, "\nSigPnd:");
    return line == nullptr ? 0 : std::strtoull(line + 8, nullptr, 16);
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
        const unsigned long long pending = pendingFor(id);
        for (int signal : HELD_SIGNALS)
            if (sigismember(&held, signal) && ((pending >> (signal - 1)) & 1u) != 0)
                record(signal);
    }
}

void watch(const sigset_t held, std::vector<pid_t> before, pid_t calling, bool told)
{
    const pid_t self = threadId();
    // One last look once the hold ends: a signal its last moments held is
    // said too.
    for (bool last = false; !last;) {
        last = g_stopWatcher.load();
        const timespec tick = {0, last ? 0 : 50 * 1000 * 1000};
        const int signal = sigtimedwait(&held, nullptr, &tick);
        if (signal > 0)
            record(signal);
        lookAtBlockedThreads(before, calling, self, held);
        // Taken here, by the handler in a thread of the caller's, or seen
        // pending for a thread of the library's.
        const int stop = g_stop.load();
        if (stop != 0 && !told && g_holdKind.load() == SignalScope::CHANGE) {
            told = true;
            std::fprintf(stderr, "\nvorn: %s received: the change under way finishes first, then vorn stops\n",
                         strsignal(stop));
            std::fflush(stderr);
        }
    }
}

// Puts back the caller's action for each held signal in `set`.
void restoreActions(const sigset_t& set)
{
    for (std::size_t i = 0; i < HELD_COUNT; ++i)
        if (sigismember(&set, HELD_SIGNALS[i]))
            sigaction(HELD_SIGNALS[i], &g_caller.actions[i], nullptr);
}

void endHold()
{
    g_stopWatcher = true;
    if (g_watcher.joinable())
        g_watcher.join();
    restoreActions(g_held);
    for (int signal : HELD_SIGNALS)
        if (sigismember(&g_held, signal))
            sigdelset(&g_caller.replaced, signal);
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

// Every held signal the call took, handed back once each to the caller's
// handler, now that its actions and mask are its own again. One whose
// action is the default one is answered by the call's status instead
// (128 plus its number), which ends the process as the signal would.
void handBack()
{
    const unsigned long long taken = g_taken.exchange(0);
    for (std::size_t i = 0; i < HELD_COUNT; ++i)
        if (((taken >> (HELD_SIGNALS[i] - 1)) & 1u) != 0 && callerHandles(g_caller.actions[i]))
            pthread_kill(pthread_self(), HELD_SIGNALS[i]);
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
    g_stopByChange = false;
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
        g_holdKind = WATCH;
        g_changeDepth = 0;
    }
    if (--g_depth != 0)
        return;
    g_active = false;
    restoreActions(g_caller.replaced);
    sigemptyset(&g_caller.replaced);
    // What a failed write raised in this thread was its failure, said in
    // words; the write signals come back as the caller had them.
    const timespec now = {0, 0};
    while (sigtimedwait(&g_caller.writeBlocked, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &g_caller.mask, nullptr);
    handBack();
}

void SignalScope::hold(Hold what)
{
    if (g_depth == 0)
        return;
    if (g_holding) {
        if (what == CHANGE && g_holdKind.load() != CHANGE) {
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
    // Blocked first: a signal that comes before the handler is in place
    // waits for it, or for the watcher. Threads started from here (the
    // progress line, the library's own) inherit the mask.
    pthread_sigmask(SIG_BLOCK, &g_held, &g_maskBeforeHold);
    struct sigaction recording;
    std::memset(&recording, 0, sizeof recording);
    recording.sa_handler = recordHeldSignal;
    recording.sa_mask = g_held;
    // A call of the caller's thread that the signal interrupts goes on.
    recording.sa_flags = SA_RESTART;
    for (int signal : HELD_SIGNALS)
        if (sigismember(&g_held, signal)) {
            sigaddset(&g_caller.replaced, signal);
            sigaction(signal, &recording, nullptr);
        }
    // A signal recorded before this hold (a batch stops at it) was said
    // then.
    g_watcher = std::thread(watch, g_held, std::move(before), threadId(), g_stop.load() != 0);
}

int SignalScope::stopSignal() { return g_stop.load(); }

int SignalScope::heldByChange() { return g_stopByChange ? g_stop.load() : 0; }

}  // namespace Client
