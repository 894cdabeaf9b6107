/*
 * Builds SCSI replies and carries commands through a target. Submit logs the command under the
 * target's lock, lets a pending fault take the place of the outcome, and otherwise calls Execute
 * and shortens its data where asked. The reply helpers and page builders supply the bytes that
 * such answers are made of.
 */
#include "simscsitarget.h"

#include <algorithm>
#include "simsepflash.h"

#include "simbytes.h"

namespace Sim {

void ScsiReply::CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    status = 0x02;
    sense.assign(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    // Additional length: 10 bytes follow byte 7, which makes the 18 of fixed-format sense.
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    dataIn.clear();
}

ScsiReply ScsiReply::CheckConditionReply(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    ScsiReply reply;
    reply.CheckCondition(key, asc, ascq);
    return reply;
}

void ScsiReply::Answer(const std::vector<std::uint8_t>& data, std::uint32_t room)
{
    // Compares sizes before forming the end iterator, so a large room never reaches past the data.
    dataIn.assign(data.begin(), data.begin() + (data.size() < room ? data.size() : room));
}

std::vector<std::uint8_t> StandardInquiryData(std::uint8_t deviceType, std::uint8_t version, const std::string& vendor,
                                              const std::string& product, const std::string& revision)
{
    std::vector<std::uint8_t> data(36, 0);
    data[0] = deviceType;
    data[2] = version;
    data[3] = 0x02;
    // Bytes after this one: 36 - 5.
    data[4] = 31;
    PutText(data, 8, 8, vendor);
    PutText(data, 16, 16, product);
    PutText(data, 32, 4, revision);
    return data;
}

std::vector<std::uint8_t> SerialNumberPage(std::uint8_t deviceType, const std::string& serial)
{
    std::vector<std::uint8_t> data = {deviceType, 0x80, 0x00, static_cast<std::uint8_t>(serial.size())};
    data.insert(data.end(), serial.begin(), serial.end());
    return data;
}

ScsiTarget::~ScsiTarget() = default;

ScsiReply ScsiTarget::Submit(const ScsiCommand& command, CommandRecord record)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Made after the lock is taken, so a command still waiting for this target is not counted as
    // in flight.
    SepFlash::ChunkGauge gauge(command.cdb);
    record.cdb = command.cdb;
    record.dataOut = command.dataOut;
    record.dataOutLength = static_cast<std::uint32_t>(command.dataOut.size());
    record.dataInLength = command.dataInLength;
    // Logged before any fault is taken, so commands that fail are on record too.
    m_log.push_back(record);

    ScsiReply reply;
    Fault fault;
    // Each fault branch returns at once: a command meets one of these faults at most, and Execute
    // never runs for it.
    if (m_faults.Take({Fault::ERRNO}, fault)) {
        reply.error = fault.error;
        reply.faulted = true;
        return reply;
    }
    if (m_faults.Take({Fault::CHECK_CONDITION, Fault::SCSI_STATUS}, fault)) {
        reply.status = fault.scsiStatus;
        reply.sense = fault.sense;
        reply.commandStatus = fault.commandStatus; // a transport status beside it, when set
        reply.faulted = true;
        return reply;
    }
    if (m_faults.Take({Fault::TRANSPORT_STATUS}, fault)) {
        reply.hostStatus = fault.hostStatus;
        reply.driverStatus = fault.driverStatus;
        reply.status = fault.scsiStatus;
        reply.sense = fault.sense;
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
        reply.hasCommandStatus = true;
        reply.faulted = true;
        return reply;
    }
    reply = Execute(command);
    // Taken after Execute, so the command has had its full effect and only the returned data
    // shrinks.
    if (m_faults.Take({Fault::SHORT_REPLY}, fault) && reply.dataIn.size() > fault.length)
        reply.dataIn.resize(fault.length);
    // Rules are not used up. The size test comes first because std::equal would otherwise read
    // past a short CDB; when several rules match, the shortest length wins.
    for (const ShortReplyRule& rule : shortReplies)
        if (rule.cdbPrefix.size() <= command.cdb.size() &&
            std::equal(rule.cdbPrefix.begin(), rule.cdbPrefix.end(), command.cdb.begin()) &&
            reply.dataIn.size() > rule.length)
            reply.dataIn.resize(rule.length);
    return reply;
}

} // namespace Sim
