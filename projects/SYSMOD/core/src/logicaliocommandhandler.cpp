#include "logicaliocommandhandler.h"

#include "devicehandle.h"
#include "scsicommandhandler.h"
#include "sysmodtext.h"

#include <cstring>

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::EnTransferType;

namespace {

// CISS command status values that leave a block transfer complete.
const unsigned short kCissSuccess = 0;
const unsigned short kCissDataUnderrun = 2;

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
    const unsigned int size = blockSize ? blockSize : 512;
    const unsigned int blocks = dataLength / size;
    const bool read = static_cast<unsigned int>(transfer) == 0;
    unsigned char cdb[16];
    std::memset(cdb, 0, sizeof cdb);
    SCSICommandHandler scsi;
    unsigned char scsiStatus = 0;
    unsigned int senseLength = 0;
    bool result = false;

    switch (protocol) {
    case SPT_CISS:
    case SPT_ESXNTKRX:
    case SPT_ESXNPQI: {
        cdb[0] = read ? 0x88 : 0x8A;
        PutBigEndian(cdb + 2, lba, 8);
        PutBigEndian(cdb + 10, blocks, 4);
        unsigned short commandStatus = 0;
        result = scsi.SendSCSICommand(node, protocol, address, parentAddress, "LOGICAL_DRIVE", transfer, cdb, 16,
                                      data, dataLength, 60, nullptr, senseLength, scsiStatus, &commandStatus);
        // The CISS pass-through reports a command that never completed on the
        // drive (invalid address, hardware error, time-out, abort) through
        // its command status, with SCSI status 0; only an underrun of a
        // buffer larger than the blocks moved leaves the transfer intact.
        result = result && scsiStatus == 0 && (commandStatus == kCissSuccess || commandStatus == kCissDataUnderrun);
        break;
    }
    case SPT_SIS:
    case SPT_CSMI_PQI: {
        unsigned int drive = 0;
        if (address.size() > 4 && address.compare(0, 4, "CISS") == 0) {
            unsigned char lun[8] = {0};
            if (address.size() > 5)
                Text::HexTextToBytes(address.substr(5), lun, 8);
            drive = lun[0] | (static_cast<unsigned int>(lun[1]) << 8);
        } else if (address.size() > 4 && address.compare(0, 4, "BMIC") == 0) {
            drive = Text::ToNumber<unsigned short>(address.substr(5));
        }
        cdb[0] = read ? 0x26 : 0x27;
        cdb[1] = static_cast<unsigned char>(drive & 0xFF);
        PutBigEndian(cdb + 2, lba & 0xFFFFFFFFULL, 4);
        cdb[6] = read ? 0x20 : 0x30;
        PutBigEndian(cdb + 7, blocks & 0xFFFF, 2);
        cdb[9] = static_cast<unsigned char>((drive >> 8) & 0xFF);
        PutBigEndian(cdb + 10, lba >> 32, 4);
        PutBigEndian(cdb + 14, (blocks >> 16) & 0xFFFF, 2);
        result = scsi.SendSCSICommand(node, protocol, parentAddress, parentAddress, "ARRAY_CONTROLLER", transfer, cdb,
                                      16, data, dataLength, 60, nullptr, senseLength, scsiStatus, nullptr);
        // A block command the adapter could not carry out (failing SRB
        // status) already fails in the aacraid transport.
        result = result && scsiStatus == 0;
        break;
    }
    default:
        return false;
    }
    m_lastError = scsi.m_lastError;
    return result;
}

} // namespace SysMod
} // namespace Core
