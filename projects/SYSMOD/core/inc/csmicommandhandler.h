// CSMICommandHandler: requests to host bus adapters through the CSMI ioctls
// of their driver, and commands to devices behind a CISS array controller
// through the CISS driver's pass-through (which does not use CSMI).
//
// Created on the caller's stack for one or a few requests. m_lastError is
// the operating-system error of the last request.
#ifndef VORN_SYSMOD_CSMICOMMANDHANDLER_H
#define VORN_SYSMOD_CSMICOMMANDHANDLER_H

#include "csmistructures.h"
#include "opendevicenode.h"
#include "sysmodrequests.h"

namespace Core {
namespace SysMod {

// One SAS target: phy identifier and SAS address (most significant byte
// first, handed to the driver unchanged).
struct CSMIAddress
{
    unsigned char phyIdentifier;
    unsigned char sasAddress[8];
};

// CISS pass-through ioctls.
const unsigned long CISS_PASSTHRU_REQUEST = 0xC058420BUL;
const unsigned long CISS_BIG_PASSTHRU_REQUEST = 0xC0604212UL;
const unsigned long CISS_REGNEWD_REQUEST = 0x420EUL;
const unsigned long SG_IO_REQUEST = 0x2285UL;

class CSMICommandHandler
{
public:
    explicit CSMICommandHandler(bool flag);

    // Information requests into m_commandBuffer. True only when the ioctl
    // succeeded and the driver's CSMI return code is 0.
    bool SendDriverInfoCommand(OpenDeviceNode& node);
    bool SendHBAControllerConfigCommand(OpenDeviceNode& node);
    bool SendControllerStatusCommand(OpenDeviceNode& node);
    // Prepares a header and sends nothing; always false.
    bool SendSAControllerConfigCommand(OpenDeviceNode& node);

    // The answers of the information requests (valid after a true result).
    const _CSMI_SAS_DRIVER_INFO& DriverInfo() const;
    const _CSMI_SAS_CNTLR_CONFIG& ControllerConfig() const;
    const _CSMI_SAS_CNTLR_STATUS& ControllerStatus() const;

    // A caller-built CSMI buffer, header included. The header's return code
    // is handed back whenever the ioctl ran; the result is true only when the
    // ioctl succeeded and that code is 0.
    bool SendCSMICommand(OpenDeviceNode& node, unsigned int code, void* buffer, unsigned int length,
                         unsigned int& returnCode);

    // One SCSI command to a SAS target. `senseLength` in: the sense buffer's
    // size; out: the sense bytes stored. On success `dataLength` is the
    // number of bytes transferred, never more than it was on the way in (a
    // driver that claims more did not put it in the caller's buffer).
    bool SendCSMISSPPassthruCommand(OpenDeviceNode& node, Interface::SysMod::Command::EnTransferType transfer,
                                    CSMIAddress& address, unsigned char* cdb, unsigned int cdbLength,
                                    unsigned char* data, unsigned int& dataLength, unsigned char* sense,
                                    unsigned int& senseLength, unsigned char& scsiStatus);

    // One SMP frame to an expander.
    bool SendCSMISMPPassthruCommand(OpenDeviceNode& node, Interface::SysMod::Command::EnTransferType transfer,
                                    unsigned char phyIdentifier, unsigned char portIdentifier,
                                    unsigned char* sasAddress, unsigned char& frameType, unsigned char& function,
                                    unsigned char* request, unsigned int requestLength,
                                    unsigned char& functionResult, unsigned char& reservedByte,
                                    unsigned char* response, unsigned int responseLength,
                                    unsigned char& connectionStatus);

    // Pauses or resumes the background activity of a SAS target. True when
    // the ioctl succeeded and the driver's return code is 0: a driver that
    // refuses (or does not know) the code leaves the activity unchanged.
    bool SendPauseBackgroundActivityCommand(OpenDeviceNode& node, CSMIAddress& address, bool pause);

    // A SCSI command through the CISS driver: SG_IO version 4 on a bsg node,
    // CCISS_BIG_PASSTHRU for data above 65535 bytes, else CCISS_PASSTHRU.
    // True when the request completed; the caller judges the statuses.
    // `senseLength` in: buffer size; out: sense bytes stored.
    bool SendCISSPassthruCommand(OpenDeviceNode& node, unsigned char (*lunAddress)[8],
                                 Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                                 const unsigned int& cdbLength, unsigned int timeoutSeconds, unsigned char* data,
                                 unsigned int dataLength, unsigned char* sense, unsigned int& senseLength,
                                 unsigned char& scsiStatus, unsigned short& commandStatus);

    // A CISS message (type 1) through CCISS_PASSTHRU.
    bool SendCISSPassthruMessage(OpenDeviceNode& node, unsigned char (*lunAddress)[8],
                                 Interface::SysMod::Command::EnTransferType transfer, unsigned char* message,
                                 unsigned int messageLength, unsigned int timeoutSeconds,
                                 unsigned short& commandStatus);

    // The sense data of an SSP pass-through status, when the driver marked
    // it present: at most `senseSize` bytes, the response length and the
    // response area. Returns the number of bytes copied to `sense`.
    static unsigned int CopySspSense(const _CSMI_SAS_SSP_PASSTHRU_STATUS& status, unsigned char* sense,
                                     unsigned int senseSize);

    unsigned char m_commandBuffer[720];
    bool m_flag;
    unsigned int m_lastError;
    // The data bytes the last SendCISSPassthruCommand received: the length
    // less the residual count the controller (CISS ResidualCnt) or bsg
    // (din_resid) reported; 0 for a command that receives none.
    unsigned int m_dataReceived = 0;
    // The route said fewer bytes came back than were asked, but not how
    // many: an underrun whose residual count the driver cleared (smartpqi
    // fills in only the statuses and the sense). m_dataReceived is then the
    // most it can be, one byte short of the length.
    bool m_receivedUncounted = false;

private:
    // Ready to send on `node`: m_lastError becomes 0, or the node's open
    // error when it is not open (the result is then false).
    bool NodeReady(OpenDeviceNode& node);
    // True for a CSMI return code of 0; any other code (the driver answered
    // but refused the request) sets m_lastError to EIO.
    bool ReturnCodeGood(unsigned int returnCode);
    bool SendInformationRequest(OpenDeviceNode& node, unsigned int code, unsigned int length);
    // The CSMI ioctl to the node's controller. A controller that refused a
    // request as busy through every retry (busyerrors.h) is noted so
    // (busynodes.h) until it answers one, and is tried once a request
    // meanwhile: the requests of one look wait for it once, not each.
    bool SendToController(OpenDeviceNode& node, unsigned int code, void* buffer);
    // The ioctl alone: true when it succeeded, whatever the return code.
    bool SendCSMIRequest(OpenDeviceNode& node, unsigned int code, void* buffer, unsigned int length,
                         unsigned int& returnCode);
};

} // namespace SysMod
} // namespace Core

#endif
