#include "resolvedpath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "openclosedonexec.h"

namespace Common {

namespace {

bool byRealpath(const char* path, std::string& resolved)
{
    char* result = ::realpath(path, nullptr);
    if (result == nullptr)
        return false;
    resolved = result;
    std::free(result);
    return true;
}

}  // namespace

bool resolvePath(const char* path, std::string& resolved)
{
    if (path == nullptr) {
        errno = EINVAL;
        return false;
    }
    // realpath's own answer for the empty name.
    if (*path == '\0') {
        errno = ENOENT;
        return false;
    }
    const int fd = openAt(AT_FDCWD, path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    char name[32];
    std::snprintf(name, sizeof name, "/proc/self/fd/%d", fd);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(name, buffer, sizeof buffer);
    ::close(fd);
    // No /proc (or a name longer than a path may be, or one the kernel
    // marks as no longer reachable, which is not absolute): realpath's
    // answer stands, as it was asked.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer || buffer[0] != '/')
        return byRealpath(path, resolved);
    resolved.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

}  // namespace Common
