#ifndef VORN_CLIENT_CHANGEGUARD_H
#define VORN_CLIENT_CHANGEGUARD_H

// What a change to a device holds while it runs: the machine's change lock
// (one change at a time, whichever vorn process makes it) and the signals
// that would cut it in half.

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

namespace Client {

// Whether the caller's action for a signal is to ignore it: such a signal
// stays ignored (a change does not hold it, a watch does not catch it).
bool callerIgnores(const struct sigaction& action);

class ChangeGuard {
public:
    enum Signals { HOLD_SIGNALS, LOCK_ONLY };

    // Takes the lock, waiting (with a note on standard error) while another
    // vorn process holds it; with HOLD_SIGNALS, then holds the signals (see
    // holdSignals). A lock file that is not a regular file of the process's
    // own is refused (CommandError, exit status 1, nothing sent).
    explicit ChangeGuard(Signals signals = HOLD_SIGNALS);
    // Releases the lock, and lets the signals through again unless an
    // OutputHold is under way (it does once the output is written).
    ~ChangeGuard();

    // For the length of a command and the writing of its output: SIGPIPE
    // is ignored (a closed output makes writing fail, exit status 1), and
    // signals a change held stay held past the change's end until the
    // hold ends, when they are taken as held (heldSignal). A signal that
    // comes while the result of a finished change is written cannot end
    // the process before it is written. Holds nest: the innermost end lets
    // the signals through.
    class OutputHold {
    public:
        OutputHold();
        ~OutputHold();

    private:
        OutputHold(const OutputHold&);
        OutputHold& operator=(const OutputHold&);
        struct sigaction m_previousPipe;
    };

    // From here to the guard's end SIGINT, SIGTERM, SIGHUP and SIGQUIT are
    // held (see heldSignal) and SIGPIPE is ignored, so that a write to a
    // pipe whose reader has gone fails instead of ending the process. The
    // hold covers the whole process: the signals are blocked in the calling
    // thread (and so in the threads it starts) and, for a thread of the
    // caller's own that takes one, a handler that only records it stands
    // in for the caller's action. A signal the caller ignored when the
    // hold began stays ignored and is neither blocked nor recorded; the
    // caller's actions and mask are put back when the hold ends. A lock
    // taken before the devices are discovered holds them only once consent
    // is given: a question can still be answered with Ctrl-C.
    void holdSignals();

    // What the caller had before a hold: its mask, its actions for the
    // held signals and SIGPIPE, and the signals held (those it did not
    // ignore).
    struct CallerSignals {
        sigset_t mask;
        sigset_t held;
        struct sigaction actions[4];
        struct sigaction pipe;
    };

    // The lock file's path: /run/vorn.lock for root, /tmp/vorn-UID.lock
    // otherwise, or the one setChangeLockPath named (empty: no lock).
    static std::string lockPath();
    // The first signal that arrived while a change was held (0 for none)
    // since the process started; the command then ends with exit status
    // 128 plus that number once the change has finished.
    static int heldSignal();
    // A new top-level call of the library starts with no signal held.
    static void forgetHeldSignal();

private:
    // Opens and locks the lock file, waiting for its holder; the
    // descriptor, or CommandError.
    static int takeLock(const std::string& path);

    ChangeGuard(const ChangeGuard&);
    ChangeGuard& operator=(const ChangeGuard&);

    int m_lock;
    bool m_held;
    CallerSignals m_caller;
    std::atomic<bool> m_stop;
    std::thread m_watcher;
};

}  // namespace Client

#endif
