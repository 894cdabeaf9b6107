/*
 * Builds the faults that a simulated device can be told to answer with, and hands them out from a
 * queue. Each factory fills in a kind and the fields that go with it, mostly through one shared
 * template, and leaves the rest at their defaults. The queue's consumer names the kinds it can act
 * on and gets the first match, whose remaining count drops with each use until it leaves the
 * queue.
 */
#include "simfault.h"

#include <cerrno>
#include <utility>

namespace Sim {

namespace {

// A fault of `kind` with one of its fields set.
template <typename T>
Fault Setting(Fault::Kind kind, T Fault::*field, T value)
{
    Fault f;
    f.kind = kind;
    f.*field = std::move(value);
    return f;
}

} // namespace

Fault Fault::Errno(int error, unsigned int times)
{
    Fault f = Setting(ERRNO, &Fault::error, error);
    f.remaining = times;
    return f;
}

Fault Fault::Busy(unsigned int times)
{
    return Errno(EBUSY, times);
}

Fault Fault::Vanish()
{
    Fault f;
    f.kind = VANISH;
    return f;
}

Fault Fault::CheckCondition(std::vector<std::uint8_t> sense)
{
    Fault f = Setting(CHECK_CONDITION, &Fault::sense, std::move(sense));
    // Status 02h is CHECK CONDITION, which tells the initiator that sense data is there to read.
    f.scsiStatus = 0x02;
    return f;
}

Fault Fault::CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    // Fixed-format sense data: 70h marks a current error, and the additional length of 10 counts
    // the bytes after byte 7, giving 18 in all.
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return CheckCondition(sense);
}

Fault Fault::Ignored()
{
    Fault f;
    f.kind = IGNORED;
    return f;
}

Fault Fault::Status(std::uint8_t scsiStatus)
{
    return Setting(SCSI_STATUS, &Fault::scsiStatus, scsiStatus);
}

Fault Fault::ControllerStatus(std::uint16_t commandStatus)
{
    return Setting(COMMAND_STATUS, &Fault::commandStatus, commandStatus);
}

Fault Fault::Transport(std::uint32_t hostStatus, std::uint32_t driverStatus)
{
    Fault f = Setting(TRANSPORT_STATUS, &Fault::hostStatus, hostStatus);
    f.driverStatus = driverStatus;
    return f;
}

Fault Fault::Transport(std::uint32_t hostStatus, std::uint8_t scsiStatus, std::vector<std::uint8_t> sense)
{
    // The kind stays TRANSPORT_STATUS; the SCSI status and sense data travel along with the host
    // status.
    Fault f = Transport(hostStatus, 0);
    f.scsiStatus = scsiStatus;
    f.sense = std::move(sense);
    return f;
}

Fault Fault::ShortReply(std::uint32_t length)
{
    return Setting(SHORT_REPLY, &Fault::length, length);
}

Fault Fault::ReturnCode(std::uint32_t returnCode)
{
    return Setting(RETURN_CODE, &Fault::returnCode, returnCode);
}

Fault Fault::Nvme(std::uint16_t status)
{
    return Setting(NVME_STATUS, &Fault::nvmeStatus, status);
}

// Queue order decides, not the order of the kinds asked for. Faults of other kinds are passed over
// and stay queued; with no match the caller's fault is left as it was.
bool FaultQueue::Take(std::initializer_list<Fault::Kind> kinds, Fault& taken)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        for (Fault::Kind kind : kinds) {
            if (it->kind != kind)
                continue;
            // Copied before the count drops, since the erase ends the entry's life. Busy(2) is
            // thus handed out twice, with counts of 2 and 1, and then removed.
            taken = *it;
            if (--it->remaining == 0)
                m_faults.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace Sim
