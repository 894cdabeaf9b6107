#ifndef VORN_CLIENT_FLASH_H
#define VORN_CLIENT_FLASH_H

// Entry of the client library: takes the executable's command line and
// answers the process exit status.
int flash(int argc, char** argv);

// Where the change lock that keeps changes one at a time lives. vorn
// itself never calls this and takes the machine's lock (/run/vorn.lock for
// root). A runner on a simulated machine keeps the lock beside the machine
// it simulates, so that two runs on one simulated machine wait for each
// other and runs on unrelated machines do not; an empty path takes no lock
// (the signals are still held during a change).
void setChangeLockPath(const char* path);

// Called once the change lock is taken (before the devices are discovered)
// and before it is let go, for a runner whose simulated machine keeps its
// state in a file: it reads the state another run left, and leaves its own
// for the next. vorn itself never calls this. Null: nothing is called.
void setChangeLockHooks(void (*taken)(), void (*releasing)());

#endif
