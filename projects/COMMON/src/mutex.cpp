/*
 * Builds a try-lock between processes, plus signal and wait helpers, on named POSIX semaphores.
 * For Mutex the existence of the name is the lock: capture succeeds when it creates the semaphore,
 * and release removes the name so that another capture can succeed. SignalSem and WaitSem use the
 * semaphore's count instead. The ipcName functions are separate and turn a file path into a System
 * V key.
 */
#include "mutex.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <safe_str_lib.h>
}

namespace Common {
namespace Synchronization {

namespace {

const mode_t kSemaphoreMode = 0644;

// POSIX leaves names without a leading slash to the implementation, so "jobs" becomes "/jobs".
std::string semaphoreName(const char* name)
{
    std::string result(name);
    if (result.empty() || result[0] != '/')
        result.insert(0, "/");
    return result;
}

// The lock directory, read once for the process's life. Empty when the
// variable is unset.
const std::string& lockFilesDirectory()
{
    static const std::string directory = [] {
        const char* value = std::getenv("XOCXE_LOCK_FILES_DIR");
        return std::string(value != nullptr ? value : "");
    }();
    return directory;
}

} // namespace

Mutex::Mutex(const std::string& name) : m_name(name), m_handle(new OSMutexHandle), m_state(RELEASED)
{
    // SEM_FAILED marks that no handle is open; each sem_close in this class is preceded by a test
    // for it.
    m_handle->handle = SEM_FAILED;
}

Mutex::~Mutex()
{
    release();
    if (m_handle->handle != SEM_FAILED)
        sem_close(m_handle->handle);
    delete m_handle;
}

// Does not wait: when the name already exists the state becomes BUSY and the result is false.
// Calling it again while captured changes nothing and returns true.
bool Mutex::capture()
{
    if (m_state == CAPTURED)
        return true;
    // A BUSY attempt leaves its handle open, so it is closed before the next try.
    if (m_handle->handle != SEM_FAILED) {
        sem_close(m_handle->handle);
        m_handle->handle = SEM_FAILED;
    }
    bool existed = true;
    m_handle->handle = CreateOSMutex(m_name.c_str(), existed);
    m_state = existed ? BUSY : CAPTURED;
    return !existed;
}

bool Mutex::release()
{
    // Only the capturing object may remove the name. A BUSY one returns false and leaves the other
    // holder's semaphore alone; a released one returns true.
    if (m_state != CAPTURED)
        return m_state == RELEASED;
    ReleaseOSMutex(m_name.c_str());
    if (m_handle->handle != SEM_FAILED) {
        sem_close(m_handle->handle);
        m_handle->handle = SEM_FAILED;
    }
    m_state = RELEASED;
    return true;
}

int Mutex::Wait()
{
    release();
    return WaitOSMutexClear(m_name.c_str());
}

int Mutex::eMutexState() const
{
    return m_state;
}

// Opens the semaphore or creates it with count 0; mode and count are ignored when it exists. The
// caller closes the handle.
sem_t* GetOSMutex(const char* name)
{
    if (name == nullptr)
        return SEM_FAILED;
    return sem_open(semaphoreName(name).c_str(), O_CREAT, kSemaphoreMode, 0);
}

// Has a side effect: when the name is free, the test itself creates the semaphore and leaves it
// there. O_EXCL makes test and creation one step, so only one of several processes gets false. Any
// failure to create counts as existing.
bool ExistsSem(const char* name)
{
    if (name == nullptr)
        return false;
    sem_t* handle = sem_open(semaphoreName(name).c_str(), O_CREAT | O_EXCL, kSemaphoreMode, 0);
    if (handle == SEM_FAILED)
        return true;
    sem_close(handle);
    return false;
}

sem_t* CreateOSMutex(const char* name, bool& existed)
{
    // This order is needed: after GetOSMutex the name would exist in any case.
    existed = ExistsSem(name);
    return GetOSMutex(name);
}

int WaitMutexClear(sem_t* handle)
{
    if (handle == SEM_FAILED || handle == nullptr)
        return -1;
    int result;
    do {
        // A signal handler can interrupt the wait, which is then started again.
        result = sem_wait(handle);
    } while (result != 0 && errno == EINTR);
    return result;
}

int WaitOSMutexClear(const char* name)
{
    sem_t* handle = GetOSMutex(name);
    if (handle == SEM_FAILED)
        return -1;
    const int result = WaitMutexClear(handle);
    sem_close(handle);
    return result;
}

// Uses up posts already pending, then waits for a new one. With a count of 2, two waits return at
// once and the third blocks until the next post.
int WaitSem(const char* name)
{
    sem_t* handle = GetOSMutex(name);
    if (handle == SEM_FAILED)
        return -1;
    int value = 0;
    while (sem_getvalue(handle, &value) == 0 && value > 0)
        WaitMutexClear(handle);
    const int result = WaitMutexClear(handle);
    sem_close(handle);
    return result;
}

// Creates the semaphore if needed. The count outlives sem_close, so a post made before anyone
// waits is not lost.
int SignalSem(const char* name)
{
    sem_t* handle = GetOSMutex(name);
    if (handle == SEM_FAILED)
        return -1;
    const int result = sem_post(handle);
    sem_close(handle);
    return result;
}

int ClearSem(const char* name, sem_t* handle)
{
    if (handle != SEM_FAILED && handle != nullptr)
        sem_close(handle);
    if (name == nullptr)
        return -1;
    // Removes only the name; processes that have the semaphore open keep using it, while the next
    // creation makes a new one.
    return sem_unlink(semaphoreName(name).c_str());
}

int ReleaseOSMutex(const char* name)
{
    ClearSem(name);
    return 1;
}

// Directory and name are joined without a separator, so one of them must supply the slash. An
// unset or relative directory, or a path too long for the buffer, gives -1.
key_t ipcNameToUnixKey(const char* name)
{
    const std::string& directory = lockFilesDirectory();
    if (name == nullptr || directory.empty() || directory[0] != '/')
        return static_cast<key_t>(-1);
    char path[256];
    if (sprintf_s(path, sizeof path, "%s%s", directory.c_str(), name) < 0)
        return static_cast<key_t>(-1);
    return ipcNameToUnixKeyFullPath(path);
}

key_t ipcNameToUnixKeyFullPath(const char* path)
{
    if (path == nullptr)
        return static_cast<key_t>(-1);
    // ftok needs an existing file and returns -1 otherwise.
    return ftok(path, 0);
}

} // namespace Synchronization
} // namespace Common
