// Fault injection: faults queued on a device node or a device model and
// consumed by the commands that reach it, in order.
#ifndef VORN_SIM_SIMFAULT_H
#define VORN_SIM_SIMFAULT_H

#include <cstdint>
#include <deque>
#include <vector>

namespace Sim {

struct Fault
{
    enum Kind
    {
        ERRNO,            // the ioctl fails with `error`
        VANISH,           // the node disappears (ENODEV now, ENOENT on later opens)
        CHECK_CONDITION,  // SCSI status 02h with `sense`
        SCSI_STATUS,      // another SCSI status (busy, reservation conflict ...)
        COMMAND_STATUS,   // controller command status (CISS), SRB status (aacraid)
        TRANSPORT_STATUS, // SG_IO host/transport and driver status
        SHORT_REPLY,      // the device returns only `length` bytes
        RETURN_CODE,      // CSMI return code (also of a wrapped payload)
        NVME_STATUS,      // NVMe completion status
        IGNORED           // taken with good status, zeros for any data asked, and not applied
    };

    Kind kind = ERRNO;
    unsigned int remaining = 1;      // commands it applies to
    int error = 0;
    std::vector<std::uint8_t> sense;
    std::uint8_t scsiStatus = 0;
    std::uint16_t commandStatus = 0;
    std::uint32_t hostStatus = 0;
    std::uint32_t driverStatus = 0;
    std::uint32_t length = 0;
    std::uint32_t returnCode = 0;
    std::uint16_t nvmeStatus = 0;

    static Fault Errno(int error, unsigned int times = 1);
    // EBUSY `times` times, then the command goes through.
    static Fault Busy(unsigned int times);
    static Fault Vanish();
    static Fault CheckCondition(std::vector<std::uint8_t> sense);
    // Fixed-format sense with key, additional sense code and qualifier.
    static Fault CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq);
    static Fault Status(std::uint8_t scsiStatus);
    static Fault ControllerStatus(std::uint16_t commandStatus);
    static Fault Transport(std::uint32_t hostStatus, std::uint32_t driverStatus);
    // A host status beside a SCSI status and the sense in the sense buffer,
    // as an adapter's driver completes a command (the kernel hands the
    // sense back and sets the driver status as each node kind does).
    static Fault Transport(std::uint32_t hostStatus, std::uint8_t scsiStatus, std::vector<std::uint8_t> sense);
    static Fault ShortReply(std::uint32_t length);
    static Fault ReturnCode(std::uint32_t returnCode);
    static Fault Nvme(std::uint16_t status);
    static Fault Ignored();
};

class FaultQueue
{
public:
    void Push(const Fault& fault) { m_faults.push_back(fault); }
    void Clear() { m_faults.clear(); }
    bool Empty() const { return m_faults.empty(); }

    // Takes one application of the first queued fault of one of the given
    // kinds; false when none is queued.
    bool Take(std::initializer_list<Fault::Kind> kinds, Fault& taken);

private:
    std::deque<Fault> m_faults;
};

} // namespace Sim

#endif
