/*
 * Turns commands and their results into single lines of text for the log, at separate levels for
 * BMIC, SCSI and CSMI. Each Begin function writes what is about to be sent and its End counterpart
 * the outcome, repeating the opcode or CDB so that the two lines can be matched. None of them
 * checks whether logging is active; callers can ask CheckCommandLogActive first and save the
 * formatting.
 */
#include "commandlog.h"

#include "sysmodlog.h"
#include "sysmodtext.h"

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::BMICRequest;
using Interface::SysMod::Command::EnTransferType;
using Interface::SysMod::Command::SCSIRequest;

namespace {

std::string Direction(EnTransferType transfer)
{
    // Switches on the number, so a value outside these four gives an empty string and the line
    // shows "Dir:" with nothing after it.
    switch (static_cast<unsigned int>(transfer)) {
    case 0: return "In";
    case 2: return "Out";
    case 4: return "InOut";
    case 5: return "None";
    default: return std::string();
    }
}

std::string Status(bool success)
{
    return success ? "OK" : "Failed";
}

std::string Cdb(const unsigned char* cdb, unsigned long length)
{
    return Text::BytesToHex(cdb, length);
}

// Taking unsigned long also widens byte-sized values such as a SCSI status, so 2 is written as the
// digit "2" and not as a character.
std::string Decimal(unsigned long value)
{
    return std::to_string(value);
}

} // namespace

bool CheckCommandLogActive()
{
    return Log::Active();
}

void BeginLogBMICCommand(BMICRequest* request)
{
    if (!request)
        return;
    std::string line = "BMIC(" + Text::ByteToHex(request->opcode) + "," + Text::WordToHex(request->parameter)
        + ") Dir:" + Direction(request->transferType) + ",DBS:";
    // A non-zero sizeOverride replaces the byte length: an override of 8 gives "DBS:(Blocks)8",
    // while 0 with a dataLength of 512 gives "DBS:512".
    if (request->sizeOverride != 0)
        line += "(Blocks)" + Decimal(request->sizeOverride);
    else
        line += Decimal(request->dataLength);
    Log::Text(Log::LEVEL_BMIC, line);
}

void EndLogBMICCommand(bool success, BMICRequest* request)
{
    if (!request)
        return;
    Log::Text(Log::LEVEL_BMIC, "BMIC(" + Text::ByteToHex(request->opcode) + ") Status:" + Status(success));
}

void BeginLogSCSICommand(SCSIRequest* request)
{
    if (!request)
        return;
    Log::Text(Log::LEVEL_SCSI, "SCSI(" + Cdb(request->cdb, request->cdbLength) + ")");
}

void EndLogSCSICommand(bool success, SCSIRequest* request)
{
    if (!request)
        return;
    Log::Text(Log::LEVEL_SCSI, "SCSI(" + Cdb(request->cdb, request->cdbLength) + ") Status:" + Status(success)
                                   + ",bStatus:" + Decimal(request->scsiStatus) + ",LLCode:0x"
                                   + Text::WordToHex(request->osError));
}

// The pass-through variants take loose values instead of a request object. CSMICommandHandler
// passes the size of the caller's sense buffer as senseLength, so SBS shows the room offered, not
// the sense returned.
void BeginLogPTSCSICommand(EnTransferType transfer, unsigned char* cdb, unsigned long cdbLength,
                           unsigned int dataLength, unsigned int senseLength)
{
    Log::Text(Log::LEVEL_SCSI, "SCSIPT(" + Cdb(cdb, cdbLength) + ") Dir:" + Direction(transfer) + ",DBS:"
                                   + Decimal(dataLength) + ",SBS:" + Decimal(senseLength));
}

void EndLogPTSCSICommand(bool success, unsigned char* cdb, unsigned long cdbLength, unsigned int dataLength,
                         int lowLevelCode)
{
    std::string line = "SCSIPT(" + Cdb(cdb, cdbLength) + ") Status:" + Status(success);
    // The low-level code is added only on failure, unlike in EndLogSCSICommand and
    // EndLogPTCSMICommand, which write it for successes too.
    if (!success)
        line += ",LLCode:0x" + Text::WordToHex(static_cast<unsigned int>(lowLevelCode));
    line += ",DBS:" + Decimal(dataLength);
    Log::Text(Log::LEVEL_SCSI, line);
}

// sasAddress must point to at least 8 readable bytes, as that many are dumped whatever the
// transfer.
void BeginLogPTCSMICommand(unsigned char phyIdentifier, unsigned char* sasAddress, EnTransferType transfer,
                           unsigned char* cdb, unsigned long cdbLength, unsigned int dataLength,
                           unsigned int senseLength)
{
    Log::Text(Log::LEVEL_CSMI, "CSMIPT(" + Cdb(cdb, cdbLength) + ") Address:" + Text::ByteToHex(phyIdentifier)
                                   + "," + Text::BytesToHex(sasAddress, 8) + ",Dir:" + Direction(transfer)
                                   + ",DBS:" + Decimal(dataLength) + ",SBS:" + Decimal(senseLength));
}

// SendCSMISSPPassthruCommand lowers its data length to the bytes moved before calling this, so
// after a success DBS can be smaller than in the Begin line: 512 asked and 36 moved gives
// "DBS:512", then "DBS:36".
void EndLogPTCSMICommand(bool success, unsigned char* cdb, unsigned long cdbLength, unsigned int dataLength,
                         unsigned char scsiStatus, int lowLevelCode)
{
    Log::Text(Log::LEVEL_CSMI, "CSMIPT(" + Cdb(cdb, cdbLength) + "),Status:" + Status(success) + ",DBS:"
                                   + Decimal(dataLength) + ",bStatus:" + Decimal(scsiStatus) + ",LLCode:"
                                   + Text::WordToHex(static_cast<unsigned int>(lowLevelCode)));
}

} // namespace SysMod
} // namespace Core
