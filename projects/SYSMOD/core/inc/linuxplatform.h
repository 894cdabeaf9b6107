// The default platform: every call goes straight to the C library.
#ifndef VORN_SYSMOD_LINUXPLATFORM_H
#define VORN_SYSMOD_LINUXPLATFORM_H

#include "platform.h"

namespace Core {
namespace SysMod {

// The class declares no data members, so it keeps no record of what it opened: descriptors,
// streams, mappings and library handles are the caller's to give back through Close, FClose,
// CloseDir, Munmap or DlClose.
class LinuxPlatform : public Platform
{
public:
    // A default argument follows the static type, so a call through a Platform reference takes the
    // default declared there, not this 0.
    int Open(const char* path, int flags, mode_t mode = 0) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    ssize_t Read(int fd, void* buffer, size_t count) override;
    ssize_t Write(int fd, const void* buffer, size_t count) override;
    off_t Seek(int fd, off_t offset, int whence) override;
    int Stat(const char* path, struct stat* info) override;
    int Lstat(const char* path, struct stat* info) override;
    bool RealPath(const std::string& path, std::string& resolved) override;
    // As with readlink, the text gets no terminating NUL; the returned count is its length.
    ssize_t ReadLink(const char* path, char* buffer, size_t size) override;
    DIR* OpenDir(const char* path) override;
    struct dirent* ReadDir(DIR* directory) override;
    int CloseDir(DIR* directory) override;
    FILE* FOpen(const char* path, const char* mode) override;
    int FClose(FILE* stream) override;
    int Mknod(const char* path, mode_t mode, dev_t device) override;
    int Unlink(const char* path) override;
    // mmap reports failure as MAP_FAILED, not null, so a null test misses it.
    void* Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    void* DlOpen(const char* path, int flags) override;
    void* DlSym(void* library, const char* name) override;
    int DlClose(void* library) override;
    void SleepMilliseconds(unsigned int milliseconds) override;
    unsigned long long MonotonicMilliseconds() override;
};

} // namespace SysMod
} // namespace Core

#endif
