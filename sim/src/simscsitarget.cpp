#include "simscsitarget.h"

namespace Sim {

void ScsiReply::CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    status = 0x02;
    sense.assign(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    dataIn.clear();
}

void ScsiReply::Answer(const std::vector<std::uint8_t>& data, std::uint32_t room)
{
    dataIn.assign(data.begin(), data.begin() + (data.size() < room ? data.size() : room));
}

ScsiTarget::~ScsiTarget() = default;

ScsiReply ScsiTarget::Submit(const ScsiCommand& command, CommandRecord record)
{
    record.cdb = command.cdb;
    record.dataOut = command.dataOut;
    record.dataOutLength = static_cast<std::uint32_t>(command.dataOut.size());
    record.dataInLength = command.dataInLength;
    m_log.push_back(record);

    ScsiReply reply;
    Fault fault;
    if (m_faults.Take({Fault::ERRNO}, fault)) {
        reply.error = fault.error;
        reply.faulted = true;
        return reply;
    }
    if (m_faults.Take({Fault::CHECK_CONDITION, Fault::SCSI_STATUS}, fault)) {
        reply.status = fault.scsiStatus;
        reply.sense = fault.sense;
        reply.faulted = true;
        return reply;
    }
    if (m_faults.Take({Fault::TRANSPORT_STATUS}, fault)) {
        reply.hostStatus = fault.hostStatus;
        reply.driverStatus = fault.driverStatus;
        reply.faulted = true;
        return reply;
    }
    if (m_faults.Take({Fault::RETURN_CODE}, fault)) {
        reply.returnCode = fault.returnCode;
        reply.faulted = true;
        return reply;
    }
    if (m_faults.Take({Fault::COMMAND_STATUS}, fault)) {
        reply.commandStatus = fault.commandStatus;
        reply.faulted = true;
        return reply;
    }
    reply = Execute(command);
    if (m_faults.Take({Fault::SHORT_REPLY}, fault) && reply.dataIn.size() > fault.length)
        reply.dataIn.resize(fault.length);
    return reply;
}

} // namespace Sim
