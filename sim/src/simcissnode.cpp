#include "simcissnode.h"

#include "simsgio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/cciss_ioctl.h>
#include <sys/ioctl.h>

namespace Sim {

namespace {
// CISS command statuses.
const std::uint16_t kCmdSuccess = 0;
const std::uint16_t kCmdTargetStatus = 1;
const std::uint16_t kCmdDataUnderrun = 2;
const std::uint16_t kCmdInvalid = 4;
const std::uint16_t kCmdTimeout = 0x0B;
const unsigned char kTypeCommand = 0;
// The driver gathers a big pass-through into at most 32 chunks.
const std::uint64_t kBigChunks = 32;
} // namespace

CissNode::CissNode(std::shared_ptr<ArrayController> controller, bool bsg)
    : m_controller(std::move(controller)), m_bsg(bsg)
{
}

int CissNode::Handle(unsigned long request, void* argument)
{
    if (request == SIM_SG_IO)
        return AnswerSgIo(argument, m_bsg ? SgNodeKind::BSG : SgNodeKind::GENERIC, *m_controller, CallOpenFlags());
    if (m_bsg)
        return Fail(ENOTTY);
    const bool pqi = driver == "smartpqi";
    if (request == CCISS_REGNEWD) {
        if (pqi && rescanError)
            return Fail(rescanError);
        ++registrations;
        // In the controller's log too, so tests see it among the commands.
        CommandRecord record;
        record.route = "CCISS_REGNEWD";
        record.request = request;
        m_controller->Log().push_back(record);
        return 0;
    }
    if (request == CCISS_GETDRIVVER) {
        if (!argument)
            return Fail(EFAULT);
        DriverVer_type version = driverVersion;
        std::memcpy(argument, &version, sizeof version);
        return 0;
    }
    if (request == CCISS_GETPCIINFO) {
        if (!argument)
            return Fail(EFAULT);
        cciss_pci_info_struct info;
        std::memset(&info, 0, sizeof info);
        info.bus = pciBus;
        info.dev_fn = pciDevFn;
        info.domain = pciDomain;
        info.board_id = boardId;
        std::memcpy(argument, &info, sizeof info);
        return 0;
    }
    if (request == CCISS_PASSTHRU) {
        if (!argument)
            return Fail(pqi ? EINVAL : EFAULT);
        if (!HoldsRawIo())
            return Fail(EPERM);
        IOCTL_Command_struct* command = static_cast<IOCTL_Command_struct*>(argument);
        unsigned char type = 0;
        std::memcpy(&type, &command->Request.Type, 1);
        // pqi_passthru_ioctl takes commands only (no messages).
        if (pqi && (type & 0x07) != kTypeCommand)
            return Fail(EINVAL);
        return PassThrough(request, command, command->buf_size, "CCISS_PASSTHRU");
    }
    if (request == CCISS_BIG_PASSTHRU) {
        // smartpqi has no big pass-through: its ioctl switch ends in EINVAL.
        // Kept in the controller's log, so tests see that one was tried.
        if (pqi) {
            CommandRecord record;
            record.route = "CCISS_BIG_PASSTHRU";
            record.request = request;
            record.values["refused"] = EINVAL;
            m_controller->Log().push_back(record);
            return Fail(EINVAL);
        }
        if (!HoldsRawIo())
            return Fail(EPERM);
        if (!argument)
            return Fail(EFAULT);
        BIG_IOCTL_Command_struct* command = static_cast<BIG_IOCTL_Command_struct*>(argument);
        if (command->malloc_size == 0 || command->malloc_size > MAX_KMALLOC_SIZE
            || command->buf_size > static_cast<std::uint64_t>(command->malloc_size) * kBigChunks)
            return Fail(EINVAL);
        m_mallocSize = command->malloc_size;
        int result = PassThrough(request, command, command->buf_size, "CCISS_BIG_PASSTHRU");
        m_mallocSize = 0;
        return result;
    }
    return Fail(ENOTTY);
}

template <typename Command>
int CissNode::PassThrough(unsigned long request, Command* command, std::uint32_t bufferSize, const char* route)
{
    unsigned char type = 0;
    std::memcpy(&type, &command->Request.Type, 1);
    const unsigned int direction = (type >> 6) & 0x03;
    if (command->Request.CDBLen > 16)
        return Fail(EINVAL);
    // The driver refuses a data direction without a buffer size.
    if (direction != 0 && bufferSize == 0)
        return Fail(EINVAL);
    if (direction != 0 && bufferSize && !command->buf)
        return Fail(EFAULT);

    CommandRecord record;
    record.route = route;
    record.request = request;
    std::memcpy(record.address.data(), &command->LUN_info, 8);
    record.raw.assign(reinterpret_cast<std::uint8_t*>(command), reinterpret_cast<std::uint8_t*>(command) + sizeof *command);
    record.values["type"] = type;
    record.values["timeout"] = command->Request.Timeout;
    record.values["cdb_len"] = command->Request.CDBLen;
    record.values["buf_size"] = bufferSize;
    record.values["direction"] = direction;
    if (m_mallocSize)
        record.values["malloc_size"] = m_mallocSize;

    ScsiCommand scsi;
    scsi.cdb.assign(command->Request.CDB, command->Request.CDB + command->Request.CDBLen);
    scsi.direction = direction == 1 ? ScsiCommand::OUT
        : direction == 2            ? ScsiCommand::IN
        : direction == 3            ? ScsiCommand::BOTH
                                    : ScsiCommand::NONE;
    if (direction == 1 || direction == 3)
        scsi.dataOut.assign(command->buf, command->buf + bufferSize);
    if (direction == 2 || direction == 3)
        scsi.dataInLength = bufferSize;

    std::memset(&command->error_info, 0, sizeof command->error_info);
    LunAddress lun = record.address;
    ScsiTarget* target = m_controller->FindTarget(lun);
    if (!target) {
        // Nothing at that address: the command never reaches a device.
        m_controller->Log().push_back(record);
        command->error_info.CommandStatus = kCmdInvalid;
        return 0;
    }
    ScsiReply reply = target->Submit(scsi, record);
    if (reply.error)
        return Fail(reply.error);
    std::size_t moved = std::min<std::size_t>(reply.dataIn.size(), scsi.dataInLength);
    if (moved)
        std::memcpy(command->buf, reply.dataIn.data(), moved);
    // Both drivers read into a zeroed kernel buffer and copy all of it back
    // (hpsa_passthru_ioctl, hpsa_big_passthru_ioctl, pqi_passthru_ioctl):
    // what did not come back reaches the caller as zeros.
    if (direction == 2 && moved < scsi.dataInLength)
        std::memset(command->buf + moved, 0, scsi.dataInLength - moved);
    command->error_info.ScsiStatus = reply.status;
    std::size_t senseCount = std::min<std::size_t>(reply.sense.size(), sizeof command->error_info.SenseInfo);
    if (senseCount)
        std::memcpy(command->error_info.SenseInfo, reply.sense.data(), senseCount);
    command->error_info.SenseLen = static_cast<BYTE>(senseCount);
    // hpsa copies the controller's error information whole; smartpqi clears
    // it and fills in only the statuses and the sense, so its residual
    // count is always 0.
    if (driver != "smartpqi")
        command->error_info.ResidualCnt = static_cast<DWORD>(scsi.dataInLength - moved);
    if (reply.commandStatus)
        command->error_info.CommandStatus = reply.commandStatus;
    else if (reply.hostStatus != 0)
        // The device did not complete it: the controller ends it timed out.
        command->error_info.CommandStatus = kCmdTimeout;
    else if (reply.status != 0)
        command->error_info.CommandStatus = kCmdTargetStatus;
    else if (moved < scsi.dataInLength)
        command->error_info.CommandStatus = kCmdDataUnderrun;
    else
        command->error_info.CommandStatus = kCmdSuccess;
    return 0;
}

} // namespace Sim
