// LogicalIOCommandHandler: block reads and writes of a logical drive, as
// READ(16)/WRITE(16) to the drive or as a BMIC block command to its
// controller.
#ifndef VORN_SYSMOD_LOGICALIOCOMMANDHANDLER_H
#define VORN_SYSMOD_LOGICALIOCOMMANDHANDLER_H

#include "opendevicenode.h"
#include "sysmodrequests.h"

#include <string>

namespace Core {
namespace SysMod {

class LogicalIOCommandHandler
{
public:
    LogicalIOCommandHandler();

    // True only when the command completed with SCSI status 0.
    bool SendLogicalIOCommand(OpenDeviceNode& node, unsigned short protocol, const std::string& address,
                              const std::string& parentAddress, Interface::SysMod::Command::EnTransferType transfer,
                              unsigned long long lba, unsigned char* data, unsigned int& dataLength,
                              unsigned short blockSize);

    unsigned int m_lastError;
};

} // namespace SysMod
} // namespace Core

#endif
