/*
 * Passes file, directory, stream, mapping, library and time requests on to Linux and the C
 * library, mostly one to one, so results and errno follow the underlying call. The exceptions are
 * small: streams are opened close-on-exec, an ioctl may go without an argument, a sleep is resumed
 * after a signal, and the clock is reduced to milliseconds.
 */
#include "linuxplatform.h"

#include <cerrno>
#include <climits>
#include <string>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "openclosedonexec.h"
#include "resolvedpath.h"

namespace Core {
namespace SysMod {

int LinuxPlatform::Open(const char* path, int flags, mode_t mode)
{
    return Common::openAt(AT_FDCWD, path, flags, mode);
}

int LinuxPlatform::Close(int fd)
{
    return ::close(fd);
}

int LinuxPlatform::Ioctl(int fd, unsigned long request, void* argument)
{
    // ioctl is variadic, so a null argument selects the form with no third argument.
    return argument ? ::ioctl(fd, request, argument) : ::ioctl(fd, request);
}

ssize_t LinuxPlatform::Read(int fd, void* buffer, size_t count)
{
    return ::read(fd, buffer, count);
}

ssize_t LinuxPlatform::Write(int fd, const void* buffer, size_t count)
{
    return ::write(fd, buffer, count);
}

off_t LinuxPlatform::Seek(int fd, off_t offset, int whence)
{
    return ::lseek(fd, offset, whence);
}

int LinuxPlatform::Stat(const char* path, struct stat* info)
{
    return ::stat(path, info);
}

// Unlike Stat, describes a symbolic link itself and not the file it leads to.
int LinuxPlatform::Lstat(const char* path, struct stat* info)
{
    return ::lstat(path, info);
}

bool LinuxPlatform::RealPath(const std::string& path, std::string& resolved)
{
    return Common::resolvePath(path.c_str(), resolved);
}

// The buffer is not null-terminated and a longer target is cut to size; the caller terminates it
// at the returned length.
ssize_t LinuxPlatform::ReadLink(const char* path, char* buffer, size_t size)
{
    return ::readlink(path, buffer, size);
}

DIR* LinuxPlatform::OpenDir(const char* path)
{
    return ::opendir(path);
}

struct dirent* LinuxPlatform::ReadDir(DIR* directory)
{
    return ::readdir(directory);
}

int LinuxPlatform::CloseDir(DIR* directory)
{
    return ::closedir(directory);
}

FILE* LinuxPlatform::FOpen(const char* path, const char* mode)
{
    // Building a std::string from null is undefined, so a missing mode is reported the way fopen
    // reports a bad one.
    if (mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    std::string closedOnExec = mode;
    // The e flag keeps the stream out of programs started later: r becomes re, and a mode that
    // already has it is unchanged.
    if (closedOnExec.find('e') == std::string::npos)
        closedOnExec += 'e';
    return std::fopen(path, closedOnExec.c_str());
}

int LinuxPlatform::FClose(FILE* stream)
{
    return std::fclose(stream);
}

int LinuxPlatform::Mknod(const char* path, mode_t mode, dev_t device)
{
    return ::mknod(path, mode, device);
}

int LinuxPlatform::Unlink(const char* path)
{
    return ::unlink(path);
}

// Failure is reported as MAP_FAILED, not as null.
void* LinuxPlatform::Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    return ::mmap(address, length, protection, flags, fd, offset);
}

int LinuxPlatform::Munmap(void* address, size_t length)
{
    return ::munmap(address, length);
}

void* LinuxPlatform::DlOpen(const char* path, int flags)
{
    return ::dlopen(path, flags);
}

void* LinuxPlatform::DlSym(void* library, const char* name)
{
    return ::dlsym(library, name);
}

int LinuxPlatform::DlClose(void* library)
{
    return ::dlclose(library);
}

void LinuxPlatform::SleepMilliseconds(unsigned int milliseconds)
{
    struct timespec pause;
    // tv_nsec must stay below one second, hence the split: 1500 becomes 1 s and 500000000 ns.
    pause.tv_sec = milliseconds / 1000;
    pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // An interrupted nanosleep stores the time left in pause, so the loop sleeps only the
    // remainder.
    while (::nanosleep(&pause, &pause) == -1 && errno == EINTR) {
    }
}

unsigned long long LinuxPlatform::MonotonicMilliseconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 345678901 ns give 2345. The monotonic clock has an arbitrary start, so only
    // differences between readings mean something.
    return static_cast<unsigned long long>(now.tv_sec) * 1000ULL
        + static_cast<unsigned long long>(now.tv_nsec) / 1000000ULL;
}

} // namespace SysMod
} // namespace Core
