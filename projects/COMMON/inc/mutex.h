#ifndef VORN_COMMON_MUTEX_H
#define VORN_COMMON_MUTEX_H

// Named inter-process lock over POSIX named semaphores, and the operating
// system functions under it.

#include <semaphore.h>
#include <sys/types.h>

#include <string>

#include "noncopyable.h"

namespace Common {
namespace Synchronization {

// The operating system's semaphore handle (SEM_FAILED when none).
struct OSMutexHandle {
    sem_t* handle;
};

class Mutex : public Common::NonCopyable {
public:
    enum State { CAPTURED = 0, BUSY = 1, RELEASED = 2 };

    explicit Mutex(const std::string& name);
    virtual ~Mutex();

    // True when this object created the named semaphore (or already had).
    bool capture();
    // Gives the name back when captured; true when the state is released.
    bool release();
    // release(), then one wait on the named semaphore.
    int Wait();
    int eMutexState() const;

private:
    std::string m_name;
    OSMutexHandle* m_handle;
    int m_state;
};

// Opens the named semaphore, creating it when absent (0644, value 0). The
// semaphore's name is the given one with "/" in front unless it has one.
// A null name gives SEM_FAILED.
sem_t* GetOSMutex(const char* name);
// Tries to create the semaphore exclusively: true when it already existed.
// When false the semaphore now exists.
bool ExistsSem(const char* name);
// Sets existed from ExistsSem, then returns GetOSMutex of the name.
sem_t* CreateOSMutex(const char* name, bool& existed);
// One wait on the semaphore; 0 on success, -1 on failure.
int WaitMutexClear(sem_t* handle);
int WaitOSMutexClear(const char* name);
// Drains the semaphore, then waits once more.
int WaitSem(const char* name);
int SignalSem(const char* name);
// Closes the handle (when given) and removes the name from the system.
int ClearSem(const char* name, sem_t* handle = SEM_FAILED);
// ClearSem of the name; returns 1.
int ReleaseOSMutex(const char* name);

// ftok key (project id 0) of the lock directory named by the environment
// variable XOCXE_LOCK_FILES_DIR followed by the name. The variable is read
// once, at the first call. -1 when the variable is unset, empty or not an
// absolute path, when the path would exceed 255 characters, or when ftok
// fails.
key_t ipcNameToUnixKey(const char* name);
key_t ipcNameToUnixKeyFullPath(const char* path);

} // namespace Synchronization
} // namespace Common

#endif
