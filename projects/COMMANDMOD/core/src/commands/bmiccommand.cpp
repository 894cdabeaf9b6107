#include "bmiccommand.h"

#include "debuglogger.h"
#include "platform.h"

#include <cerrno>
#include <cstring>

namespace {

const unsigned char kCheckCondition = 0x02;
const unsigned char kNotReady = 0x02;
const unsigned char kIllegalRequest = 0x05;
const unsigned char kUnitAttention = 0x06;
const unsigned char kLogicalUnitNotReady = 0x04;

// Whether the controller asked for the command again: CHECK CONDITION with
// UNIT ATTENTION, or NOT READY / ILLEGAL REQUEST with ASC 04h. The sense is
// read by its response code, and only as far as the transport filled it.
bool AsksForResend(const Interface::SysMod::Command::BMICRequest& request)
{
    if (request.osError != 0 || request.scsiStatus != kCheckCondition)
        return false;
    std::uint32_t length = request.senseLength;
    if (length > BmicCommand::SENSE_BUFFER_SIZE)
        length = BmicCommand::SENSE_BUFFER_SIZE;
    if (length <= 1 || request.sense == nullptr)
        return false;
    const Core::SysMod::SenseData sense = Core::SysMod::DecodeSense(request.sense, length);
    if (!sense.decoded)
        return false;
    if (sense.senseKey == kUnitAttention)
        return true;
    return (sense.senseKey == kNotReady || sense.senseKey == kIllegalRequest) && sense.asc == kLogicalUnitNotReady;
}

} // namespace

BmicCommand::BmicCommand() : m_noCache(false), m_passThrough(false), m_timeout(0), m_maxRetries(DEFAULT_MAX_RETRIES)
{
    std::memset(&m_request, 0, sizeof m_request);
}

BmicCommand::~BmicCommand() = default;

void BmicCommand::PreProcessCommand()
{
}

void BmicCommand::PostProcessCommand()
{
}

bool BmicCommand::sendCommand(BMICDevice& device)
{
    return device.sendBMICCommand(*this);
}

bool BmicCommand::operator()(BMICDevice& device)
{
    unsigned char sense[SENSE_BUFFER_SIZE];
    ResetStatus();
    m_request.timeout = m_timeout;
    PreProcessCommand();

    // A read gets back the bytes it received in its data length; every send
    // asks for the length the run began with (a send step that lends its
    // own buffer sets it again).
    const std::uint32_t asked = m_request.dataLength;
    bool sent = false;
    unsigned int sends = 0;
    for (;;) {
        // Every send starts from a clean sense area, so a resend is judged
        // by what this send returned and never by a previous answer.
        std::memset(sense, 0, sizeof sense);
        m_request.sense = sense;
        m_request.senseLength = SENSE_BUFFER_SIZE;
        m_request.dataLength = asked;
        m_request.receivedUncounted = false;
        ++sends;
        sent = sendCommand(device);
        if (!AsksForResend(m_request))
            break;
        if (m_maxRetries != 0) {
            Common::DebugLogger::LogCommand("BMIC COMMAND RETRY");
            Core::SysMod::GetPlatform().SleepMilliseconds(RETRY_PAUSE_MILLISECONDS);
        }
        if (sends > m_maxRetries)
            break;
    }
    const bool reads = m_request.transferType == Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
    if (reads)
        m_dataReceived = m_request.data != nullptr ? m_request.dataLength : 0;
    if (asked != 0)
        m_request.dataLength = asked;
    PostProcessCommand();

    // A send step may point the request at a sense buffer of its caller
    // (controller-command pass-through); the sense is then decoded from
    // there, as far as the transport says it stored.
    unsigned char const* senseArea = m_request.sense != nullptr ? m_request.sense : sense;
    std::uint32_t senseLength = m_request.sense != nullptr ? m_request.senseLength : 0;
    if (senseArea == sense && senseLength > SENSE_BUFFER_SIZE)
        senseLength = SENSE_BUFFER_SIZE;
    m_request.sense = nullptr;
    m_request.senseLength = 0;

    if (!JudgeOutcome(sent, m_request.osError, m_request.commandStatus, m_request.scsiStatus, senseArea, senseLength,
                      m_request.transferType))
        return false;
    const std::uint32_t required = reads ? ReplyBytesRequired() : 0;
    if (m_dataReceived < required) {
        // What the controller did not send reads as the buffer's zero fill:
        // the reply is not read at all. A route that reports a short reply
        // without its count gives only the most it can hold, one byte short
        // of what was asked, which then had to come back whole.
        if (m_request.receivedUncounted)
            Common::DebugLogger::LogCommand("Controller command %02Xh failed: its reply holds fewer than the %u bytes "
                                            "asked for",
                                            static_cast<unsigned int>(m_request.opcode),
                                            static_cast<unsigned int>(required));
        else
            Common::DebugLogger::LogCommand("Controller command %02Xh failed: its reply holds %u of %u bytes",
                                            static_cast<unsigned int>(m_request.opcode),
                                            static_cast<unsigned int>(m_dataReceived),
                                            static_cast<unsigned int>(required));
        SetLowLevelFailure(ENODATA);
        return false;
    }
    return true;
}
