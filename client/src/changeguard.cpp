// One change at a time, and no change cut in half by a signal.
#include "changeguard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "commanderror.h"
#include "commandgateway.h"
#include "flash.h"
#include "render.h"
#include "walkedpath.h"

namespace Client {

namespace {

std::atomic<int> g_heldSignal(0);
// The handler below records a signal in any thread, between any two
// instructions: the record must not take a lock.
static_assert(std::atomic<int>::is_always_lock_free, "the held signal is recorded from a signal handler");

// Set before the first command by a runner on a simulated machine.
bool g_lockPathSet = false;
std::string g_lockPath;
void (*g_lockTaken)() = nullptr;
void (*g_lockReleasing)() = nullptr;

// Output holds under way, and what a change's end left held for the
// innermost one to let through (the calling thread only: the library takes
// one call at a time).
int g_outputHolds = 0;
bool g_releasePending = false;
ChangeGuard::CallerSignals g_release;

// The signals a change holds, in the order of CallerSignals::actions.
const int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
static_assert(sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0] ==
                  sizeof(ChangeGuard::CallerSignals::actions) / sizeof(struct sigaction),
              "one saved action for each held signal");

void record(int signal)
{
    int none = 0;
    g_heldSignal.compare_exchange_strong(none, signal);
}

// Stands in for the caller's action during a hold, in whichever thread
// takes the signal.
extern "C" void recordHeldSignal(int signal) { record(signal); }

// Takes the held signals that are pending without waiting, the first one
// kept as the held signal.
void takePending(const sigset_t& held)
{
    const timespec now = {0, 0};
    for (int signal; (signal = sigtimedwait(&held, nullptr, &now)) > 0;)
        record(signal);
}

void ignoreSigpipe(struct sigaction& before)
{
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &before);
}

// Holds every held signal the caller does not ignore, keeping what it had.
void hold(ChangeGuard::CallerSignals& caller)
{
    sigemptyset(&caller.held);
    for (std::size_t i = 0; i < sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0]; ++i) {
        sigaction(HELD_SIGNALS[i], nullptr, &caller.actions[i]);
        if (!callerIgnores(caller.actions[i]))
            sigaddset(&caller.held, HELD_SIGNALS[i]);
    }
    // Blocked first: a signal that comes before the handler is in place
    // waits for it, or for the watcher.
    pthread_sigmask(SIG_BLOCK, &caller.held, &caller.mask);
    struct sigaction recording;
    std::memset(&recording, 0, sizeof recording);
    recording.sa_handler = recordHeldSignal;
    recording.sa_mask = caller.held;
    // A call of the caller's thread that the signal interrupts goes on.
    recording.sa_flags = SA_RESTART;
    for (int signal : HELD_SIGNALS)
        if (sigismember(&caller.held, signal))
            sigaction(signal, &recording, nullptr);
    ignoreSigpipe(caller.pipe);
}

// Puts back what the caller had; a signal still pending is taken as held.
void release(const ChangeGuard::CallerSignals& caller)
{
    for (std::size_t i = 0; i < sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0]; ++i)
        if (sigismember(&caller.held, HELD_SIGNALS[i]))
            sigaction(HELD_SIGNALS[i], &caller.actions[i], nullptr);
    takePending(caller.held);
    sigaction(SIGPIPE, &caller.pipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &caller.mask, nullptr);
}

// The pid the lock file names, as text; empty when it names none.
std::string holder(int fd)
{
    char text[32] = {0};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return std::string();
    std::string pid(text, static_cast<std::size_t>(n));
    const std::string::size_type end = pid.find_first_not_of("0123456789");
    return pid.substr(0, end);
}

}  // namespace

bool callerIgnores(const struct sigaction& action)
{
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

std::string ChangeGuard::lockPath()
{
    if (g_lockPathSet)
        return g_lockPath;
    const uid_t uid = ::geteuid();
    return uid == 0 ? std::string("/run/vorn.lock") : "/tmp/vorn-" + std::to_string(uid) + ".lock";
}

int ChangeGuard::heldSignal() { return g_heldSignal.load(); }

void ChangeGuard::forgetHeldSignal() { g_heldSignal.store(0); }

int ChangeGuard::takeLock(const std::string& path)
{
    const int fd = Common::WalkedPath(path, Common::WalkedPath::TRUSTED_LINKS)
                       .open(O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw CommandError("the change lock " + Render::printable(path) + " cannot be taken: " +
                               (fd < 0 ? std::string(std::strerror(error))
                                       : std::string("it is not a regular file of this user's own")) +
                               " (nothing was sent)",
                           EXIT_STATUS_FAILURE);
    }
    int taken = ::flock(fd, LOCK_EX | LOCK_NB);
    if (taken != 0 && errno == EWOULDBLOCK) {
        const std::string pid = holder(fd);
        std::fprintf(stderr, "vorn: waiting for another vorn process%s to finish its change...\n",
                     pid.empty() ? "" : (" (pid " + pid + ")").c_str());
        std::fflush(stderr);
        while ((taken = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (taken != 0) {
        const int error = errno;
        ::close(fd);
        throw CommandError("the change lock " + Render::printable(path) + " cannot be taken: " + std::strerror(error) +
                               " (nothing was sent)",
                           EXIT_STATUS_FAILURE);
    }
    return fd;
}

ChangeGuard::ChangeGuard(Signals signals) : m_lock(-1), m_held(false), m_stop(false)
{
    const std::string path = lockPath();
    if (!path.empty())
        m_lock = takeLock(path);
    if (m_lock >= 0 && g_lockTaken != nullptr)
        g_lockTaken();
    // Another process may have changed any device since this one kept a
    // reply: what the change reads before it acts comes from the devices.
    ForgetRepliesOfEarlierLooks();
    // The holder's pid, for a process that waits on the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (m_lock >= 0 && ::ftruncate(m_lock, 0) == 0 && ::pwrite(m_lock, pid.data(), pid.size(), 0) < 0) {
        // the pid is only a courtesy to the next process
    }
    if (signals == HOLD_SIGNALS)
        holdSignals();
}

void ChangeGuard::holdSignals()
{
    if (m_held)
        return;
    m_held = true;
    // Held from here: threads started later (the progress line, the
    // library's own) inherit the mask, and the watcher takes the signals
    // they leave pending.
    hold(m_caller);
    const sigset_t set = m_caller.held;
    // A signal held before this guard was said then.
    const bool heldBefore = g_heldSignal.load() != 0;
    m_watcher = std::thread([this, set, heldBefore]() {
        bool told = heldBefore;
        // One last look once the guard ends: a signal its last moments held
        // is said too.
        for (bool last = false; !last;) {
            last = m_stop.load();
            const timespec tick = {0, last ? 0 : 50 * 1000 * 1000};
            const int signal = sigtimedwait(&set, nullptr, &tick);
            if (signal > 0)
                record(signal);
            // Taken here, or by the handler in a thread of the caller's.
            const int held = g_heldSignal.load();
            if (held != 0 && !told) {
                told = true;
                std::fprintf(stderr,
                             "\nvorn: %s received: the change under way finishes first, then vorn stops\n",
                             strsignal(held));
                std::fflush(stderr);
            }
        }
    });
}

ChangeGuard::~ChangeGuard()
{
    if (m_held) {
        m_stop = true;
        if (m_watcher.joinable())
            m_watcher.join();
        if (g_outputHolds > 0) {
            // Still held while the output is written: the hold lets them
            // through.
            if (!g_releasePending) {
                g_releasePending = true;
                g_release = m_caller;
            }
        } else {
            // A signal that came after the watcher's last look is taken
            // here, not let through to the caller's action.
            release(m_caller);
        }
    }
    if (m_lock >= 0) {
        if (g_lockReleasing != nullptr)
            g_lockReleasing();
        if (::ftruncate(m_lock, 0) != 0) {
            // an old pid in the file misleads nobody: the lock is what counts
        }
        ::flock(m_lock, LOCK_UN);
        ::close(m_lock);
    }
}

ChangeGuard::OutputHold::OutputHold()
{
    ++g_outputHolds;
    ignoreSigpipe(m_previousPipe);
}

ChangeGuard::OutputHold::~OutputHold()
{
    --g_outputHolds;
    if (g_releasePending) {
        g_releasePending = false;
        release(g_release);
    }
    sigaction(SIGPIPE, &m_previousPipe, nullptr);
}

}  // namespace Client

void setChangeLockPath(const char* path)
{
    // Null is the machine's own lock again.
    Client::g_lockPath = path != nullptr ? path : "";
    Client::g_lockPathSet = path != nullptr;
}

void setChangeLockHooks(void (*taken)(), void (*releasing)())
{
    Client::g_lockTaken = taken;
    Client::g_lockReleasing = releasing;
}
