/*
 * Opens files with O_CLOEXEC added to any flags, and reports calls that left it out to an optional
 * check.
 */
#include "openclosedonexec.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>

namespace Common {

namespace {

std::atomic<InheritableOpenCheck> g_check{nullptr};

}  // namespace

int openAt(int folder, const char* name, int flags, mode_t mode)
{
    if ((flags & O_CLOEXEC) == 0) {
        const int saved = errno;
        // Loaded once, so a concurrent exchange cannot turn it null between test and call.
        if (const InheritableOpenCheck check = g_check.load())
            check(name, flags);
        errno = saved;
    }
    return ::openat(folder, name, flags | O_CLOEXEC, mode);
}

// Returns the previous check, so a caller can put it back; null switches checking off.
InheritableOpenCheck setInheritableOpenCheck(InheritableOpenCheck check) { return g_check.exchange(check); }

}  // namespace Common
