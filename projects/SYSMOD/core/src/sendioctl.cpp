#include "sendioctl.h"

#include "busyerrors.h"
#include "platform.h"

#include <cerrno>

namespace Core {
namespace SysMod {

bool SendIOCTL(int fd, unsigned long request, void* argument, unsigned int& error, unsigned long attempts,
               bool* answered)
{
    Platform& platform = GetPlatform();
    for (unsigned long attempt = 0;; ++attempt) {
        error = 0;
        errno = 0;
        int result = platform.Ioctl(fd, request, argument);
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
