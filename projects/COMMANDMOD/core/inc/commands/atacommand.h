// ATA commands, carried to SATA drives in ATA PASS-THROUGH (16) by the
// operating-system layer: identify, READ LOG EXT, the SANITIZE DEVICE family
// and REQUEST SENSE DATA EXT.
#ifndef VORN_COMMANDMOD_ATACOMMAND_H
#define VORN_COMMANDMOD_ATACOMMAND_H

#include "commandstatus.h"
#include "copyptr.h"
#include "replyreading.h"
#include "sysmodrequests.h"

#include <cstdint>
#include <string>

class ATACommand;

class ATADevice
{
public:
    // True when the command was carried and completed without error.
    virtual bool sendATACommand(ATACommand& command) const = 0;
    virtual ~ATADevice() {}
};

// Returned registers, in the order of the request's result area.
using Interface::SysMod::Command::EnAtaResultRegister;
using Interface::SysMod::Command::ATA_RESULT_ERROR;
using Interface::SysMod::Command::ATA_RESULT_COUNT_HIGH;
using Interface::SysMod::Command::ATA_RESULT_COUNT_LOW;
using Interface::SysMod::Command::ATA_RESULT_LBA_31_24;
using Interface::SysMod::Command::ATA_RESULT_LBA_7_0;
using Interface::SysMod::Command::ATA_RESULT_LBA_39_32;
using Interface::SysMod::Command::ATA_RESULT_LBA_15_8;
using Interface::SysMod::Command::ATA_RESULT_LBA_47_40;
using Interface::SysMod::Command::ATA_RESULT_LBA_23_16;
using Interface::SysMod::Command::ATA_RESULT_DEVICE;
using Interface::SysMod::Command::ATA_RESULT_STATUS;
using Interface::SysMod::Command::ATA_RESULT_COUNT;

class ATACommand : public CommandStatus
{
public:
    ATACommand();
    ~ATACommand() override;

    int i32LowLevelStatus() const override { return static_cast<int>(m_request.osError); }
    unsigned short wCommandStatus() const override { return 0; }
    unsigned short wProtocolStatus() const override { return 0; }
    bool hasStatusDescription() const override { return false; }
    char const* statusDescription() const override { return ""; }

    virtual void PostProcessCommand();
    virtual bool sendCommand(ATADevice& device);

    // Runs the command and keeps its returned registers. The bytes a
    // data-in command received are dwDataReceived(); the request asks for
    // the length the run began with again afterwards.
    bool operator()(ATADevice& device);
    std::uint32_t dwDataReceived() const { return m_dataReceived; }
    // What the last run's reply was (replyreading.h), read while its sense
    // was at hand.
    Core::SysMod::ReplyReading ReplyRead() const { return m_replyRead; }

    void NoCache(bool const& noCache) { m_noCache = noCache; }
    bool NoCache() const { return m_noCache; }
    void PassThrough(bool const& passThrough) { m_passThrough = passThrough; }
    bool PassThrough() const { return m_passThrough; }
    void SetTimeout(unsigned int const& seconds) { m_timeout = seconds; }
    Interface::SysMod::Command::ATARequest* Request() { return &m_request; }

    // The 11 returned registers as "%02X" joined by spaces.
    std::string ResultRegisters() const;

protected:
    // Input registers.
    void SetFeature(unsigned short feature);
    void SetCount(unsigned short count);
    void SetLba(unsigned long long lba);
    void SetCommand(unsigned char command);
    unsigned char Result(EnAtaResultRegister which) const { return m_request.resultRegisters[which]; }

    unsigned char m_registers[ATA_RESULT_COUNT];
    Interface::SysMod::Command::ATARequest m_request;
    bool m_noCache;
    bool m_passThrough;
    unsigned int m_timeout;

private:
    std::uint32_t m_dataReceived;
    Core::SysMod::ReplyReading m_replyRead;
};

struct _ATA_IDENTIFY_DATA
{
    unsigned char bytes[512];
};

class ATAIdentify : public ATACommand
{
public:
    ATAIdentify();
    ATAIdentify(const ATAIdentify& other);
    ATAIdentify& operator=(const ATAIdentify&) = delete;
    ~ATAIdentify() override;
    // Puts the text fields and the world wide name in reading order.
    void PostProcessCommand() override;
    // A drive answers the first command after new microcode with a unit
    // attention: that is sent once more (the revision read after a flash
    // goes through here); a second unit attention fails.
    bool sendCommand(ATADevice& device) override;
    unsigned char* Buffer() const { return m_buffer.get()->bytes; }

private:
    Common::copy_ptr<_ATA_IDENTIFY_DATA> m_buffer;
    unsigned char m_sense[32];
};

class ATAReadLogExt : public ATACommand
{
public:
    // `buffer` (the caller's) holds `length` bytes, 512 a page.
    ATAReadLogExt(unsigned char logAddress, unsigned char pageNumber, unsigned char pageCount, unsigned char* buffer,
                  const unsigned short& length);
};

// Accessors shared by the SANITIZE DEVICE commands; they read the request.
class ATASanitizeCommand : public ATACommand
{
public:
    bool isCommandAborted() const { return (Result(ATA_RESULT_ERROR) & 0x04) != 0; }
};

class ATAGetSanitizeStatus : public ATASanitizeCommand
{
public:
    ATAGetSanitizeStatus();
    bool isFixedFormat() const;
    bool GetUpperCount() const { return (Result(ATA_RESULT_LBA_47_40) & 0x40) != 0; }
    unsigned short GetCount() const
    {
        return static_cast<unsigned short>(Result(ATA_RESULT_COUNT_HIGH) * 256 + Result(ATA_RESULT_COUNT_LOW));
    }
    unsigned short GetLBA() const
    {
        return static_cast<unsigned short>(Result(ATA_RESULT_LBA_7_0) + Result(ATA_RESULT_LBA_15_8) * 256);
    }
};

class ATAClearFailedSanitize : public ATASanitizeCommand
{
public:
    ATAClearFailedSanitize();
};

class ATASanitizeBlockErase : public ATASanitizeCommand
{
public:
    explicit ATASanitizeBlockErase(bool failureMode);
};

class ATASanitizeCryptoScramble : public ATASanitizeCommand
{
public:
    explicit ATASanitizeCryptoScramble(bool failureMode);
};

class ATASanitizeOverwrite : public ATASanitizeCommand
{
public:
    explicit ATASanitizeOverwrite(bool failureMode);
};

class ATARequestSense : public ATACommand
{
public:
    ATARequestSense();
    bool SenseDataAvailable() const { return (Result(ATA_RESULT_STATUS) & 0x01) != 0; }
    bool isCommandAborted() const { return (Result(ATA_RESULT_ERROR) & 0x04) != 0; }
    void GetKCQ(unsigned short key, unsigned short code, unsigned short qualifier);
};

#endif
