#ifndef VORN_CLIENT_FLASH_H
#define VORN_CLIENT_FLASH_H

// Entry of the client library: takes the executable's command line and
// answers the process exit status. It may be called more than once in one
// process, from any thread, one call at a time (the command line, the
// standard streams, the change lock and the held signals are the
// process's): a call made while another runs is refused at once, before it
// touches anything, with "another call is running in this process" on
// standard error and exit status 1.
//
// What a call does with the caller's signals, all put back before it
// returns:
// - No handler of the caller's runs inside a device request: every
//   request is sent with every catchable signal blocked in the sending
//   thread, so the kernel never abandons or repeats one for a signal; what
//   arrived meanwhile is delivered when the request ends (the four below
//   at the end of the call).
// - During a change SIGINT, SIGTERM, SIGHUP and SIGQUIT are held for the
//   whole process, whichever thread they reach (the caller's, or one the
//   library started): the caller's handler does not run for them until the
//   change has finished and its output is written. The call then hands
//   every one it took back once, with the siginfo its sender gave (an
//   SA_SIGINFO handler sees SI_USER and the sender's pid for a kill; one
//   aimed at a thread of the library's is seen only as pending there and
//   comes back as the calling thread's own, SI_TKILL): the caller's handler
//   runs for each, and the call answers 128 plus the number of the first.
//   One whose action is the default takes that action then (restored and
//   raised again): the program ends as it would have without the call, once
//   the change is whole, and a shell sees it die of the signal. A watch
//   ends on them the same way, SIGINT included (130, never the 0 of a count
//   seen whole); a batch holds them for its whole length and stops after
//   the line during which one came. A stop that comes before a change has
//   sent its first command that changes something (during a batch line's
//   look, its question or its wait for the change lock, or between the
//   consent and that command) ends the change there with nothing of it sent, in words that
//   say so ("... received before the change began: nothing was sent"), and
//   a batch at that line; "the change under way finishes first" is said only
//   once that command has gone. Each call starts with no signal held from an
//   earlier one.
// - A signal the caller blocked (in the calling thread) stays blocked and
//   the caller's: not taken, still pending after the call, and the call's
//   status is its own; so is one already pending when the call began.
// - A signal the caller ignores stays ignored.
// - SIGPIPE and SIGXFSZ are blocked in the calling thread (and the
//   threads the library starts) for the length of the call, never ignored
//   for the process: output to a pipe whose reader has gone, or past a
//   file-size limit, fails (EPIPE, EFBIG) and never cuts a change; the
//   call says so on standard error and answers 1, and takes back the
//   signal the write raised. A program another thread starts meanwhile
//   (fork and exec, posix_spawn, system) inherits the caller's actions.
// - Outside a hold no signal action of the process is changed; during one
//   only the four held signals' (in a child forked meanwhile they are the
//   caller's again).
// - A child forked during the call has the caller's actions and the
//   forking thread's own mask (the calling thread's from before the call).
//   The change-lock hooks (below) run in the calling thread with the
//   caller's mask, so that a program they start with posix_spawn (which
//   runs no fork handler) has the caller's mask too; the library runs no
//   other code of the caller's in its thread.
//
// What a call needs of /proc: a hold reads /proc/self/task to see a held
// signal aimed at one of the library's own threads; without /proc a
// change, a watch and a batch are refused before anything is sent, with
// words that say /proc is needed (exit status 1), and so is an input file
// (below). (The vorn executable itself does not start without /proc: the
// loader resolves its run path $ORIGIN through /proc/self/exe.)
//
// Descriptors: every descriptor the library opens is close-on-exec, so a
// program the caller starts during a call inherits none of them.
//
// Files a call reads (an image, --data-out, a batch file): reading one
// touches no signal action, mask or pending signal of the process (a SIGIO
// the caller left pending stays pending); whether another process still
// holds it open for writing is asked by a short-lived child of the call's
// own, which sends the caller no SIGCHLD, runs no fork handler and is
// reaped before the read goes on (a caller's wait for any child never sees
// it). The file is opened through /proc/self/fd: without /proc mounted the
// call refuses it in words that say /proc is needed (exit status 1; a file
// that is missing or cannot be read is the command line's fault, 2).
//
// What carries over from one call to the next: the operations --activate
// made active stay active, the module-wide switches a call set
// (OPERATION_WRITE_ALLOWED_CONTROLLER_DISCOVERY, ..._SET_CAPABILITY_MASK,
// ..._CACHE_SETTINGS) stay set for the life of the process, and the core's
// switches (--xml) are taken by the first command of the process only:
// --xml on a later call is refused. Nothing else does: each call discovers
// the devices afresh. argv[0] is the program's name; a call without it
// (argc <= 0) is answered that no command was given.
//
// Every descriptor the library opens is close-on-exec: a program that one of
// the caller's threads starts during a call inherits no device node or file.
int flash(int argc, char** argv);

// Where the change lock that keeps changes one at a time lives. vorn
// itself never calls this and takes the machine's lock (/run/vorn.lock for
// root). A runner on a simulated machine keeps the lock beside the machine
// it simulates, so that two runs on one simulated machine wait for each
// other and runs on unrelated machines do not; an empty path takes no lock
// (the signals are still held during a change); null takes the machine's
// lock again, as though this had never been called. Called between calls
// of flash(), never during one.
void setChangeLockPath(const char* path);

// Called once the change lock is taken (before the devices are discovered)
// and before it is let go, for a runner whose simulated machine keeps its
// state in a file: it reads the state another run left, and leaves its own
// for the next. vorn itself never calls this. Null: nothing is called. A
// hook that throws fails its call (exit status 1, "internal error") and
// the lock is let go all the same. The hooks run in the calling thread with
// the caller's signal mask (a held signal that comes meanwhile is held
// still: the hold's recording handler takes it).
void setChangeLockHooks(void (*taken)(), void (*releasing)());

#endif
