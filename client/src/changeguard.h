#ifndef VORN_CLIENT_CHANGEGUARD_H
#define VORN_CLIENT_CHANGEGUARD_H

// What a change to a device holds while it runs: the machine's change lock
// (one change at a time, whichever vorn process makes it) and the signals
// that would cut it in half.

#include <string>

namespace Client {

class ChangeGuard {
public:
    // Takes the lock, waiting (with a note on standard error) while another
    // vorn process holds it. A lock file that is not a regular file of the
    // process's own is refused (CommandError, exit status 1, nothing sent).
    // A lock-taken hook that throws lets the lock go again.
    ChangeGuard();
    // Releases the lock. The signals a change held stay held until the
    // call's output is written (signalscope.h).
    ~ChangeGuard();

    // From here SIGINT, SIGTERM, SIGHUP and SIGQUIT are held as
    // SignalScope::hold holds them for a change. A lock taken before the
    // devices are discovered holds them only once consent is given: a
    // question can still be answered with Ctrl-C.
    void holdSignals();

    // The lock file's path: /run/vorn.lock for root, /tmp/vorn-UID.lock
    // otherwise, or the one setChangeLockPath named (empty: no lock).
    static std::string lockPath();

private:
    // Opens and locks the lock file, waiting for its holder; the
    // descriptor, or CommandError.
    static int takeLock(const std::string& path);

    // The lock file's descriptor (-1: none), let go when it ends.
    struct Lock {
        Lock() : fd(-1) {}
        ~Lock();
        int fd;
    };

    ChangeGuard(const ChangeGuard&);
    ChangeGuard& operator=(const ChangeGuard&);

    Lock m_lock;
};

}  // namespace Client

#endif
