#ifndef VORN_CLIENT_SIGNALSCOPE_H
#define VORN_CLIENT_SIGNALSCOPE_H

// What a call of the library does with the caller's signals, in one place.
//
// A call opens a scope (a batch opens one more for each of its lines). The
// call's scope records what the caller had when the call began: its
// actions for SIGINT, SIGTERM, SIGHUP and SIGQUIT, the calling thread's
// mask and the signals already pending. No
// process-wide action is changed outside a hold, so a program one of the
// caller's threads starts (fork and exec, posix_spawn, system) inherits the
// caller's own. For the length of the call SIGPIPE and SIGXFSZ are blocked
// in the calling thread (and so in the threads the library starts from
// it), so that a write to a pipe whose reader has gone, or past a
// file-size limit, fails (EPIPE, EFBIG) instead of ending the process
// halfway through a change; what such a write raised is taken back before
// the call returns. One the caller blocks or left pending stays its own.
//
// A device request is sent with every catchable signal blocked in the
// sending thread (the operating-system layer's SendIOCTL): no handler runs
// inside one, and the request is never interrupted; what arrived meanwhile
// is delivered when it ends.
//
// A change and a watch hold SIGINT, SIGTERM, SIGHUP and SIGQUIT from their
// start to the end of the innermost scope, so that a signal that comes while
// the result is written waits for it too; a batch holds them for its whole
// length, and a signal held during any line stops it after that line. A
// stop that comes before a change's first command that changes something
// leaves (during a batch line's look or its wait for the change lock,
// between the consent and that command, while its device is asked who it
// is) ends the change there, nothing of it sent, in words that say so: the
// gate takes one verdict for the change, on every thread
// (SendGate::SetStop); vorn says that the change under way finishes first
// only once that command has left. Each call starts with no stop and no
// verdict of an earlier call's.
// Held are the signals the caller neither ignores nor blocks nor had
// pending when the call began: those stay the caller's, untouched and
// pending after the call. A held signal is recorded, never let through to
// the caller's action: the calling thread and the threads the library
// starts block it, and a watcher records it while it stays pending (the
// calling thread takes it when the hold ends), so that until it is recorded
// a change's first command that changes something sees it pending; a
// thread of the caller's own runs a handler that only records it, and that
// first command waits for a handler under way (/proc shows the thread
// blocking every held signal) to record; a thread that started blocked and
// has one aimed at it has it recorded by the watcher, from /proc (a hold
// refuses to start without it, before anything is sent). When the call
// ends, every signal the hold took is handed back once, with what its
// sender told (the siginfo: SI_USER and the sender's pid for a kill; one
// aimed at a thread of the library's is known only by its number and comes
// back as this thread's own, SI_TKILL): to the caller's handler, each one;
// then, of those whose action is the default, the first that came takes
// it, which ends the process as it would have without the call. The call's status, 128 plus
// the number of the first, is answered only where the process lives on.
//
// A child forked during the call gets the caller's actions and the forking
// thread's own mask: the calling thread's from before the call; any other
// thread's is its own already (a thread of the caller's that blocks every
// signal has a child that does too). The caller's own code that the call
// runs in the calling thread (the change lock's hooks) runs with the
// caller's mask, so that a program it starts with posix_spawn (which runs
// no fork handler) has it too.
//
// The library takes one call at a time: scopes are opened and closed by the
// calling thread only.

#include <csignal>
#include <string>

namespace Client {

// Whether the caller's action for a signal is to ignore it.
bool callerIgnores(const struct sigaction& action);

class SignalScope {
public:
    // What a hold is for: a change (vorn says once that it finishes first)
    // or a watch (which the signal ends, in silence).
    enum Hold { CHANGE, WATCH };

    // The call's scope (the outermost) records what the caller had and
    // starts with no signal recorded; an inner one only bounds a hold.
    SignalScope();
    // Ends a hold begun inside this scope (a signal still pending for it is
    // recorded); the call's scope then puts back the caller's actions.
    ~SignalScope();

    // Holds the signals until the innermost scope ends; nothing outside a
    // call. A watch's hold that a change meets becomes the change's until
    // the scope the change began in ends. Without /proc nothing is held:
    // CommandError (exit status 1), before anything is sent. A change's
    // hold asked after a stop came ends the change (stopBeforeChange); from
    // it on a stop holds back the change's first command that changes
    // something (SendGate::SetStop).
    static void hold(Hold what);

    // The first held signal recorded during the call (0: none): a batch
    // stops at the line during which it came. Every one recorded is handed
    // back when the call ends.
    static int stopSignal();
    // That signal when it came during a change's hold: the call then ends
    // with 128 plus its number once the change has finished.
    static int heldByChange();

    // For tests: runs where a held signal has been seen (by the watcher, or
    // by the recording handler in a thread of the caller's) and is about to
    // be recorded, to stretch that moment as a busy host may. It runs in a
    // signal handler too: async-signal-safe only. Null: nothing.
    static void SetPauseBeforeRecord(void (*pause)());

    // Whether a hold is in place, and whether a stop came (a held signal
    // recorded, or sent and not yet taken).
    static bool holding();
    static bool stopAsked();
    // Ends a change that a stop came before, nothing of it sent:
    // CommandError, 128 plus the signal's number, "<signal> received
    // <when>: nothing was sent".
    [[noreturn]] static void stopBeforeChange(const std::string& when);
    // After a change's commands: ends it so when the stop held back its
    // first command that changes something.
    static void endIfHeldBack();
    // Whether a change of the call was ended so (a batch says so).
    static bool stoppedBeforeChange();

    // For the length of the caller's own code run in the calling thread
    // during a call: the caller's mask there.
    class CallersMask {
    public:
        CallersMask();
        ~CallersMask();
        CallersMask(const CallersMask&) = delete;
        CallersMask& operator=(const CallersMask&) = delete;

    private:
        bool m_set;
        sigset_t m_mask;
    };

private:
    SignalScope(const SignalScope&);
    SignalScope& operator=(const SignalScope&);
};

}  // namespace Client

#endif
