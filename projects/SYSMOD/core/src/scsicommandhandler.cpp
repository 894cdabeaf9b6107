/*
 * Carries SCSI commands and SMP requests to a device by the route its protocol calls for.
 * SendSCSICommand parses the device's and its parent's address, then hands the CDB to the CISS
 * pass-through, an aacraid SRB, the CSMI SSP pass-through or SG_IO. A device behind an aacraid
 * controller has its command wrapped in a CSMI payload, which travels to the controller inside a
 * BMIC 68h carrier CDB. SendSMPCommand builds the same kind of carrier and, for a CISS PQI
 * controller, sends it by calling SendSCSICommand in turn. Sense lengths go in as the buffer's
 * capacity and come back as the bytes stored.
 */
#include "scsicommandhandler.h"

#include "aacraidtransport.h"
#include "csmicommandhandler.h"
#include "csmistructures.h"
#include "devicehandle.h"
#include "sendioctl.h"
#include "sensecopy.h"
#include "sgiorequest.h"
#include "sysmodlog.h"
#include "sysmodtext.h"
#include "zeroedbuffer.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::EnTransferType;

namespace {

// Made of the 28-byte header and the 344 bytes that SendWrappedSSP adds to the data length in that
// header. A 512-byte transfer gives a payload of 884 bytes, 856 of them after the header.
const unsigned int kWrappedSspExtra = 372;           // payload size = data length + 372
const unsigned int kCarrierSizeLimit = 0xFFFF;       // the carrier CDB carries 16 bits
// Room for the sense of the carrier command itself, which is kept apart from the sense of the
// device inside the payload.
const unsigned int kCallSenseSize = 32;
// Every host takes a transfer of one page in one command: only longer ones
// need the host's limit looked up.
const unsigned int kAlwaysCarried = 4096;

// The LUN address of a device on a CISS controller: its own, except for an
// expander, which is reached through its parent (the controller).
void CissLun(const DeviceAddress& own, const DeviceAddress& parent, const std::string& deviceType,
             unsigned char (&lun)[8], bool& nonZero)
{
    const bool fromParent = own.form == DeviceAddress::FORM_CISS && deviceType == "EXPANDER";
    const DeviceAddress& source = fromParent ? parent : own;
    // An expander whose parent has no CISS address gets the all-zero LUN instead of bytes from an
    // address of another form.
    if (fromParent && parent.form != DeviceAddress::FORM_CISS)
        std::memset(lun, 0, sizeof lun);
    else
        std::memcpy(lun, source.lun, sizeof lun);
    // Follows the address that was chosen, not the device's own: an expander under a controller
    // whose LUN is zero reports false here, and so passes the check in SendSCSICommand that turns
    // away devices behind a bsg node.
    nonZero = source.form == DeviceAddress::FORM_CISS && source.lunNonZero;
}

// Builds the CDB that announces a wrapped payload; the control code in byte 5 tells an SSP payload
// from an SMP one. The size goes high byte first: 884 is 0x0374, so byte 7 is 0x03 and byte 8 is
// 0x74. Bits above the sixteenth are dropped here, so a caller must bound the size beforehand, as
// SendWrappedSSP does.
void CarrierCdb(unsigned char (&carrier)[16], unsigned char controlCode, unsigned int payloadSize)
{
    std::memset(carrier, 0, sizeof carrier);
    carrier[0] = 0x27;
    carrier[5] = controlCode;
    carrier[6] = 0x68;
    carrier[7] = static_cast<unsigned char>((payloadSize >> 8) & 0xFF);
    carrier[8] = static_cast<unsigned char>(payloadSize & 0xFF);
}

// Expects a zeroed buffer, since the Signature is not written here and stays zero. `length` counts
// what follows the header, not the whole payload. ReturnCode starts at 0, and the senders test it
// after the exchange to learn whether the controller accepted the pass-through.
void FillModifiedHeader(_MODIFIED_CSMI_HEADER& header, std::uint32_t controlCode, std::uint32_t length)
{
    header.HeaderLength = sizeof(_MODIFIED_CSMI_HEADER);
    header.Timeout = 60;
    header.ControlCode = controlCode;
    header.ReturnCode = 0;
    header.Length = length;
}

// Gives the uFlags value of the wrapped parameters. Type 0 brings data in, 2 sends it out and 4
// does both, as SendWrappedSSP also reads them; a type without a case here becomes 0.
std::uint32_t WrappedFlags(EnTransferType transfer)
{
    switch (static_cast<unsigned int>(transfer)) {
    case 0: return 1;
    case 2: return 2;
    case 4: return 3;
    case 5: return 4;
    default: return 0;
    }
}

// Field-by-field listing of a wrapped SSP payload. Data going to the device
// is never written out, only its length.
void ListSspPayload(const std::vector<unsigned char>& payload, bool afterSend, EnTransferType transfer)
{
    // Leaves before the hex strings are built, so that a send costs nothing extra while logging is
    // off.
    if (!Log::Active())
        return;
    const int level = Log::LEVEL_PAYLOAD;
    const _MODIFIED_CSMI_SSPPT_BUFFER* p = reinterpret_cast<const _MODIFIED_CSMI_SSPPT_BUFFER*>(payload.data());
    Log::Line(level, afterSend ? "BMIC 0x68 Payload (after ioctl). Total Length: %d"
                               : "BMIC 0x68 Payload (before ioctl). Total Length: %d",
              static_cast<int>(payload.size()));
    Log::Line(level, "CSMI Header. Length: %d", static_cast<int>(sizeof(_MODIFIED_CSMI_HEADER)));
    Log::Line(level, "   HeaderLength: 0x%08X (%d)", p->Header.HeaderLength, static_cast<int>(p->Header.HeaderLength));
    Log::Line(level, "   Signature   : %s", Text::BytesToHex(p->Header.Signature, 8, " ").c_str());
    Log::Line(level, "   Timeout     : 0x%08X (%d)", p->Header.Timeout, static_cast<int>(p->Header.Timeout));
    Log::Line(level, "   ReturnCode  : 0x%08X (%d)", p->Header.ReturnCode, static_cast<int>(p->Header.ReturnCode));
    Log::Line(level, "   Length      : 0x%08X (%d)", p->Header.Length, static_cast<int>(p->Header.Length));
    Log::Line(level, "CSMI SSP Passthrough Parameters. Length: %d", static_cast<int>(sizeof(_CSMI_SAS_SSP_PASSTHRU)));
    Log::Line(level, "   LUN Address : %s", Text::BytesToHex(p->Parameters.bLun, 8, " ").c_str());
    Log::Line(level, "   CDB Length  : 0x%02X (%d)", p->Parameters.bCDBLength, p->Parameters.bCDBLength);
    // After the send these fields are what came back in the buffer, so the CDB length is capped at
    // 16 before it is used as a count of bytes to read.
    Log::Line(level, "   CDB         : %s",
              Text::BytesToHex(p->Parameters.bCDB, p->Parameters.bCDBLength <= 16 ? p->Parameters.bCDBLength : 16, " ")
                  .c_str());
    Log::Line(level, "   Data Length : 0x%08X (%d)", p->Parameters.uDataLength,
              static_cast<int>(p->Parameters.uDataLength));
    if (p->Parameters.uDataLength != 0) {
        Log::Line(level, "   Data Buffer:");
        // Only a plain read (type 0), listed after the send, shows its bytes. A both-ways transfer
        // is listed by length, as its area also carried data to the device. The length shown is
        // held to what the payload holds past its fixed part, because uDataLength too may have
        // been rewritten by the exchange.
        if (afterSend && static_cast<unsigned int>(transfer) == 0)
            Log::Reply(level, p->Parameters.bCDB, p->Parameters.bCDBLength <= 16 ? p->Parameters.bCDBLength : 16,
                       payload.data() + MODIFIED_SSP_BUFFER_FIXED,
                      static_cast<int>(payload.size() - MODIFIED_SSP_BUFFER_FIXED < p->Parameters.uDataLength
                                           ? payload.size() - MODIFIED_SSP_BUFFER_FIXED
                                           : p->Parameters.uDataLength));
        else
            Log::SentData(level, "   Data Buffer", p->Parameters.uDataLength);
    }
    Log::Line(level, "CSMI SSP Passthrough Status. Length: %d",
              static_cast<int>(sizeof(_CSMI_SAS_SSP_PASSTHRU_STATUS)));
    Log::Line(level, "   ConnectionStatus: 0x%02X (%d)", p->Status.bConnectionStatus, p->Status.bConnectionStatus);
    Log::Line(level, "   SSP Status  : 0x%02X (%d)", p->Status.bSSPStatus, p->Status.bSSPStatus);
    Log::Line(level, "   Data Present: 0x%02X (%d)", p->Status.bDataPresent, p->Status.bDataPresent);
    // The length is stored high byte first: 0x00 0x12 means 18 bytes. The dump below stops at 256
    // whatever the field says.
    unsigned int senseLength = (static_cast<unsigned int>(p->Status.bResponseLength[0]) << 8)
        | p->Status.bResponseLength[1];
    Log::Line(level, "   Sense Length: 0x%02X 0x%02X (%d)", p->Status.bResponseLength[0], p->Status.bResponseLength[1],
              static_cast<int>(senseLength));
    if (senseLength != 0)
        Log::Line(level, "   Sense Data  : %s",
                  Text::BytesToHex(p->Status.bResponse, senseLength < 256 ? senseLength : 256, " ").c_str());
}

// A device behind an aacraid controller takes its commands wrapped (inside
// a BMIC 68h carrier); the controller's own devices take raw SRBs.
bool SisWrapped(const DeviceAddress& own, const DeviceAddress& parent)
{
    // The low six bits of byte 7 are compared with the parent's bus and byte 6 with its target.
    // With the parent at bus 0, target 1, a LUN with byte 3 zero, byte 7 zero and byte 6 equal to
    // 1 is the controller's own and goes raw; byte 6 equal to 5 makes it wrapped. An address
    // without a LUN is never wrapped.
    return own.HasLun()
        && ((own.lun[3] & 0x3F) != 0 || (own.lun[7] & 0x3F) != parent.bus || own.lun[6] != parent.target);
}

// A transfer that brings data back (in, or both ways): its length is
// written back as the bytes received.
bool ReceivesData(EnTransferType transfer)
{
    const unsigned int kind = static_cast<unsigned int>(transfer);
    return kind == 0 || kind == 4;
}

} // namespace

SCSICommandHandler::SCSICommandHandler() : m_lastError(0)
{
}

void SCSICommandHandler::DecodeBTLFromAddress(const std::string& address, unsigned char& bus, unsigned char& target,
                                              unsigned char& lun)
{
    DecodeBusTargetLun(address, bus, target, lun);
}

// True means that the exchange took place, not that the device accepted the command: a wrapped
// command returns true with a nonzero scsiStatus, so callers must test both. `commandStatus` is
// optional and is written only on the CISS route, so a caller that reads it sets it first.
// `timeout` reaches only the CISS and SG_IO routes; the aacraid and CSMI calls take none.
bool SCSICommandHandler::SendSCSICommand(OpenDeviceNode& node, unsigned short protocol, const std::string& address,
                                         const std::string& parentAddress, const std::string& deviceType,
                                         EnTransferType transfer, unsigned char* cdb, unsigned int cdbLength,
                                         unsigned char* data, unsigned int& dataLength, unsigned int timeout,
                                         unsigned char* sense, unsigned int& senseLength, unsigned char& scsiStatus,
                                         unsigned short* commandStatus)
{
    // The capacity is saved and the output zeroed before the first check, so that an early failure
    // reports no sense. Without a sense buffer the capacity counts as 0, whatever length was
    // passed.
    const unsigned int senseSize = sense ? senseLength : 0;
    senseLength = 0;
    if (!node.isOpen()) {
        m_lastError = node.m_lastError;
        return false;
    }
    // SendWrappedSSP copies cdbLength bytes into its payload without a check of its own and relies
    // on this upper bound. SG_IO adds a lower one of 6 bytes.
    if (!cdb || cdbLength == 0 || cdbLength > 16) {
        m_lastError = EINVAL;
        return false;
    }

    const DeviceAddress own = ParseDeviceAddress(address);
    const DeviceAddress parent = ParseDeviceAddress(parentAddress);

    switch (protocol) {
    case SPT_CISS:
    case SPT_CISS_PQI: {
        if (!own.HasLun())
            return false;
        unsigned char lun[8];
        bool lunNonZero = false;
        CissLun(own, parent, deviceType, lun, lunNonZero);
        if (node.m_isBsg && own.form == DeviceAddress::FORM_BMIC) {
            // SG_IO on the controller's bsg node carries no LUN: the command
            // would reach the controller itself, not the logical drive.
            Log::Line(Log::LEVEL_SCSI, "Logical drive %s cannot be addressed through the controller's bsg node",
                      address.c_str());
            m_lastError = ENXIO;
            return false;
        }
        if (node.m_isBsg && lunNonZero) {
            // A device behind the controller takes its commands inside a BMIC
            // 68h carrier that writes the payload and reads the answer back
            // in one command; the bsg node no longer carries commands with
            // data both ways.
            Log::Line(Log::LEVEL_SCSI,
                      "Device %s behind a bsg controller not reachable: its BMIC 0x68 carrier moves data both "
                      "ways, which the kernel's bsg driver does not carry",
                      address.c_str());
            m_lastError = EOPNOTSUPP;
            return false;
        }
        CSMICommandHandler handler(true);
        unsigned short status = 0;
        unsigned int stored = senseSize;
        bool result = handler.SendCISSPassthruCommand(node, &lun, transfer, cdb, cdbLength, timeout, data,
                                                      dataLength, sense, stored, scsiStatus, status);
        m_lastError = handler.m_lastError;
        senseLength = stored;
        // The received count matters only when data comes back; m_receivedUncounted is taken along
        // with it so that the two describe the same command.
        if (ReceivesData(transfer)) {
            dataLength = handler.m_dataReceived;
            m_receivedUncounted = handler.m_receivedUncounted;
        }
        if (commandStatus)
            *commandStatus = status;
        return result;
    }
    case SPT_SIS: {
        unsigned char lun[8];
        std::memcpy(lun, own.lun, sizeof lun);
        if (SisWrapped(own, parent)) {
            // SendWrappedSSP reads the sense capacity from this argument, which was zeroed on
            // entry, so it has to be put back before the call. The command itself is addressed to
            // the parent, with the device's LUN inside the payload.
            senseLength = senseSize;
            return SendWrappedSSP(node, lun, parent.bus, parent.target, parent.lunNumber, transfer, cdb, cdbLength,
                                  data, dataLength, sense, senseLength, scsiStatus);
        }
        // An SRB needs a bus, target and LUN number. A device that has such an address of its own
        // is sent to there; for one that has not, the parent's is used, which makes the controller
        // the target.
        const bool hasScsi = own.form == DeviceAddress::FORM_SCSI;
        unsigned char srbStatus = 0;
        unsigned int transferred = 0;
        unsigned int stored = 0;
        bool result = SendARCSCSIPassthrough(node, hasScsi ? own.bus : parent.bus, hasScsi ? own.target : parent.target,
                                             hasScsi ? own.lunNumber : parent.lunNumber, cdbLength, cdb, transferred,
                                             data, dataLength, transfer, stored, sense, senseSize, scsiStatus,
                                             srbStatus, m_lastError);
        senseLength = stored;
        // The adapter's count of bytes moved, never more than the buffer.
        if (ReceivesData(transfer))
            dataLength = transferred < dataLength ? transferred : dataLength;
        return result;
    }
    case SPT_CSMI:
    case SPT_CSMI_PQI: {
        CSMIAddress target;
        if (protocol == SPT_CSMI) {
            if (!own.HasCsmiTarget()) {
                Log::Line(Log::LEVEL_SCSI, "Invalid or empty CSMI address.");
                return false;
            }
            target.phyIdentifier = own.phyIdentifier;
            std::memcpy(target.sasAddress, own.sasAddress, 8);
        } else {
            // This protocol has no separate SAS address: the eight LUN bytes are sent in its
            // place, with phy 0.
            target.phyIdentifier = 0;
            std::memcpy(target.sasAddress, own.lun, 8);
        }
        CSMICommandHandler handler(false);
        unsigned int stored = senseSize;
        bool result = handler.SendCSMISSPPassthruCommand(node, transfer, target, cdb, cdbLength, data, dataLength,
                                                         sense, stored, scsiStatus);
        m_lastError = handler.m_lastError;
        senseLength = stored;
        return result;
    }
    // The open node is itself the device here, so neither address is used.
    case SPT_SCSI: {
        unsigned int stored = senseSize;
        bool result = SendSGIO(node, transfer, cdb, cdbLength, data, dataLength, timeout, sense, stored, scsiStatus);
        senseLength = stored;
        return result;
    }
    case SPT_NONE:
        Log::Line(Log::LEVEL_SCSI, "Invalid device protocol (SPT_NONE) found. Possibly a failed drive.");
        return false;
    default:
        return false;
    }
}

// Gives the most data one command to this address can carry, with 0 when nothing fits. With an
// adapter limit of 65536, a raw SRB may use it all, while a wrapped command is held to 65535 - 372
// = 65163 bytes, the same bound that SendWrappedSSP enforces. The comparison before the
// subtraction keeps a small adapter limit from wrapping round.
std::uint32_t SCSICommandHandler::SisTransferLimit(const std::string& adapterFolder, const std::string& address,
                                                   const std::string& parentAddress)
{
    const std::uint32_t srb = AacraidSrbLimit(adapterFolder);
    if (!SisWrapped(ParseDeviceAddress(address), ParseDeviceAddress(parentAddress)))
        return srb;
    const std::uint32_t payload = srb < kCarrierSizeLimit ? srb : kCarrierSizeLimit;
    return payload > kWrappedSspExtra ? payload - kWrappedSspExtra : 0;
}

bool SCSICommandHandler::SendSGIO(OpenDeviceNode& node, EnTransferType transfer, unsigned char* cdb,
                                  unsigned int cdbLength, unsigned char* data, unsigned int& dataLength,
                                  unsigned int timeout, unsigned char* sense, unsigned int& senseLength,
                                  unsigned char& scsiStatus)
{
    const unsigned int senseSize = senseLength;
    senseLength = 0;
    SgIoOutcome outcome;
    bool result;
    if (cdbLength < 6) {
        // sg_new_write and scsi_ioctl's sg_io refuse it (EMSGSIZE).
        Log::Line(Log::LEVEL_SCSI, "SG_IO refused unsent: a CDB of %u bytes; the kernel takes 6 to 16", cdbLength);
        m_lastError = EMSGSIZE;
        // Nothing was sent, so a read reports no bytes received.
        if (ReceivesData(transfer))
            dataLength = 0;
        return false;
    }
    // A limit of 0 switches the check below off, whether the transfer was short enough to skip the
    // lookup or the lookup itself gave 0.
    const std::uint32_t limit = dataLength > kAlwaysCarried ? HostTransferLimit(node.m_path) : 0;
    if (limit != 0 && dataLength > limit) {
        // The kernel refuses it (EIO on a block node, EINVAL on the others)
        // without sending anything; said here with the limit named.
        Log::Line(Log::LEVEL_SCSI,
                  "SG_IO of %u bytes refused: the host of %s maps at most %u bytes in one command",
                  dataLength, node.m_path.c_str(), limit);
        m_lastError = EINVAL;
        return false;
    }
    // A bsg node takes the version 4 SG_IO header, the other nodes version 3, and the header must
    // match the node. Both senders fill the same outcome, so the code after this branch does not
    // depend on the kind of node.
    if (node.m_isBsg) {
        result = SendSgIoV4(node.m_fd, transfer, cdb, cdbLength, data, dataLength, sense, senseSize,
                            SgTimeoutMilliseconds(timeout), outcome);
        if (!result) {
            Log::Line(Log::LEVEL_SCSI, "SGIO transport_status: 0x%08X", outcome.hostStatus);
            Log::Line(Log::LEVEL_SCSI, "SGIO driver_status: 0x%08X", outcome.driverStatus);
        }
    } else {
        result = SendSgIoV3(node.m_fd, transfer, cdb, cdbLength, data, dataLength, sense, senseSize,
                            SgTimeoutMilliseconds(timeout), outcome);
        if (!result) {
            Log::Line(Log::LEVEL_SCSI, "IOCTL error: %u", outcome.error);
            Log::Line(Log::LEVEL_SCSI, "SGIO host_status: 0x%04X", outcome.hostStatus & 0xFFFF);
            Log::Line(Log::LEVEL_SCSI, "SGIO driver_status: 0x%04X", outcome.driverStatus & 0xFFFF);
        }
    }
    // Copied out after a failed send as well, so the caller gets the status, sense and byte count
    // recorded for it along with the error.
    m_lastError = outcome.error;
    scsiStatus = outcome.scsiStatus;
    senseLength = outcome.senseStored;
    if (ReceivesData(transfer))
        dataLength = outcome.dataReceived;
    return result;
}

// Sends the device's command as data of a carrier command to the parent controller. One buffer
// holds header, parameters, status and data, and the answer overwrites it. The outcome is then
// read in layers, from the outside in: the send itself, the carrier's SCSI status, the
// controller's ReturnCode, and last the device's status, sense and data. An inner layer means
// something only once the outer ones have passed, so the order of the tests must stay.
bool SCSICommandHandler::SendWrappedSSP(OpenDeviceNode& node, unsigned char (&lun)[8], unsigned char parentBus,
                                        unsigned char parentTarget, unsigned char parentLun, EnTransferType transfer,
                                        unsigned char* cdb, unsigned int cdbLength, unsigned char* data,
                                        unsigned int& dataLength, unsigned char* sense, unsigned int& senseLength,
                                        unsigned char& scsiStatus)
{
    const unsigned int senseSize = sense ? senseLength : 0;
    senseLength = 0;
    const unsigned int kind = static_cast<unsigned int>(transfer);
    const bool dataOut = kind == 2 || kind == 4;
    const bool dataIn = kind == 0 || kind == 4;
    // The carrier's 16-bit size field bounds the payload.
    if (dataLength > kCarrierSizeLimit - kWrappedSspExtra || ((dataOut || dataIn) && dataLength && !data)) {
        // At most 65163 bytes (65535 - 372) fit. The other half of the test refuses a transfer
        // that should move data but has no buffer for it.
        m_lastError = EINVAL;
        return false;
    }
    // Cannot wrap, because the check above already bounds dataLength.
    const unsigned int payloadSize = dataLength + kWrappedSspExtra;
    std::vector<unsigned char> payload;
    if (!AllocateZeroed(payload, payloadSize)) {
        m_lastError = ENOMEM;
        return false;
    }
    // Points into the payload, so the same pointer reads the request before the send and the
    // controller's answer after it.
    _MODIFIED_CSMI_SSPPT_BUFFER* p = reinterpret_cast<_MODIFIED_CSMI_SSPPT_BUFFER*>(payload.data());
    // Everything after the 28-byte header: parameters, status and the data.
    FillModifiedHeader(p->Header, MODIFIED_CSMI_CONTROL_SSP, dataLength + 344);
    std::memcpy(p->Parameters.bLun, lun, 8);
    p->Parameters.bCDBLength = static_cast<std::uint8_t>(cdbLength);
    std::memcpy(p->Parameters.bCDB, cdb, cdbLength);
    p->Parameters.uFlags = WrappedFlags(transfer);
    p->Parameters.uDataLength = dataLength;
    unsigned char* area = payload.data() + MODIFIED_SSP_BUFFER_FIXED;
    if (dataOut && dataLength)
        std::memcpy(area, data, dataLength);

    unsigned char carrier[16];
    CarrierCdb(carrier, MODIFIED_CSMI_CONTROL_SSP, payloadSize);
    unsigned char carrierSense[kCallSenseSize] = {0};
    unsigned int carrierSenseLength = kCallSenseSize;
    unsigned char carrierStatus = 0;
    // The payload goes to the controller and its answer comes back in the
    // same buffer: the carrier moves data both ways.
    const EnTransferType both = static_cast<EnTransferType>(4);
    // Has to come before the send, which overwrites the request with the answer.
    ListSspPayload(payload, false, transfer);
    unsigned char srbStatus = 0;
    unsigned int transferred = 0;
    bool sent = SendARCSCSIPassthrough(node, parentBus, parentTarget, parentLun, 16, carrier, transferred,
                                       payload.data(), payloadSize, both, carrierSenseLength, carrierSense,
                                       kCallSenseSize, carrierStatus, srbStatus, m_lastError);
    Log::Line(Log::LEVEL_PAYLOAD, "SrbStatus: 0x%02X", srbStatus);
    ListSspPayload(payload, true, transfer);
    if (!sent)
        return false;

    if (carrierStatus != 0) {
        // The controller refused the carrier itself: its status and sense
        // are the answer; the payload holds nothing of the device's.
        scsiStatus = carrierStatus;
        senseLength = CopySense(sense, senseSize, carrierSense, carrierSenseLength);
        return true;
    }
    // The carrier can end with GOOD status while the controller rejects the pass-through inside
    // it, in which case the status and data areas are not used.
    if (p->Header.ReturnCode != 0) {
        Log::Line(Log::LEVEL_SCSI, "BMIC 0x68 pass-through failed. Code 0x%08X", p->Header.ReturnCode);
        m_lastError = EIO;
        return false;
    }
    // A write skips this, so its dataLength stays as the caller passed it.
    if (dataIn) {
        // The device's count of bytes moved, never more than the buffer.
        const unsigned int moved = p->Status.uDataBytes < dataLength ? p->Status.uDataBytes : dataLength;
        if (moved)
            std::memcpy(data, area, moved);
        dataLength = moved;
    }
    // From here on the answer is the device's own: a CHECK CONDITION (0x02) is passed on with its
    // sense and still returns true.
    scsiStatus = p->Status.bStatus;
    senseLength = CSMICommandHandler::CopySspSense(p->Status, sense, senseSize);
    return true;
}

// Sends an SMP request through the CSMI handler or inside a BMIC 68h carrier, depending on the
// protocol. `frameType` and `function` go in as the request's values and come back as the
// response's; on the carrier routes they change only on success, so a caller that sends again
// after a failure still has its request.
bool SCSICommandHandler::SendSMPCommand(OpenDeviceNode& node, unsigned short protocol, const std::string& address,
                                        const std::string& parentAddress, const std::string& deviceType,
                                        unsigned char phyIdentifier, unsigned char portIdentifier,
                                        unsigned char* sasAddress, unsigned char& frameType, unsigned char& function,
                                        unsigned char allocatedResponseLength, unsigned char requestLength,
                                        unsigned char* requestData, unsigned int requestDataLength,
                                        unsigned char& functionResult, unsigned char& responseLength,
                                        unsigned char* responseData, unsigned int responseDataLength)
{
    if (!node.isOpen()) {
        m_lastError = node.m_lastError;
        return false;
    }
    // Refused before anything is copied: the request area holds 1016 bytes.
    if (requestDataLength > CSMI_SMP_AREA_SIZE || (requestDataLength && !requestData)) {
        m_lastError = EINVAL;
        return false;
    }
    if (protocol == SPT_CSMI_PQI) {
        CSMICommandHandler handler(true);
        unsigned char connectionStatus = 0;
        bool result = handler.SendCSMISMPPassthruCommand(
            node, static_cast<EnTransferType>(4), phyIdentifier, portIdentifier, sasAddress, frameType, function,
            requestData, requestDataLength, functionResult, responseLength, responseData, responseDataLength,
            connectionStatus);
        m_lastError = handler.m_lastError;
        return result;
    }
    if (protocol != SPT_CISS_PQI && protocol != SPT_SIS && protocol != SPT_ESXNPQI)
        return false;

    std::vector<unsigned char> payload;
    if (!AllocateZeroed(payload, sizeof(_MODIFIED_CSMI_SMPPT_BUFFER))) {
        m_lastError = ENOMEM;
        return false;
    }
    _MODIFIED_CSMI_SMPPT_BUFFER* p = reinterpret_cast<_MODIFIED_CSMI_SMPPT_BUFFER*>(payload.data());
    // The length is fixed, whatever the size of the request, because the request and response
    // areas travel whole.
    FillModifiedHeader(p->Header, MODIFIED_CSMI_CONTROL_SMP, 2064);
    p->Parameters.bPhyIdentifier = phyIdentifier;
    p->Parameters.bPortIdentifier = portIdentifier;
    // Without an address the destination stays all zero, as the buffer was allocated.
    if (sasAddress)
        std::memcpy(p->Parameters.bDestinationSASAddress, sasAddress, 8);
    p->Parameters.uRequestLength = requestDataLength;
    p->Parameters.bFrameType = frameType;
    p->Parameters.bFunction = function;
    p->Parameters.bRequestByte2 = allocatedResponseLength;
    p->Parameters.bRequestByte3 = requestLength;
    if (requestDataLength)
        std::memcpy(p->Parameters.bAdditionalRequestBytes, requestData, requestDataLength);

    const unsigned int payloadSize = static_cast<unsigned int>(payload.size());
    unsigned char carrier[16];
    CarrierCdb(carrier, MODIFIED_CSMI_CONTROL_SMP, payloadSize);
    // The request bytes may carry what the client wants kept: only their
    // length follows the payload line.
    Log::Line(Log::LEVEL_PAYLOAD, "CSMI Payload. Total Length: %d", static_cast<int>(payloadSize));
    Log::SentData(Log::LEVEL_PAYLOAD, "   Request", requestDataLength);

    unsigned char carrierSense[kCallSenseSize] = {0};
    unsigned int carrierSenseLength = kCallSenseSize;
    unsigned char carrierStatus = 0;
    bool sent = false;
    if (protocol == SPT_SIS) {
        unsigned char bus = 0xFF, target = 0xFF, lun = 0xFF;
        // The carrier has to go to the controller, so a device that is not the controller itself
        // is replaced by its parent.
        DecodeBTLFromAddress(deviceType == "ARRAY_CONTROLLER" ? address : parentAddress, bus, target, lun);
        unsigned char srbStatus = 0;
        unsigned int transferred = 0;
        sent = SendARCSCSIPassthrough(node, bus, target, lun, 16, carrier, transferred, payload.data(), payloadSize,
                                      static_cast<EnTransferType>(4), carrierSenseLength, carrierSense,
                                      kCallSenseSize, carrierStatus, srbStatus, m_lastError);
    } else {
        if (ParseDeviceAddress(address).form != DeviceAddress::FORM_CISS)
            return false;
        unsigned short commandStatus = 0;
        // A copy, because SendSCSICommand overwrites the length with the count of bytes received.
        // For an expander, CissLun turns the address into the parent's, so this call delivers the
        // carrier to the controller.
        unsigned int length = payloadSize;
        sent = SendSCSICommand(node, protocol, address, parentAddress, deviceType, static_cast<EnTransferType>(4),
                               carrier, 16, payload.data(), length, 30, carrierSense, carrierSenseLength,
                               carrierStatus, &commandStatus);
        // The controller refusing the carrier by its command status leaves
        // no SMP answer: a failure of the path to the expander.
        if (!sent && m_lastError == 0 && commandStatus != 0)
            m_lastError = EIO;
    }
    if (!sent)
        return false;
    // The response is only there when the carrier completed and the
    // controller accepted the pass-through.
    if (carrierStatus != 0 || p->Header.ReturnCode != 0) {
        Log::Line(Log::LEVEL_SCSI, "SMP pass-through failed. SCSI status 0x%02X, code 0x%08X", carrierStatus,
                  p->Header.ReturnCode);
        m_lastError = EIO;
        return false;
    }
    // The response replaces the caller's values only here, past every failure exit. The copy that
    // follows is bounded by the two buffers and not by responseLength, so the caller must use
    // responseLength to tell which bytes belong to the response. A buffer longer than the area
    // keeps its old content past the area's end.
    frameType = p->Parameters.bResponseFrameType;
    function = p->Parameters.bResponseFunction;
    functionResult = p->Parameters.bFunctionResult;
    responseLength = p->Parameters.bResponseLength;
    if (responseData && responseDataLength)
        std::memcpy(responseData, p->Parameters.bAdditionalResponseBytes,
                    responseDataLength < CSMI_SMP_AREA_SIZE ? responseDataLength : CSMI_SMP_AREA_SIZE);
    return true;
}

// Asks the driver of a CISS controller to rescan for drives. The request is a driver ioctl, not a
// SCSI command, so it needs the driver's own node: a bsg node or another protocol returns false
// with nothing sent.
bool SCSICommandHandler::SendRegNewDisk(OpenDeviceNode& node, unsigned short protocol)
{
    if (!node.isOpen() || node.m_isBsg || (protocol != SPT_CISS && protocol != SPT_CISS_PQI))
        return false;
    unsigned int error = 0;
    if (SendIOCTL(node.m_fd, CISS_REGNEWD_REQUEST, nullptr, error, 10))
        return true;
    // The smartpqi driver answers EINPROGRESS when a rescan is already
    // running: it has scheduled another, so the request is under way.
    if (error == EINPROGRESS) {
        Log::Line(Log::LEVEL_SCSI, "Controller rescan already in progress; another is scheduled");
        return true;
    }
    m_lastError = error;
    return false;
}

} // namespace SysMod
} // namespace Core
