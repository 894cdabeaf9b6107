// SCSICommandHandler: carries one SCSI command (or one SMP frame) to any
// device the system can address, choosing the driver interface by the
// device's protocol number and address form: SG_IO, the CISS pass-through,
// the aacraid raw SRB or the CSMI SSP pass-through. A device behind a
// controller that cannot take its commands directly gets them wrapped into
// a CSMI pass-through payload carried by a BMIC 68h write to the controller.
#ifndef VORN_SYSMOD_SCSICOMMANDHANDLER_H
#define VORN_SYSMOD_SCSICOMMANDHANDLER_H

#include "opendevicenode.h"
#include "sysmodrequests.h"

#include <cstdint>
#include <string>

namespace Core {
namespace SysMod {

class SCSICommandHandler
{
public:
    SCSICommandHandler();

    // True when the chosen driver interface completed the request; the
    // caller judges `scsiStatus`. On the CISS protocols `*commandStatus`
    // (when not null) receives the CISS command status; a status that says
    // the command did not complete fails the request with EIO. On a bsg
    // controller a logical drive by number ("BMIC:n", ENXIO) and a device
    // that needs the two-way carrier (EOPNOTSUPP) are refused unsent.
    // `dataLength` comes back changed only from the CSMI routes (bytes
    // moved). `senseLength` in: sense buffer size; out: sense bytes stored.
    bool SendSCSICommand(OpenDeviceNode& node, unsigned short protocol, const std::string& address,
                         const std::string& parentAddress, const std::string& deviceType,
                         Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                         unsigned int cdbLength, unsigned char* data, unsigned int& dataLength,
                         unsigned int timeout, unsigned char* sense, unsigned int& senseLength,
                         unsigned char& scsiStatus, unsigned short* commandStatus);

    // One SMP function to an expander.
    bool SendSMPCommand(OpenDeviceNode& node, unsigned short protocol, const std::string& address,
                        const std::string& parentAddress, const std::string& deviceType,
                        unsigned char phyIdentifier, unsigned char portIdentifier, unsigned char* sasAddress,
                        unsigned char& frameType, unsigned char& function, unsigned char allocatedResponseLength,
                        unsigned char requestLength, unsigned char* requestData, unsigned int requestDataLength,
                        unsigned char& functionResult, unsigned char& responseLength, unsigned char* responseData,
                        unsigned int responseDataLength);

    // CCISS_REGNEWD on a CISS node (not bsg) of protocol 0 or 1.
    bool SendRegNewDisk(OpenDeviceNode& node, unsigned short protocol);

    // Bus, target and LUN of a "SCSI:" address; outputs whose colon is
    // missing keep their values.
    static void DecodeBTLFromAddress(const std::string& address, unsigned char& bus, unsigned char& target,
                                     unsigned char& lun);

    // The largest data transfer one command to the aacraid device at
    // `address` (below `parentAddress`) carries, on the adapter whose PCI
    // function folder is `adapterFolder`: the raw SRB's limit, less the
    // wrapped form's 372 bytes of payload (and within its carrier's 16-bit
    // size) for a device reached through the controller.
    static std::uint32_t SisTransferLimit(const std::string& adapterFolder, const std::string& address,
                                          const std::string& parentAddress);

    unsigned int m_lastError;
    // The last command's route said fewer bytes came back than were asked
    // but not how many (the CISS pass-through of a driver that clears the
    // residual count); `dataLength` then came back one byte short of what
    // was asked, the most it can be.
    bool m_receivedUncounted = false;

private:
    // The wrapped form on an aacraid controller: the command inside a CSMI
    // SSP payload, carried by a BMIC 68h write to the controller.
    bool SendWrappedSSP(OpenDeviceNode& node, unsigned char (&lun)[8], unsigned char parentBus,
                        unsigned char parentTarget, unsigned char parentLun,
                        Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                        unsigned int cdbLength, unsigned char* data, unsigned int& dataLength, unsigned char* sense,
                        unsigned int& senseLength, unsigned char& scsiStatus);
    // `dataLength` in: the buffer's size; out, for a command that receives
    // data: the bytes that came back (the length less the residual count).
    bool SendSGIO(OpenDeviceNode& node, Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                  unsigned int cdbLength, unsigned char* data, unsigned int& dataLength, unsigned int timeout,
                  unsigned char* sense, unsigned int& senseLength, unsigned char& scsiStatus);
};

} // namespace SysMod
} // namespace Core

#endif
