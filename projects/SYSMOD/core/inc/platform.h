// The one seam between the operating-system layer and the machine it runs on.
//
// Every touch of the operating system made by this layer -- device nodes,
// driver ioctls, file and directory reads, mknod/unlink, mmap, dlopen and
// the pauses of retry loops -- goes through the Platform installed for the
// process. The Linux implementation is the default and passes each call
// straight to the C library; a test or a simulated machine installs another
// with SetPlatform. Nothing consults the environment to choose.
//
// Calls follow the POSIX convention of the call they stand for: a failure
// returns -1 (or a null pointer) and leaves the error in errno.
//
// Every descriptor opened through the platform is closed on exec, so that a
// program the caller's process starts never inherits a device node or a
// file of the machine: callers ask for it (O_CLOEXEC; "e" in an FOpen mode),
// the Linux implementation adds it to an open that lacks it, and the
// simulated machine refuses an open that lacks it.
#ifndef VORN_SYSMOD_PLATFORM_H
#define VORN_SYSMOD_PLATFORM_H

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <string>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Core {
namespace SysMod {

class Platform
{
public:
    virtual ~Platform();

    // Device nodes and files by descriptor.
    virtual int Open(const char* path, int flags, mode_t mode = 0) = 0;
    virtual int Close(int fd) = 0;
    // `argument` null issues the request without a third argument.
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual ssize_t Read(int fd, void* buffer, size_t count) = 0;
    virtual ssize_t Write(int fd, const void* buffer, size_t count) = 0;
    virtual off_t Seek(int fd, off_t offset, int whence) = 0;

    // File-system reads.
    virtual int Stat(const char* path, struct stat* info) = 0;
    virtual int Lstat(const char* path, struct stat* info) = 0;
    // The canonical absolute path; false when it cannot be resolved.
    virtual bool RealPath(const std::string& path, std::string& resolved) = 0;
    virtual ssize_t ReadLink(const char* path, char* buffer, size_t size) = 0;
    virtual DIR* OpenDir(const char* path) = 0;
    virtual struct dirent* ReadDir(DIR* directory) = 0;
    virtual int CloseDir(DIR* directory) = 0;
    virtual FILE* FOpen(const char* path, const char* mode) = 0;
    virtual int FClose(FILE* stream) = 0;

    // Node creation and removal.
    virtual int Mknod(const char* path, mode_t mode, dev_t device) = 0;
    virtual int Unlink(const char* path) = 0;

    // Memory mapping (physical memory through /dev/mem).
    virtual void* Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) = 0;
    virtual int Munmap(void* address, size_t length) = 0;

    // Shared libraries.
    virtual void* DlOpen(const char* path, int flags) = 0;
    virtual void* DlSym(void* library, const char* name) = 0;
    virtual int DlClose(void* library) = 0;

    // Pauses and clocks of retry loops.
    virtual void SleepMilliseconds(unsigned int milliseconds) = 0;
    virtual unsigned long long MonotonicMilliseconds() = 0;
};

// The platform of the process: the one installed last, or the Linux one.
Platform& GetPlatform();

// Installs `platform` for the whole process (not owned; it must outlive its
// use). A null pointer reinstalls the Linux implementation. Returns the
// platform that was installed before.
Platform* SetPlatform(Platform* platform);

// How many times a platform was installed: what was read of the machine
// before another installation is not of the machine now.
std::uint64_t PlatformInstallations();

// The Linux implementation, for platforms that forward some calls to it.
Platform& GetLinuxPlatform();

} // namespace SysMod
} // namespace Core

#endif
