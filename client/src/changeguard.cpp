// One change at a time, and no change cut in half by a signal.
#include "changeguard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "commanderror.h"
#include "commandgateway.h"
#include "flash.h"
#include "render.h"
#include "signalscope.h"
#include "walkedpath.h"

namespace Client {

namespace {

// Set before the first command by a runner on a simulated machine.
bool g_lockPathSet = false;
std::string g_lockPath;
void (*g_lockTaken)() = nullptr;
void (*g_lockReleasing)() = nullptr;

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

std::string ChangeGuard::lockPath()
{
    if (g_lockPathSet)
        return g_lockPath;
    const uid_t uid = ::geteuid();
    return uid == 0 ? std::string("/run/vorn.lock") : "/tmp/vorn-" + std::to_string(uid) + ".lock";
}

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
        // Under a hold (a batch's) the held signals never interrupt the
        // wait: it looks for a stop between tries, and ends on one.
        const bool held = SignalScope::holding();
        while ((taken = ::flock(fd, held ? LOCK_EX | LOCK_NB : LOCK_EX)) != 0 &&
               (errno == EINTR || (held && errno == EWOULDBLOCK))) {
            if (!held)
                continue;
            if (SignalScope::stopAsked()) {
                ::close(fd);
                SignalScope::stopBeforeChange("while waiting for the change lock");
            }
            const timespec pause = {0, 50 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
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

ChangeGuard::ChangeGuard()
{
    const std::string path = lockPath();
    if (!path.empty())
        m_lock.fd = takeLock(path);
    if (m_lock.fd >= 0 && g_lockTaken != nullptr) {
        const SignalScope::CallersMask callers;
        g_lockTaken();
    }
    // Another process may have changed any device since this one kept a
    // reply: what the change reads before it acts comes from the devices.
    ForgetRepliesOfEarlierLooks();
    // The holder's pid, for a process that waits on the lock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (m_lock.fd >= 0 && ::ftruncate(m_lock.fd, 0) == 0 && ::pwrite(m_lock.fd, pid.data(), pid.size(), 0) < 0) {
        // the pid is only a courtesy to the next process
    }
}

void ChangeGuard::holdSignals() { SignalScope::hold(SignalScope::CHANGE); }

ChangeGuard::~ChangeGuard()
{
    if (m_lock.fd >= 0 && g_lockReleasing != nullptr) {
        try {
            const SignalScope::CallersMask callers;
            g_lockReleasing();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vorn: internal error: %s\n", e.what());
        } catch (...) {
            std::fputs("vorn: internal error\n", stderr);
        }
    }
}

ChangeGuard::Lock::~Lock()
{
    if (fd < 0)
        return;
    if (::ftruncate(fd, 0) != 0) {
        // an old pid in the file misleads nobody: the lock is what counts
    }
    ::flock(fd, LOCK_UN);
    ::close(fd);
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
