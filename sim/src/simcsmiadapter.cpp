/*
 * Answers CSMI ioctls for a modelled SAS adapter, writing each result into the caller's own
 * buffer. Answer decodes the header under the lock and passes SSP and SMP requests to AnswerSsp
 * and AnswerSmp, which find the device by SAS address and submit to it; the other codes are served
 * from the adapter's fields. A request fails either with -1 and errno, or with 0 and a nonzero
 * return code in the header, and callers must look at both. Queued faults come before the normal
 * answer, and targets and expanders have to be registered before they can be reached.
 */
#include "simcsmiadapter.h"

#include "simbytes.h"
#include "simcsmissp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Sim {

namespace {

// Used where the ioctl itself returns 0 and the header's return code alone carries the failure.
const std::uint32_t kReturnCodeFailed = 1;

int Fail(int error)
{
    errno = error;
    return -1;
}

// A text field of `size` bytes, zero-terminated.
void PutCText(std::uint8_t* out, std::size_t size, const std::string& text)
{
    // `size` must be at least 1, because size - 1 is unsigned. The copy stops one byte short of
    // the cleared field, so an 81-byte field takes 80 characters and keeps its final zero.
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

// Faults queued on the adapter answer a pass-through before it reaches a
// device. True when one did; `result` is then the request's result.
bool TakeAdapterFault(FaultQueue& faults, CommandLog& log, const CommandRecord& record, std::uint8_t* header,
                      int& result)
{
    Fault fault;
    // An ERRNO fault is tried before a RETURN_CODE one. Both paths log the record here because the
    // request never gets to the device that would otherwise receive it.
    if (faults.Take({Fault::ERRNO}, fault)) {
        log.push_back(record);
        result = Fail(fault.error);
        return true;
    }
    if (faults.Take({Fault::RETURN_CODE}, fault)) {
        log.push_back(record);
        PutLittle32(header, Csmi::kReturnCode, fault.returnCode);
        result = 0;
        return true;
    }
    return false;
}

} // namespace

// A second target at the same address replaces the first. Registering is not enough for SSP:
// AnswerSsp also wants a phy that has this address attached.
void CsmiAdapter::AddTarget(const LunAddress& sasAddress, std::shared_ptr<ScsiTarget> target)
{
    m_targets[sasAddress] = std::move(target);
}

// An expander serves SMP by its address alone, and its phys also count when AnswerSsp decides
// whether a target is reached.
void CsmiAdapter::AddExpander(const LunAddress& sasAddress, std::shared_ptr<SmpExpander> expander)
{
    m_expanders[sasAddress] = std::move(expander);
}

int CsmiAdapter::Answer(unsigned int code, void* buffer)
{
    if (!buffer)
        return Fail(EFAULT);
    // Held until the request is done, pass-throughs included, so the log, fault queue and paused
    // set see one request at a time. The mutex is recursive, so the holding thread may enter
    // again.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::uint8_t* bytes = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t length = Little32(bytes, Csmi::kLength);
    CommandRecord record;
    record.route = "CSMI";
    record.request = code;
    record.values["code"] = code;
    record.values["controller"] = Little32(bytes, Csmi::kController);
    record.values["length"] = length;
    record.values["timeout"] = Little32(bytes, Csmi::kTimeout);
    record.values["direction"] = Little16(bytes, Csmi::kDirection);

    Fault fault;
    // The pass-throughs leave before the logging and fault handling below, because their helpers
    // first add fields to the record and then do both themselves.
    if (code == Csmi::kSspPassThrough)
        return AnswerSsp(buffer, record);
    if (code == Csmi::kSmpPassThrough)
        return AnswerSmp(buffer, record);

    std::size_t recorded = std::min<std::size_t>(length, 92);
    record.raw.assign(bytes, bytes + recorded);
    // Logged ahead of the faults and length checks, so refused requests appear in the log too.
    m_log.push_back(record);
    if (m_faults.Take({Fault::ERRNO}, fault))
        return Fail(fault.error);
    if (m_faults.Take({Fault::RETURN_CODE}, fault)) {
        PutLittle32(bytes, Csmi::kReturnCode, fault.returnCode);
        return 0;
    }
    // A pause or resume the machine description refuses, or a status or
    // phy-table request it fails: the driver's failed return code, nothing
    // changes.
    if ((code == Csmi::kPauseActivity && refusePause) || (code == Csmi::kResumeActivity && refuseResume) ||
        (code == Csmi::kGetControllerStatus && statusFails) || (code == Csmi::kGetPhyInfo && phyInfoFails)) {
        PutLittle32(bytes, Csmi::kReturnCode, kReturnCodeFailed);
        return 0;
    }
    // Success is set in advance; a case that then finds the buffer too short reports it through
    // errno.
    PutLittle32(bytes, Csmi::kReturnCode, 0);
    std::uint8_t* answer = bytes + Csmi::kHeaderSize;
    switch (code) {
    case Csmi::kGetDriverInfo: {
        using namespace Csmi::DriverInfo;
        if (length < Csmi::kHeaderSize + kSize)
            return Fail(EINVAL);
        PutCText(answer + kName, kNameSize, driverName);
        PutCText(answer + kDescription, kNameSize, driverName + " simulated driver");
        PutLittle16(answer, kMajor, driverVersion[0]);
        PutLittle16(answer, kMinor, driverVersion[1]);
        PutLittle16(answer, kBuild, driverVersion[2]);
        PutLittle16(answer, kRelease, driverVersion[3]);
        PutLittle16(answer, kCsmiMajor, 0);
        PutLittle16(answer, kCsmiMinor, 82);
        return 0;
    }
    case Csmi::kGetControllerConfig: {
        using namespace Csmi::ControllerConfig;
        if (length < Csmi::kHeaderSize + kSize)
            return Fail(EINVAL);
        PutLittle16(answer, kSlot, slot);
        answer[kBus] = pciBus;
        answer[kDevice] = pciDevice;
        answer[kFunction] = pciFunction;
        PutCText(answer + kSerial, kSerialSize, serialNumber);
        // Four 16-bit words each: the firmware version fills offsets 134 to 141 and the BIOS
        // version starts right after, at 142.
        for (std::size_t i = 0; i < 4; ++i) {
            PutLittle16(answer, kMajor + 2 * i, firmwareVersion[i]);
            PutLittle16(answer, kBiosMajor + 2 * i, biosVersion[i]);
        }
        return 0;
    }
    case Csmi::kGetControllerStatus:
        if (length < Csmi::kHeaderSize + Csmi::ControllerStatus::kSize)
            return Fail(EINVAL);
        PutLittle32(answer, Csmi::ControllerStatus::kStatus, status);
        return 0;
    case Csmi::kGetPhyInfo: {
        using namespace Csmi::PhyInfo;
        if (length < Csmi::kHeaderSize + kSize)
            return Fail(EINVAL);
        std::memset(answer, 0, kSize);
        const std::size_t count = std::min<std::size_t>(m_phys.size(), kMaxEntries);
        // A nonnegative reportedPhyCount replaces just this count byte. The entries written below
        // still follow the real phys, at most 32.
        answer[kCount] = static_cast<std::uint8_t>(reportedPhyCount >= 0 ? reportedPhyCount : static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const Phy& phy = m_phys[i];
            std::uint8_t* entry = answer + kEntries + kEntrySize * i;
            entry[kDeviceType] = 0x10;         // end device
            entry[kInitiatorProtocols] = 0x0E; // SSP, STP, SMP
            std::memcpy(entry + kSasAddress, phy.sasAddress.data(), 8);
            entry[kPhy] = phy.phyIdentifier;
            entry[kPort] = phy.portIdentifier;
            // With nothing attached the link rate reads 0, whatever rate the phy is configured
            // with.
            entry[kLinkRate] = phy.attachedType ? phy.linkRate : 0;
            entry[kAttachedDeviceType] = phy.attachedType;
            entry[kAttachedTargetProtocols] = phy.attachedProtocols;
            std::memcpy(entry + kAttachedSasAddress, phy.attachedSasAddress.data(), 8);
            entry[kAttachedPhy] = phy.attachedPhy;
        }
        return 0;
    }
    case Csmi::kPauseActivity:
    case Csmi::kResumeActivity: {
        // The target's SAS address after the header; 92 bytes in all.
        if (length < 92)
            return Fail(EINVAL);
        // The address is added to the entry logged above, which is still the last one because the
        // lock is held.
        LunAddress target{};
        std::memcpy(target.data(), answer, 8);
        m_log.back().address = target;
        // Pausing a paused target, or resuming a running one, changes
        // nothing.
        if (code == Csmi::kPauseActivity)
            m_paused.insert(target);
        else
            m_paused.erase(target);
        return 0;
    }
    default:
        return Fail(ENOTTY);
    }
}

int CsmiAdapter::AnswerSsp(void* buffer, CommandRecord record)
{
    using namespace Csmi::Ssp;
    std::uint8_t* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint8_t* p = bytes + Csmi::kHeaderSize;
    const std::uint32_t dataLength = Little32(p, kDataLength);
    // 20 bytes of header plus 340 of fixed block put the data area at offset 360.
    const std::size_t fixed = Csmi::kHeaderSize + kFixed;
    record.route = "CSMI SSP";
    std::memcpy(record.address.data(), p + kSasAddress, 8);
    record.raw.assign(bytes, bytes + fixed);
    record.values["flags"] = Little32(p, kFlags);
    record.values["phy"] = p[kPhy];
    record.values["port"] = p[kPort];
    // The sum is taken in 64 bits: in 32, a data length of 0xFFFFFFFF would wrap to 359 and pass.
    // The CDB length must be 1 to 16, and a maxTransferBytes of 0 means no limit.
    if (Little32(bytes, Csmi::kLength) < fixed + static_cast<std::uint64_t>(dataLength) || p[kCdbLength] == 0
        || p[kCdbLength] > 16 || (maxTransferBytes != 0 && dataLength > maxTransferBytes)) {
        m_log.push_back(record);
        return Fail(EINVAL);
    }
    int result = 0;
    if (TakeAdapterFault(m_faults, m_log, record, bytes, result))
        return result;
    LunAddress sas = record.address;
    auto it = m_targets.find(sas);
    // A target no phy reaches (a drive pulled from its slot) cannot be
    // opened: the pass-through fails as for an address nobody answers.
    bool reached = false;
    // An attached type of 0 marks an empty phy, so an address left in it does not count. The
    // target may hang off the adapter's own phys or those of a registered expander.
    for (const Phy& phy : m_phys)
        reached = reached || (phy.attachedType != 0 && phy.attachedSasAddress == sas);
    for (const auto& expander : m_expanders)
        for (const SmpExpander::Phy& phy : expander.second->Phys())
            reached = reached || (phy.attachedType != 0 && phy.attachedSasAddress == sas);
    if (it == m_targets.end() || !reached) {
        m_log.push_back(record);
        PutLittle32(bytes, Csmi::kReturnCode, kReturnCodeFailed);
        return 0;
    }
    ScsiCommand command;
    command.cdb.assign(p + kCdb, p + kCdb + p[kCdbLength]);
    std::uint8_t* area = bytes + fixed;
    command.direction = SspDirection(Little32(p, kFlags));
    if (command.direction == ScsiCommand::OUT || command.direction == ScsiCommand::BOTH)
        command.dataOut.assign(area, area + dataLength);
    // A write buffer comes back too: a device may answer into it.
    command.dataInLength = command.direction == ScsiCommand::NONE ? 0 : dataLength;
    // The record goes along with the command; this path does not log it here, unlike the failures
    // above.
    ScsiReply reply = it->second->Submit(command, record);
    if (reply.error)
        return Fail(reply.error);
    // These are delivery failures, with the device's own return code preferred over the general
    // one. A SCSI status such as a check condition is no failure at this level: the return code is
    // 0 and PutSspStatus reports the status and sense.
    if (reply.returnCode || reply.hostStatus || reply.commandStatus) {
        PutLittle32(bytes, Csmi::kReturnCode, reply.returnCode ? reply.returnCode : kReturnCodeFailed);
        return 0;
    }
    PutLittle32(bytes, Csmi::kReturnCode, 0);
    p[kStatus + kSspStatus] = 0;
    PutSspStatus(p + kStatus, reply, area, dataLength, command.direction);
    return 0;
}

int CsmiAdapter::AnswerSmp(void* buffer, CommandRecord record)
{
    using namespace Csmi::Smp;
    std::uint8_t* bytes = static_cast<std::uint8_t*>(buffer);
    std::uint8_t* p = bytes + Csmi::kHeaderSize;
    record.route = "CSMI SMP";
    std::memcpy(record.address.data(), p + kSasAddress, 8);
    record.values["phy"] = p[kPhy];
    record.values["port"] = p[kPort];
    const std::uint32_t requestLength = Little32(p, kRequestLength);
    // The full 20 + 2064 = 2084 bytes are required however short the request is, since the
    // response sits at a fixed place behind the 1016-byte request area.
    if (Little32(bytes, Csmi::kLength) < Csmi::kHeaderSize + kSize || requestLength > kRoom) {
        m_log.push_back(record);
        return Fail(EINVAL);
    }
    int result = 0;
    if (TakeAdapterFault(m_faults, m_log, record, bytes, result))
        return result;
    auto it = m_expanders.find(record.address);
    if (it == m_expanders.end()) {
        m_log.push_back(record);
        PutLittle32(bytes, Csmi::kReturnCode, kReturnCodeFailed);
        return 0;
    }
    SmpRequest request;
    request.frameType = p[kFrameType];
    request.function = p[kFunction];
    request.byte2 = p[kByte2];
    request.byte3 = p[kByte3];
    request.bytes.assign(p + kRequest, p + kRequest + requestLength);
    SmpReply reply = it->second->Submit(request, record);
    if (reply.error)
        return Fail(reply.error);
    PutLittle32(bytes, Csmi::kReturnCode, reply.returnCode);
    // After a nonzero return code the response fields keep what the caller had in them.
    if (reply.returnCode)
        return 0;
    p[kConnection] = 0;
    p[kResponseFrameType] = reply.frameType;
    p[kResponseFunction] = reply.function;
    // A function result from the expander is passed on as it is, with the return code still 0, so
    // the caller has to check it separately.
    p[kFunctionResult] = reply.functionResult;
    p[kResponseLength] = reply.responseLength;
    // The response is capped at 1016 bytes, and kResponseBytes reports what was copied, while
    // kResponseLength above is the expander's own figure.
    std::size_t count = std::min<std::size_t>(reply.bytes.size(), kRoom);
    if (count)
        std::memcpy(p + kResponse, reply.bytes.data(), count);
    PutLittle32(p, kResponseBytes, static_cast<std::uint32_t>(count));
    return 0;
}

} // namespace Sim
