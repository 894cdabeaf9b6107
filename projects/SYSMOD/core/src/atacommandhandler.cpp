#include "atacommandhandler.h"

#include <cstring>

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::ATARequest;
using Interface::SysMod::Command::EnTransferType;

namespace {

enum Register
{
    REG_ERROR = 0,
    REG_COUNT_HIGH = 1,
    REG_COUNT_LOW = 2,
    REG_LBA_31_24 = 3,
    REG_LBA_7_0 = 4,
    REG_LBA_39_32 = 5,
    REG_LBA_15_8 = 6,
    REG_LBA_47_40 = 7,
    REG_LBA_23_16 = 8,
    REG_DEVICE = 9,
    REG_STATUS = 10
};

bool DescriptorWithAtaStatus(const unsigned char* sense, unsigned int length)
{
    return length >= 22 && (sense[0] == 0x72 || sense[0] == 0x73) && sense[7] != 0 && sense[8] == 0x09
        && sense[9] == 0x0C;
}

// Where fixed-format sense keeps the registers. SAT puts error, status,
// device and count (7:0) in the information field (bytes 3 to 6) and the
// flags byte and LBA bytes in bytes 8 to 11. Kernels before 6.10 wrote them
// 5 and 8 bytes further on (bytes 8 to 11 and 16 to 19), leaving the
// information field 0: a status register of 0 there, beside a non-zero one
// at byte 9, is that layout (a drive always reports a status).
struct FixedLayout
{
    unsigned int registers;   // error, status, device, count (7:0)
    unsigned int flags;       // flags byte, then LBA bytes
};

FixedLayout FixedRegisters(const unsigned char* sense, unsigned int length)
{
    const bool shifted = length >= 20 && sense[3] == 0 && sense[4] == 0 && sense[5] == 0 && sense[6] == 0
        && sense[9] != 0;
    return shifted ? FixedLayout{8, 16} : FixedLayout{3, 8};
}

// The sense keys of a completed pass-through: NO SENSE, or RECOVERED ERROR
// with ATA PASS-THROUGH INFORMATION AVAILABLE. Any other key (ABORTED
// COMMAND, ILLEGAL REQUEST, MEDIUM ERROR ...) says the command failed.
bool PassThroughSenseKey(unsigned char byte)
{
    const unsigned char key = byte & 0x0F;
    return key == 0x00 || key == 0x01;
}

} // namespace

ATACommandHandler::ATACommandHandler() : m_lastError(0)
{
}

bool ATACommandHandler::ConvertToSCSIRequest(ATARequest& request, unsigned char* cdb, unsigned long cdbSize)
{
    if (!cdb || cdbSize != 16)
        return false;
    std::memset(cdb, 0, 16);
    const unsigned int kind = static_cast<unsigned int>(request.transferType);
    const unsigned char* previous = request.previousRegisters;
    const unsigned char* current = request.currentRegisters;
    cdb[0] = 0x85;
    if (kind == 0)
        cdb[1] = 0x09;
    else if (kind == 2 || kind == 4)
        cdb[1] = 0x0B;
    else
        cdb[1] = 0x07;
    // Data in: T_DIR, BYT_BLOK, length in the count (0Eh); data out: BYT_BLOK,
    // length in the count (06h); non-data: CK_COND as well (26h).
    if (kind == 0)
        cdb[2] = 0x0E;
    else if (kind == 2 || kind == 4)
        cdb[2] = 0x06;
    else
        cdb[2] = 0x26;
    cdb[3] = previous[0];
    cdb[4] = current[0];
    cdb[5] = previous[1] ? previous[1] : static_cast<unsigned char>((request.dataLength >> 17) & 0xFF);
    cdb[6] = current[1] ? current[1] : static_cast<unsigned char>((request.dataLength >> 9) & 0xFF);
    cdb[7] = previous[2];
    cdb[8] = current[2];
    cdb[9] = previous[3];
    cdb[10] = current[3];
    cdb[11] = previous[4];
    cdb[12] = current[4];
    cdb[13] = current[5];
    cdb[14] = current[6];
    cdb[15] = 0;
    return true;
}

bool ATACommandHandler::CheckSenseData(unsigned char* sense, unsigned int senseLength)
{
    if (!sense || senseLength == 0)
        return false;
    const unsigned char code = sense[0];
    if (code == 0x72 || code == 0x73) {
        if (!DescriptorWithAtaStatus(sense, senseLength))
            return false;
        return PassThroughSenseKey(sense[1]) && (sense[21] & 0x01) == 0;
    }
    if (code == 0x70 || code == 0x71) {
        // A translator that aborted the command may leave the status byte 0
        // (some kernels put the registers elsewhere in fixed-format sense):
        // its sense key tells the failure then.
        if (senseLength < 5)
            return false;
        const FixedLayout layout = FixedRegisters(sense, senseLength);
        return PassThroughSenseKey(sense[2]) && (sense[layout.registers + 1] & 0x01) == 0;
    }
    return code == 0;
}

bool ATACommandHandler::AsksForRegisters(const unsigned char* cdb)
{
    return cdb && (cdb[2] & 0x20) != 0;
}

bool ATACommandHandler::AbortedWithoutError(const unsigned char* sense, unsigned int senseLength)
{
    if (!sense || senseLength < 3)
        return false;
    const unsigned char code = sense[0] & 0x7F;
    const unsigned char key = (code >= 0x72 ? sense[1] : sense[2]) & 0x0F;
    if (key != 0x0B)
        return false;
    unsigned char registers[11];
    DecodeResultRegisters(sense, senseLength, registers);
    const unsigned char status = registers[REG_STATUS];
    return status != 0 && (status & (0x80 | 0x20 | 0x01)) == 0;
}

void ATACommandHandler::DecodeResultRegisters(const unsigned char* sense, unsigned int senseLength,
                                              unsigned char (&registers)[11])
{
    std::memset(registers, 0, sizeof registers);
    if (!sense || senseLength == 0)
        return;
    const unsigned char code = sense[0];
    if (DescriptorWithAtaStatus(sense, senseLength)) {
        std::memcpy(registers, sense + 11, 11);
        return;
    }
    if ((code == 0x70 || code == 0x71) && senseLength >= 8) {
        const FixedLayout layout = FixedRegisters(sense, senseLength);
        const unsigned char* r = sense + layout.registers;
        registers[REG_ERROR] = r[0];
        registers[REG_STATUS] = r[1];
        registers[REG_DEVICE] = r[2];
        registers[REG_COUNT_LOW] = r[3];
        if (sense[7] > 3 && senseLength >= layout.flags + 4) {
            // Command-specific information: the flags byte, then the low
            // LBA bytes in the order of the fixed format.
            const unsigned char* f = sense + layout.flags;
            registers[REG_LBA_47_40] = f[0];
            registers[REG_LBA_7_0] = f[1];
            registers[REG_LBA_15_8] = f[2];
            registers[REG_LBA_23_16] = f[3];
        }
    }
}

bool ATACommandHandler::SendATACommand(OpenDeviceNode& node, EnTransferType /*transfer*/,
                                       unsigned char* /*previousRegisters*/, unsigned char* /*currentRegisters*/,
                                       unsigned char* /*data*/, unsigned int /*dataLength*/, unsigned int /*timeout*/,
                                       unsigned char* /*sense*/, unsigned int /*senseLength*/)
{
    if (!node.isOpen())
        m_lastError = node.m_lastError;
    return false;
}

} // namespace SysMod
} // namespace Core
