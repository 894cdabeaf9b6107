// NVMECommandHandler: NVMe admin commands through the Linux NVMe driver's
// admin pass-through.
#ifndef VORN_SYSMOD_NVMECOMMANDHANDLER_H
#define VORN_SYSMOD_NVMECOMMANDHANDLER_H

#include "opendevicenode.h"
#include "sysmodrequests.h"

namespace Core {
namespace SysMod {

class NVMECommandHandler
{
public:
    NVMECommandHandler();

    // Sends the 16 command words (data address and length inside them).
    // True only when the ioctl succeeded with NVMe status 0. A device status
    // of any type (type and code) lands in `nvmeStatus` with m_lastError 0;
    // the errno of a failed ioctl stays in m_lastError. A command the
    // driver answers Host Path Error for a reset of an NVMe controller is
    // sent again within the wait for a reset (busynodes.h).
    bool SendNVMECommand(OpenDeviceNode& node, Interface::SysMod::Command::EnTransferType transfer,
                         unsigned int (&commandWords)[16], unsigned int reserved, unsigned char* data,
                         unsigned int dataLength, unsigned int timeout, unsigned short& nvmeStatus);

    unsigned int m_lastError;
};

} // namespace SysMod
} // namespace Core

#endif
