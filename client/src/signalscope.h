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
// length, and a signal held during any line stops it after that line.
// Held are the signals the caller neither ignores nor blocks nor had
// pending when the call began: those stay the caller's, untouched and
// pending after the call. A held signal is recorded in whichever thread
// takes it, never let through to the caller's action: the calling thread
// and the threads the library starts block it; a thread of the caller's own
// runs a handler that only records it; a thread that started blocked and
// has one aimed at it has it recorded by a watcher, from /proc (a hold
// refuses to start without it, before anything is sent). When the call
// ends, every signal the hold took is handed back once to the caller's
// handler; one whose action is the default is answered by the call's
// status, 128 plus the number of the first.
//
// A child forked during the call gets the caller's actions and the forking
// thread's own mask: the calling thread's from before the call; any other
// thread's is its own already (a thread of the caller's that blocks every
// signal has a child that does too).
//
// The library takes one call at a time: scopes are opened and closed by the
// calling thread only.

#include <csignal>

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
    // CommandError (exit status 1), before anything is sent.
    static void hold(Hold what);

    // The first held signal recorded during the call (0: none): a batch
    // stops at the line during which it came. Every one recorded is handed
    // back when the call ends.
    static int stopSignal();
    // That signal when it came during a change's hold: the call then ends
    // with 128 plus its number once the change has finished.
    static int heldByChange();

private:
    SignalScope(const SignalScope&);
    SignalScope& operator=(const SignalScope&);
};

}  // namespace Client

#endif
