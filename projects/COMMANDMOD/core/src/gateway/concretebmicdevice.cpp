/*
 * Sends BMIC commands to a controller and remembers one size per opcode for callers. A send passes
 * the SendGate, goes to ProcessBMICCommand and is timed; the size cache is separate and sends
 * neither read nor fill it.
 */
#include "transportmixins.h"

#include <cerrno>

#include "sendgate.h"

#include "commandgateway.h"
#include "sendprofiling.h"

namespace {

// The level of the controller send's profiling line.
const int kBmicProfilingLevel = 16;

} // namespace

ConcreteBMICDevice::ConcreteBMICDevice(std::string const& handle, unsigned short const& maxLogicalUnits,
                                       unsigned short const& maxPhysicalUnits)
    : m_handle(handle), m_maxLogicalUnits(maxLogicalUnits), m_maxPhysicalUnits(maxPhysicalUnits)
{
}

ConcreteBMICDevice::~ConcreteBMICDevice() = default;

bool ConcreteBMICDevice::sendBMICCommand(BmicCommand& command) const
{
    SendTimer timer;
    Interface::SysMod::Command::BMICRequest& request = command.Request();
    const SendGate::Entry gate(this);
    if (!gate.passed()) {
        request.osError = ESTALE;
        return false;
    }
    // A delivered command still counts as failed when its SCSI status is nonzero, and the status
    // is looked at only after delivery succeeded.
    const bool result = ProcessBMICCommand(m_handle, request, command.PassThrough(), command.NoCache())
                        && request.scsiStatus == 0;
    LogSendTime(timer, kBmicProfilingLevel, "BMIC Opcode 0x%02X took %s seconds", true, request.opcode);
    return result;
}

unsigned int ConcreteBMICDevice::readSizeFromCacheFor(unsigned char const& opcode)
{
    // An opcode is one byte, so indexes stay within 0 to 255.
    return m_sizeCache[opcode];
}

void ConcreteBMICDevice::WriteSizeToCacheFor(unsigned char const& opcode, unsigned int const& size)
{
    m_sizeCache[opcode] = size;
}
