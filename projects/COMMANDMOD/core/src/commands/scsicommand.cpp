#include "scsicommand.h"

#include <cstddef>
#include <cstring>

// The client library builds on this layout: status part, then the request,
// the no-cache and pass-through flags and the time-out.
// Offsets: request 32, no-cache flag 96, pass-through flag 97, time-out 100.
static_assert(sizeof(SCSIStatus) == 32, "SCSIStatus layout");
static_assert(sizeof(ScsiCommand) == 104, "ScsiCommand layout");

ScsiCommand::ScsiCommand() : m_noCache(false), m_passThrough(false), m_timeout(0)
{
    std::memset(&m_request, 0, sizeof m_request);
}

ScsiCommand::~ScsiCommand() = default;

bool ScsiCommand::sendCommand(SCSIDevice& device)
{
    return device.sendSCSICommand(*this) && m_request.scsiStatus == 0;
}

bool ScsiCommand::operator()(SCSIDevice& device)
{
    unsigned char sense[SENSE_BUFFER_SIZE];
    std::memset(sense, 0, sizeof sense);
    ResetStatus();
    m_request.sense = sense;
    m_request.senseLength = SENSE_BUFFER_SIZE;
    m_request.timeout = m_timeout;

    // The transport writes the count of bytes it received into the
    // request's data length: that count is kept as the bytes received (of a
    // command that reads), and the request gets back the length it asked
    // for, for the next run.
    const std::uint32_t asked = m_request.dataLength;
    const bool sent = sendCommand(device);
    const unsigned int transfer = static_cast<unsigned int>(m_request.transferType);
    if (transfer == Interface::SysMod::Command::TRANSFER_FROM_DEVICE ||
        transfer == Interface::SysMod::Command::TRANSFER_BIDIRECTIONAL)
        m_dataReceived = m_request.data != nullptr ? m_request.dataLength : 0;
    if (asked != 0)
        m_request.dataLength = asked;

    // A send step may point the request at a sense buffer of its caller
    // (ATA pass-through); the sense is then decoded from there, as far as
    // the transport says it stored.
    unsigned char const* senseArea = m_request.sense != nullptr ? m_request.sense : sense;
    std::uint32_t senseLength = m_request.senseLength;
    if (senseArea == sense && senseLength > SENSE_BUFFER_SIZE)
        senseLength = SENSE_BUFFER_SIZE;
    m_request.sense = nullptr;
    m_request.senseLength = 0;

    return JudgeOutcome(sent, m_request.osError, m_request.commandStatus, m_request.scsiStatus, senseArea, senseLength,
                        m_request.transferType);
}

LogicalIOCommand::LogicalIOCommand(bool write, unsigned char* buffer, unsigned int length, unsigned short blockSize,
                                   unsigned long long lba)
{
    std::memset(&m_request, 0, sizeof m_request);
    m_request.transferType = write ? Interface::SysMod::Command::TRANSFER_TO_DEVICE
                                   : Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    m_request.lba = lba;
    m_request.data = buffer;
    m_request.dataLength = length;
    m_request.blockSize = blockSize;
}

LogicalIOCommand::~LogicalIOCommand() = default;

bool LogicalIOCommand::operator()(LogicalIODevice& device)
{
    m_request.osError = 0;
    return sendCommand(device) && m_request.osError == 0;
}

bool LogicalIOCommand::sendCommand(LogicalIODevice& device)
{
    return device.sendLogicalIOCommand(*this) && m_request.osError == 0;
}

SMPCommand::SMPCommand()
{
    std::memset(&m_request, 0, sizeof m_request);
}

SMPCommand::~SMPCommand() = default;

bool SMPCommand::operator()(SCSIDevice& device)
{
    m_request.osError = 0;
    return sendCommand(device) && m_request.osError == 0;
}

bool SMPCommand::sendCommand(SCSIDevice& device)
{
    return device.sendSMPCommand(*this) && m_request.osError == 0;
}
