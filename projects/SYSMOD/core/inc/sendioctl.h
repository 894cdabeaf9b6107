// The one place where the operating-system layer issues a driver ioctl.
#ifndef VORN_SYSMOD_SENDIOCTL_H
#define VORN_SYSMOD_SENDIOCTL_H

namespace Core {
namespace SysMod {

// The NVMe admin pass-through: its non-negative result is the command's
// completion status.
const unsigned long NVME_ADMIN_COMMAND_REQUEST = 0xC0484E41UL;

// Issues ioctl(fd, request, argument) -- without the third argument when it
// is null -- through the installed platform. An error the busy table calls
// an adapter busy (busyerrors.h: EBUSY, EAGAIN) is retried up to `attempts`
// issues in all, pausing min(2^n, 10) s on the platform's clock after
// failed attempt n.
// Any other failure returns false at once with errno in `error`; an
// interrupted one (EINTR) too, never sent again: the kernel answers EINTR
// only once the request has gone to the device (sg's SG_IO abandons it).
// Each issue is made with every catchable signal blocked in the calling
// thread, so no handler runs inside a request and no signal interrupts
// one; what arrived meanwhile is delivered as the mask is put back. For the
// NVMe admin request the result is also false when the returned status
// (status code and type, result & 7FFh) is not 0; `error` then holds it,
// and `answered` (when given) tells it from an errno: true when the ioctl
// returned a status (>= 0), false when it failed (-1 and errno).
bool SendIOCTL(int fd, unsigned long request, void* argument, unsigned int& error, unsigned long attempts,
               bool* answered = nullptr);

} // namespace SysMod
} // namespace Core

#endif
