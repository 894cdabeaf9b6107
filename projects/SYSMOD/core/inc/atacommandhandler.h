// ATACommandHandler: ATA commands for SATA drives, carried as the SCSI
// command ATA PASS-THROUGH(16); the result registers come back in the sense
// data of the command's check condition.
#ifndef VORN_SYSMOD_ATACOMMANDHANDLER_H
#define VORN_SYSMOD_ATACOMMANDHANDLER_H

#include "opendevicenode.h"
#include "sysmodrequests.h"

namespace Core {
namespace SysMod {

class ATACommandHandler
{
public:
    ATACommandHandler();

    // Builds the 16-byte ATA PASS-THROUGH CDB; false (nothing written) when
    // `cdbSize` is not 16.
    bool ConvertToSCSIRequest(Interface::SysMod::Command::ATARequest& request, unsigned char* cdb,
                              unsigned long cdbSize);

    // The ATA command's success as the sense data shows it.
    bool CheckSenseData(unsigned char* sense, unsigned int senseLength);

    // Fills the 11 result registers (order of ATARequest::resultRegisters)
    // from descriptor-format or fixed-format sense data; other formats leave
    // them 0.
    static void DecodeResultRegisters(const unsigned char* sense, unsigned int senseLength,
                                      unsigned char (&registers)[11]);

    // The native ATA path, which Linux does not offer: always false.
    bool SendATACommand(OpenDeviceNode& node, Interface::SysMod::Command::EnTransferType transfer,
                        unsigned char* previousRegisters, unsigned char* currentRegisters, unsigned char* data,
                        unsigned int dataLength, unsigned int timeout, unsigned char* sense,
                        unsigned int senseLength);

    unsigned int m_lastError;
};

} // namespace SysMod
} // namespace Core

#endif
