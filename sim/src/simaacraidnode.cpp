#include "simaacraidnode.h"

#include "aacraidstructures.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Sim {

using namespace Core::SysMod;

namespace {
const std::uint32_t kSrbSuccess = 0x01;
const std::uint32_t kSrbError = 0x04;
const std::uint32_t kSrbSelectionTimeout = 0x0A;

void PutLittle(std::uint8_t* out, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutLittle16(std::uint8_t* out, std::size_t offset, std::uint16_t value)
{
    out[offset] = static_cast<std::uint8_t>(value & 0xFF);
    out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
} // namespace

AacraidNode::AacraidNode(std::shared_ptr<AacraidAdapter> adapter) : m_adapter(std::move(adapter))
{
}

int AacraidNode::Handle(unsigned long request, void* argument)
{
    if (request == FSACTL_SEND_RAW_SRB)
        return RawSrb(argument);
    if (request == FSACTL_SENDFIB || request == FSACTL_RESET_IOP || request == FSACTL_MINIPORT_REV_CHECK) {
        CommandRecord record;
        record.route = request == FSACTL_SENDFIB ? "FIB" : request == FSACTL_RESET_IOP ? "RESET" : "REV CHECK";
        record.request = request;
        if (argument) {
            std::size_t size = request == FSACTL_SENDFIB ? sizeof(_FIB2) : request == FSACTL_RESET_IOP ? 1 : 12;
            record.raw.assign(static_cast<std::uint8_t*>(argument), static_cast<std::uint8_t*>(argument) + size);
        }
        if (request == FSACTL_SENDFIB && argument)
            record.values["command"] = static_cast<_FIB2*>(argument)->Command;
        m_adapter->Log().push_back(record);
        Fault fault;
        if (m_adapter->Faults().Take({Fault::ERRNO}, fault))
            return Fail(fault.error);
        if (request == FSACTL_SENDFIB)
            return Fib(argument);
        if (request == FSACTL_MINIPORT_REV_CHECK) {
            if (!argument)
                return Fail(EFAULT);
            std::uint8_t* revision = static_cast<std::uint8_t*>(argument);
            std::memset(revision, 0, 12);
            PutLittle(revision, 0, 1);
            PutLittle(revision, 4, m_adapter->driverVersion);
            PutLittle(revision, 8, m_adapter->driverBuild);
        }
        return 0;
    }
    return Fail(ENOTTY);
}

int AacraidNode::Fib(void* argument)
{
    if (!argument)
        return Fail(EFAULT);
    _FIB2* fib = static_cast<_FIB2*>(argument);
    switch (fib->Command) {
    case 703: // RequestAdapterInfo
        PutLittle(fib->Data, 80, m_adapter->adapterOptions);
        return 0;
    case 706: // RequestSupplementAdapterInfo
        PutLittle16(fib->Data, 200, m_adapter->virtualBus);
        PutLittle16(fib->Data, 202, m_adapter->virtualTarget);
        PutLittle16(fib->Data, 204, m_adapter->virtualLun);
        return 0;
    default:
        // Commands the adapter does not model come back untouched.
        return 0;
    }
}

int AacraidNode::RawSrb(void* argument)
{
    if (!argument)
        return Fail(EFAULT);
    std::uint8_t* block = static_cast<std::uint8_t*>(argument);
    AACUserSRB srb;
    std::memset(&srb, 0, sizeof srb);
    std::memcpy(&srb, block, AAC_SRB_SIZE_WITHOUT_DATA);
    if (srb.count != AAC_SRB_SIZE_WITH_DATA && srb.count != AAC_SRB_SIZE_WITHOUT_DATA)
        return Fail(EINVAL);
    if (srb.count == AAC_SRB_SIZE_WITH_DATA)
        std::memcpy(&srb, block, AAC_SRB_SIZE_WITH_DATA);
    if (srb.cdbSize == 0 || srb.cdbSize > 16 || srb.sgCount > 1
        || (srb.count == AAC_SRB_SIZE_WITHOUT_DATA && srb.sgCount != 0))
        return Fail(EINVAL);

    std::uint8_t* data = nullptr;
    std::uint32_t dataLength = 0;
    if (srb.sgCount == 1) {
        std::uint64_t address = (static_cast<std::uint64_t>(srb.sgAddressHigh) << 32) | srb.sgAddressLow;
        data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
        dataLength = srb.sgByteCount;
        if (!data && dataLength)
            return Fail(EFAULT);
    }
    ScsiCommand command;
    command.cdb.assign(srb.cdb, srb.cdb + srb.cdbSize);
    const bool in = (srb.flags & AAC_SRB_DATA_IN) != 0;
    const bool out = (srb.flags & AAC_SRB_DATA_OUT) != 0;
    command.direction = in && out ? ScsiCommand::BOTH : in ? ScsiCommand::IN : out ? ScsiCommand::OUT : ScsiCommand::NONE;
    if (out)
        command.dataOut.assign(data, data + dataLength);
    if (in)
        command.dataInLength = dataLength;

    CommandRecord record;
    record.route = "RAW SRB";
    record.request = FSACTL_SEND_RAW_SRB;
    record.raw.assign(block, block + srb.count);
    record.values["channel"] = srb.channel;
    record.values["id"] = srb.id;
    record.values["lun"] = srb.lun;
    record.values["flags"] = srb.flags;
    record.values["count"] = srb.count;
    record.values["sg_count"] = srb.sgCount;
    record.values["byte_count"] = srb.sgByteCount;

    AACSRBReply reply;
    std::memset(&reply, 0, sizeof reply);
    ScsiTarget* target = m_adapter->FindTarget(static_cast<std::uint8_t>(srb.channel), static_cast<std::uint8_t>(srb.id),
                                               static_cast<std::uint8_t>(srb.lun));
    if (!target) {
        m_adapter->Log().push_back(record);
        reply.srbStatus = kSrbSelectionTimeout;
    } else {
        ScsiReply answer = target->Submit(command, record);
        if (answer.error)
            return Fail(answer.error);
        std::size_t moved = std::min<std::size_t>(answer.dataIn.size(), command.dataInLength);
        if (moved)
            std::memcpy(data, answer.dataIn.data(), moved);
        reply.scsiStatus = answer.status;
        reply.srbStatus = answer.hasCommandStatus ? answer.commandStatus : answer.status ? kSrbError : kSrbSuccess;
        reply.dataTransferLength = static_cast<std::uint32_t>(out && !in ? dataLength : moved);
        std::size_t senseCount = std::min(answer.sense.size(), sizeof reply.senseData);
        if (senseCount)
            std::memcpy(reply.senseData, answer.sense.data(), senseCount);
        reply.senseDataSize = static_cast<std::uint32_t>(answer.sense.size());
    }
    std::memcpy(block + srb.count, &reply, sizeof reply);
    return 0;
}

} // namespace Sim
