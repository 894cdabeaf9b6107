// The base of every controller (BMIC) command, and the interface of
// everything that can receive one.
#ifndef VORN_COMMANDMOD_BMICCOMMAND_H
#define VORN_COMMANDMOD_BMICCOMMAND_H

#include "scsistatus.h"
#include "sysmodrequests.h"

#include <cstdint>

class BmicCommand;

class BMICDevice
{
public:
    virtual unsigned short maxLogicalUnits() const = 0;
    virtual unsigned short maxPhysicalUnits() const = 0;
    // One send with the command's no-cache and pass-through flags; true when
    // the request was carried and its SCSI status is 0.
    virtual bool sendBMICCommand(BmicCommand& command) const = 0;
    // The transfer size remembered for the opcode, 0 when none is.
    virtual unsigned int readSizeFromCacheFor(unsigned char const& opcode) = 0;
    virtual void WriteSizeToCacheFor(unsigned char const& opcode, unsigned int const& size) = 0;
    virtual ~BMICDevice() {}
};

class BmicCommand : public SCSIStatus
{
public:
    enum { SENSE_BUFFER_SIZE = 32, DEFAULT_MAX_RETRIES = 60, RETRY_PAUSE_MILLISECONDS = 2000 };

    BmicCommand();
    ~BmicCommand() override;

    // Runs the command: sends it, resends it while the controller answers
    // UNIT ATTENTION, or NOT READY / ILLEGAL REQUEST with ASC 04h, at most
    // NumMaxRetries() times, and keeps the status of the last send. True
    // when the controller accepted it (command status 2 and 3 count) and,
    // for a read, its reply holds at least ReplyBytesRequired() bytes: a
    // shorter one fails with low-level status ENODATA and is not read. The
    // bytes a read received are dwDataReceived().
    bool operator()(BMICDevice& device);

    virtual void PreProcessCommand();
    virtual bool sendCommand(BMICDevice& device);
    virtual void PostProcessCommand();

    void NoCache(bool const& noCache) { m_noCache = noCache; }
    bool NoCache() const { return m_noCache; }
    void PassThrough(bool const& passThrough) { m_passThrough = passThrough; }
    bool PassThrough() const { return m_passThrough; }
    void SetTimeout(unsigned int const& seconds) { m_timeout = seconds; }
    void SetNumMaxRetries(unsigned char const& retries) { m_maxRetries = retries; }
    unsigned char NumMaxRetries() const { return m_maxRetries; }

    Interface::SysMod::Command::BMICRequest& Request() { return m_request; }
    Interface::SysMod::Command::BMICRequest const& Request() const { return m_request; }

protected:
    // The bytes a read's reply must hold to be read, judged on what came
    // back (dwDataReceived() and the buffer); 0 when any length will do.
    virtual std::uint32_t ReplyBytesRequired() const { return 0; }

    Interface::SysMod::Command::BMICRequest m_request;
    bool m_noCache;
    bool m_passThrough;
    unsigned int m_timeout;
    unsigned char m_maxRetries;
};

#endif
