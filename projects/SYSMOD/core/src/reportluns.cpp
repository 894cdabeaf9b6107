/*
 * Reads a controller's LUN list by giving ReadLunList a callback that sends each CDB through
 * SendSCSICommand, and reduces the outcome to true or false.
 */
#include "reportluns.h"

#include "sysmodcommand.h"

#include <cstdint>
#include <cstring>

namespace Core {
namespace SysMod {

using namespace Interface::SysMod::Command;

bool ReadReportLuns(const std::string& controllerHandle, unsigned char opcode, unsigned char format,
                    std::vector<unsigned char>& entries, std::size_t& count)
{
    // Captures the handle by reference, which holds because the callback is used within this call.
    const LunListSend send = [&controllerHandle](unsigned char* cdb, unsigned char* data, std::uint32_t length) {
        SCSIRequest request;
        std::memset(&request, 0, sizeof request);
        request.transferType = TRANSFER_FROM_DEVICE;
        request.timeout = 1000;
        request.cdb = cdb;
        request.cdbLength = 12;
        request.data = data;
        request.dataLength = length;
        // No sense is asked for: the SCSI status alone decides whether the data counts.
        request.sense = nullptr;
        request.senseLength = 0;
        // Only a command that completed with GOOD status left a list behind.
        return SendSCSICommand(controllerHandle, request) && request.scsiStatus == 0;
    };
    const LunListRules rules = {false, true};
    return ReadLunList(send, opcode, format, REPORT_LUNS_ENTRY_SIZE, rules, entries, count) == LUN_LIST_READ;
}

} // namespace SysMod
} // namespace Core
