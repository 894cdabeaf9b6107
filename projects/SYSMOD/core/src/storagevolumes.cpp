// The operating system's block devices behind one adapter, identified from
// sysfs, SCSI vital product data and ATA IDENTIFY, and the size and geometry
// of one volume.
#include "sysmoddiscovery.h"

#include "busyerrors.h"
#include "busynodes.h"
#include "commonstring.h"
#include "devicehandle.h"
#include "fmitem.h"
#include "opendevicenode.h"
#include "platform.h"
#include "replyreading.h"
#include "scsicommandhandler.h"
#include "sensedata.h"
#include "sendioctl.h"
#include "sysmodlog.h"
#include "sysfsattribute.h"
#include "sysmodtext.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/cciss_ioctl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <memory>
#include <mntent.h>
#include <mutex>
#include <string_view>
#include <sys/ioctl.h>
#include <unordered_map>
#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

std::map<std::string, std::string> s_PartitionMountMap;
const char VOLUME_NOT_ANSWERING[] = "NOT_ANSWERING";

using namespace Core::SysMod;

namespace {

const std::size_t kInquiryLength = 96;
const std::size_t kIdentifyLength = 512;

void AddMountEntries(const char* path, bool swapOnly)
{
    FILE* file = GetPlatform().FOpen(path, "re");
    if (!file)
        return;
    struct mntent entry;
    char buffer[4096];
    while (::getmntent_r(file, &entry, buffer, sizeof buffer)) {
        if (!entry.mnt_fsname || !entry.mnt_dir)
            continue;
        if (swapOnly && std::strcmp(entry.mnt_dir, "swap") != 0)
            continue;
        const std::string device = entry.mnt_fsname;
        const std::string directory = Common::Trim(entry.mnt_dir);
        const auto found = s_PartitionMountMap.find(device);
        if (found == s_PartitionMountMap.end())
            s_PartitionMountMap[device] = directory;
        else
            found->second += "," + directory;
    }
    GetPlatform().FClose(file);
}

void RebuildPartitionMountMap()
{
    s_PartitionMountMap.clear();
    AddMountEntries("/etc/mtab", false);
    AddMountEntries("/etc/fstab", true);
}

// An entry without size (0 sectors) or removable is no volume to list; so
// is one whose size or removable attribute is malformed.
bool PresentAndFixed(const std::string& path, bool checkRemovable)
{
    std::string size;
    switch (ReadAttribute(path + "/size", size)) {
    case ATTRIBUTE_MISSING:
        break;
    case ATTRIBUTE_PRESENT:
        if (IsDecimal(size)) {
            if (size == "0")
                return false;
            break;
        }
        // fall through
    case ATTRIBUTE_EMPTY:
    case ATTRIBUTE_TOO_LONG:
        Log::Line(Log::LEVEL_DISCOVERY, "Block device %s skipped: malformed size attribute.", path.c_str());
        return false;
    }
    if (!checkRemovable)
        return true;
    std::string removable;
    switch (ReadAttribute(path + "/removable", removable)) {
    case ATTRIBUTE_MISSING:
        return true;
    case ATTRIBUTE_PRESENT:
        if (removable == "0")
            return true;
        if (removable == "1")
            return false;
        // fall through
    case ATTRIBUTE_EMPTY:
    case ATTRIBUTE_TOO_LONG:
        Log::Line(Log::LEVEL_DISCOVERY, "Block device %s skipped: malformed removable attribute.", path.c_str());
        return false;
    }
    return false;
}

// "/dev/" + the block device's name, its first "!" a "/".
std::string NodeOfBlockDevice(const std::string& name)
{
    std::string node = name;
    std::size_t bang = node.find('!');
    if (bang != std::string::npos)
        node[bang] = '/';
    return "/dev/" + node;
}

// The block device's name in /sys/block for its node: the kernel writes the
// "/" of a node below /dev (/dev/cciss/c0d0) as "!" (cciss!c0d0).
std::string SysfsNameOfNode(const std::string& node)
{
    std::string name = node.compare(0, 5, "/dev/") == 0 ? node.substr(5) : FMItem::baseName(node);
    std::replace(name.begin(), name.end(), '/', '!');
    return name;
}

// The printable text of `count` bytes, cut at a zero byte, trimmed.
std::string ReplyText(const unsigned char* data, std::size_t count)
{
    const char* text = reinterpret_cast<const char*>(data);
    return Common::Trim(std::string(text, ::strnlen(text, count)));
}

// What became of one identity read.
enum class InquiryReply
{
    ANSWERED,
    NOT_TAKEN,   // the node takes no such request, or the device has no such page
    SILENT,      // the device did not answer it this look
};

// Whether a failed request's error says the node's driver takes no such
// request (or the caller may not send it), which asking again will not
// change; any other failure is a device that did not answer.
bool NodeRefuses(unsigned int error)
{
    return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP || error == ENOSYS || error == EPERM
           || error == EACCES;
}

InquiryReply Inquiry(OpenDeviceNode& node, unsigned char page, unsigned char (&data)[kInquiryLength])
{
    unsigned char cdb[6] = {0x12, 0x01, page, 0x00, static_cast<unsigned char>(kInquiryLength), 0x00};
    unsigned int length = 0;
    unsigned char sense[32];
    unsigned int senseLength = 0;
    unsigned char status = 0;
    SCSICommandHandler handler;
    // A reply without GOOD status holds no page. It is read by the one
    // reading of replies (replyreading.h): the device's refusal is its
    // answer that it has none; a unit attention is asked past once; any
    // other reply leaves the page unread.
    const auto reading = [&]() {
        return Core::SysMod::ReadScsiReply(0, 0, status, sense, std::min<unsigned int>(senseLength, sizeof sense),
                                           Command::TRANSFER_FROM_DEVICE);
    };
    const bool sent = Core::SysMod::SendReadPastUnitAttention(
        [&]() {
            std::memset(data, 0, sizeof data);
            std::memset(sense, 0, sizeof sense);
            length = sizeof data;
            senseLength = sizeof sense;
            status = 0;
            return handler.SendSCSICommand(node, SPT_SCSI, std::string(), std::string(), "STORAGE_VOLUME",
                                           Command::TRANSFER_FROM_DEVICE, cdb, sizeof cdb, data, length, 1, sense,
                                           senseLength, status, nullptr);
        },
        reading);
    if (!sent)
        return NodeRefuses(handler.m_lastError) ? InquiryReply::NOT_TAKEN : InquiryReply::SILENT;
    if (status == 0)
        return InquiryReply::ANSWERED;
    return reading().reply == Core::SysMod::Reply::REFUSED ? InquiryReply::NOT_TAKEN : InquiryReply::SILENT;
}

// The serial number of a unit serial number page, when it holds one.
void TakeSerialPage(const unsigned char (&data)[kInquiryLength], std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    if (data[3] > 4)
        table[SPID_SERIAL_NUMBER] = ReplyText(data + 4, std::min<std::size_t>(data[3], sizeof data - 4));
}

// The identifier of a device identification page whose first designator is
// a 16-byte NAA name of the logical unit.
void TakeIdentificationPage(const unsigned char (&data)[kInquiryLength], std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    if (data[3] > 7 && data[4] == 0x01 && data[5] == 0x03 && data[6] == 0x00 && data[7] == 0x10)
        table[SPID_UNIQUE_IDENTIFIER] = Text::BytesToHex(data + 8, 16);
}

// Vital product data; true when the volume answered page 00h (SCSI mark).
// `silent` is set when page 00h, or a page the volume lists there, went
// unanswered.
bool IdentifyScsi(OpenDeviceNode& node, std::string (&table)[DEVICE_PROPERTY_COUNT], bool& silent)
{
    unsigned char data[kInquiryLength];
    const InquiryReply listed = Inquiry(node, 0x00, data);
    if (listed != InquiryReply::ANSWERED) {
        silent = silent || listed == InquiryReply::SILENT;
        return false;
    }
    bool serialPage = false;
    bool identificationPage = false;
    const std::size_t pages = std::min<std::size_t>(data[3], sizeof data - 4);
    for (std::size_t i = 0; i < pages; ++i) {
        serialPage = serialPage || data[4 + i] == 0x80;
        identificationPage = identificationPage || data[4 + i] == 0x83;
    }
    if (serialPage) {
        const InquiryReply serial = Inquiry(node, 0x80, data);
        silent = silent || serial == InquiryReply::SILENT;
        if (serial == InquiryReply::ANSWERED)
            TakeSerialPage(data, table);
    }
    if (!table[SPID_UNIQUE_IDENTIFIER].empty())
        return true;
    if (identificationPage) {
        const InquiryReply identification = Inquiry(node, 0x83, data);
        silent = silent || identification == InquiryReply::SILENT;
        if (identification == InquiryReply::ANSWERED)
            TakeIdentificationPage(data, table);
    }
    return true;
}

// The page the kernel read of the device when it found it (sysfs keeps the
// supported pages, serial number, device identification and ATA
// information pages as they came, whole, as vpd_pg0, vpd_pg80, vpd_pg83
// and vpd_pg89), as far as a read of `size` bytes reaches; false when the
// kernel holds none (the device did not list it, or the kernel reads no
// pages of such a device) or less than `least` bytes of it. Only the
// regular file sysfs makes is read: a link in its place is not followed,
// and nothing else is opened.
bool PageAsFound(const std::string& deviceDirectory, unsigned char page, unsigned char* data, std::size_t size,
                 std::size_t least = 4)
{
    std::memset(data, 0, size);
    char name[16];
    std::snprintf(name, sizeof name, "/vpd_pg%x", page);
    FMItem file(deviceDirectory + name);
    if (!file.isRegularFile())
        return false;
    Platform& platform = GetPlatform();
    const int fd = platform.Open(file.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t length = 0;
    while (length < size) {
        const ssize_t got = platform.Read(fd, data + length, size - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    platform.Close(fd);
    // Not even its heading, or another page: none.
    return length >= std::max<std::size_t>(least, 4) && data[1] == page;
}

bool PageAsFound(const std::string& deviceDirectory, unsigned char page, unsigned char (&data)[kInquiryLength])
{
    return PageAsFound(deviceDirectory, page, data, sizeof data);
}

// A device that did not answer its identity reads this look (a read went
// unanswered, or its node did not open for a moment) is described by the
// pages the kernel read of it when it found it, as the device gives them
// when it answers: so it is named this look as it is in a look where it
// answers. True when the kernel holds its list of pages (or, from a kernel
// that keeps no list, either page): the device answered that list then.
bool IdentifyScsiAsFound(const std::string& deviceDirectory, std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    unsigned char data[kInquiryLength];
    const bool listed = PageAsFound(deviceDirectory, 0x00, data);
    const bool serial = PageAsFound(deviceDirectory, 0x80, data);
    if (serial && table[SPID_SERIAL_NUMBER].empty())
        TakeSerialPage(data, table);
    const bool identification = PageAsFound(deviceDirectory, 0x83, data);
    if (identification && table[SPID_UNIQUE_IDENTIFIER].empty())
        TakeIdentificationPage(data, table);
    return listed || serial || identification;
}

// The model, serial number and world wide name of IDENTIFY DEVICE data,
// where the table holds none yet.
void TakeIdentifyData(const unsigned char* identify, std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    if (table[SPID_MODEL].empty())
        table[SPID_MODEL] = ReplyText(identify + 54, 40);
    if (table[SPID_SERIAL_NUMBER].empty())
        table[SPID_SERIAL_NUMBER] = ReplyText(identify + 20, 20);
    if (table[SPID_UNIQUE_IDENTIFIER].empty()) {
        unsigned char name[8];
        for (int word = 0; word < 4; ++word) {
            name[2 * word] = identify[216 + 2 * word + 1];
            name[2 * word + 1] = identify[216 + 2 * word];
        }
        const std::string text = Text::BytesToHex(name, sizeof name);
        if (text != "0000000000000000")
            table[SPID_UNIQUE_IDENTIFIER] = text;
    }
}

// ATA IDENTIFY through the block driver; true when it answered (ATA mark).
// `silent` is set when the disk did not answer it.
bool IdentifyAta(OpenDeviceNode& node, std::string (&table)[DEVICE_PROPERTY_COUNT], bool& silent)
{
    unsigned char identify[kIdentifyLength];
    std::memset(identify, 0, sizeof identify);
    unsigned int error = 0;
    if (!SendIOCTL(node.m_fd, HDIO_GET_IDENTITY, identify, error, 10)) {
        silent = silent || !NodeRefuses(error);
        return false;
    }
    TakeIdentifyData(identify, table);
    return true;
}

// The IDENTIFY DEVICE data the kernel kept of an ATA disk when it found it
// (the ATA information page holds it from byte 60), for a disk that did
// not answer this look; true when the kernel holds it.
bool IdentifyAtaAsFound(const std::string& deviceDirectory, std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    const std::size_t kIdentifyOffset = 60;
    unsigned char page[kIdentifyOffset + kIdentifyLength];
    if (!PageAsFound(deviceDirectory, 0x89, page, sizeof page, sizeof page))
        return false;
    TakeIdentifyData(page + kIdentifyOffset, table);
    return true;
}

// Whether `name` has the form the kernel gives the paths of an NVMe
// native multipath device alone: nvme<S>c<C>n<N>.
bool IsNvmePathName(const std::string& name)
{
    std::size_t at = 4;
    if (name.compare(0, at, "nvme") != 0)
        return false;
    for (const char mark : {'c', 'n'}) {
        const std::size_t digits = name.find_first_not_of("0123456789", at);
        if (digits == std::string::npos || digits == at || name[digits] != mark)
            return false;
        at = digits + 1;
    }
    return at < name.size() && name.find_first_not_of("0123456789", at) == std::string::npos;
}

// A hidden block device is one path of a multipath device (NVMe native
// multipath: nvme<S>c<C>n<N> below each controller); it has no node, and
// the namespace is listed once through the multipath device itself. A path
// is told by its name as well as by its "hidden" attribute: while its
// controller goes away the kernel deletes it, and a look that listed it
// before may find its attributes gone; it is still no disk of its own.
bool IsHiddenPath(const std::string& path)
{
    if (IsNvmePathName(FMItem::baseName(path)))
        return true;
    std::string hidden;
    return ReadAttribute(path + "/hidden", hidden) == ATTRIBUTE_PRESENT && hidden == "1";
}

bool LiesBelow(const std::string& path, const std::string& base)
{
    return !base.empty() && path.compare(0, base.size(), base) == 0
           && (path.size() == base.size() || base[base.size() - 1] == '/' || path[base.size()] == '/');
}

// The namespace of an NVMe subsystem with several controllers lies in the
// subsystem's own folder (/sys/devices/virtual/nvme-subsystem/nvme-subsysS),
// below no adapter. It is counted as the volume of the adapter of the
// subsystem's controller that answers for it (the lowest-numbered one the
// kernel is not taking away: BusyNodes::SubsystemController), so that it is
// listed once however many controllers lead to it, and moves to the next
// controller as soon as the one listing it begins to go. Empty when the
// device is no such namespace.
std::string MultipathOwner(const std::string& deviceDirectory)
{
    if (FMItem::baseName(FMItem::dirName(deviceDirectory)) != "nvme-subsystem")
        return std::string();
    return BusyNodes::SubsystemController(deviceDirectory);
}

// The EUI-64 of an NVMe namespace as the kernel shows it in the block
// device's "eui" attribute (eight hexadecimal bytes, shown only when not
// zero), written as 16 upper-case hexadecimal digits, the form in which the
// drive read through Identify Namespace carries it. Empty when absent or
// malformed.
std::string NamespaceEui(const std::string& blockDirectory)
{
    std::string text;
    if (ReadAttribute(blockDirectory + "/eui", text) != ATTRIBUTE_PRESENT)
        return std::string();
    std::string hex;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isxdigit(u))
            hex += static_cast<char>(std::toupper(u));
        else if (c != ' ' && c != '-' && c != ':')
            return std::string();
    }
    return hex.size() == 16 && hex != std::string(16, '0') ? hex : std::string();
}

// An NVMe namespace has neither vendor, unique_id nor vital product data:
// its controller's (with native multipath, its subsystem's) "model" and
// "serial", the texts of Identify Controller, and the namespace's EUI-64
// name the drive behind it.
void DescribeNamespace(const std::string& blockDirectory, const std::string& deviceDirectory,
                       DevicePropertyTable& table)
{
    std::string text;
    if (table[SPID_MODEL] == table[SPID_DEVICE_NODE]
        && ReadAttribute(deviceDirectory + "/model", text) == ATTRIBUTE_PRESENT)
        table[SPID_MODEL] = text;
    if (table[SPID_SERIAL_NUMBER].empty()
        && ReadAttribute(deviceDirectory + "/serial", text) == ATTRIBUTE_PRESENT)
        table[SPID_SERIAL_NUMBER] = text;
    if (table[SPID_UNIQUE_IDENTIFIER].empty())
        table[SPID_UNIQUE_IDENTIFIER] = NamespaceEui(blockDirectory);
}

struct Adapter
{
    std::string pciClassCode;
    std::string baseId;
    std::string driverId;
    std::string deviceType;
};

// One entry of /sys/block as a look at it found it: the entry, and for a
// link its text, where it leads, where its device's link leads and, for a
// namespace of a subsystem with several controllers, the folder of the
// subsystem's first controller.
struct BlockEntry
{
    FMItem item;
    bool symLink = false;
    std::string linkText;
    std::string entryPath;
    std::string deviceDirectory;
    std::string owner;
};

// One look at /sys/block, with the names that match pattern, in directory
// order; the mount tables are read again with it (not after rescans alone).
// An entry a later look takes unchanged is shared with it, not copied.
struct BlockListing
{
    std::vector<std::shared_ptr<const BlockEntry>> entries;
};

// The look of the pass in force on the calling thread (see BlockDeviceScope).
thread_local std::uint64_t t_blockPass = 0;
thread_local BlockDeviceScope::Generation t_blockGeneration = nullptr;

thread_local BlockDeviceScope::RescansSince t_blockRescans = nullptr;

// Whether what an earlier look found of the entry may have been changed by
// a bus rescan of one of the adapters (by their folders): the entry sat
// below one of them, or was no link that the look could place.
bool MayHaveMoved(const BlockEntry& entry, const std::vector<std::string>& rescanned)
{
    if (!entry.symLink || entry.entryPath.empty())
        return true;
    for (const std::string& base : rescanned)
        if (LiesBelow(entry.entryPath, base) || (!entry.owner.empty() && LiesBelow(entry.owner, base)))
            return true;
    return false;
}

// Takes a look at /sys/block. earlier, when given, is the look taken before
// in the same pass: an entry whose link text is the same as then sits where
// it sat then, below the same device (sysfs writes the text from where the
// block device sits, and its device link leads to the folder above it), so
// only a new or moved entry's links are resolved again. rescanned, when
// given, holds the folders of the only adapters whose buses were rescanned
// since the earlier look, and nothing else changed: a rescan adds and
// removes block devices below its own adapter only, so an entry of the
// earlier look that sat elsewhere, under the same name, is taken as it was
// without reading its link again.
std::shared_ptr<const BlockListing> ListBlockDevices(const char* pattern, const BlockListing* earlier,
                                                     const std::vector<std::string>* rescanned = nullptr)
{
    // A bus rescan mounts and unmounts nothing: after rescans alone the
    // mount tables read with the earlier look still hold (reading them again
    // at every controller's rescan made this grow with the square of the
    // machine).
    if (!earlier || !rescanned)
        RebuildPartitionMountMap();
    std::shared_ptr<BlockListing> listing = std::make_shared<BlockListing>();
    FMDirectory block("/sys/block");
    Common::list<FMItem> found;
    if (block.FindChildren(pattern, found, false, false) == 0)
        return listing;
    // By the entry's path, which the earlier look (held by the caller)
    // keeps alive.
    std::unordered_map<std::string_view, const BlockEntry*> before;
    std::unordered_map<std::string_view, const std::shared_ptr<const BlockEntry>*> unchanged;
    if (earlier)
        for (const std::shared_ptr<const BlockEntry>& entry : earlier->entries) {
            if (rescanned && !MayHaveMoved(*entry, *rescanned))
                unchanged.insert_or_assign(entry->item.path(), &entry);
            else if (entry->symLink && !entry->entryPath.empty())
                before.insert_or_assign(entry->item.path(), entry.get());
        }
    listing->entries.reserve(found.size());
    for (Common::list<FMItem>::iterator it = found.begin(); it != found.end(); ++it) {
        const auto same = unchanged.find(it->path());
        if (same != unchanged.end()) {
            listing->entries.push_back(*same->second);
            continue;
        }
        std::shared_ptr<BlockEntry> made = std::make_shared<BlockEntry>();
        BlockEntry& entry = *made;
        entry.item = *it;
        // The text is read straight away: what is no link (or has a text
        // longer than the buffer) is looked at as before.
        if (ReadLinkText(entry.item.path(), entry.linkText)) {
            entry.symLink = true;
            const auto kept = before.find(entry.item.path());
            if (kept != before.end() && kept->second->linkText == entry.linkText) {
                entry.entryPath = kept->second->entryPath;
                entry.deviceDirectory = kept->second->deviceDirectory;
            }
        } else {
            entry.symLink = entry.item.isSymLink();
        }
        if (entry.symLink && entry.entryPath.empty()) {
            entry.entryPath = ResolvedLink(entry.item.path());
            if (!entry.entryPath.empty())
                entry.deviceDirectory = ResolvedLink(entry.entryPath + "/device");
        }
        if (!entry.deviceDirectory.empty())
            entry.owner = MultipathOwner(entry.deviceDirectory);
        listing->entries.push_back(std::move(made));
    }
    return listing;
}

std::mutex s_listingLock;
std::shared_ptr<const BlockListing> s_listing;
std::uint64_t s_listingPass = 0;
std::uint64_t s_listingGeneration = 0;

// The entries of /sys/block whose names match pattern: the look of the pass
// when one is in force (taken now if there is none yet), a look of its own
// otherwise.
std::vector<const BlockEntry*> BlockDevices(const char* pattern, std::shared_ptr<const BlockListing>& holder)
{
    std::vector<const BlockEntry*> matching;
    if (t_blockPass == 0) {
        holder = ListBlockDevices(pattern, nullptr);
        for (const std::shared_ptr<const BlockEntry>& entry : holder->entries)
            matching.push_back(entry.get());
        return matching;
    }
    const std::uint64_t generation = t_blockGeneration ? t_blockGeneration() : 0;
    std::shared_ptr<const BlockListing> earlier;
    std::uint64_t earlierGeneration = 0;
    {
        std::lock_guard<std::mutex> hold(s_listingLock);
        if (s_listing && s_listingPass == t_blockPass) {
            if (s_listingGeneration == generation) {
                holder = s_listing;
            } else {
                earlier = s_listing;
                earlierGeneration = s_listingGeneration;
            }
        }
    }
    if (!holder) {
        std::vector<std::string> handles;
        std::vector<std::string> rescanned;
        const bool onlyRescans = earlier && t_blockRescans && t_blockRescans(earlierGeneration, handles);
        for (const std::string& handle : handles) {
            DevicePropertyTable table;
            toPropertyTable(handle, table);
            rescanned.push_back(table[SPID_BASE_ID]);
        }
        holder = ListBlockDevices("*", earlier.get(), onlyRescans ? &rescanned : nullptr);
        std::lock_guard<std::mutex> hold(s_listingLock);
        s_listing = holder;
        s_listingPass = t_blockPass;
        s_listingGeneration = generation;
    }
    const bool everyName = std::strcmp(pattern, "*") == 0;
    for (const std::shared_ptr<const BlockEntry>& entry : holder->entries)
        if (everyName || FMNameMatches(pattern, entry->item.baseName()))
            matching.push_back(entry.get());
    return matching;
}

// The block device sits in the sysfs tree below the adapter, or is the
// namespace of a subsystem whose first controller does. entryPath is the
// block device's (or its device's) canonical folder; deviceDirectory, when
// known, its device's, and otherwise filled in where the test needs it.
bool BelongsTo(const std::string& entryPath, std::string& deviceDirectory, const Adapter& adapter)
{
    if (LiesBelow(entryPath, adapter.baseId))
        return true;
    if (!deviceDirectory.empty())
        return false;
    deviceDirectory = ResolvedLink(entryPath + "/device");
    return !deviceDirectory.empty() && LiesBelow(MultipathOwner(deviceDirectory), adapter.baseId);
}

// Builds the handle of one /sys/block entry; false when it is no volume of
// the adapter.
bool DescribeVolume(const BlockEntry& listed, const Adapter& adapter, std::string& handle)
{
    const bool symLink = listed.symLink;
    // Every adapter walks every block device: where a link leads is tested
    // before anything of the entry is copied or read.
    if (symLink
        && (listed.entryPath.empty()
            || (!LiesBelow(listed.entryPath, adapter.baseId)
                && (listed.deviceDirectory.empty() || !LiesBelow(listed.owner, adapter.baseId)))))
        return false;
    FMItem entry = listed.item;
    std::string entryPath = symLink ? listed.entryPath : entry.canonicalName();
    if (entryPath.empty())
        return false;
    std::string deviceDirectory;
    std::string blockDirectory = entryPath;
    const bool checkRemovable = adapter.driverId != "aacraid";
    if (symLink) {
        deviceDirectory = listed.deviceDirectory;
        if (!PresentAndFixed(entryPath, checkRemovable) || IsHiddenPath(entryPath))
            return false;
    } else if (entry.isDirectory()) {
        if (!PresentAndFixed(entry.path(), checkRemovable) || IsHiddenPath(entry.path()))
            return false;
        blockDirectory = entry.path();
        FMDirectory folder(entry.path());
        if (!folder.FindFirstChild("device", false).empty()) {
            entryPath = FMItem(entry.path() + "/device").canonicalName();
            deviceDirectory = entryPath;
        }
    }
    if (!symLink && !BelongsTo(entryPath, deviceDirectory, adapter))
        return false;

    DevicePropertyTable table;
    table[SPID_BASE_ID] = entryPath;
    table[SPID_DRIVER_ID] = adapter.driverId;
    table[SPID_IN_USE] = "UNKNOWN";
    table[SPID_DEVICE_NODE] = NodeOfBlockDevice(entry.baseName());
    table[SPID_ACCESS_NAME] = table[SPID_DEVICE_NODE];

    if (deviceDirectory.empty())
        deviceDirectory = ResolvedLink(entryPath + "/device");
    FMDirectory device(deviceDirectory);
    if (deviceDirectory.empty() || !device.isDirectory())
        return false;

    std::string uniqueId;
    if (ReadAttribute(deviceDirectory + "/unique_id", uniqueId) == ATTRIBUTE_TOO_LONG)
        Log::Line(Log::LEVEL_DISCOVERY, "Block device %s: unique_id attribute too long, not used.",
                  entryPath.c_str());
    if (adapter.driverId == "aacraid" && uniqueId == std::string(32, '0'))
        uniqueId.clear();
    table[SPID_UNIQUE_IDENTIFIER] = uniqueId;
    // The whole line of each, trimmed: a model names itself in several
    // words ("SIM SSD 480GB"), and so may a vendor.
    std::string vendor, product;
    ReadAttribute(deviceDirectory + "/vendor", vendor);
    ReadAttribute(deviceDirectory + "/model", product);
    if (!vendor.empty() && !product.empty())
        table[SPID_MODEL] = vendor + std::string(vendor.size() < 8 ? 8 - vendor.size() : 0, ' ') + product;
    else
        table[SPID_MODEL] = table[SPID_DEVICE_NODE];
    if (adapter.driverId == "nvme")
        DescribeNamespace(blockDirectory, deviceDirectory, table);

    bool scsiMark = false;
    bool ataMark = false;
    bool silent = false;
    {
        OpenDeviceNode node(table, true);
        // A node that does not open for a moment (the device busy or
        // failing) leaves its identity unread, as a silent device does.
        const unsigned int openError = node.isOpen() ? 0 : node.m_lastError;
        silent = BusyErrors::OfOpen(node.m_path, openError) != BusyErrors::NOT_BUSY;
        const bool scsiNode = adapter.driverId != "nvme";
        if (node.isOpen() && scsiNode) {
            if (adapter.deviceType == "ARRAY_CONTROLLER" && adapter.driverId == "cciss" && !node.m_isBsg) {
                LogvolInfo_struct info;
                std::memset(&info, 0, sizeof info);
                unsigned int error = 0;
                if (SendIOCTL(node.m_fd, CCISS_GETLUNINFO, &info, error, 10))
                    table[SPID_IN_USE] = info.num_opens > 1 ? "YES" : "NO";
            }
            scsiMark = IdentifyScsi(node, table, silent);
        }
        // Whatever kept it from answering, a volume that did not answer is
        // named from what the kernel kept of it.
        if (silent && scsiNode)
            scsiMark = IdentifyScsiAsFound(deviceDirectory, table) || scsiMark;
        const std::string& code = adapter.pciClassCode;
        const std::string subclass = code.size() >= 4 ? code.substr(2, 2) : std::string();
        if (scsiNode && (!scsiMark || table[SPID_UNIQUE_IDENTIFIER].empty())
            && (subclass == "01" || subclass == "05" || subclass == "06")) {
            if (node.isOpen())
                ataMark = IdentifyAta(node, table, silent);
            if (!ataMark && silent)
                ataMark = IdentifyAtaAsFound(deviceDirectory, table);
        }
    }
    if (silent) {
        table[SPID_STATUS] = VOLUME_NOT_ANSWERING;
        Log::Line(Log::LEVEL_DISCOVERY, "Volume %s did not answer its identity reads: not read this look.",
                  table[SPID_DEVICE_NODE].c_str());
    }

    if (adapter.deviceType == "ARRAY_CONTROLLER") {
        table[SPID_BUS_TYPE] = "RAID";
    } else if (adapter.deviceType == "CSMI_HBA") {
        table[SPID_BUS_TYPE] = "SCSI";
    } else if (adapter.driverId == "nvme") {
        table[SPID_BUS_TYPE] = "NVME";
        table[SPID_PROTOCOL] = "5";
    } else if (scsiMark) {
        // A plain adapter's disk that answers INQUIRY takes SCSI commands
        // (and ATA ones through the translation layer) over SG_IO on its
        // own node: without the protocol its SCSI commands would be taken
        // for controller pass-through and never reach it.
        table[SPID_BUS_TYPE] = "SCSIPT";
        table[SPID_PROTOCOL] = "5";
    } else if (ataMark) {
        table[SPID_BUS_TYPE] = "ATA";
    } else {
        table[SPID_BUS_TYPE] = "OTHER";
    }
    if (table[SPID_MODEL].empty() && table[SPID_UNIQUE_IDENTIFIER].empty())
        return false;
    handle = toDeviceInfo(table);
    return true;
}

// The decimal number of a small sysfs attribute; false when the file does
// not open.
bool ReadSysfsNumber(const std::string& path, std::uint64_t& value)
{
    FILE* file = GetPlatform().FOpen(path.c_str(), "re");
    if (!file)
        return false;
    char buffer[256];
    std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
    buffer[length] = '\0';
    GetPlatform().FClose(file);
    long number = std::strtol(buffer, nullptr, 10);
    value = number > 0 ? static_cast<std::uint64_t>(number) : 0;
    return true;
}


} // namespace

BlockDeviceScope::BlockDeviceScope(std::uint64_t pass, Generation generation, RescansSince rescans)
    : m_outerPass(t_blockPass), m_outerGeneration(t_blockGeneration), m_outerRescans(t_blockRescans),
      m_opened(pass != 0)
{
    if (m_opened) {
        t_blockPass = pass;
        t_blockGeneration = generation;
        t_blockRescans = rescans;
    }
}

BlockDeviceScope::~BlockDeviceScope()
{
    if (m_opened) {
        t_blockPass = m_outerPass;
        t_blockGeneration = m_outerGeneration;
        t_blockRescans = m_outerRescans;
    }
}

int DiscoverStorageVolumes(const std::string& adapterHandle, Common::list<std::string>& volumes)
{
    DevicePropertyTable table;
    toPropertyTable(adapterHandle, table);
    Adapter adapter = {table[SPID_PCI_CLASS_CODE], table[SPID_BASE_ID], table[SPID_DRIVER_ID],
                       table[SPID_DEVICE_TYPE]};
    const char* pattern = adapter.driverId == "cciss" ? "cciss*" : adapter.driverId == "nvme" ? "nvme*" : "*";
    std::shared_ptr<const BlockListing> listing;
    const std::vector<const BlockEntry*> entries = BlockDevices(pattern, listing);
    int count = 0;
    for (const BlockEntry* entry : entries) {
        std::string handle;
        if (DescribeVolume(*entry, adapter, handle)) {
            volumes.push_back(handle);
            ++count;
        }
    }
    return count;
}

bool GetStorageVolumeInformation(const std::string& volumeHandle, StorageVolumeInformation& info)
{
    info.validFields = 0;
    DevicePropertyTable table;
    toPropertyTable(volumeHandle, table);
    OpenDeviceNode node(table, true);
    if (!node.isOpen())
        return true;

    std::string volumeDirectory = table[SPID_BASE_ID];
    {
        FMDirectory folder(volumeDirectory);
        if (folder.FindFirstChild("size", false).empty()) {
            const std::string child = folder.FindFirstChild("block*", false);
            if (!child.empty())
                volumeDirectory = FMItem(child).canonicalName();
        }
    }
    std::string size;
    const AttributeState sizeState = ReadAttribute(volumeDirectory + "/size", size);
    if (sizeState == ATTRIBUTE_MISSING)
        return true;
    // A size that is no number leaves only its own bit clear: the block
    // driver still answers the geometry and block sizes.
    // A count whose bytes do not fit 64 bits is no size either.
    unsigned long long blocks = 0;
    if (sizeState == ATTRIBUTE_PRESENT && IsDecimal(size, &blocks) && blocks <= ~0ULL / 512ULL) {
        info.useableBlocks = blocks;
        info.validFields |= StorageVolumeInformation::VALID_USEABLE_BLOCKS;
    } else {
        Log::Line(Log::LEVEL_DISCOVERY, "Volume %s: size attribute is not a number.", table[SPID_DEVICE_NODE].c_str());
    }

    unsigned int error = 0;
    struct hd_geometry geometry;
    std::memset(&geometry, 0, sizeof geometry);
    if (SendIOCTL(node.m_fd, HDIO_GETGEO, &geometry, error, 10)) {
        info.heads = geometry.heads;
        info.sectors = geometry.sectors;
        info.cylinders = geometry.cylinders;
        info.validFields |= StorageVolumeInformation::VALID_CYLINDERS | StorageVolumeInformation::VALID_HEADS
                            | StorageVolumeInformation::VALID_SECTORS;
    }
    std::uint64_t value = 0;
    if (SendIOCTL(node.m_fd, BLKSSZGET, &value, error, 10)) {
        info.blockSize = value;
        info.validFields |= StorageVolumeInformation::VALID_BLOCK_SIZE;
    }
    value = 0;
    if (SendIOCTL(node.m_fd, BLKPBSZGET, &value, error, 10)) {
        info.nativeBlockSize = value;
        info.validFields |= StorageVolumeInformation::VALID_NATIVE_BLOCK_SIZE;
    }

    const std::string sysfsBlock = "/sys/block/" + SysfsNameOfNode(table[SPID_DEVICE_NODE]);
    if (!(info.validFields & StorageVolumeInformation::VALID_BLOCK_SIZE)
        && ReadSysfsNumber(sysfsBlock + "/queue/logical_block_size", value)) {
        info.blockSize = value;
        info.validFields |= StorageVolumeInformation::VALID_BLOCK_SIZE;
    }
    if (!(info.validFields & StorageVolumeInformation::VALID_NATIVE_BLOCK_SIZE)) {
        if (ReadSysfsNumber(sysfsBlock + "/queue/physical_block_size", value))
            info.nativeBlockSize = value;
        else
            info.nativeBlockSize = info.blockSize;
        info.validFields |= StorageVolumeInformation::VALID_NATIVE_BLOCK_SIZE;
    }

    // The SCSI address of the volume: the one entry of its scsi_device folder.
    Platform& platform = GetPlatform();
    if (DIR* directory = platform.OpenDir((sysfsBlock + "/device/scsi_device").c_str())) {
        std::vector<std::string> names;
        while (struct dirent* entry = platform.ReadDir(directory))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(entry->d_name);
        platform.CloseDir(directory);
        int host = 0, channel = 0, target = 0, lun = 0;
        if (names.size() == 1 && std::sscanf(names[0].c_str(), "%d:%d:%d:%d", &host, &channel, &target, &lun) == 4) {
            info.lunId = static_cast<std::uint8_t>(lun & 0xFF);
            info.validFields |= StorageVolumeInformation::VALID_LUN_ID;
        }
    }
    return true;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
