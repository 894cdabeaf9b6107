/*
 * Translates an ATA request into a 16-byte SCSI ATA pass-through command block and interprets the
 * sense data that comes back. The block is built from the transfer direction, the data length and
 * two register sets, previous and current. The same block later tells whether the reply should
 * carry registers, and the sense data is decoded once for the verdict and once for the register
 * values.
 */
#include "atacommandhandler.h"

#include "sensedata.h"

#include <cstring>

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::ATARequest;
using Interface::SysMod::Command::EnTransferType;

ATACommandHandler::ATACommandHandler() : m_lastError(0)
{
}

bool ATACommandHandler::ConvertToSCSIRequest(ATARequest& request, unsigned char* cdb, unsigned long cdbSize)
{
    if (!cdb || cdbSize != 16)
        return false;
    std::memset(cdb, 0, 16);
    using namespace Interface::SysMod::Command;
    const EnTransferType kind = request.transferType;
    const bool dataIn = kind == TRANSFER_FROM_DEVICE;
    // A bidirectional transfer is sent as data out; a kind that is neither in nor out gets the
    // non-data values.
    const bool dataOut = kind == TRANSFER_TO_DEVICE || kind == TRANSFER_BIDIRECTIONAL;
    const unsigned char* previous = request.previousRegisters;
    const unsigned char* current = request.currentRegisters;
    cdb[0] = 0x85;
    if (dataIn)
        cdb[1] = 0x09;
    else if (dataOut)
        cdb[1] = 0x0B;
    else
        cdb[1] = 0x07;
    // Data in: T_DIR, BYT_BLOK, length in the count (0Eh); data out: BYT_BLOK,
    // length in the count (06h); non-data: CK_COND as well (26h).
    if (dataIn)
        cdb[2] = 0x0E;
    else if (dataOut)
        cdb[2] = 0x06;
    else
        cdb[2] = 0x26;
    cdb[3] = previous[0];
    cdb[4] = current[0];
    // A zero count register is filled from the data length in 512-byte sectors, high byte here and
    // low byte next. For 131072 bytes, 256 sectors, this gives 1 and then 0.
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
    return AtaPassThroughCompleted(DecodeSense(sense, senseLength));
}

bool ATACommandHandler::AsksForRegisters(const unsigned char* cdb)
{
    // Tests the CK_COND bit, which of the blocks built above only the non-data one sets: 26h has
    // it, 0Eh and 06h do not.
    return cdb && (cdb[2] & 0x20) != 0;
}

void ATACommandHandler::DecodeResultRegisters(const unsigned char* sense, unsigned int senseLength,
                                              unsigned char (&registers)[11])
{
    const SenseData decoded = DecodeSense(sense, senseLength);
    // The parameter is a reference to an array, so sizeof is the full 11 bytes and not a pointer's
    // size.
    std::memcpy(registers, decoded.ataRegisters, sizeof registers);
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
