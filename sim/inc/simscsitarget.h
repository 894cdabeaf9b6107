// Transport-agnostic SCSI target model: a device or controller that answers
// CDBs. Nodes decode the driver structures and hand the command here.
#ifndef VORN_SIM_SIMSCSITARGET_H
#define VORN_SIM_SIMSCSITARGET_H

#include "simcommandlog.h"
#include "simfault.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Sim {

struct ScsiCommand
{
    enum Direction { NONE, IN, OUT, BOTH };
    std::vector<std::uint8_t> cdb;
    Direction direction = NONE;
    std::vector<std::uint8_t> dataOut;
    std::uint32_t dataInLength = 0;     // room for data from the device
};

struct ScsiReply
{
    int error = 0;                      // an ioctl-level failure (errno)
    std::uint8_t status = 0;
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> dataIn;   // at most dataInLength bytes
    std::uint16_t commandStatus = 0;    // controller command status / SRB status fault
    bool hasCommandStatus = false;      // that fault was given (its value may be 0)
    std::uint32_t hostStatus = 0;
    std::uint32_t driverStatus = 0;
    std::uint32_t returnCode = 0;       // CSMI return code fault
    bool faulted = false;

    void CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
    // A reply of CHECK CONDITION with that sense and nothing else.
    static ScsiReply CheckConditionReply(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
    // Data for the device's answer, cut to the room the command gave.
    void Answer(const std::vector<std::uint8_t>& data, std::uint32_t room);
};

// Standard INQUIRY data (36 bytes) of a `deviceType` device claiming
// `version` of the command set.
std::vector<std::uint8_t> StandardInquiryData(std::uint8_t deviceType, std::uint8_t version, const std::string& vendor,
                                              const std::string& product, const std::string& revision);
// INQUIRY page 80h: the unit serial number.
std::vector<std::uint8_t> SerialNumberPage(std::uint8_t deviceType, const std::string& serial);

class ScsiTarget
{
public:
    virtual ~ScsiTarget();

    // Logs the record (completed with the command), applies queued faults
    // and lets the model answer, under the model's lock: one command at a
    // time, whichever thread and node it comes from.
    ScsiReply Submit(const ScsiCommand& command, CommandRecord record);

    CommandLog& Log() { return m_log; }
    FaultQueue& Faults() { return m_faults; }

    // How long the device takes to answer a command (a spun-down drive
    // takes seconds): a command whose time-out is shorter ends with
    // DID_TIME_OUT, as the kernel's error handling ends it.
    std::uint32_t responseMilliseconds = 3;
    // The device's own time-out (its `timeout` file), which the SCSI
    // generic driver takes for a command sent with none.
    std::uint32_t queueTimeoutMilliseconds = 30000;
    // The largest single transfer the queue of the device's host takes
    // (max_hw_sectors_kb in bytes); 0: no limit.
    std::uint32_t maxTransferBytes = 0;
    // The scatter-gather elements one command of the device's host maps
    // (the host's sg_tablesize, the queue's max_segments); 0: no limit.
    std::uint32_t maxSegments = 0;
    // The device is reached through the kernel's own ATA translation
    // (libata: an AHCI or other ATA host), whose rules for ATA PASS-THROUGH
    // and whose sense data differ from a controller's translation.
    bool libata = false;
    // libata's residual count (ata_scsi_rbuf_fill, libata-scsi.c): the 6.1
    // series reports none, for any command (the whole buffer comes back,
    // zero-filled past the reply); 6.12 counts the commands libata answers
    // itself (INQUIRY, its VPD pages, MODE SENSE ...), never an ATA
    // PASS-THROUGH. True: the 6.12 rule.
    bool libataCountsItsOwnReplies = false;
    // The device's host is a VMware paravirtual SCSI adapter (vmw_pvscsi):
    // a command the device refuses with CHECK CONDITION before all its data
    // moved comes back from the adapter as a data run (BTSTAT_DATARUN),
    // which the driver completes as DID_ERROR alone (status byte 00h); the
    // sense the device wrote stays in the sense buffer and the kernel hands
    // it back (DRIVER_SENSE on a SCSI generic node). A refused command
    // without data completes as the device's CHECK CONDITION.
    bool refusalAsDataRun = false;
    // Replies the device cuts short: a command whose CDB begins with
    // `cdbPrefix` returns at most `length` bytes (the rest of its buffer
    // stays untouched, the residual count says so).
    struct ShortReplyRule
    {
        std::vector<std::uint8_t> cdbPrefix;
        std::uint32_t length = 0;
    };
    std::vector<ShortReplyRule> shortReplies;

protected:
    virtual ScsiReply Execute(const ScsiCommand& command) = 0;

private:
    CommandLog m_log;
    FaultQueue m_faults;
    // Recursive: a controller may hand a carried command to itself.
    std::recursive_mutex m_lock;
};

} // namespace Sim

#endif
