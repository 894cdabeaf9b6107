#include "sgiorequest.h"

#include "fmitem.h"
#include "platform.h"
#include "sensedata.h"
#include "sendioctl.h"
#include "sysfsattribute.h"
#include "sysmodlog.h"

#include <cerrno>
#include <cstring>
#include <linux/bsg.h>
#include <map>
#include <mutex>
#include <scsi/sg.h>

namespace Core {
namespace SysMod {

static_assert(sizeof(struct sg_io_v4) == 160, "SG_IO version 4 header");
static_assert(sizeof(sg_io_hdr_t) == 88, "SG_IO version 3 header");
static_assert(SG_IO == 0x2285, "SG_IO request");

namespace {
const unsigned long kSgIo = 0x2285UL;
const std::uint32_t kDriverStatusMask = 0x0F;
const std::uint32_t kDriverSense = 0x08;
const std::uint8_t kCheckCondition = 0x02;
const std::uint32_t kDefaultTimeoutSeconds = 60;
const std::uint32_t kMinimumTimeoutSeconds = 7;

// The bytes a transfer of `length` with residual count `resid` moved: a
// residual below 0 or above the length (a driver's nonsense) moves nothing
// that can be trusted.
std::uint32_t Received(std::uint32_t length, std::int64_t resid)
{
    if (resid < 0 || resid > static_cast<std::int64_t>(length))
        return 0;
    return length - static_cast<std::uint32_t>(resid);
}

// The queue folder of the disk behind a SCSI device folder; empty when
// the device has none (tapes, enclosure processors, controllers).
std::string DiskQueueBelow(const std::string& deviceFolder)
{
    Common::list<FMItem> disks;
    FMDirectory(deviceFolder + "/block").GetChildren(disks);
    for (FMItem& disk : disks)
        return disk.path() + "/queue";
    return std::string();
}

// A decimal attribute of at most 9 digits; 0 when absent or unreadable.
std::uint64_t DecimalAttribute(const std::string& path)
{
    std::string text;
    if (ReadAttribute(path, text) != ATTRIBUTE_PRESENT || !IsDecimal(text) || text.size() > 9)
        return 0;
    return std::stoull(text);
}

// The smaller of two limits, 0 meaning none.
std::uint64_t Tighter(std::uint64_t a, std::uint64_t b)
{
    if (a == 0)
        return b;
    if (b == 0)
        return a;
    return a < b ? a : b;
}

// The bytes one command maps when every page of the caller's buffer is a
// segment of its own: the block layer does not promise to merge them.
const std::uint64_t kBytesPerSegment = 4096;
// The SCSI generic driver's element size when its parameter is not shown.
const std::uint64_t kScatterElementSize = 32768;
// The most segments a SCSI device's queue takes (SG_MAX_SEGMENTS), however
// large the host's table.
const std::uint64_t kMostSegments = 2048;
} // namespace

namespace {
// A node's kind and its entry in sysfs: the class entry of a bsg or SCSI
// generic node, the /sys/block entry of a disk.
struct NodeEntry
{
    enum Kind { BSG, GENERIC, BLOCK } kind = BLOCK;
    std::string path;   // empty: no node name
};

NodeEntry EntryOf(const std::string& nodePath)
{
    NodeEntry entry;
    const std::string name = FMItem::baseName(nodePath);
    if (name.empty())
        return entry;
    if (nodePath.compare(0, 9, "/dev/bsg/") == 0) {
        entry.kind = NodeEntry::BSG;
        entry.path = "/sys/class/bsg/" + name;
    } else if (name.compare(0, 2, "sg") == 0) {
        entry.kind = NodeEntry::GENERIC;
        entry.path = "/sys/class/scsi_generic/" + name;
    } else {
        entry.path = "/sys/block/" + name;
    }
    return entry;
}

std::uint32_t ReadHostTransferLimit(const NodeEntry& entry)
{
    // The node's SCSI device folder and, where it has one, its disk's queue.
    const std::string device = entry.path + "/device";
    std::string queue;
    // A segment is a page of the caller's buffer on a block or bsg node
    // (mapped in place); the SCSI generic driver copies into its own
    // elements of scatter_elem_sz bytes, one segment each.
    std::uint64_t segment = kBytesPerSegment;
    if (entry.kind == NodeEntry::BSG) {
        queue = DiskQueueBelow(device);
    } else if (entry.kind == NodeEntry::GENERIC) {
        queue = DiskQueueBelow(device);
        segment = DecimalAttribute("/sys/module/sg/parameters/scatter_elem_sz");
        if (segment == 0)
            segment = kScatterElementSize;
        if (segment < kBytesPerSegment)
            segment = kBytesPerSegment;
    } else {
        queue = entry.path + "/queue";
    }

    // A block or bsg node maps the caller's buffer where it lies: one that
    // does not start on a page boundary lies on a page more than its
    // length fills, so a segment is kept for that page.
    const bool inPlace = segment == kBytesPerSegment;
    auto mapped = [inPlace, segment](std::uint64_t segments) -> std::uint64_t {
        if (segments == 0)
            return 0;
        return (inPlace && segments > 1 ? segments - 1 : segments) * segment;
    };
    std::uint64_t limit = 0;
    if (!queue.empty()) {
        limit = Tighter(limit, DecimalAttribute(queue + "/max_hw_sectors_kb") * 1024);
        limit = Tighter(limit, mapped(DecimalAttribute(queue + "/max_segments")));
    }
    // The host's own limits hold for every node of its devices, with a
    // disk queue or without one (the SCSI generic driver's scatter-gather
    // table is the host's sg_tablesize): the device folder is named
    // host:channel:target:lun.
    const std::string address = FMItem(device).canonicalBaseName();
    const std::size_t colon = address.find(':');
    if (colon != std::string::npos && colon != 0 && IsDecimal(address.substr(0, colon)) && colon <= 9) {
        const std::string host = "/sys/class/scsi_host/host" + address.substr(0, colon);
        std::uint64_t elements = DecimalAttribute(host + "/sg_tablesize");
        if (elements > kMostSegments)
            elements = kMostSegments;
        limit = Tighter(limit, mapped(elements));
        limit = Tighter(limit, DecimalAttribute(host + "/max_sectors") * 512);
    }
    return limit > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(limit);
}

// The limits read for each node, with the text of its sysfs entry's link
// when they were read. The limits are the driver's and the host's, fixed
// while the device sits where it is; sysfs writes the link's text from
// where the device sits, so a node that now names another device (another
// text) is read again. Every command of a download asks: one link read,
// where reading the limits costs a dozen files and a look at every folder
// on the way to the device. A kept limit is only this layer's early word:
// the kernel still holds every command to its own.
struct KeptLimit
{
    std::string linkText;
    std::uint64_t installation;
    std::uint32_t limit;
};
std::mutex s_hostLimitsLock;
std::map<std::string, KeptLimit> s_hostLimits;
} // namespace

std::uint32_t HostTransferLimit(const std::string& nodePath)
{
    const NodeEntry entry = EntryOf(nodePath);
    if (entry.path.empty())
        return 0;
    std::string text;
    if (!ReadLinkText(entry.path, text))
        return ReadHostTransferLimit(entry);
    const std::uint64_t installation = PlatformInstallations();
    {
        std::lock_guard<std::mutex> hold(s_hostLimitsLock);
        const auto kept = s_hostLimits.find(nodePath);
        if (kept != s_hostLimits.end() && kept->second.linkText == text &&
            kept->second.installation == installation)
            return kept->second.limit;
    }
    const std::uint32_t limit = ReadHostTransferLimit(entry);
    // Nothing readable (a device going away) is never kept.
    if (limit != 0) {
        std::lock_guard<std::mutex> hold(s_hostLimitsLock);
        s_hostLimits[nodePath] = KeptLimit{text, installation, limit};
    }
    return limit;
}

namespace {
// kmalloc's largest buffer (KMALLOC_MAX_SIZE on x86-64, 6.1 and 6.12).
const std::uint64_t kLargestKernelBuffer = 4u << 20;
// The block layer's segment size when a host sets none (BLK_MAX_SEGMENT_SIZE).
const std::uint64_t kDefaultSegmentSize = 65536;

// A SCSI host's name: "host" and its number, of at most nine digits.
bool IsHostName(const std::string& name)
{
    return name.size() > 4 && name.size() <= 13 && name.compare(0, 4, "host") == 0 && IsDecimal(name.substr(4));
}

// The SCSI host folders (hostN) directly below a PCI function's folder.
Common::list<FMItem> HostsBelow(const std::string& adapterFolder)
{
    Common::list<FMItem> children;
    Common::list<FMItem> hosts;
    const std::string folder = adapterFolder.empty() ? std::string() : FMItem(adapterFolder).canonicalName();
    if (folder.empty())
        return hosts;
    FMDirectory(folder).GetChildren(children);
    for (FMItem& child : children)
        if (IsHostName(child.baseName()))
            hosts.push_back(child);
    return hosts;
}

// The queue folders of the disks that sit below the SCSI host `hostName`
// (hostN): the SCSI devices named N:channel:target:lun, each with the disk
// it carries. One listing of the bus's devices and one of each device of
// that host, where telling which entries of /sys/block sit below the host
// took a link read for every disk of the machine, at every flash.
Common::list<std::string> DiskQueuesBelow(const std::string& hostName)
{
    Common::list<std::string> queues;
    if (!IsHostName(hostName))
        return queues;
    // "1:" is host 1's prefix and not host 11's.
    const std::string prefix = hostName.substr(4) + ":";
    Common::list<FMItem> devices;
    FMDirectory("/sys/bus/scsi/devices").GetChildren(devices);
    for (FMItem& device : devices) {
        if (device.baseName().compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string queue = DiskQueueBelow(device.path());
        if (!queue.empty())
            queues.push_back(queue);
    }
    return queues;
}

std::uint32_t Clamped(std::uint64_t limit)
{
    return limit > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(limit);
}
} // namespace

std::uint32_t AacraidSrbLimit(const std::string& adapterFolder)
{
    std::uint64_t limit = 0;
    for (FMItem& host : HostsBelow(adapterFolder)) {
        for (const std::string& queue : DiskQueuesBelow(host.baseName())) {
            limit = Tighter(limit, DecimalAttribute(queue + "/max_segment_size"));
            limit = Tighter(limit, DecimalAttribute(queue + "/max_hw_sectors_kb") * 1024);
        }
    }
    if (limit == 0)
        limit = kDefaultSegmentSize;
    return Clamped(Tighter(limit, kLargestKernelBuffer));
}

std::uint32_t CsmiTransferLimit(const std::string& adapterFolder)
{
    std::uint64_t limit = 0;
    for (FMItem& host : HostsBelow(adapterFolder)) {
        std::uint64_t elements = DecimalAttribute("/sys/class/scsi_host/" + host.baseName() + "/sg_tablesize");
        if (elements > kMostSegments)
            elements = kMostSegments;
        limit = Tighter(limit, elements * kBytesPerSegment);
        for (const std::string& queue : DiskQueuesBelow(host.baseName()))
            limit = Tighter(limit, DecimalAttribute(queue + "/max_hw_sectors_kb") * 1024);
    }
    return Clamped(limit);
}

std::uint32_t SgTimeoutMilliseconds(std::uint32_t seconds)
{
    if (seconds == 0)
        seconds = kDefaultTimeoutSeconds;
    else if (seconds < kMinimumTimeoutSeconds)
        seconds = kMinimumTimeoutSeconds;
    unsigned long long milliseconds = static_cast<unsigned long long>(seconds) * 1000ULL + 1ULL;
    return milliseconds > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(milliseconds);
}

bool SgTransportFailed(std::uint32_t hostStatus, std::uint32_t driverStatus)
{
    std::uint32_t driver = driverStatus & kDriverStatusMask;
    return hostStatus != 0 || (driver != 0 && driver != kDriverSense);
}

namespace {

const std::uint32_t kDidError = 0x07;
const unsigned char kSenseNoSense = 0x0;
const unsigned char kSenseRecoveredError = 0x1;
const unsigned char kSenseCompleted = 0xF;

// The host statuses a driver completes a command with whose sense it hands
// back as the device's: a command the device refused. vmw_pvscsi completes
// a command its disk refused before the data moved (the adapter reports a
// data run) as DID_ERROR with status byte 00h, the sense the disk wrote left
// in the sense buffer (the midlayer clears that buffer before each command,
// scsi_queue_rq, and the driver clears its first byte whenever the disk's
// status was not CHECK CONDITION, so sense there is this command's CHECK
// CONDITION).
// Every other host status (DID_TIME_OUT, DID_RESET, DID_ABORT,
// DID_SOFT_ERROR, DID_BUS_BUSY ...) says the command may not have run to
// its end: a transport fault, with sense or without.
const std::uint32_t kHostStatusesCarryingTheDevicesSense[] = {kDidError};

bool CarriesTheDevicesSense(std::uint32_t hostStatus)
{
    for (std::uint32_t carrying : kHostStatusesCarryingTheDevicesSense)
        if (hostStatus == carrying)
            return true;
    return false;
}

} // namespace

bool SgDeviceRefused(std::uint8_t scsiStatus, const unsigned char* sense, std::uint32_t senseStored)
{
    if ((scsiStatus != 0 && scsiStatus != kCheckCondition) || sense == nullptr || senseStored < 8)
        return false;
    const SenseData decoded = DecodeSense(sense, senseStored);
    if (!decoded.decoded)
        return false;
    // Sense that says the command completed (NO SENSE, RECOVERED ERROR,
    // COMPLETED) beside a host error proves nothing about the data: the
    // host's word stands.
    return decoded.senseKey != kSenseNoSense && decoded.senseKey != kSenseRecoveredError &&
           decoded.senseKey != kSenseCompleted;
}

bool JudgeSgAnswer(SgIoOutcome& outcome, const unsigned char* sense)
{
    if (!SgTransportFailed(outcome.hostStatus, outcome.driverStatus))
        return true;
    const std::uint32_t driver = outcome.driverStatus & kDriverStatusMask;
    if (CarriesTheDevicesSense(outcome.hostStatus) && (driver == 0 || driver == kDriverSense) &&
        SgDeviceRefused(outcome.scsiStatus, sense, outcome.senseStored)) {
        Log::Line(Log::LEVEL_SCSI,
                  "SGIO host status 0x%04X, SCSI status 0x%02X beside the device's sense: its refusal, "
                  "CHECK CONDITION",
                  outcome.hostStatus, outcome.scsiStatus);
        outcome.hostStatus = 0;
        outcome.scsiStatus = kCheckCondition;
        return true;
    }
    outcome.error = EIO;
    return false;
}

bool SendSgIoV4(int fd, Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                unsigned int cdbLength, unsigned char* data, unsigned int dataLength, unsigned char* sense,
                unsigned int senseLength, std::uint32_t timeoutMilliseconds, SgIoOutcome& outcome)
{
    outcome = SgIoOutcome();
    using namespace Interface::SysMod::Command;
    if (transfer == TRANSFER_BIDIRECTIONAL && dataLength != 0) {
        // Linux removed bidirectional commands from bsg: the driver answers
        // EOPNOTSUPP. Refused here, before the ioctl, so that no caller
        // mistakes it for something the device said.
        Log::Line(Log::LEVEL_SCSI,
                  "SG_IO v4 with data in both directions refused: the kernel's bsg driver has no "
                  "bidirectional commands");
        outcome.error = EOPNOTSUPP;
        return false;
    }
    struct sg_io_v4 header;
    std::memset(&header, 0, sizeof header);
    header.guard = 'Q';
    header.protocol = BSG_PROTOCOL_SCSI;
    header.subprotocol = BSG_SUB_PROTOCOL_SCSI_CMD;
    header.request_len = cdbLength;
    header.request = reinterpret_cast<std::uintptr_t>(cdb);
    header.max_response_len = sense ? senseLength : 0;
    header.response = reinterpret_cast<std::uintptr_t>(sense);
    if (transfer == TRANSFER_TO_DEVICE) {
        header.dout_xfer_len = dataLength;
        header.dout_xferp = reinterpret_cast<std::uintptr_t>(data);
    }
    if (transfer == TRANSFER_FROM_DEVICE) {
        header.din_xfer_len = dataLength;
        header.din_xferp = reinterpret_cast<std::uintptr_t>(data);
    }
    header.timeout = timeoutMilliseconds;

    outcome.ioctlSucceeded = SendIOCTL(fd, kSgIo, &header, outcome.error, 10);
    outcome.scsiStatus = static_cast<std::uint8_t>(header.device_status & 0xFF);
    outcome.hostStatus = header.transport_status;
    outcome.driverStatus = header.driver_status;
    if (!outcome.ioctlSucceeded)
        return false;
    outcome.senseStored = header.response_len < header.max_response_len ? header.response_len
                                                                        : header.max_response_len;
    outcome.dataReceived = Received(header.din_xfer_len, header.din_resid);
    return JudgeSgAnswer(outcome, sense);
}

bool SendSgIoV3(int fd, Interface::SysMod::Command::EnTransferType transfer, unsigned char* cdb,
                unsigned int cdbLength, unsigned char* data, unsigned int dataLength, unsigned char* sense,
                unsigned int senseLength, std::uint32_t timeoutMilliseconds, SgIoOutcome& outcome)
{
    sg_io_hdr_t header;
    std::memset(&header, 0, sizeof header);
    header.interface_id = 'S';
    switch (transfer) {
    case Interface::SysMod::Command::TRANSFER_FROM_DEVICE: header.dxfer_direction = SG_DXFER_FROM_DEV; break;
    case Interface::SysMod::Command::TRANSFER_TO_DEVICE: header.dxfer_direction = SG_DXFER_TO_DEV; break;
    case Interface::SysMod::Command::TRANSFER_BIDIRECTIONAL: header.dxfer_direction = SG_DXFER_TO_FROM_DEV; break;
    default: header.dxfer_direction = SG_DXFER_NONE; break;
    }
    header.cmd_len = static_cast<unsigned char>(cdbLength);
    header.mx_sb_len = static_cast<unsigned char>(sense ? (senseLength < 255 ? senseLength : 255) : 0);
    // A command without a data direction carries no data: the block node
    // refuses a length without a direction (EINVAL).
    const bool noData = header.dxfer_direction == SG_DXFER_NONE;
    header.dxfer_len = noData ? 0 : dataLength;
    header.dxferp = noData ? nullptr : data;
    header.cmdp = cdb;
    header.sbp = sense;
    header.timeout = timeoutMilliseconds;

    outcome = SgIoOutcome();
    outcome.ioctlSucceeded = SendIOCTL(fd, kSgIo, &header, outcome.error, 10);
    outcome.scsiStatus = header.status;
    outcome.hostStatus = header.host_status;
    outcome.driverStatus = header.driver_status;
    if (!outcome.ioctlSucceeded)
        return false;
    outcome.senseStored = header.sb_len_wr < header.mx_sb_len ? header.sb_len_wr : header.mx_sb_len;
    if (header.dxfer_direction == SG_DXFER_FROM_DEV || header.dxfer_direction == SG_DXFER_TO_FROM_DEV)
        outcome.dataReceived = Received(header.dxfer_len, header.resid);
    return JudgeSgAnswer(outcome, sense);
}

} // namespace SysMod
} // namespace Core
