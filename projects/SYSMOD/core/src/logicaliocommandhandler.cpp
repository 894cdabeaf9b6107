/*
 * Reads or writes blocks of a logical drive by building a 16-byte command and sending it through
 * SCSICommandHandler. The protocol picks one of two layouts: one goes to the drive's own address,
 * the other to the parent controller with the drive number inside the command. Success needs both
 * a completed transport and a zero SCSI status. If blocks did not move and the transport left no
 * error code, m_lastError becomes EIO.
 */
#include "logicaliocommandhandler.h"

#include "devicehandle.h"
#include "scsicommandhandler.h"

#include <cerrno>
#include <cstring>

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::EnTransferType;

namespace {

// Fills from the last byte backwards: 0x1234 in four bytes gives 00 00 12 34. Bits above the given
// width are dropped.
void PutBigEndian(unsigned char* out, unsigned long long value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) {
        out[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

} // namespace

LogicalIOCommandHandler::LogicalIOCommandHandler() : m_lastError(0)
{
}

bool LogicalIOCommandHandler::SendLogicalIOCommand(OpenDeviceNode& node, unsigned short protocol,
                                                   const std::string& address, const std::string& parentAddress,
                                                   EnTransferType transfer, unsigned long long lba,
                                                   unsigned char* data, unsigned int& dataLength,
                                                   unsigned short blockSize)
{
    if (!node.isOpen()) {
        m_lastError = node.m_lastError;
        return false;
    }
    // A block size of 0 means 512, which also keeps the division below from dividing by zero. 4096
    // bytes then make 8 blocks; a remainder is not counted.
    const unsigned int size = blockSize ? blockSize : 512;
    const unsigned int blocks = dataLength / size;
    // Only the enumerator with value 0 builds a read; any other transfer type builds a write
    // command.
    const bool read = static_cast<unsigned int>(transfer) == 0;
    unsigned char cdb[16];
    std::memset(cdb, 0, sizeof cdb);
    SCSICommandHandler scsi;
    unsigned char scsiStatus = 0;
    unsigned int senseLength = 0;
    bool result = false;
    bool sent = false;

    switch (protocol) {
    case SPT_CISS:
    case SPT_ESXNTKRX:
    case SPT_ESXNPQI: {
        // READ(16) and WRITE(16): the block address fills bytes 2 to 9 and the block count bytes
        // 10 to 13.
        cdb[0] = read ? 0x88 : 0x8A;
        PutBigEndian(cdb + 2, lba, 8);
        PutBigEndian(cdb + 10, blocks, 4);
        // A command the CISS pass-through reports as not completed (invalid
        // address, hardware error, time-out, abort) fails in the transport.
        unsigned short commandStatus = 0;
        result = scsi.SendSCSICommand(node, protocol, address, parentAddress, "LOGICAL_DRIVE", transfer, cdb, 16,
                                      data, dataLength, 60, nullptr, senseLength, scsiStatus, &commandStatus);
        // Kept before the status is folded into result, to tell a command the device answered with
        // an error from one that was not carried out.
        sent = result;
        result = result && scsiStatus == 0;
        // The controller's own status: the blocks did not move.
        if (!sent && scsi.m_lastError == 0 && commandStatus != 0)
            scsi.m_lastError = EIO;
        break;
    }
    case SPT_SIS:
    case SPT_CSMI_PQI: {
        // The drive number is split over two bytes: drive 0x0102 puts 02 in byte 1 and 01 in byte
        // 9.
        const unsigned int drive = ParseDeviceAddress(address).DriveNumber();
        cdb[0] = read ? 0x26 : 0x27;
        cdb[1] = static_cast<unsigned char>(drive & 0xFF);
        // Address and count are split too, low part first. Block 0x100000002 puts 2 in bytes 2 to
        // 5 and 1 in bytes 10 to 13; the count's low half goes to bytes 7 and 8, its high half to
        // 14 and 15.
        PutBigEndian(cdb + 2, lba & 0xFFFFFFFFULL, 4);
        cdb[6] = read ? 0x20 : 0x30;
        PutBigEndian(cdb + 7, blocks & 0xFFFF, 2);
        cdb[9] = static_cast<unsigned char>((drive >> 8) & 0xFF);
        PutBigEndian(cdb + 10, lba >> 32, 4);
        PutBigEndian(cdb + 14, (blocks >> 16) & 0xFFFF, 2);
        // The controller's address is passed in both places because the command itself names the
        // drive.
        result = scsi.SendSCSICommand(node, protocol, parentAddress, parentAddress, "ARRAY_CONTROLLER", transfer, cdb,
                                      16, data, dataLength, 60, nullptr, senseLength, scsiStatus, nullptr);
        // A block command the adapter could not carry out (failing SRB
        // status) already fails in the aacraid transport.
        sent = result;
        result = result && scsiStatus == 0;
        break;
    }
    default:
        return false;
    }
    m_lastError = scsi.m_lastError;
    // Sent, but the device answered with a status: the blocks did not move.
    if (sent && !result && m_lastError == 0)
        m_lastError = EIO;
    return result;
}

} // namespace SysMod
} // namespace Core
