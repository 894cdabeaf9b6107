#include "csmicommandhandler.h"

#include "busyerrors.h"
#include "busynodes.h"
#include "commandlog.h"
#include "sensecopy.h"
#include "sendioctl.h"
#include "sgiorequest.h"
#include "sysmodlog.h"
#include "sysmodtext.h"
#include "zeroedbuffer.h"

#include <cerrno>
#include <cstring>
#include <linux/cciss_ioctl.h>
#include <sys/ioctl.h>
#include <new>
#include <vector>

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::EnTransferType;

static_assert(sizeof(IOCTL_Command_struct) == 88, "CISS pass-through");
static_assert(sizeof(BIG_IOCTL_Command_struct) == 96, "CISS big pass-through");
static_assert(offsetof(IOCTL_Command_struct, error_info) == 28, "CISS pass-through");
static_assert(offsetof(IOCTL_Command_struct, buf_size) == 76, "CISS pass-through");
static_assert(offsetof(BIG_IOCTL_Command_struct, malloc_size) == 76, "CISS big pass-through");
static_assert(CCISS_PASSTHRU == CISS_PASSTHRU_REQUEST, "CISS pass-through request");
static_assert(CCISS_BIG_PASSTHRU == CISS_BIG_PASSTHRU_REQUEST, "CISS big pass-through request");
static_assert(CCISS_REGNEWD == CISS_REGNEWD_REQUEST, "CISS register request");

namespace {

// The SSP pass-through request of each thread, kept from one command to
// the next: a flash sends its image as hundreds of pieces of one size, and
// a fresh zero-filled request for each piece cost more than the copy of
// the piece. Requests larger than this are made and freed for the command.
const std::size_t kKeptSspRequestBytes = 256 * 1024;
thread_local std::vector<unsigned char> t_sspRequest;
thread_local bool t_sspRequestInUse = false;

// The request area for one command of size bytes, zeroed but for the data
// area of a command that only sends (its data is copied over it next):
// the kept one, or fresh when it is larger than kept requests or already
// in use further up the stack. False when no memory could be had.
class SspRequest {
public:
    SspRequest() : m_kept(false) {}
    ~SspRequest()
    {
        if (m_kept)
            t_sspRequestInUse = false;
    }
    SspRequest(const SspRequest&) = delete;
    SspRequest& operator=(const SspRequest&) = delete;

    bool Prepare(std::size_t size, std::size_t dataOffset, std::size_t dataLength, bool dataOnlyOut)
    {
        if (size <= kKeptSspRequestBytes && !t_sspRequestInUse) {
            try {
                if (t_sspRequest.size() < size)
                    t_sspRequest.resize(size);
            } catch (const std::bad_alloc&) {
                return false;
            }
            t_sspRequestInUse = true;
            m_kept = true;
            m_data = t_sspRequest.data();
            std::memset(m_data, 0, dataOffset);
            if (!dataOnlyOut)
                std::memset(m_data + dataOffset, 0, dataLength);
            std::memset(m_data + dataOffset + dataLength, 0, size - dataOffset - dataLength);
            return true;
        }
        if (!AllocateZeroed(m_own, size))
            return false;
        m_data = m_own.data();
        return true;
    }
    unsigned char* data() const { return m_data; }

private:
    bool m_kept;
    unsigned char* m_data = nullptr;
    std::vector<unsigned char> m_own;
};

const unsigned int kCsmiTimeout = 60;
const unsigned int kCissBigThreshold = 65535;  // larger data needs the 32-bit size of the big pass-through
const unsigned int kCissSenseArea = 32;
const unsigned int kCissMaxMallocSize = 128000;  // the driver's bound on one big pass-through chunk

// CISS command statuses.
const unsigned short kCissSuccess = 0;
const unsigned short kCissTargetStatus = 1;
const unsigned short kCissDataUnderrun = 2;
const unsigned short kCissDataOverrun = 3;

// Whether a CISS command status leaves the command complete: success; a
// status of the device itself (the caller judges the SCSI status); or an
// underrun of a read, where a device may return less than was asked for.
// Anything else (overrun, invalid, protocol or hardware error, aborted,
// time-out, an underrun of a write or of a two-way transfer) did not.
bool CissCommandComplete(unsigned short commandStatus, unsigned char scsiStatus, EnTransferType transfer)
{
    switch (commandStatus) {
    case kCissSuccess: return true;
    case kCissTargetStatus: return scsiStatus != 0;
    case kCissDataUnderrun: return static_cast<unsigned int>(transfer) == 0;
    default: return false;
    }
}

std::uint32_t SspFlags(EnTransferType transfer)
{
    switch (static_cast<unsigned int>(transfer)) {
    case 0: return CSMI_SAS_SSP_READ;
    case 2:
    case 4: return CSMI_SAS_SSP_WRITE;
    case 5: return CSMI_SAS_SSP_UNSPECIFIED;
    default: return 0;
    }
}

// CISS direction code: 2 read, 1 write, 3 both, 0 none (also without data).
unsigned char CissDirection(EnTransferType transfer, unsigned int dataLength)
{
    if (dataLength == 0)
        return 0;
    switch (static_cast<unsigned int>(transfer)) {
    case 0: return 2;
    case 2: return 1;
    case 4: return 3;
    default: return 0;
    }
}

unsigned short CissTimeout(unsigned int seconds)
{
    if (seconds < 30)
        return 30;
    if (seconds > 600)
        return 600;
    return static_cast<unsigned short>(seconds);
}

// The hpsa and cciss drivers take CCISS_BIG_PASSTHRU; smartpqi (the CISS
// protocol over PQI) answers it with EINVAL.
bool CarriesBigPassthru(const OpenDeviceNode& node)
{
    return node.m_protocol.empty() || Text::ToNumber<unsigned short>(node.m_protocol) != SPT_CISS_PQI;
}

bool ProtocolCarriesLun(const std::string& protocol)
{
    if (protocol.empty())
        return false;
    unsigned short number = Text::ToNumber<unsigned short>(protocol);
    return number == 1 || number == 4 || number == 8;
}

} // namespace

CSMICommandHandler::CSMICommandHandler(bool flag) : m_flag(flag), m_lastError(0)
{
    std::memset(m_commandBuffer, 0, sizeof m_commandBuffer);
}

unsigned int CSMICommandHandler::CopySspSense(const _CSMI_SAS_SSP_PASSTHRU_STATUS& status, unsigned char* sense,
                                              unsigned int senseSize)
{
    if (status.bDataPresent != CSMI_SAS_SSP_SENSE_DATA_PRESENT || !sense || senseSize == 0)
        return 0;
    unsigned int available = (static_cast<unsigned int>(status.bResponseLength[0]) << 8) | status.bResponseLength[1];
    return CopySense(sense, senseSize, status.bResponse,
                     available < CSMI_SSP_RESPONSE_SIZE ? available : CSMI_SSP_RESPONSE_SIZE);
}

bool CSMICommandHandler::ReturnCodeGood(unsigned int returnCode)
{
    // The request reached the driver, which refused it: no operating-system
    // error names that, so the request fails as an I/O error.
    if (returnCode != 0 && m_lastError == 0)
        m_lastError = EIO;
    return returnCode == 0;
}

bool CSMICommandHandler::NodeReady(OpenDeviceNode& node)
{
    m_lastError = node.isOpen() ? 0 : node.m_lastError;
    return node.isOpen();
}

const _CSMI_SAS_DRIVER_INFO& CSMICommandHandler::DriverInfo() const
{
    return reinterpret_cast<const _CSMI_SAS_DRIVER_INFO_BUFFER*>(m_commandBuffer)->Information;
}

const _CSMI_SAS_CNTLR_CONFIG& CSMICommandHandler::ControllerConfig() const
{
    return reinterpret_cast<const _CSMI_SAS_CNTLR_CONFIG_BUFFER*>(m_commandBuffer)->Configuration;
}

const _CSMI_SAS_CNTLR_STATUS& CSMICommandHandler::ControllerStatus() const
{
    return reinterpret_cast<const _CSMI_SAS_CNTLR_STATUS_BUFFER*>(m_commandBuffer)->Status;
}

bool CSMICommandHandler::SendInformationRequest(OpenDeviceNode& node, unsigned int code, unsigned int length)
{
    std::memset(m_commandBuffer, 0, length);
    if (!node.isOpen())
        return false;
    m_lastError = 0;
    _CSMI_IOCTL_HEADER* header = reinterpret_cast<_CSMI_IOCTL_HEADER*>(m_commandBuffer);
    header->IOControllerNumber = static_cast<std::uint32_t>(node.m_csmiControllerNumber);
    header->Length = length;
    header->ReturnCode = 0;
    header->Timeout = kCsmiTimeout;
    header->Direction = 0;
    if (!SendToController(node, code, m_commandBuffer))
        return false;
    // The answer is only worth reading when the driver reports success; a
    // refusal reached the driver but did nothing.
    return ReturnCodeGood(header->ReturnCode);
}

bool CSMICommandHandler::SendToController(OpenDeviceNode& node, unsigned int code, void* buffer)
{
    const std::string controller = OpenDeviceNode::CsmiControllerNode(node.m_path, node.m_csmiControllerNumber);
    const bool noted = BusyNodes::StateOf(controller) == NODE_ADAPTER_BUSY;
    bool answered = false;
    const bool sent = SendIOCTL(node.m_fd, code, buffer, m_lastError, noted ? 1 : 10, &answered);
    if (answered)
        BusyNodes::Settled(controller);
    else if (BusyErrors::OfRequest(m_lastError) == BusyErrors::ADAPTER_BUSY)
        BusyNodes::Refused(controller, NODE_ADAPTER_BUSY);
    return sent;
}

bool CSMICommandHandler::SendDriverInfoCommand(OpenDeviceNode& node)
{
    return SendInformationRequest(node, CC_CSMI_SAS_GET_DRIVER_INFO, sizeof(_CSMI_SAS_DRIVER_INFO_BUFFER));
}

bool CSMICommandHandler::SendHBAControllerConfigCommand(OpenDeviceNode& node)
{
    return SendInformationRequest(node, CC_CSMI_SAS_GET_CNTLR_CONFIG, sizeof(_CSMI_SAS_CNTLR_CONFIG_BUFFER));
}

bool CSMICommandHandler::SendControllerStatusCommand(OpenDeviceNode& node)
{
    return SendInformationRequest(node, CC_CSMI_SAS_GET_CNTLR_STATUS, sizeof(_CSMI_SAS_CNTLR_STATUS_BUFFER));
}

bool CSMICommandHandler::SendSAControllerConfigCommand(OpenDeviceNode& node)
{
    std::memset(m_commandBuffer, 0, 208);
    if (node.isOpen()) {
        m_lastError = 0;
        _CSMI_IOCTL_HEADER* header = reinterpret_cast<_CSMI_IOCTL_HEADER*>(m_commandBuffer);
        header->Length = 188;
        header->ReturnCode = 0;
        header->Timeout = kCsmiTimeout;
    }
    return false;
}

bool CSMICommandHandler::SendCSMIRequest(OpenDeviceNode& node, unsigned int code, void* buffer,
                                         unsigned int length, unsigned int& returnCode)
{
    Log::Line(Log::LEVEL_CSMI, "CSMI(Opcode: 0x%08X) BS:%d", code, static_cast<int>(length));
    if (!node.isOpen()) {
        m_lastError = node.m_lastError;
        Log::Line(Log::LEVEL_CSMI, "CSMI(Opcode: 0x%08X) Failed. LLError: 0x%08X", code, m_lastError);
        return false;
    }
    m_lastError = 0;
    _CSMI_IOCTL_HEADER* header = static_cast<_CSMI_IOCTL_HEADER*>(buffer);
    header->IOControllerNumber = static_cast<std::uint32_t>(node.m_csmiControllerNumber);
    header->Length = length;
    header->Timeout = kCsmiTimeout;
    bool sent = SendToController(node, code, buffer);
    returnCode = header->ReturnCode;
    Log::Line(Log::LEVEL_CSMI, "CSMI(Opcode: 0x%08X) Status: %s, ReturnCode: 0x%08X, LLError: 0x%08X", code,
              sent ? "OK" : "Failed", returnCode, m_lastError);
    return sent;
}

bool CSMICommandHandler::SendCSMICommand(OpenDeviceNode& node, unsigned int code, void* buffer,
                                         unsigned int length, unsigned int& returnCode)
{
    if (!buffer || length < sizeof(_CSMI_IOCTL_HEADER)) {
        m_lastError = EINVAL;
        return false;
    }
    // The caller gets the return code itself; m_lastError stays the
    // operating-system error.
    return SendCSMIRequest(node, code, buffer, length, returnCode) && returnCode == 0;
}

bool CSMICommandHandler::SendCSMISSPPassthruCommand(OpenDeviceNode& node, EnTransferType transfer,
                                                    CSMIAddress& address, unsigned char* cdb,
                                                    unsigned int cdbLength, unsigned char* data,
                                                    unsigned int& dataLength, unsigned char* sense,
                                                    unsigned int& senseLength, unsigned char& scsiStatus)
{
    const unsigned int senseSize = senseLength;
    senseLength = 0;
    const unsigned int kind = static_cast<unsigned int>(transfer);
    const bool dataOut = kind == 2 || kind == 4;
    const bool dataIn = kind == 0 || kind == 4;
    // Refused before anything is copied: a CDB that does not fit the 16-byte
    // field, a length the header cannot carry, or data without a buffer.
    if (!cdb || cdbLength == 0 || cdbLength > CSMI_SSP_CDB_SIZE
        || dataLength > 0xFFFFFFFFu - CSMI_SSP_BUFFER_FIXED
        || ((dataOut || dataIn) && dataLength != 0 && !data)) {
        m_lastError = EINVAL;
        return false;
    }

    const bool logging = CheckCommandLogActive();
    if (logging)
        BeginLogPTCSMICommand(address.phyIdentifier, address.sasAddress, transfer, cdb, cdbLength, dataLength,
                              senseSize);

    bool result = false;
    SspRequest buffer;
    if (!node.isOpen()) {
        m_lastError = node.m_lastError;
    } else if (!buffer.Prepare(CSMI_SSP_BUFFER_FIXED + static_cast<std::size_t>(dataLength) + 20,
                               CSMI_SSP_BUFFER_FIXED, dataLength, dataOut && !dataIn)) {
        m_lastError = ENOMEM;
    } else {
        m_lastError = 0;
        _CSMI_SAS_SSP_PASSTHRU_BUFFER* ssp = reinterpret_cast<_CSMI_SAS_SSP_PASSTHRU_BUFFER*>(buffer.data());
        ssp->Parameters.bPhyIdentifier = address.phyIdentifier;
        ssp->Parameters.bPortIdentifier = 0xFF;
        ssp->Parameters.bConnectionRate = 0;
        std::memcpy(ssp->Parameters.bDestinationSASAddress, address.sasAddress, 8);
        ssp->Parameters.bCDBLength = static_cast<std::uint8_t>(cdbLength);
        std::memcpy(ssp->Parameters.bCDB, cdb, cdbLength);
        ssp->Parameters.uDataLength = dataLength;
        ssp->Parameters.uFlags = SspFlags(transfer);
        unsigned char* area = buffer.data() + CSMI_SSP_BUFFER_FIXED;
        if (dataOut) {
            if (dataLength)
                std::memcpy(area, data, dataLength);
            ssp->IoctlHeader.Direction = 1;
        }
        if (ProtocolCarriesLun(node.m_protocol))
            std::memcpy(ssp->Parameters.bLun, address.sasAddress, 8);

        unsigned int returnCode = 0;
        if (SendCSMIRequest(node, CC_CSMI_SAS_SSP_PASSTHRU, buffer.data(),
                            static_cast<unsigned int>(CSMI_SSP_BUFFER_FIXED) + dataLength, returnCode)) {
            scsiStatus = ssp->Status.bStatus;
            if (!ReturnCodeGood(returnCode)) {
                Log::Line(Log::LEVEL_CSMI, "CSMIPT Failed. Code 0x%08X", returnCode);
            } else {
                unsigned int moved = ssp->Status.uDataBytes;
                if (dataIn && dataLength) {
                    unsigned int count = moved < dataLength ? moved : dataLength;
                    std::memcpy(data, area, count);
                }
                dataLength = moved < dataLength ? moved : dataLength;
                Log::Line(Log::LEVEL_CSMI, "BSSPStatus = 0x%02X", ssp->Status.bSSPStatus);
                senseLength = CopySspSense(ssp->Status, sense, senseSize);
                result = true;
            }
        }
    }

    if (CheckCommandLogActive())
        EndLogPTCSMICommand(result, cdb, cdbLength, dataLength, scsiStatus, static_cast<int>(m_lastError));
    return result;
}

bool CSMICommandHandler::SendCSMISMPPassthruCommand(OpenDeviceNode& node, EnTransferType /*transfer*/,
                                                    unsigned char phyIdentifier, unsigned char portIdentifier,
                                                    unsigned char* sasAddress, unsigned char& frameType,
                                                    unsigned char& function, unsigned char* request,
                                                    unsigned int requestLength, unsigned char& functionResult,
                                                    unsigned char& reservedByte, unsigned char* response,
                                                    unsigned int responseLength, unsigned char& connectionStatus)
{
    if (requestLength > CSMI_SMP_AREA_SIZE || (requestLength && !request)) {
        m_lastError = EINVAL;
        return false;
    }
    if (!node.isOpen()) {
        m_lastError = node.m_lastError;
        return false;
    }
    std::vector<unsigned char> buffer;
    if (!AllocateZeroed(buffer, sizeof(_CSMI_SAS_SMP_PASSTHRU_BUFFER))) {
        m_lastError = ENOMEM;
        return false;
    }
    m_lastError = 0;
    _CSMI_SAS_SMP_PASSTHRU_BUFFER* smp = reinterpret_cast<_CSMI_SAS_SMP_PASSTHRU_BUFFER*>(buffer.data());
    smp->Parameters.bPhyIdentifier = phyIdentifier;
    smp->Parameters.bPortIdentifier = portIdentifier;
    smp->Parameters.bConnectionRate = 0;
    if (sasAddress)
        std::memcpy(smp->Parameters.bDestinationSASAddress, sasAddress, 8);
    smp->Parameters.uRequestLength = requestLength;
    smp->Parameters.bFrameType = frameType;
    smp->Parameters.bFunction = function;
    if (requestLength)
        std::memcpy(smp->Parameters.bAdditionalRequestBytes, request, requestLength);
    smp->IoctlHeader.ReturnCode = 0;

    unsigned int returnCode = 0;
    if (!SendCSMIRequest(node, CC_CSMI_SAS_SMP_PASSTHRU, buffer.data(),
                         static_cast<unsigned int>(sizeof(_CSMI_SAS_SMP_PASSTHRU_BUFFER)), returnCode))
        return false;
    if (!ReturnCodeGood(returnCode)) {
        connectionStatus = smp->Parameters.bConnectionStatus;
        Log::Line(Log::LEVEL_CSMI, "CSMIPT Failed. Code 0x%08X", returnCode);
        return false;
    }
    frameType = smp->Parameters.bResponseFrameType;
    function = smp->Parameters.bResponseFunction;
    functionResult = smp->Parameters.bFunctionResult;
    reservedByte = smp->Parameters.bResponseLength;
    if (response && responseLength) {
        unsigned int count = responseLength < smp->Parameters.uResponseBytes ? responseLength
                                                                             : smp->Parameters.uResponseBytes;
        if (count > CSMI_SMP_AREA_SIZE)
            count = CSMI_SMP_AREA_SIZE;
        std::memcpy(response, smp->Parameters.bAdditionalResponseBytes, count);
    }
    connectionStatus = smp->Parameters.bConnectionStatus;
    return true;
}

bool CSMICommandHandler::SendPauseBackgroundActivityCommand(OpenDeviceNode& node, CSMIAddress& address,
                                                            bool pause)
{
    std::vector<unsigned char> buffer;
    if (!AllocateZeroed(buffer, 112)) {
        m_lastError = ENOMEM;
        return false;
    }
    if (!node.isOpen()) {
        m_lastError = node.m_lastError;
        return false;
    }
    _CSMI_SAS_OFFLINE_PAUSE_ACTIVITY_BUFFER* request
        = reinterpret_cast<_CSMI_SAS_OFFLINE_PAUSE_ACTIVITY_BUFFER*>(buffer.data());
    std::memcpy(request->bSASAddress, address.sasAddress, 8);
    unsigned int returnCode = 0;
    if (!SendCSMIRequest(node, pause ? CC_CSMI_SAS_PAUSE_BACKGROUND_ACTIVITY : CC_CSMI_SAS_RESUME_BACKGROUND_ACTIVITY,
                         buffer.data(), static_cast<unsigned int>(sizeof(_CSMI_SAS_OFFLINE_PAUSE_ACTIVITY_BUFFER)),
                         returnCode))
        return false;
    // A driver that refuses the request (or does not know the code) answers
    // through the header's return code: the activity did not change.
    if (!ReturnCodeGood(returnCode)) {
        Log::Line(Log::LEVEL_CSMI, "CSMI pause/resume failed. Code 0x%08X", returnCode);
        return false;
    }
    return true;
}

bool CSMICommandHandler::SendCISSPassthruCommand(OpenDeviceNode& node, unsigned char (*lunAddress)[8],
                                                 EnTransferType transfer, unsigned char* cdb,
                                                 const unsigned int& cdbLength, unsigned int timeoutSeconds,
                                                 unsigned char* data, unsigned int dataLength, unsigned char* sense,
                                                 unsigned int& senseLength, unsigned char& scsiStatus,
                                                 unsigned short& commandStatus)
{
    const unsigned int senseSize = senseLength;
    senseLength = 0;
    m_dataReceived = 0;
    m_receivedUncounted = false;
    const unsigned char direction = CissDirection(transfer, dataLength);
    // Refused before anything is copied: the CDB field holds 16 bytes.
    if (!cdb || cdbLength == 0 || cdbLength > 16 || (!node.m_isBsg && !lunAddress)
        || (direction != 0 && !data)) {
        m_lastError = EINVAL;
        return false;
    }
    if (!NodeReady(node))
        return false;
    if (!node.m_isBsg && dataLength > kSmartPqiPassthruLimit && !CarriesBigPassthru(node)) {
        // The smartpqi driver has no big pass-through: it refuses it (EINVAL)
        // before anything reaches the controller. Refused here with the
        // limit named.
        Log::Line(Log::LEVEL_SCSI,
                  "CISS pass-through of %u bytes refused: the smartpqi driver carries at most 65535 bytes (64 KiB) "
                  "in one command",
                  dataLength);
        m_lastError = EINVAL;
        return false;
    }
    if (CheckCommandLogActive())
        BeginLogPTSCSICommand(transfer, cdb, cdbLength, dataLength, senseSize);

    bool result = false;
    if (node.m_isBsg) {
        std::uint32_t timeout = SgTimeoutMilliseconds(timeoutSeconds);
        if (timeout < 30000)
            timeout = 30000;
        SgIoOutcome outcome;
        result = SendSgIoV4(node.m_fd, transfer, cdb, cdbLength, data, dataLength, sense, sense ? senseSize : 0,
                            timeout, outcome);
        m_lastError = outcome.error;
        if (outcome.ioctlSucceeded) {
            scsiStatus = outcome.scsiStatus;
            commandStatus = static_cast<unsigned short>(outcome.hostStatus & 0xFFFF);
            senseLength = outcome.senseStored;
            m_dataReceived = outcome.dataReceived;
        }
        if (outcome.ioctlSucceeded && !result)
            Log::Line(Log::LEVEL_SCSI, "SGIO transport_status: 0x%08X driver_status: 0x%08X", outcome.hostStatus,
                      outcome.driverStatus);
    } else {
        const unsigned char type = static_cast<unsigned char>(0x20 + direction * 0x40);
        ErrorInfo_struct* errorInfo = nullptr;
        IOCTL_Command_struct command;
        BIG_IOCTL_Command_struct bigCommand;
        if (dataLength > kCissBigThreshold) {
            std::memset(&bigCommand, 0, sizeof bigCommand);
            std::memcpy(&bigCommand.LUN_info, *lunAddress, 8);
            bigCommand.Request.CDBLen = static_cast<BYTE>(cdbLength);
            std::memcpy(&bigCommand.Request.Type, &type, 1);
            bigCommand.Request.Timeout = CissTimeout(timeoutSeconds);
            std::memcpy(bigCommand.Request.CDB, cdb, cdbLength);
            unsigned int mallocSize = dataLength / kCissBigPassthruChunks;
            if (mallocSize % 1024)
                mallocSize = (mallocSize / 1024 + 1) * 1024;
            if (dataLength > kCissBigPassthruLimit || mallocSize > kCissMaxMallocSize) {
                // The driver takes at most 32 chunks of 128000 bytes.
                Log::Line(Log::LEVEL_SCSI, "CISS pass-through of %u bytes is beyond the driver's limit", dataLength);
                m_lastError = EINVAL;
                if (CheckCommandLogActive())
                    EndLogPTSCSICommand(false, cdb, cdbLength, dataLength, static_cast<int>(m_lastError));
                return false;
            }
            bigCommand.malloc_size = mallocSize;
            bigCommand.buf_size = dataLength;
            bigCommand.buf = data;
            result = SendIOCTL(node.m_fd, CISS_BIG_PASSTHRU_REQUEST, &bigCommand, m_lastError, 10);
            errorInfo = &bigCommand.error_info;
        } else {
            std::memset(&command, 0, sizeof command);
            std::memcpy(&command.LUN_info, *lunAddress, 8);
            command.Request.CDBLen = static_cast<BYTE>(cdbLength);
            std::memcpy(&command.Request.Type, &type, 1);
            command.Request.Timeout = CissTimeout(timeoutSeconds);
            std::memcpy(command.Request.CDB, cdb, cdbLength);
            command.buf_size = static_cast<WORD>(dataLength);
            command.buf = data;
            result = SendIOCTL(node.m_fd, CISS_PASSTHRU_REQUEST, &command, m_lastError, 10);
            errorInfo = &command.error_info;
        }
        if (result) {
            // Data read from the device is dumped; a bidirectional buffer may
            // still hold what was sent to it, so only its length is written.
            unsigned int kind = static_cast<unsigned int>(transfer);
            if (kind == 0 && data && dataLength)
                Log::Reply(Log::LEVEL_CSMI, cdb, cdbLength, data, static_cast<int>(dataLength));
            else if (kind == 4 && dataLength)
                Log::SentData(Log::LEVEL_CSMI, "SCSIPT data", dataLength);
            scsiStatus = errorInfo->ScsiStatus;
            commandStatus = errorInfo->CommandStatus;
            // The controller counts what it did not move; a count beyond
            // the length is no count at all. An underrun with nothing
            // counted (smartpqi clears the controller's error information
            // and fills in only the statuses and the sense) says fewer
            // bytes came back than were asked, not how many fewer: the
            // count is held to the most it can be, so a reply that must
            // come back whole is never read from the driver's zero fill.
            if ((kind == 0 || kind == 4) && commandStatus == kCissDataUnderrun && errorInfo->ResidualCnt == 0
                && dataLength != 0) {
                m_dataReceived = dataLength - 1;
                m_receivedUncounted = true;
                Log::Line(Log::LEVEL_SCSI, "CISS underrun without a residual count: at most %u of %u bytes came back",
                          m_dataReceived, dataLength);
            } else if (kind == 0 || kind == 4) {
                m_dataReceived = errorInfo->ResidualCnt <= dataLength ? dataLength - errorInfo->ResidualCnt : 0;
            }
            // The whole sense area is copied; the length reported is what
            // the controller says it filled.
            unsigned int copied = CopySense(sense, senseSize, errorInfo->SenseInfo, kCissSenseArea);
            senseLength = errorInfo->SenseLen < copied ? errorInfo->SenseLen : copied;
            if (!CissCommandComplete(commandStatus, scsiStatus, transfer)) {
                Log::Line(Log::LEVEL_SCSI, "CISS command status 0x%04X (SCSI status 0x%02X): the command did not complete",
                          commandStatus, scsiStatus);
                // A status of the controller's own (invalid command, hardware
                // error, time-out, a vendor status such as a refused flash)
                // is its answer: it goes back with the SCSI status and sense,
                // not as an error of the transport, so the command layer can
                // judge it. The statuses the command layer counts as a
                // complete transfer (target status without a SCSI status, an
                // underrun or overrun that did not complete here) stay
                // transport failures.
                if (commandStatus <= kCissDataOverrun)
                    m_lastError = EIO;
                result = false;
            }
        }
    }

    if (CheckCommandLogActive())
        EndLogPTSCSICommand(result, cdb, cdbLength, dataLength, static_cast<int>(m_lastError));
    return result;
}

bool CSMICommandHandler::SendCISSPassthruMessage(OpenDeviceNode& node, unsigned char (*lunAddress)[8],
                                                 EnTransferType transfer, unsigned char* message,
                                                 unsigned int messageLength, unsigned int timeoutSeconds,
                                                 unsigned short& commandStatus)
{
    const unsigned int length = messageLength & 0xFF;
    if (!lunAddress || length > 16 || (length && !message)) {
        m_lastError = EINVAL;
        return false;
    }
    if (!NodeReady(node))
        return false;
    unsigned char scratch[8] = {0};
    IOCTL_Command_struct command;
    std::memset(&command, 0, sizeof command);
    std::memcpy(&command.LUN_info, *lunAddress, 8);
    command.Request.CDBLen = static_cast<BYTE>(length);
    if (length)
        std::memcpy(command.Request.CDB, message, length);
    unsigned char direction = 0;
    if (static_cast<unsigned int>(transfer) == 1)
        direction = 2;
    else if (static_cast<unsigned int>(transfer) == 3)
        direction = 1;
    const unsigned char type = static_cast<unsigned char>(0x21 + direction * 0x40);
    std::memcpy(&command.Request.Type, &type, 1);
    command.Request.Timeout = CissTimeout(timeoutSeconds);
    command.buf_size = 1;
    command.buf = scratch;
    if (!SendIOCTL(node.m_fd, CISS_PASSTHRU_REQUEST, &command, m_lastError, 10))
        return false;
    commandStatus = command.error_info.CommandStatus;
    if (commandStatus != kCissSuccess) {
        m_lastError = EIO;
        return false;
    }
    return true;
}

} // namespace SysMod
} // namespace Core
