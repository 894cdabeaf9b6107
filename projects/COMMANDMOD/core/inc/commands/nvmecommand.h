// NVMe admin commands: identify controller and namespace, the SMART /
// health log page, firmware image download and firmware commit.
#ifndef VORN_COMMANDMOD_NVMECOMMAND_H
#define VORN_COMMANDMOD_NVMECOMMAND_H

#include "commandstatus.h"
#include "copyptr.h"
#include "replyreading.h"
#include "sysmodrequests.h"

#include <cstdint>
#include <cstring>

class NVMECommand;

class NVMEDevice
{
public:
    // True when the command completed successfully.
    virtual bool sendNVMECommand(NVMECommand& command) const = 0;
    // How many resets of the controller its commands met so far (0 where
    // none can be told): a controller reset discards what it keeps between
    // commands, such as the pieces of a firmware download.
    virtual std::uint64_t resetsMet() const { return 0; }
    virtual ~NVMEDevice() {}
};

class NVMECommand : public CommandStatus
{
public:
    NVMECommand();
    ~NVMECommand() override;

    int i32LowLevelStatus() const override { return static_cast<int>(m_request.osError); }
    unsigned short wCommandStatus() const override { return m_request.nvmeStatus; }
    unsigned short wProtocolStatus() const override { return m_request.nvmeStatus; }
    bool hasStatusDescription() const override { return false; }
    char const* statusDescription() const override { return ""; }

    virtual void PostProcessCommand();
    virtual bool sendCommand(NVMEDevice& device);

    bool operator()(NVMEDevice& device);
    // What the last run's reply was (replyreading.h).
    Core::SysMod::ReplyReading ReplyRead() const { return Core::SysMod::ReadReply(m_request); }

    void SetTimeout(unsigned int const& seconds) { m_timeout = seconds; }
    Interface::SysMod::Command::NVMERequest* Request() { return &m_request; }

protected:
    enum
    {
        WORD_OPCODE = 0,
        WORD_NSID = 1,
        WORD_DATA_ADDRESS = 6,
        WORD_DATA_LENGTH = 9,
        WORD_CDW10 = 10,
        WORD_CDW11 = 11
    };
    void SetOpcode(unsigned char opcode);
    void SetData(unsigned char* data, std::uint32_t length);
    // A command refused before it was sent: a clear failure with EINVAL.
    bool Refuse();

    Interface::SysMod::Command::NVMERequest m_request;
    unsigned int m_timeout;
};

struct _NVME_IDENTIFY_DATA
{
    unsigned char bytes[4096];
};

class NVMEIdentifyController : public NVMECommand
{
public:
    NVMEIdentifyController();
    unsigned char* Buffer() const { return m_buffer.get()->bytes; }

private:
    Common::copy_ptr<_NVME_IDENTIFY_DATA> m_buffer;
};

class NVMEIdentifyNamespace : public NVMECommand
{
public:
    NVMEIdentifyNamespace();
    unsigned char* Buffer() const { return m_buffer.get()->bytes; }

private:
    Common::copy_ptr<_NVME_IDENTIFY_DATA> m_buffer;
};

#pragma pack(push, 1)
// Log page 02h: SMART / health information (512 bytes).
struct _NVM_GET_LOG_PAGE_SMART_HEALTH_INFORMATION_LOG_ENTRY
{
    std::uint8_t criticalWarning;
    std::uint8_t compositeTemperature[2];   // kelvin, little-endian
    std::uint8_t availableSpare;
    std::uint8_t availableSpareThreshold;
    std::uint8_t percentageUsed;
    std::uint8_t enduranceGroupCriticalWarning;
    std::uint8_t reserved7[25];
    std::uint8_t dataUnitsRead[16];
    std::uint8_t dataUnitsWritten[16];
    std::uint8_t hostReadCommands[16];
    std::uint8_t hostWriteCommands[16];
    std::uint8_t controllerBusyTime[16];
    std::uint8_t powerCycles[16];
    std::uint8_t powerOnHours[16];
    std::uint8_t unsafeShutdowns[16];
    std::uint8_t mediaErrors[16];
    std::uint8_t errorLogEntries[16];
    std::uint8_t warningTemperatureTime[4];
    std::uint8_t criticalTemperatureTime[4];
    std::uint8_t temperatureSensors[8][2];
    std::uint8_t reserved216[296];
};
#pragma pack(pop)
static_assert(sizeof(_NVM_GET_LOG_PAGE_SMART_HEALTH_INFORMATION_LOG_ENTRY) == 512, "SMART log layout");

template <typename T, unsigned char N>
class NVMEGetLogPage : public NVMECommand
{
public:
    NVMEGetLogPage()
    {
        std::memset(static_cast<void*>(m_buffer.get()), 0x55, sizeof(T));
        SetOpcode(0x02);
        m_request.commandWords[WORD_NSID] = 0xFFFFFFFFu;
        m_request.commandWords[WORD_CDW10] = static_cast<std::uint32_t>(N)
                                             | (static_cast<std::uint32_t>(sizeof(T) / 4 - 1) << 16);
        m_request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
        SetData(reinterpret_cast<unsigned char*>(m_buffer.get()), sizeof(T));
    }
    virtual T* result() const { return m_buffer.get(); }

private:
    Common::copy_ptr<T> m_buffer;
};

typedef NVMEGetLogPage<_NVM_GET_LOG_PAGE_SMART_HEALTH_INFORMATION_LOG_ENTRY, 2> NVMEGetSmartLog;

class NVMEFirmwareDownload : public NVMECommand
{
public:
    // `image` stays the caller's; lengths in dwords.
    NVMEFirmwareDownload(unsigned char* image, unsigned int lengthInDwords, unsigned int chunkInDwords);
    // One command a chunk; a failed chunk ends the download. A controller
    // reset met after the first chunk discards the chunks sent before it
    // (the controller keeps none across a reset): the download starts
    // again from offset 0, `kRestarts` times at most; one more reset stops
    // it, failed, with DiscardedByReset().
    bool sendCommand(NVMEDevice& device) override;
    enum { kRestarts = 1 };
    // The download was stopped because the controller reset again after
    // its restarts: what it holds of the image is not whole.
    bool DiscardedByReset() const { return m_discarded; }
    // How many times it started again from offset 0.
    unsigned int Restarts() const { return m_restarts; }

private:
    unsigned char* m_image;
    unsigned int m_lengthInDwords;
    unsigned int m_chunkInDwords;
    bool m_discarded = false;
    unsigned int m_restarts = 0;
};

class NVMEFirmwareCommit : public NVMECommand
{
public:
    enum EnFirmwareCommitAction
    {
        REPLACE_NO_ACTIVATE = 0,
        REPLACE_ACTIVATE_ON_RESET = 1,
        ACTIVATE_ON_RESET = 2,
        ACTIVATE_WITHOUT_RESET = 3,
        ACTIVATE = 256,
        REPLACE_ACTIVATE = 512
    };
    enum { MAX_SLOT = 7 };

    NVMEFirmwareCommit(EnFirmwareCommitAction action, unsigned char slot, unsigned int timeoutSeconds);
    // Refuses, without sending, a slot above 7 and an action without a
    // commit action code of its own.
    bool sendCommand(NVMEDevice& device) override;

private:
    EnFirmwareCommitAction m_action;
    unsigned char m_slot;
    unsigned int m_commitTimeout;
};

#endif
