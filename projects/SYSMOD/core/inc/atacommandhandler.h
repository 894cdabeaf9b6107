// ATACommandHandler: ATA commands for SATA drives, carried as the SCSI
// command ATA PASS-THROUGH(16). A non-data command asks for its result
// registers (CK_COND), which come back in the sense data of its check
// condition; a data transfer does not, and completes with GOOD status.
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
    // `cdbSize` is not 16. CK_COND is set on non-data commands only: the
    // 6.1 kernel's AHCI translation turns a successful PIO data-in command
    // that asks for its registers into ABORTED COMMAND without its data.
    bool ConvertToSCSIRequest(Interface::SysMod::Command::ATARequest& request, unsigned char* cdb,
                              unsigned long cdbSize);

    // The ATA command's success as the sense data shows it.
    bool CheckSenseData(unsigned char* sense, unsigned int senseLength);

    // True when the CDB asks for the result registers (CK_COND).
    static bool AsksForRegisters(const unsigned char* cdb);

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
