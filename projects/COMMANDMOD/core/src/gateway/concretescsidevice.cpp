/*
 * Sends SCSI, SMP and controller reset requests to the device named by a stored handle, and
 * answers questions about its transfer limit and SMP support. The three sends enter the SendGate
 * first, each with its own classification, while the queries and the bus rescan go straight to the
 * gateway functions.
 */
#include "transportmixins.h"

#include <cerrno>

#include "sendgate.h"

#include "commandgateway.h"
#include "sendprofiling.h"
#include "sysmodcommand.h"

ConcreteSCSIDevice::ConcreteSCSIDevice(std::string const& handle) : m_handle(handle)
{
}

ConcreteSCSIDevice::~ConcreteSCSIDevice() = default;

bool ConcreteSCSIDevice::sendSCSICommand(ScsiCommand& command) const
{
    SendTimer timer;
    Interface::SysMod::Command::SCSIRequest& request = *command.Request();
    // The gate entry is classified from the request itself and from whether this is a tape drive,
    // so the request must be filled in before the send.
    const SendGate::Entry gate(this, SendGate::Of(request, isTapeDrive()));
    if (!gate.passed()) {
        request.osError = ESTALE;
        return false;
    }
    // A nonzero SCSI status makes the result false even when the command was delivered.
    const bool result = ProcessSCSICommand(m_handle, request, command.PassThrough(), command.NoCache())
                        && request.scsiStatus == 0;
    // A null or empty CDB is logged as opcode 0 rather than read.
    LogSendTime(timer, 0, "SCSI Command 0x%02X took %s seconds", true,
                request.cdb && request.cdbLength ? request.cdb[0] : 0);
    return result;
}

// What one command may carry to the device, as its driver and host set it
// (0: nothing known), so a download that must go whole is refused before
// anything is sent rather than by the kernel after its first commands.
unsigned int ConcreteSCSIDevice::bufferSizeLimit() const
{
    return Interface::SysMod::Command::MaxTransferLength(m_handle);
}

bool ConcreteSCSIDevice::rescanScsiBus() const
{
    return ProcessRegNewDisk(m_handle);
}

bool ConcreteSCSIDevice::CanSendSMPCommand() const
{
    return Interface::SysMod::Command::CanSendSMPCommand(m_handle);
}

bool ConcreteSCSIDevice::sendSMPCommand(SMPCommand& command) const
{
    SendTimer timer;
    Interface::SysMod::Command::SMPRequest& request = *command.Request();
    const SendGate::Entry gate(this, SendGate::Of(request));
    if (!gate.passed()) {
        request.osError = ESTALE;
        return false;
    }
    const bool result = ProcessSMPCommand(m_handle, request);
    LogSendTime(timer, 0, "SMP Command 0x%02X took %s seconds", true, request.function);
    return result;
}

bool ConcreteSCSIDevice::sendControllerResetCommand(unsigned char kind) const
{
    const SendGate::Entry gate(this, SendGate::OfReset());
    // No request exists yet at this point, so a refusal is reported only by the return value.
    if (!gate.passed())
        return false;
    Interface::SysMod::Command::ControllerResetRequest request;
    request.resetType = kind;
    return ProcessControllerResetCommand(m_handle, request);
}
