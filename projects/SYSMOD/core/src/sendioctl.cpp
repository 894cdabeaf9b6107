#include "sendioctl.h"

#include "busyerrors.h"
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>

namespace Core {
namespace SysMod {

namespace {

// Sends one request with every catchable signal blocked in this thread.
// The kernel waits for a request's answer interruptibly (sg's SG_IO,
// among others): a signal handled meanwhile abandons the request it has
// already sent, and SA_RESTART sends it a second time. Blocked, a signal
// waits for the answer, and is delivered (the caller's handler runs, or it
// stays pending as the caller had it) once the mask is put back.
int Unbroken(Platform& platform, int fd, unsigned long request, void* argument)
{
    sigset_t every, before;
    sigfillset(&every);
    const bool blocked = pthread_sigmask(SIG_BLOCK, &every, &before) == 0;
    const int result = platform.Ioctl(fd, request, argument);
    const int error = errno;
    if (blocked)
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return result;
}

} // namespace

bool SendIOCTL(int fd, unsigned long request, void* argument, unsigned int& error, unsigned long attempts,
               bool* answered)
{
    Platform& platform = GetPlatform();
    for (unsigned long attempt = 0;; ++attempt) {
        error = 0;
        errno = 0;
        int result = Unbroken(platform, fd, request, argument);
        if (answered)
            *answered = result >= 0;
        if (result >= 0) {
            if (request != NVME_ADMIN_COMMAND_REQUEST)
                return true;
            error = static_cast<unsigned int>(result) & 0x7FFu;
            return error == 0;
        }
        error = static_cast<unsigned int>(errno);
        if (BusyErrors::OfRequest(error) != BusyErrors::ADAPTER_BUSY)
            return false;
        if (attempt + 1 >= attempts)
            return false;
        unsigned int seconds = attempt < 4 ? (1u << attempt) : 10u;
        platform.SleepMilliseconds(seconds * 1000u);
    }
}

} // namespace SysMod
} // namespace Core
