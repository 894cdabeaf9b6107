// The status of SCSI and controller commands, and the process-wide registry
// that turns such a status into its status text.
//
// The registry holds two lists: rows keyed by (command status, SCSI status,
// sense key, ASC, ASCQ), where a command status of FFFFh and a byte of FFh
// match anything, and rows keyed by the low-level status. Default rows are
// added on first use; module initialisers add their own at start-up, before
// any worker thread exists. Lookups walk from the start and the first match
// wins; adding a key that is already there replaces it at the end.
#ifndef VORN_COMMANDMOD_SCSISTATUS_H
#define VORN_COMMANDMOD_SCSISTATUS_H

#include "commandstatus.h"
#include "list.h"
#include "replyreading.h"
#include "sensedata.h"

#include <cstdint>

struct _STATUS_DESCRIPTION
{
    unsigned short commandStatus;   // FFFFh: any
    unsigned char scsiStatus;       // FFh: any
    unsigned char senseKey;         // FFh: any
    unsigned char asc;              // FFh: any
    unsigned char ascq;             // FFh: any
    char const* text;               // kept as a pointer: must live until exit
};

struct _LOW_LEVEL_STATUS_DESCRIPTION
{
    int lowLevelStatus;
    char const* text;
};

Common::list<_STATUS_DESCRIPTION>& getStatusDescriptionList();
Common::list<_LOW_LEVEL_STATUS_DESCRIPTION>& getLowLevelStatusDescriptionList();

class SCSIStatus : public CommandStatus
{
public:
    static char const* DEFAULT_SUCCESS;
    static char const* DEFAULT_FAILURE;
    static char const* DEFAULT_COMMUNICATION_ERROR;

    SCSIStatus();
    ~SCSIStatus() override;

    int i32LowLevelStatus() const override { return m_lowLevelStatus; }
    unsigned short wCommandStatus() const override { return m_commandStatus; }
    unsigned short wProtocolStatus() const override { return m_scsiStatus; }
    bool hasStatusDescription() const override;
    char const* statusDescription() const override;

    unsigned char bScsiStatus() const { return m_scsiStatus; }
    unsigned char bSenseKey() const { return m_senseKey; }
    unsigned char bASC() const { return m_asc; }
    unsigned char bASCQ() const { return m_ascq; }
    // The data bytes the last run received, as the transport counted them
    // (the length asked less the residual count); 0 after a run that
    // received none or failed below the device. A field past them was not
    // read, whatever the buffer holds there.
    std::uint32_t dwDataReceived() const { return m_dataReceived; }
    // What the last run's reply was (replyreading.h), read while its sense
    // was at hand.
    Core::SysMod::ReplyReading ReplyRead() const
    {
        Core::SysMod::ReplyReading r;
        r.reply = static_cast<Core::SysMod::Reply>(m_reply);
        r.unitAttention = (m_replyFlags & kReplyUnitAttention) != 0;
        r.failure = (m_replyFlags & kReplyFailure) != 0;
        return r;
    }
    unsigned short wSenseKeyInfo() const
    {
        return static_cast<unsigned short>((m_senseKeySpecific[1] << 8) | m_senseKeySpecific[2]);
    }

    static void AddStatusDescription(unsigned short const& commandStatus, unsigned char const& scsiStatus,
                                     unsigned char const& senseKey, unsigned char const& asc,
                                     unsigned char const& ascq, char const* text);
    static void AddStatusDescription(int const& lowLevelStatus, char const* text);
    static void RemoveStatusDescription(unsigned short const& commandStatus, unsigned char const& scsiStatus,
                                        unsigned char const& senseKey, unsigned char const& asc,
                                        unsigned char const& ascq);
    static void RemoveStatusDescription(int const& lowLevelStatus);

protected:
    // Start of a run: answered, every field 0.
    void ResetStatus();
    // The run failed below the device with `error`.
    void SetLowLevelFailure(int error);
    // The device answered: command and SCSI status, and the sense when more
    // than one byte of it came back.
    void SetAnswer(unsigned short commandStatus, unsigned char scsiStatus, unsigned char const* sense,
                   std::uint32_t senseLength);
    // The end of a run, the same for controller and SCSI commands: an
    // operating-system error fails it; a clean answer is the send's result;
    // any other answer is kept with its sense and passes only as a
    // controller's data under- or overrun (command status 2 or 3).
    bool JudgeOutcome(bool sent, std::uint32_t osError, unsigned short commandStatus, unsigned char scsiStatus,
                      unsigned char const* sense, std::uint32_t senseLength,
                      Interface::SysMod::Command::EnTransferType transferType =
                          Interface::SysMod::Command::TRANSFER_FROM_DEVICE);

    bool m_answered;
    // The reply's reading, in the padding after m_answered (the layout the
    // client library builds on stays as it is).
    enum { kReplyUnitAttention = 1, kReplyFailure = 2 };
    unsigned char m_reply;
    unsigned char m_replyFlags;
    int m_lowLevelStatus;
    unsigned short m_commandStatus;
    unsigned char m_scsiStatus;
    unsigned char m_senseKey;
    unsigned char m_asc;
    unsigned char m_ascq;
    unsigned char m_senseKeySpecific[3];
    std::uint32_t m_dataReceived;

private:
    _STATUS_DESCRIPTION const* findRow() const;
};

#endif
