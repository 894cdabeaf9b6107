#include "simcsmiadapter.h"

#include "csmistructures.h"
#include "simcsmissp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Sim {

using namespace Core::SysMod;

namespace {

const std::uint32_t kReturnCodeFailed = 1;

int Fail(int error)
{
    errno = error;
    return -1;
}

void PutText(char* out, std::size_t size, const std::string& text)
{
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

// Faults queued on the adapter answer a pass-through before it reaches a
// device. True when one did; `result` is then the request's result.
bool TakeAdapterFault(FaultQueue& faults, CommandLog& log, const CommandRecord& record, _CSMI_IOCTL_HEADER& header,
                      int& result)
{
    Fault fault;
    if (faults.Take({Fault::ERRNO}, fault)) {
        log.push_back(record);
        result = Fail(fault.error);
        return true;
    }
    if (faults.Take({Fault::RETURN_CODE}, fault)) {
        log.push_back(record);
        header.ReturnCode = fault.returnCode;
        result = 0;
        return true;
    }
    return false;
}

} // namespace

void CsmiAdapter::AddTarget(const LunAddress& sasAddress, std::shared_ptr<ScsiTarget> target)
{
    m_targets[sasAddress] = std::move(target);
}

void CsmiAdapter::AddExpander(const LunAddress& sasAddress, std::shared_ptr<SmpExpander> expander)
{
    m_expanders[sasAddress] = std::move(expander);
}

int CsmiAdapter::Answer(unsigned int code, void* buffer)
{
    if (!buffer)
        return Fail(EFAULT);
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    _CSMI_IOCTL_HEADER* header = static_cast<_CSMI_IOCTL_HEADER*>(buffer);
    CommandRecord record;
    record.route = "CSMI";
    record.request = code;
    record.values["code"] = code;
    record.values["controller"] = header->IOControllerNumber;
    record.values["length"] = header->Length;
    record.values["timeout"] = header->Timeout;
    record.values["direction"] = header->Direction;

    Fault fault;
    if (code == CC_CSMI_SAS_SSP_PASSTHRU)
        return AnswerSsp(buffer, record);
    if (code == CC_CSMI_SAS_SMP_PASSTHRU)
        return AnswerSmp(buffer, record);

    std::size_t recorded = std::min<std::size_t>(header->Length, 92);
    record.raw.assign(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + recorded);
    m_log.push_back(record);
    if (m_faults.Take({Fault::ERRNO}, fault))
        return Fail(fault.error);
    if (m_faults.Take({Fault::RETURN_CODE}, fault)) {
        header->ReturnCode = fault.returnCode;
        return 0;
    }
    header->ReturnCode = 0;
    switch (code) {
    case CC_CSMI_SAS_GET_DRIVER_INFO: {
        if (header->Length < sizeof(_CSMI_SAS_DRIVER_INFO_BUFFER))
            return Fail(EINVAL);
        _CSMI_SAS_DRIVER_INFO& info = static_cast<_CSMI_SAS_DRIVER_INFO_BUFFER*>(buffer)->Information;
        PutText(info.szName, sizeof info.szName, driverName);
        PutText(info.szDescription, sizeof info.szDescription, driverName + " simulated driver");
        info.usMajorRevision = driverVersion[0];
        info.usMinorRevision = driverVersion[1];
        info.usBuildRevision = driverVersion[2];
        info.usReleaseRevision = driverVersion[3];
        info.usCSMIMajorRevision = 0;
        info.usCSMIMinorRevision = 82;
        return 0;
    }
    case CC_CSMI_SAS_GET_CNTLR_CONFIG: {
        if (header->Length < sizeof(_CSMI_SAS_CNTLR_CONFIG_BUFFER))
            return Fail(EINVAL);
        _CSMI_SAS_CNTLR_CONFIG& config = static_cast<_CSMI_SAS_CNTLR_CONFIG_BUFFER*>(buffer)->Configuration;
        config.usSlotNumber = slot;
        config.bBusNumber = pciBus;
        config.bDeviceNumber = pciDevice;
        config.bFunctionNumber = pciFunction;
        PutText(config.szSerialNumber, sizeof config.szSerialNumber, serialNumber);
        config.usMajorRevision = firmwareVersion[0];
        config.usMinorRevision = firmwareVersion[1];
        config.usBuildRevision = firmwareVersion[2];
        config.usReleaseRevision = firmwareVersion[3];
        config.usBIOSMajorRevision = biosVersion[0];
        config.usBIOSMinorRevision = biosVersion[1];
        config.usBIOSBuildRevision = biosVersion[2];
        config.usBIOSReleaseRevision = biosVersion[3];
        return 0;
    }
    case CC_CSMI_SAS_GET_CNTLR_STATUS:
        if (header->Length < sizeof(_CSMI_SAS_CNTLR_STATUS_BUFFER))
            return Fail(EINVAL);
        static_cast<_CSMI_SAS_CNTLR_STATUS_BUFFER*>(buffer)->Status.uStatus = status;
        return 0;
    case CC_CSMI_SAS_GET_PHY_INFO: {
        // 20-byte header, number of phys, three reserved bytes, 32 entries
        // of 64 bytes.
        const std::size_t size = 24 + 32 * 64;
        if (header->Length < size)
            return Fail(EINVAL);
        std::uint8_t* bytes = static_cast<std::uint8_t*>(buffer);
        std::memset(bytes + 20, 0, size - 20);
        const std::size_t count = std::min<std::size_t>(m_phys.size(), 32);
        bytes[20] = static_cast<std::uint8_t>(reportedPhyCount >= 0 ? reportedPhyCount : static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const Phy& phy = m_phys[i];
            std::uint8_t* entry = bytes + 24 + 64 * i;
            entry[0] = 0x10;                        // own identify: device type end device
            entry[2] = 0x0E;                        // initiator protocols SSP, STP, SMP
            std::memcpy(entry + 12, phy.sasAddress.data(), 8);
            entry[20] = phy.phyIdentifier;
            entry[28] = phy.portIdentifier;
            entry[29] = phy.attachedType ? phy.linkRate : 0;
            entry[36] = phy.attachedType;
            entry[39] = phy.attachedProtocols;
            std::memcpy(entry + 48, phy.attachedSasAddress.data(), 8);
            entry[56] = phy.attachedPhy;
        }
        return 0;
    }
    case CC_CSMI_SAS_PAUSE_BACKGROUND_ACTIVITY:
    case CC_CSMI_SAS_RESUME_BACKGROUND_ACTIVITY:
        if (header->Length < sizeof(_CSMI_SAS_OFFLINE_PAUSE_ACTIVITY_BUFFER))
            return Fail(EINVAL);
        std::memcpy(m_log.back().address.data(),
                    static_cast<_CSMI_SAS_OFFLINE_PAUSE_ACTIVITY_BUFFER*>(buffer)->bSASAddress, 8);
        return 0;
    default:
        return Fail(ENOTTY);
    }
}

int CsmiAdapter::AnswerSsp(void* buffer, CommandRecord record)
{
    _CSMI_SAS_SSP_PASSTHRU_BUFFER* ssp = static_cast<_CSMI_SAS_SSP_PASSTHRU_BUFFER*>(buffer);
    const std::uint32_t dataLength = ssp->Parameters.uDataLength;
    record.route = "CSMI SSP";
    std::memcpy(record.address.data(), ssp->Parameters.bDestinationSASAddress, 8);
    record.raw.assign(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + CSMI_SSP_BUFFER_FIXED);
    record.values["flags"] = ssp->Parameters.uFlags;
    record.values["phy"] = ssp->Parameters.bPhyIdentifier;
    record.values["port"] = ssp->Parameters.bPortIdentifier;
    if (ssp->IoctlHeader.Length < CSMI_SSP_BUFFER_FIXED + static_cast<std::uint64_t>(dataLength)
        || ssp->Parameters.bCDBLength == 0 || ssp->Parameters.bCDBLength > 16) {
        m_log.push_back(record);
        return Fail(EINVAL);
    }
    int result = 0;
    if (TakeAdapterFault(m_faults, m_log, record, ssp->IoctlHeader, result))
        return result;
    LunAddress sas = record.address;
    auto it = m_targets.find(sas);
    if (it == m_targets.end()) {
        m_log.push_back(record);
        ssp->IoctlHeader.ReturnCode = kReturnCodeFailed;
        return 0;
    }
    ScsiCommand command;
    command.cdb.assign(ssp->Parameters.bCDB, ssp->Parameters.bCDB + ssp->Parameters.bCDBLength);
    std::uint8_t* area = static_cast<std::uint8_t*>(buffer) + CSMI_SSP_BUFFER_FIXED;
    command.direction = SspDirection(ssp->Parameters.uFlags);
    if (command.direction == ScsiCommand::OUT || command.direction == ScsiCommand::BOTH)
        command.dataOut.assign(area, area + dataLength);
    // A write buffer comes back too: a device may answer into it.
    command.dataInLength = command.direction == ScsiCommand::NONE ? 0 : dataLength;
    ScsiReply reply = it->second->Submit(command, record);
    if (reply.error)
        return Fail(reply.error);
    if (reply.returnCode || reply.hostStatus || reply.commandStatus) {
        ssp->IoctlHeader.ReturnCode = reply.returnCode ? reply.returnCode : kReturnCodeFailed;
        return 0;
    }
    ssp->IoctlHeader.ReturnCode = 0;
    ssp->Status.bSSPStatus = 0;
    PutSspStatus(ssp->Status, reply, area, dataLength, command.direction);
    return 0;
}

int CsmiAdapter::AnswerSmp(void* buffer, CommandRecord record)
{
    _CSMI_SAS_SMP_PASSTHRU_BUFFER* smp = static_cast<_CSMI_SAS_SMP_PASSTHRU_BUFFER*>(buffer);
    record.route = "CSMI SMP";
    std::memcpy(record.address.data(), smp->Parameters.bDestinationSASAddress, 8);
    record.values["phy"] = smp->Parameters.bPhyIdentifier;
    record.values["port"] = smp->Parameters.bPortIdentifier;
    if (smp->IoctlHeader.Length < sizeof(_CSMI_SAS_SMP_PASSTHRU_BUFFER)
        || smp->Parameters.uRequestLength > sizeof smp->Parameters.bAdditionalRequestBytes) {
        m_log.push_back(record);
        return Fail(EINVAL);
    }
    int result = 0;
    if (TakeAdapterFault(m_faults, m_log, record, smp->IoctlHeader, result))
        return result;
    auto it = m_expanders.find(record.address);
    if (it == m_expanders.end()) {
        m_log.push_back(record);
        smp->IoctlHeader.ReturnCode = kReturnCodeFailed;
        return 0;
    }
    SmpRequest request;
    request.frameType = smp->Parameters.bFrameType;
    request.function = smp->Parameters.bFunction;
    request.byte2 = smp->Parameters.bRequestByte2;
    request.byte3 = smp->Parameters.bRequestByte3;
    request.bytes.assign(smp->Parameters.bAdditionalRequestBytes,
                         smp->Parameters.bAdditionalRequestBytes + smp->Parameters.uRequestLength);
    SmpReply reply = it->second->Submit(request, record);
    if (reply.error)
        return Fail(reply.error);
    smp->IoctlHeader.ReturnCode = reply.returnCode;
    if (reply.returnCode)
        return 0;
    smp->Parameters.bConnectionStatus = 0;
    smp->Parameters.bResponseFrameType = reply.frameType;
    smp->Parameters.bResponseFunction = reply.function;
    smp->Parameters.bFunctionResult = reply.functionResult;
    smp->Parameters.bResponseLength = reply.responseLength;
    std::size_t count = std::min(reply.bytes.size(), sizeof smp->Parameters.bAdditionalResponseBytes);
    if (count)
        std::memcpy(smp->Parameters.bAdditionalResponseBytes, reply.bytes.data(), count);
    smp->Parameters.uResponseBytes = static_cast<std::uint32_t>(count);
    return 0;
}

} // namespace Sim
