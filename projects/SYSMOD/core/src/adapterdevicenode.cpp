// How Linux exposes an adapter in sysfs: its device node, its PCI
// description and the driver's SSD fast-path attribute.
#include "adapterdiscoveryhelpers.h"

#include "commonstring.h"
#include "platform.h"
#include "sysmodlog.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

using namespace Core::SysMod;

namespace {

const char* const kPciIdDatabases[] = {"/usr/share/hwdata/pci.ids", "/usr/share/pci.ids", "/usr/share/misc/pci.ids"};

// Lines of the PCI id database are read whole; text past this many
// characters of one line is dropped.
const std::size_t kDatabaseLineLimit = 256;

// The walks below an adapter look for its SCSI devices' generic nodes
// ("scsi_generic", "bsg", "generic") and for a host attribute. None lies
// in the folders sysfs gives each block device and namespace (their
// partitions, request queues, holders, traces), in a device's power
// management folder, in the class folders of a SCSI device (scsi_device,
// scsi_disk: the class device's own attributes) or inside the "scsi_generic"
// and "bsg" folders themselves (their node's class device, sgN or H:C:T:L,
// never another of either; the one picked is read for its node
// afterwards): on a host with many disks those are most of the folders
// below it. A folder of these names still matches a walk looking for it.
const std::vector<std::string> kNotBelowAdapter = {"block",     "power",       "queue",     "mq",
                                                   "holders",   "slaves",      "trace",     "integrity",
                                                   "scsi_device", "scsi_disk", "scsi_generic", "bsg"};

bool ParentIsStorageArrayController(const FMItem& entry)
{
    FMRegularFile type(FMItem::dirName(entry.path()) + "/type");
    return type.isRegularFile() && type.ReadLine().compare(0, 2, "12") == 0;
}

// One line of the file, at most kDatabaseLineLimit characters of it, line end
// removed; false at the end of the file.
bool ReadDatabaseLine(FILE* file, std::string& line)
{
    line.clear();
    char buffer[128];
    bool any = false;
    while (std::fgets(buffer, sizeof buffer, file)) {
        any = true;
        std::size_t length = ::strnlen(buffer, sizeof buffer);
        bool end = length > 0 && buffer[length - 1] == '\n';
        if (end)
            --length;
        if (line.size() < kDatabaseLineLimit)
            line.append(buffer, std::min(length, kDatabaseLineLimit - line.size()));
        if (end)
            break;
    }
    return any;
}

// The node of the SCSI device holding `entry` (its "scsi_generic" or "bsg"
// folder): the "sg*" entry inside, else the device's bsg node.
void PublishGenericNode(const FMItem& entry, std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    FMDirectory picked(entry);
    const std::string sg = picked.FindFirstChild("sg*", false);
    std::string node;
    if (!sg.empty())
        node = "/dev/" + FMItem::baseName(sg);
    else
        node = "/dev/bsg/" + FMItem::baseName(FMItem::dirName(entry.path()));
    table[SPID_DEVICE_NODE] = node;
    Log::Line(Log::LEVEL_DISCOVERY, "Found adapter generic scsi node. Node: %s", node.c_str());
}

bool IsVendorLine(const std::string& line)
{
    return !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0]));
}

} // namespace

bool GetDeviceNodeName(FMDirectory& adapterDir, const std::string& driverName,
                       std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    bool found = false;
    if (driverName == "cciss") {
        const std::string disk0 = adapterDir.FindFirstChild("disk0", false);
        if (!disk0.empty()) {
            FMDirectory disk(disk0);
            const std::string block = disk.FindFirstChild("block:cciss!c*d0", false);
            if (!block.empty()) {
                table[SPID_DEVICE_NODE] = "/dev/cciss/" + FMItem::baseName(block).substr(12);
                found = true;
            }
        } else {
            const std::string cciss = adapterDir.FindFirstChild("cciss*", false);
            if (!cciss.empty()) {
                FMDirectory folder(cciss);
                const std::string drive = folder.FindFirstChild("c*d0", false);
                if (!drive.empty()) {
                    table[SPID_DEVICE_NODE] = "/dev/cciss/" + FMItem::baseName(drive);
                    found = true;
                }
            }
        }
    } else if (driverName == "nvme") {
        if (!adapterDir.FindFirstChild("block", false).empty()) {
            FMDirectory block(adapterDir.path() + "/block");
            const std::string ns = block.FindFirstChild("nvme*", false);
            if (!ns.empty()) {
                // The controller of namespace nvme0n1 is nvme0.
                std::string name = FMItem::baseName(ns);
                std::size_t cut = name.rfind('n');
                if (cut != std::string::npos && cut > 3)
                    name.resize(cut);
                table[SPID_DEVICE_NODE] = "/dev/" + name;
            }
        } else if (!adapterDir.FindFirstChild("nvme", false).empty()) {
            FMDirectory nvme(adapterDir.path() + "/nvme");
            const std::string controller = nvme.FindFirstChild("nvme*", false);
            if (!controller.empty())
                table[SPID_DEVICE_NODE] = "/dev/" + FMItem::baseName(controller);
        }
        return found;
    }

    // One walk below the adapter looks for both kinds of entry at once.
    // The candidates are every "scsi_generic" entry, then every "bsg" one,
    // so the first "scsi_generic" entry of a storage-array device ends the
    // walk: nothing found after it could be picked.
    FMSearch scsiGeneric("scsi_generic", true);
    FMSearch bsg("bsg", driverName != "smartpqi");
    std::vector<FMSearch*> searches = {&scsiGeneric, &bsg};
    bool picked = false;
    adapterDir.FindChildren(
        searches,
        [&picked](std::size_t search, const FMItem& item) {
            picked = search == 0 && ParentIsStorageArrayController(item);
            return picked;
        },
        kNotBelowAdapter);
    if (picked) {
        PublishGenericNode(scsiGeneric.found.back(), table);
        return true;
    }
    if (!scsiGeneric.found.empty() || !bsg.found.empty()) {
        // Every "scsi_generic" entry was tested as the walk met it.
        for (Common::list<FMItem>::iterator it = bsg.found.begin(); it != bsg.found.end(); ++it) {
            if (!ParentIsStorageArrayController(*it))
                continue;
            PublishGenericNode(*it, table);
            return true;
        }
        return found;
    }

    // Older kernels: a "generic" link beside the SCSI device's type.
    Common::list<FMItem> generics;
    adapterDir.FindChildren("generic", generics, true, true, kNotBelowAdapter);
    for (Common::list<FMItem>::iterator it = generics.begin(); it != generics.end(); ++it) {
        if (!ParentIsStorageArrayController(*it))
            continue;
        FMSymLink link(*it);
        if (!link.isSymLink())
            return found;
        const std::string target = FMItem::baseName(link.ReadLink());
        if (target.compare(0, 2, "sg") != 0)
            return found;
        table[SPID_DEVICE_NODE] = "/dev/" + target;
        return true;
    }
    return found;
}

std::string GetDeviceDescription(const std::string& deviceId)
{
    if (deviceId.size() < 8)
        return std::string();
    std::string database;
    for (const char* path : kPciIdDatabases) {
        FMItem item(path);
        if (item.isRegularFile()) {
            database = path;
            break;
        }
    }
    if (database.empty())
        return std::string();
    FILE* file = GetPlatform().FOpen(database.c_str(), "re");
    if (!file)
        return std::string();

    const std::string vendor = deviceId.substr(0, 4);
    const std::string device = "\t" + deviceId.substr(4, 4);
    std::string line;
    std::string vendorLine;
    while (ReadDatabaseLine(file, line)) {
        if (line.compare(0, vendor.size(), vendor) == 0) {
            vendorLine = line;
            break;
        }
    }
    std::string description;
    if (!vendorLine.empty()) {
        // A vendor's devices are listed up to the next vendor line.
        bool deviceFound = false;
        while (!deviceFound && ReadDatabaseLine(file, line) && !IsVendorLine(line)) {
            if (line.compare(0, device.size(), device) == 0) {
                description = Common::Trim(line.size() > 6 ? line.substr(6) : std::string());
                deviceFound = true;
            }
        }
        if (!deviceFound)
            description = "Adapter: " + Common::Trim(vendorLine.size() > 5 ? vendorLine.substr(5) : std::string());
    }
    GetPlatform().FClose(file);
    return description;
}

void PublishDriverJOSKARNSupport(FMDirectory& adapterDir, std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    table[SPID_SSD_PATH_SUPPORT] = "NO";
    if (table[SPID_DRIVER_ID] == "cciss")
        return;
    const std::string attribute = adapterDir.FindFirstChild("qv_ssd_vexmoor_status", true, kNotBelowAdapter);
    if (attribute.empty())
        return;
    FMRegularFile file(attribute);
    if (!file.isRegularFile())
        return;
    table[SPID_SSD_PATH_SUPPORT] = file.ReadLine().find("enabled") != std::string::npos ? "YES:ENABLED" : "YES:DISABLED";
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
