// Drive-side fakes for the wear and health readers: a SCSI device answering
// LOG SENSE by page code, an ATA device answering READ LOG EXT by log
// address and page, and an NVMe device answering Get Log Page 02h. Each
// keeps a log of what it was sent.
#ifndef VORN_OPERATIONS_TESTS_DRIVELOGFAKES_H
#define VORN_OPERATIONS_TESTS_DRIVELOGFAKES_H

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "atacommand.h"
#include "nvmecommand.h"
#include "scsicommand.h"

namespace DriveLogTest {

typedef std::vector<unsigned char> Bytes;

// A log page with its 4-byte header; the page length covers `body`.
inline Bytes logPage(unsigned char code, const Bytes& body)
{
    Bytes page(4 + body.size(), 0);
    page[0] = code;
    page[2] = static_cast<unsigned char>(body.size() >> 8);
    page[3] = static_cast<unsigned char>(body.size());
    std::copy(body.begin(), body.end(), page.begin() + 4);
    return page;
}

// Page 00h listing the given codes.
inline Bytes supportedPages(const Bytes& codes) { return logPage(0x00, codes); }

class FakeScsi : public SCSIDevice {
public:
    bool sendSCSICommand(ScsiCommand& command) const override
    {
        Interface::SysMod::Command::SCSIRequest& request = *command.Request();
        Bytes cdb(request.cdb, request.cdb + request.cdbLength);
        sent.push_back(cdb);
        request.osError = 0;
        request.commandStatus = 0;
        request.scsiStatus = 0;
        request.senseLength = 0;
        const unsigned char page = cdb[2] & 0x3F;
        const unsigned int pointer = (cdb[5] << 8) | cdb[6];
        if (cdb[0] != 0x4D || failing.count(page)) {
            request.scsiStatus = 2;
            return true;
        }
        std::map<std::pair<unsigned char, unsigned int>, Bytes>::const_iterator reply =
            pages.find(std::make_pair(page, pointer));
        if (reply == pages.end())
            reply = pages.find(std::make_pair(page, 0u));
        if (reply == pages.end()) {
            request.scsiStatus = 2;
            return true;
        }
        std::memcpy(request.data, reply->second.data(), std::min<std::size_t>(reply->second.size(), request.dataLength));
        return true;
    }
    unsigned int bufferSizeLimit() const override { return 65536; }
    bool rescanScsiBus() const override { return false; }
    bool CanSendSMPCommand() const override { return false; }
    bool sendSMPCommand(SMPCommand&) const override { return false; }
    bool sendControllerResetCommand(unsigned char) const override { return false; }

    // The reply of page `code` (for parameter pointer `pointer`; pointer 0
    // answers any pointer without a reply of its own).
    void answer(unsigned char code, const Bytes& page, unsigned int pointer = 0) { pages[std::make_pair(code, pointer)] = page; }
    unsigned int count(unsigned char page) const
    {
        unsigned int n = 0;
        for (const Bytes& cdb : sent)
            n += (cdb[2] & 0x3F) == page;
        return n;
    }

    std::map<std::pair<unsigned char, unsigned int>, Bytes> pages;
    std::set<unsigned char> failing;
    mutable std::vector<Bytes> sent;
};

class FakeAta : public ATADevice {
public:
    bool sendATACommand(ATACommand& command) const override
    {
        Interface::SysMod::Command::ATARequest& request = *command.Request();
        const unsigned char address = request.currentRegisters[2], page = request.currentRegisters[3];
        sent.push_back(std::make_pair(address, page));
        std::map<std::pair<unsigned char, unsigned char>, Bytes>::const_iterator reply =
            logs.find(std::make_pair(address, page));
        if (reply == logs.end() || refused)
            return false;
        std::memcpy(request.data, reply->second.data(), std::min<std::size_t>(reply->second.size(), request.dataLength));
        return true;
    }
    bool CanSendATACommand() const { return true; }

    Bytes& log(unsigned char address, unsigned char page)
    {
        Bytes& bytes = logs[std::make_pair(address, page)];
        bytes.resize(512);
        return bytes;
    }
    std::map<std::pair<unsigned char, unsigned char>, Bytes> logs;
    bool refused = false;
    mutable std::vector<std::pair<unsigned char, unsigned char> > sent;
};

class FakeNvme : public NVMEDevice {
public:
    bool sendNVMECommand(NVMECommand& command) const override
    {
        Interface::SysMod::Command::NVMERequest& request = *command.Request();
        ++sent;
        if (failing)
            return false;
        std::memcpy(request.data, smart.data(), std::min<std::size_t>(smart.size(), request.dataLength));
        return true;
    }
    Bytes smart = Bytes(512, 0);
    bool failing = false;
    mutable unsigned int sent = 0;
};

}  // namespace DriveLogTest

#endif
