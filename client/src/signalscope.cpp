// The caller's signals during a call of the library.
#include "signalscope.h"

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

// The signals a hold holds, then the ones a call ignores: the order of
// Caller::actions.
const int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
const int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};
const std::size_t HELD_COUNT = sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0];
const std::size_t ALL_COUNT = HELD_COUNT + sizeof IGNORED_SIGNALS / sizeof IGNORED_SIGNALS[0];

int signalAt(std::size_t i) { return i < HELD_COUNT ? HELD_SIGNALS[i] : IGNORED_SIGNALS[i - HELD_COUNT]; }

// What the caller had when the call began, and what the call put in place
// of its actions (`replaced`).
struct Caller {
    pthread_t thread;
    sigset_t mask;
    sigset_t pending;
    struct sigaction actions[ALL_COUNT];
    sigset_t replaced;
};

// The calling thread's own (the library takes one call at a time), read
// by a child forked during the call once `g_active` says it is complete.
int g_depth = 0;
Caller g_caller;
std::atomic<bool> g_active(false);

// The hold under way: the scope depth it ends at, the signals it holds,
// the calling thread's mask before it, and the watcher.
bool g_holding = false;
int g_holdDepth = 0;
std::atomic<int> g_holdKind(SignalScope::CHANGE);
sigset_t g_held;
sigset_t g_maskBeforeHold;
std::atomic<bool> g_holdMaskSet(false);
std::atomic<bool> g_stopWatcher(false);
std::thread g_watcher;

// The first signal recorded during the call, and whether a change's hold
// took it.
std::atomic<int> g_stop(0);
static_assert(std::atomic<int>::is_always_lock_free, "the signal is recorded from a signal handler");
bool g_stopByChange = false;

void record(int signal)
{
    int none = 0;
    g_stop.compare_exchange_strong(none, signal);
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

// The threads of the process.
std::vector<pid_t> threads()
{
    std::vector<pid_t> ids;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return ids;
    while (const dirent* entry = ::readdir(tasks)) {
        char* end = nullptr;
        const long id = std::strtol(entry->d_name, &end, 10);
        if (id > 0 && end != entry->d_name && *end == '\0')
            ids.push_back(static_cast<pid_t>(id));
    }
    ::closedir(tasks);
    std::sort(ids.begin(), ids.end());
    return ids;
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
    for (pid_t id : threads()) {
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

// Puts back the caller's action for each signal in `set`.
void restoreActions(const sigset_t& set)
{
    for (std::size_t i = 0; i < ALL_COUNT; ++i)
        if (sigismember(&set, signalAt(i)))
            sigaction(signalAt(i), &g_caller.actions[i], nullptr);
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
    g_holdMaskSet = false;
    pthread_sigmask(SIG_SETMASK, &g_maskBeforeHold, nullptr);
    if (g_stop.load() != 0 && g_holdKind.load() == SignalScope::CHANGE)
        g_stopByChange = true;
    g_holding = false;
}

// A child forked during a call (one that does not exec at once) gets the
// caller's actions and, forked during a hold, the mask its thread had
// before: the calling thread's, or none of the held signals blocked for a
// thread that started blocked with them all.
extern "C" void restoreInChild()
{
    if (!g_active.load())
        return;
    restoreActions(g_caller.replaced);
    if (!g_holdMaskSet.load())
        return;
    if (pthread_equal(pthread_self(), g_caller.thread)) {
        pthread_sigmask(SIG_SETMASK, &g_maskBeforeHold, nullptr);
        return;
    }
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    bool startedBlocked = true;
    for (int signal : HELD_SIGNALS)
        startedBlocked = startedBlocked && (!sigismember(&g_held, signal) || sigismember(&mask, signal));
    if (startedBlocked)
        pthread_sigmask(SIG_UNBLOCK, &g_held, nullptr);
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
    g_stopByChange = false;
    g_caller.thread = pthread_self();
    pthread_sigmask(SIG_BLOCK, nullptr, &g_caller.mask);
    sigpending(&g_caller.pending);
    sigemptyset(&g_caller.replaced);
    for (std::size_t i = 0; i < ALL_COUNT; ++i)
        sigaction(signalAt(i), nullptr, &g_caller.actions[i]);
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int signal : IGNORED_SIGNALS)
        if (!sigismember(&g_caller.pending, signal)) {
            sigaddset(&g_caller.replaced, signal);
            sigaction(signal, &ignore, nullptr);
        }
    g_active = true;
}

SignalScope::~SignalScope()
{
    if (g_holding && g_holdDepth == g_depth)
        endHold();
    if (--g_depth != 0)
        return;
    g_active = false;
    restoreActions(g_caller.replaced);
}

void SignalScope::hold(Hold what)
{
    if (g_depth == 0)
        return;
    if (g_holding) {
        if (what == CHANGE)
            g_holdKind = CHANGE;
        return;
    }
    g_holding = true;
    g_holdDepth = g_depth;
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
    g_holdMaskSet = true;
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
    g_watcher = std::thread(watch, g_held, threads(), threadId(), g_stop.load() != 0);
}

int SignalScope::stopSignal() { return g_stop.load(); }

int SignalScope::heldByChange() { return g_stopByChange ? g_stop.load() : 0; }

}  // namespace Client
