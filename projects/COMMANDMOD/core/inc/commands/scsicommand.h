// The base of every SCSI command, the interface of devices that take SCSI,
// SMP and controller-reset requests, and the logical-drive block command.
//
// The object layout of ScsiCommand (status, request, the two flags, the
// time-out) is shared with the client library, which derives its own
// commands from it.
#ifndef VORN_COMMANDMOD_SCSICOMMAND_H
#define VORN_COMMANDMOD_SCSICOMMAND_H

#include "scsistatus.h"
#include "sysmodrequests.h"

class ScsiCommand;
class SMPCommand;

class SCSIDevice
{
public:
    // True when the request was carried and its SCSI status is 00h.
    virtual bool sendSCSICommand(ScsiCommand& command) const = 0;
    virtual unsigned int bufferSizeLimit() const = 0;
    virtual bool rescanScsiBus() const = 0;
    virtual ~SCSIDevice() {}
    virtual bool CanSendSMPCommand() const = 0;
    virtual bool sendSMPCommand(SMPCommand& command) const = 0;
    virtual bool sendControllerResetCommand(unsigned char kind) const = 0;
};

class ScsiCommand : public SCSIStatus
{
public:
    enum { SENSE_BUFFER_SIZE = 32 };

    ScsiCommand();
    ~ScsiCommand() override;

    // Runs the command once and keeps its status; true on GOOD, and for a
    // controller command status of 2 or 3.
    bool operator()(SCSIDevice& device);
    // The send step; the base sends the request as the caller filled it.
    virtual bool sendCommand(SCSIDevice& device);

    void NoCache(bool const& noCache) { m_noCache = noCache; }
    bool NoCache() const { return m_noCache; }
    void PassThrough(bool const& passThrough) { m_passThrough = passThrough; }
    bool PassThrough() const { return m_passThrough; }
    void SetTimeout(unsigned int const& seconds) { m_timeout = seconds; }

    Interface::SysMod::Command::SCSIRequest* Request() { return &m_request; }
    Interface::SysMod::Command::SCSIRequest const* Request() const { return &m_request; }

protected:
    Interface::SysMod::Command::SCSIRequest m_request;
    bool m_noCache;
    bool m_passThrough;
    unsigned int m_timeout;
};

class LogicalIOCommand;

class LogicalIODevice
{
public:
    // True when the request was carried and its operating-system error is 0.
    virtual bool sendLogicalIOCommand(LogicalIOCommand& command) const = 0;
    virtual ~LogicalIODevice() {}
};

class LogicalIOCommand
{
public:
    // `write` true writes `length` bytes of `buffer` (kept by the caller)
    // from `lba` in blocks of `blockSize` (0: 512) bytes.
    LogicalIOCommand(bool write, unsigned char* buffer, unsigned int length, unsigned short blockSize,
                     unsigned long long lba);
    virtual ~LogicalIOCommand();

    bool operator()(LogicalIODevice& device);
    virtual bool sendCommand(LogicalIODevice& device);
    Interface::SysMod::Command::LogicalIORequest* Request() { return &m_request; }

private:
    Interface::SysMod::Command::LogicalIORequest m_request;
};

class SMPCommand
{
public:
    SMPCommand();
    virtual ~SMPCommand();

    bool operator()(SCSIDevice& device);
    virtual bool sendCommand(SCSIDevice& device);
    // The frame is filled by the caller before the run and read after it.
    Interface::SysMod::Command::SMPRequest* Request() { return &m_request; }

private:
    Interface::SysMod::Command::SMPRequest m_request;
};

#endif
