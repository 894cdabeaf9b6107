#ifndef VORN_CLIENT_FLASH_H
#define VORN_CLIENT_FLASH_H

// Entry of the client library: takes the executable's command line and
// answers the process exit status. It may be called more than once in one
// process, one call at a time: calls from two threads at once are not
// supported (the command line, the change lock and the held signals are the
// process's). Each call starts with no signal held from an earlier one. The
// core's switches (--xml) are taken by the first command of the process
// only: --xml on a later call is refused. argv[0] is the program's name; a
// call without it (argc <= 0) is answered that no command was given.
int flash(int argc, char** argv);

// Where the change lock that keeps changes one at a time lives. vorn
// itself never calls this and takes the machine's lock (/run/vorn.lock for
// root). A runner on a simulated machine keeps the lock beside the machine
// it simulates, so that two runs on one simulated machine wait for each
// other and runs on unrelated machines do not; an empty path takes no lock
// (the signals are still held during a change); null takes the machine's
// lock again, as though this had never been called.
void setChangeLockPath(const char* path);

// Called once the change lock is taken (before the devices are discovered)
// and before it is let go, for a runner whose simulated machine keeps its
// state in a file: it reads the state another run left, and leaves its own
// for the next. vorn itself never calls this. Null: nothing is called.
void setChangeLockHooks(void (*taken)(), void (*releasing)());

#endif
