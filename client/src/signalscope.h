#ifndef VORN_CLIENT_SIGNALSCOPE_H
#define VORN_CLIENT_SIGNALSCOPE_H

// What a call of the library does with the caller's signals, in one place.
//
// A call opens a scope (a batch opens one more for each of its lines). The
// call's scope records what the caller had when the call began: its
// actions for SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and SIGXFSZ, the
// calling thread's mask and the signals already pending. For the length of
// the call SIGPIPE and SIGXFSZ are ignored, so that a write to a pipe whose
// reader has gone, or past a file-size limit, fails (EPIPE, EFBIG) instead
// of ending the process halfway through a change; one the caller left
// pending keeps the caller's action (ignoring it would discard it).
//
// A change and a watch hold SIGINT, SIGTERM, SIGHUP and SIGQUIT from their
// start to the end of the innermost scope, so that a signal that comes while
// the result is written waits for it too. Held are the signals the caller
// neither ignores nor blocks nor had pending when the call began: those stay
// the caller's, untouched and pending after the call. A held signal is
// recorded (stopSignal) in whichever thread takes it, never let through to
// the caller's action: the calling thread and the threads the library starts
// block it (a device command is never interrupted, and so never sent twice);
// a thread of the caller's own runs a handler that only records it; a thread
// that started blocked and has one aimed at it has it recorded by a watcher.
// The caller's actions and mask come back when the hold ends, in a child
// forked during the call too.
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
    // call. A watch's hold that a change meets becomes the change's.
    static void hold(Hold what);

    // The first held signal recorded during the call (0: none): a batch
    // stops at the line during which it came.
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
