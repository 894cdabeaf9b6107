#include "reportluns.h"

#include "sysmodcommand.h"

#include <cstdint>
#include <cstring>

namespace Core {
namespace SysMod {

using namespace Interface::SysMod::Command;

namespace {

const std::size_t kHeaderSize = 8;

std::uint32_t ListLength(const unsigned char* header)
{
    return (static_cast<std::uint32_t>(header[0]) << 24) | (static_cast<std::uint32_t>(header[1]) << 16)
           | (static_cast<std::uint32_t>(header[2]) << 8) | header[3];
}

bool Send(const std::string& handle, unsigned char opcode, unsigned char format, unsigned char* data,
          std::uint32_t length)
{
    unsigned char cdb[12];
    std::memset(cdb, 0, sizeof cdb);
    cdb[0] = opcode;
    cdb[1] = format;
    cdb[6] = static_cast<unsigned char>(length >> 24);
    cdb[7] = static_cast<unsigned char>(length >> 16);
    cdb[8] = static_cast<unsigned char>(length >> 8);
    cdb[9] = static_cast<unsigned char>(length);
    SCSIRequest request;
    std::memset(&request, 0, sizeof request);
    request.transferType = TRANSFER_FROM_DEVICE;
    request.timeout = 1000;
    request.cdb = cdb;
    request.cdbLength = sizeof cdb;
    request.data = data;
    request.dataLength = length;
    request.sense = nullptr;
    request.senseLength = 0;
    // Only a command that completed with GOOD status left a list behind.
    return SendSCSICommand(handle, request) && request.scsiStatus == 0;
}

} // namespace

bool ReadReportLuns(const std::string& controllerHandle, unsigned char opcode, unsigned char format,
                    std::vector<unsigned char>& entries, std::size_t& count)
{
    entries.clear();
    count = 0;
    unsigned char header[kHeaderSize];
    std::memset(header, 0, sizeof header);
    if (!Send(controllerHandle, opcode, format, header, sizeof header))
        return false;
    // The length is capped before anything is added to it, so the
    // allocation length cannot overflow.
    std::size_t listLength = ListLength(header);
    if (listLength > REPORT_LUNS_MAXIMUM_ENTRIES * REPORT_LUNS_ENTRY_SIZE)
        listLength = REPORT_LUNS_MAXIMUM_ENTRIES * REPORT_LUNS_ENTRY_SIZE;
    const std::size_t announced = listLength / REPORT_LUNS_ENTRY_SIZE;
    if (announced == 0)
        return true;

    std::vector<unsigned char> reply(kHeaderSize + listLength, 0);
    if (!Send(controllerHandle, opcode, format, reply.data(), static_cast<std::uint32_t>(reply.size())))
        return false;
    // The list may have shrunk between the two reads.
    const std::size_t held = ListLength(reply.data()) / REPORT_LUNS_ENTRY_SIZE;
    count = held < announced ? held : announced;
    entries.assign(reply.begin() + kHeaderSize, reply.begin() + kHeaderSize + count * REPORT_LUNS_ENTRY_SIZE);
    return true;
}

} // namespace SysMod
} // namespace Core
