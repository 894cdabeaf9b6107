/*
 * Builds the JSON description of a large simulated storage machine, array controllers, CSMI
 * adapters with expanders, and NVMe drives, and lays it out as text. Describe makes two views of
 * the hardware, what each controller or adapter holds inside and the PCI functions through which
 * the system sees it, and the two are joined by ids, PCI addresses and SAS addresses that separate
 * functions compute with the same formulas. One Counters and one Mounts object pass through the
 * PCI builders, so the order of those calls fixes the host, sg and sd numbers and the order of the
 * mount tables. Everything derives from loop indices and constants, and ordered_json keeps keys as
 * inserted, so the same scale gives the same text.
 */
#include "bigmachine.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Sim {
namespace BigMachine {

namespace {

using json = nlohmann::ordered_json;

// The fixed parameters widen each argument to unsigned long long, so every conversion in a format
// string must be an ll one (%llu, %02llX), whatever integer type the caller holds. Arguments the
// format does not use are ignored.
std::string Format(const char* format, unsigned long long a = 0, unsigned long long b = 0,
                   unsigned long long c = 0)
{
    // snprintf cuts a result at 95 characters and still ends it with a null, so a longer format
    // loses its tail without an error.
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// Drive kinds of an array controller, by drive number: arrays 0-7 and their
// spares are SAS hard drives, arrays 8-11 SAS SSDs, arrays 12-15 and the
// unassigned drives SATA hard drives.
struct DriveKind {
    const char* vendor;
    const char* product;
    const char* revision;
    const char* serialTag;
    // Put into the WWID next to the controller number, so that the three kinds differ there as
    // well as in the drive number.
    unsigned int wwidTag;
    unsigned long long blocks;
    // Revolutions per minute; 1 is the SCSI code for a medium that does not rotate, as the SSD
    // kind uses it.
    unsigned int rotation;
    bool sata;
};

const DriveKind kSasDisk = {"SIMDISK", "SAS 1.2TB 10K", "C004", "K", 0x11, 2344225968ull, 10000, false};
const DriveKind kSasSsd = {"SIMDISK", "SAS SSD 960GB", "S1A2", "S", 0x22, 1875385008ull, 1, false};
const DriveKind kSataDisk = {"ATA", "SIM SATA 4TB", "HE07", "A", 0x33, 7814037168ull, 7200, true};

constexpr unsigned int kDrivesPerArray = 14;
constexpr unsigned int kDedicatedSpares = 8;             // one each for arrays 0-7
// Box b's processor gets number 240 + b - 1, so box 1 has 240. The drive numbers of a controller
// must stay below 240 and the last processor below kMaxPhysical.
constexpr unsigned int kFirstSepNumber = 240;            // SEPs after every drive number
constexpr unsigned int kMaxPhysical = 256;
constexpr unsigned int kMaxLogical = 64;
constexpr unsigned long long kLogicalBlocks = 2147483648ull;  // 1 TiB of 512-byte blocks
constexpr unsigned long long kNvmeBlocks = 6251233968ull;     // 3.2 TB

const DriveKind& KindOf(unsigned int drive)
{
    // With 14 drives an array, drives 0-111 are SAS disks and 112-167 SAS SSDs. The spares are
    // numbered directly after the last array's drives, so they need the second half of the first
    // test: without it they would fall through to SATA and no longer match the SAS arrays they
    // protect.
    const unsigned int arrayDrives = kArraysPerController * kDrivesPerArray;
    if (drive < 8 * kDrivesPerArray || (drive >= arrayDrives && drive < arrayDrives + kDedicatedSpares))
        return kSasDisk;
    if (drive < 12 * kDrivesPerArray)
        return kSasSsd;
    return kSataDisk;
}

// Box (from 1) and bay (from 1) of drive `drive`: 30 bays a box, the last
// two boxes one bay short of full.
void Place(unsigned int drive, unsigned int& box, unsigned int& bay)
{
    // With 30 bays a box this is 180 drives: drive 179 lands in box 6, bay 30. The remaining
    // drives are spread 29 to a box, so drive 180 is box 7 bay 1, drive 208 box 7 bay 29 and drive
    // 209 box 8 bay 1.
    const unsigned int full = kDrivesPerController - 2 * (kBaysPerEnclosure - 1);  // drives in boxes 1-6
    if (drive < full) {
        box = drive / kBaysPerEnclosure + 1;
        bay = drive % kBaysPerEnclosure + 1;
    } else {
        const unsigned int rest = drive - full;
        box = full / kBaysPerEnclosure + 1 + rest / (kBaysPerEnclosure - 1);
        bay = rest % (kBaysPerEnclosure - 1) + 1;
    }
}

// The number restarts at 1 for the external side: box 3 gives "3I", box 5 gives "1E". BoxReply
// splits its connection flag at the same box, so the two must change together.
std::string PortOf(unsigned int box)
{
    // Boxes 1-4 hang on the internal connectors, 5-8 on the external ones.
    return box <= 4 ? Format("%lluI", box) : Format("%lluE", box - 4);
}

// The parts are 12 + 4 + 12 + 4 hex digits, 32 in all for the 16 bytes of the identifier.
// Controller 1, logical drive 0 gives 600508B1001C5E31, 003A9F3D4C7B and 1A00 joined.
// LogicalDrives and Controller both call this for the same drive, which keeps its page 83h
// identifier equal to its unique_id.
std::string UniqueId(unsigned int controller, unsigned int logical)
{
    // An NAA 6 identifier: the maker's company id, a per-controller serial
    // part, the drive's number.
    return Format("600508B1001C%04llX", 0x5E30 + controller) +
           Format("%012llX", 0x3A9F2D4C7Bull ^ (static_cast<unsigned long long>(controller) << 20)) +
           Format("%04llX", 0x1A00 + logical);
}

// The next free numbers, shared by the whole machine and not restarted per controller. A builder
// takes one with a post-increment, so adding or reordering devices renumbers those that follow.
struct Counters {
    unsigned int host = 0;
    unsigned int sg = 0;
    unsigned int sd = 0;
};

// Collects what is mounted now (mtab) and what is configured to be mounted (fstab). Each Add
// writes an fstab entry, but an mtab entry only when `mounted` is true.
struct Mounts {
    json mtab = json::array();
    json fstab = json::array();
    void Add(const std::string& device, const std::string& dir, const std::string& type, bool mounted,
             const std::string& fstabDevice = std::string())
    {
        if (mounted)
            mtab.push_back(json{{"device", device}, {"dir", dir}, {"type", type}, {"options", "rw,relatime"}});
        // `fstabDevice` replaces the device name here alone, so a file system can be configured by
        // UUID while mtab shows its node. The pass number is the fsck order: 1 for the root, 0 (no
        // check) for swap, 2 for the others.
        fstab.push_back(json{{"device", fstabDevice.empty() ? device : fstabDevice},
                             {"dir", dir},
                             {"type", type},
                             {"options", "defaults"},
                             {"pass", dir == "/" ? 1 : type == "swap" ? 0 : 2}});
    }
};

// Start and size count 512-byte blocks; callers must keep the partitions from overlapping and
// inside the disk, as nothing is checked here.
json Partition(unsigned int number, unsigned long long start, unsigned long long size)
{
    return json{{"number", number}, {"start", start}, {"size", size}};
}

// Describes one drive as the controller numbers it. The WWID is 16 hex digits made of controller,
// kind tag and drive number: drive 5 of controller 2 is 5000C50211000005, with serial VBK02005.
json PhysicalEntry(unsigned int controller, unsigned int drive)
{
    const DriveKind& kind = KindOf(drive);
    unsigned int box = 0, bay = 0;
    Place(drive, box, bay);
    json entry = {{"drive", drive},
                  {"type", 2},
                  {"wwid", Format("5000C5%02llX%02llX00%04llX", controller, kind.wwidTag, drive)},
                  {"vendor", kind.vendor},
                  {"product", kind.product},
                  {"revision", kind.revision},
                  {"serial", std::string("VB") + kind.serialTag + Format("%02llu%03llu", controller, drive)},
                  {"blocks", kind.blocks},
                  {"rotation", kind.rotation}};
    // The key is written for SATA drives only; SAS drives carry no "sata" entry at all.
    if (kind.sata)
        entry["sata"] = true;
    entry["identify"] = json{{"sPhysicalPort", PortOf(box)}, {"bPhysicalBox", box}, {"bPhysicalBay", bay}};
    return entry;
}

// The enclosure processor of one box, listed among the physical devices behind the drives. Its
// number must equal the one BoxReply gives in wSEPDeviceNumbers, since that is how the box's reply
// points to this entry. The box number also goes into the WWID: box 1 of controller 0 ends in
// E0013E.
json SepEntry(unsigned int controller, unsigned int box)
{
    return json{{"drive", kFirstSepNumber + box - 1},
                {"type", 6},
                {"wwid", Format("50014380%02llX%06llX", controller, 0xE0003E + (box << 8))},
                {"vendor", "VORNSIM"},
                {"product", "ENCPROD-48"},
                {"revision", "1.00"},
                {"serial", Format("SEPB%02llu%02llu", controller, box)},
                {"identify", json{{"sPhysicalPort", PortOf(box)}, {"bPhysicalBox", box}, {"bBoxIndex", box}}}};
}

json BoxReply(unsigned int controller, unsigned int box, unsigned int bays)
{
    // The first three texts are blank-padded to 8, 16 and 4 characters, the widths of vendor,
    // product and revision in standard INQUIRY data, where they start at bytes 8, 16 and 32. Keep
    // the padding when changing them.
    json fields = {{"@8", "VORNSIM "},
                   {"@16", "SIM DRIVE ENCL  "},
                   {"@32", "2.10"},
                   {"bInquiryValid", 1},
                   {"bPhysicalBox", box},
                   {"alarmData", json{{"bAlarmStatus", 0}, {"bTempStatus", 0}, {"bValidAlarmBits", "0x0B"}}},
                   {"wConnectionFlags", box <= 4 ? 0 : 1},
                   {"sPhysicalPort", PortOf(box)},
                   {"bBayCount", bays},
                   {"sChassisSerialNumber", Format("ENC%02llu%02llu%06llu", controller, box, 104729ull * (controller + 1) + box)},
                   {"bSEPCount", 1},
                   {"bSEPDeviceTypes", json::array({6})},
                   {"wSEPDeviceNumbers", json::array({kFirstSepNumber + box - 1})}};
    return json{{"opcode", "0x65"}, {"box", box}, {"fields", fields}};
}

// Gives the controller's own view of its logical drives: which physical drives carry each one, its
// spare and its RAID layout. The numbers run from 0 and match the `ld` used in Controller and
// ControllerFunction.
json LogicalDrives(unsigned int controller)
{
    json drives = json::array();
    for (unsigned int ld = 0; ld < kLogicalDrivesPerController; ++ld) {
        // Consecutive logical drives share an array. The logical drive count has to be a multiple
        // of the array count: with a remainder the last quotients would name arrays past the end,
        // and with fewer logical drives than arrays the divisor would be 0.
        const unsigned int array = ld / (kLogicalDrivesPerController / kArraysPerController);
        json data = json::array();
        // An array owns 14 consecutive drive numbers, so array 2 is drives 28-41. KindOf cuts its
        // ranges at the same multiples, which keeps each array to one kind of drive.
        for (unsigned int d = 0; d < kDrivesPerArray; ++d)
            data.push_back(array * kDrivesPerArray + d);
        // Arrays take RAID 5, RAID 1+0 and RAID 6 in turn (fault tolerance
        // modes 3, 2 and 5; distribution mode 2 keeps 5 and 6 single-group).
        const unsigned int level = array % 3;
        const unsigned int mode = level == 0 ? 3 : level == 1 ? 2 : 5;
        // Drives' worth of space lost to redundancy: 1 for RAID 5, half the array (7) for RAID
        // 1+0, 2 for RAID 6. That leaves 13, 7 or 12 drives' worth of data.
        const unsigned int consumed = level == 0 ? 1 : level == 1 ? kDrivesPerArray / 2 : 2;
        const unsigned long long dataDrives = kDrivesPerArray - consumed;
        json entry = {{"number", ld}, {"data", data}};
        // Array n takes the nth drive after the array drives, so array 3 gets drive 227 when 16
        // arrays use 224 drives. Later arrays have no spare and no "spares" key.
        if (array < kDedicatedSpares)
            entry["spares"] = json::array({kArraysPerController * kDrivesPerArray + array});
        // dwBlocksPerDrive rounds up so that the data drives together hold the whole volume:
        // 2147483648 blocks over 13 drives is 165191050 each, where rounding down would leave 11
        // blocks without a place.
        entry["config"] = json{{"wFaultToleranceMode", mode},
                               {"bDataDistributionMode", mode == 2 ? 0 : 2},
                               {"wDrivesConsumedForFaultTolerance", consumed},
                               {"wDistributionBlocks", 512},
                               {"wBlockSize", 512},
                               {"dwBlocksPerDrive", (kLogicalBlocks + dataDrives - 1) / dataDrives},
                               {"dwBlocksOnVolume", kLogicalBlocks}};
        entry["identify"] = json{{"bPage83Identifier", "hex:" + UniqueId(controller, ld)}};
        drives.push_back(entry);
    }
    return drives;
}

// Assembles one controller as seen from inside: the raw BMIC answers, the physical devices and the
// logical drives. Its id, "ciss-" and two digits, is what ControllerFunction refers to, so both
// must format it alike.
json Controller(unsigned int c)
{
    const std::string id = Format("ciss-%02llu", c);
    json bmic = {{"extended_pci_slot", c + 1}, {"max_logical", kMaxLogical}, {"max_physical", kMaxPhysical}};
    json bus = json::object();
    std::vector<unsigned int> bays(kEnclosuresPerController + 1, 0);
    for (unsigned int d = 0; d < kDrivesPerController; ++d) {
        unsigned int box = 0, bay = 0;
        Place(d, box, bay);
        // The bus number is the box number. The first use of a box creates its entry, and
        // push_back turns that null entry into an array; since Place yields rising boxes, the
        // buses come out in order.
        bus[std::to_string(box)].push_back(d);
        ++bays[box];
    }
    bmic["bus_drives"] = bus;
    bmic["logical_drives"] = LogicalDrives(c);
    json replies = json::array();
    // Tells how many enclosures there are; one BoxReply for each box from 1 up to that count
    // follows, so the count and the loop must use the same constant.
    replies.push_back(json{{"opcode", "0x11"}, {"fields", json{{"bEnclosureCount", kEnclosuresPerController}}}});
    for (unsigned int box = 1; box <= kEnclosuresPerController; ++box)
        replies.push_back(BoxReply(c, box, kBaysPerEnclosure));
    bmic["replies"] = replies;

    json physical = json::array();
    for (unsigned int d = 0; d < kDrivesPerController; ++d)
        physical.push_back(PhysicalEntry(c, d));
    for (unsigned int box = 1; box <= kEnclosuresPerController; ++box)
        physical.push_back(SepEntry(c, box));
    json logical = json::array();
    // The LUN is eight bytes in hex with the logical drive number in the first one: drive 10 is
    // 0A00004000000000. The id, such as "ciss-00:ld10", is the name a block device uses in
    // ControllerFunction to find this drive.
    for (unsigned int ld = 0; ld < kLogicalDrivesPerController; ++ld)
        logical.push_back(json{{"lun", Format("%02llX00004000000000", ld)},
                               {"unique_id", UniqueId(c, ld)},
                               {"serial", Format("LDB%02llu%03llu", c, ld)},
                               {"blocks", kLogicalBlocks},
                               {"id", id + Format(":ld%llu", ld)}});
    return json{{"id", id},
                {"vendor", "VORNSIM"},
                {"product", "SIM ARRAY 234"},
                {"revision", "5.10"},
                {"serial", Format("PBIG%02llu%06llu", c, 7919ull * (c + 1))},
                {"driver_version", "0x00030012"},
                {"bmic", bmic},
                {"physical", physical},
                {"logical", logical}};
}

// The operating system's view of a controller: a PCI function with one SCSI host, on which the
// controller itself and its logical drives appear as devices. It takes one host number, one sg
// number per device and one sd number per logical drive.
json ControllerFunction(unsigned int c, Counters& n, Mounts& mounts)
{
    const std::string id = Format("ciss-%02llu", c);
    const unsigned int host = n.host++;
    json devices = json::array();
    // The controller's own node has SCSI type 12 (storage array) and channel 0, while the logical
    // drives sit on channel 1. Being pushed first, it has the lowest sg number of its host.
    devices.push_back(json{{"address", Format("%llu:0:0:0", host)}, {"type", 12}, {"controller", id}, {"sg", n.sg++}});
    for (unsigned int ld = 0; ld < kLogicalDrivesPerController; ++ld) {
        const unsigned int index = n.sd++;
        const std::string name = SdName(index);
        const std::pair<unsigned int, unsigned int> numbers = SdNumbers(index);
        json block = {{"name", name}, {"size", kLogicalBlocks}, {"major", numbers.first}, {"minor", numbers.second}};
        if (c == 0 && ld == 0) {
            // The first logical drive of the first controller holds /boot, swap and /home.
            block["partitions"] = json::array({Partition(1, 2048, 2097152), Partition(2, 2099200, 33554432),
                                               Partition(3, 35653632, kLogicalBlocks - 35653632 - 2048)});
            mounts.Add("/dev/" + name + "1", "/boot", "ext4", true);
            mounts.Add("/dev/" + name + "2", "swap", "swap", false);
            mounts.Add("/dev/" + name + "3", "/home", "xfs", true);
        } else {
            // One partition with 2048 blocks free before it and 2048 after it, hence 4096 less
            // than the disk.
            block["partitions"] = json::array({Partition(1, 2048, kLogicalBlocks - 4096)});
            // Every other logical drive is mounted; every fourth is only in fstab.
            if (ld % 2 == 0)
                mounts.Add("/dev/" + name + "1", Format("/srv/c%02llu/ld%02llu", c, ld), "xfs", true);
            else if (ld % 4 == 1)
                mounts.Add("/dev/" + name + "1", Format("/srv/c%02llu/ld%02llu", c, ld), "xfs", false);
        }
        devices.push_back(json{{"address", Format("%llu:1:0:%llu", host, ld)},
                               {"type", 0},
                               {"disk", id + Format(":ld%llu", ld)},
                               {"sg", n.sg++},
                               {"block", block}});
    }
    // Controllers take PCI buses from 10h, adapters from 40h and NVMe drives from 80h. The ranges
    // stay apart up to 48 controllers, 64 adapters and 128 NVMe drives, which bounds the useful
    // scale.
    return json{{"address", Format("0000:%02llx:00.0", 0x10 + c)},
                {"vendor", "maker"},
                {"device", "0x0001"},
                {"subsystem_vendor", "maker"},
                {"subsystem_device", "0x0011"},
                {"class", "0x010400"},
                {"driver", "qvdrv01"},
                {"hosts", json::array({json{{"host", host}, {"proc_name", "qvdrv01"}, {"devices", devices}}})}};
}

// A CSMI adapter whose phys 0-3 are one wide port to expander A; A holds
// 24 drives and its enclosure processor and cascades to B, which holds 24
// more and its own processor.
json Adapter(unsigned int a)
{
    const std::string adapterSas = Format("500605B0%02llX000000", 0x40 + a);
    std::string expanderSas[kExpandersPerAdapter];
    // The two digits after the adapter's part, E1 for the first expander and E2 for the second,
    // are 00 in the adapter's own address, so the addresses cannot collide.
    for (unsigned int e = 0; e < kExpandersPerAdapter; ++e)
        expanderSas[e] = Format("500605B0%02llX%02llX0000", 0x40 + a, 0xE1 + e);
    json phys = json::array();
    constexpr unsigned int kWide = 4;
    // An expander's phys carry no number of their own, so a phy is known by its position in the
    // list, and these constants depend on the order of the pushes below. On A, drives are phys
    // 0-23, the processor 24, the link to B 25 and the wide port 26-29. B starts with its upstream
    // link, which shifts its drives to 1-24, so the constants fit A alone.
    constexpr unsigned int kCascadePhy = kDrivesPerExpander + 1;  // A's phy to B
    constexpr unsigned int kUpstreamPhy = kDrivesPerExpander + 2; // A's first phy to the adapter
    for (unsigned int p = 0; p < 8; ++p) {
        // Adapter phy p meets A's phy 26 + p, and the loop that ends A's list names the same pairs
        // from the other side. Sharing port 0 and one attached address is what makes the four phys
        // a wide port.
        if (p < kWide)
            phys.push_back(json{{"phy", p}, {"port", 0}, {"attached", "edge"}, {"protocols", json::array({"smp"})},
                                {"sas", expanderSas[0]}, {"attached_phy", kUpstreamPhy + p}});
        else
            phys.push_back(json{{"phy", p}, {"port", p}, {"attached", "none"}});
    }
    json devices = json::array();
    json expanders = json::array();
    for (unsigned int e = 0; e < kExpandersPerAdapter; ++e) {
        json ephys = json::array();
        // B's phy 0, attached to A's phy 25. It has to be pushed before the drives, because A's
        // cascade entry names 0 as the phy at the far end.
        if (e > 0)
            ephys.push_back(json{{"attached", "edge"}, {"protocols", json::array({"smp"})}, {"sas", expanderSas[e - 1]},
                                 {"attached_phy", kCascadePhy}});
        for (unsigned int d = 0; d < kDrivesPerExpander; ++d) {
            // The first two thirds SAS, the rest SATA.
            const bool sata = d >= kDrivesPerExpander * 2 / 3;
            // Counts on across the expanders so that serials differ within an adapter: drive 3 of
            // the second expander is 27, serial HB00K027 on adapter 0.
            const unsigned int number = e * kDrivesPerExpander + d;
            // Both forms come to 16 hex digits. The SATA form has room for a single adapter digit,
            // hence the mask, so these addresses tell adapters 0-15 apart. The same text goes into
            // the phy and the disk entry, which ties the drive to its place on the expander.
            const std::string sas = sata ? Format("4433221%01llX%02llX%02llX0000", a & 0xF, e, d)
                                         : Format("5000C5%02llX%02llX%02llX0001", 0x40 + a, 0xE1 + e, d);
            ephys.push_back(json{{"attached", "end"}, {"protocols", json::array({sata ? "sata" : "ssp"})}, {"sas", sas}});
            json disk = {{"sas", sas},
                         {"type", 0},
                         {"vendor", sata ? "ATA" : "SIMDISK"},
                         {"product", sata ? "SIM SATA 2TB" : "SAS 2.4TB 10K"},
                         {"revision", sata ? "HE05" : "C012"},
                         {"serial", Format("HB%02llu", a) + (sata ? "A" : "K") + Format("%03llu", number)},
                         {"blocks", sata ? 3907029168ull : 4688430768ull},
                         {"rotation", sata ? 7200 : 10000}};
            if (sata) {
                // The drive's own world wide name, which the SAT layer turns
                // into its NAA designator.
                const std::string wwn = Format("50014EE%01llX%02llX%02llX0A11", a & 0xF, e, d);
                disk["sata"] = true;
                disk["wwn"] = wwn;
                disk["ata_wwn"] = wwn;
            } else {
                // A SAS drive's world wide name is its SAS address here, whereas a SATA drive has
                // a name of its own besides the address it is reached at.
                disk["wwn"] = sas;
            }
            devices.push_back(disk);
        }
        // The processor's address is the expander's with the last byte replaced: 500605B040E10000
        // becomes 500605B040E1003E. It sits on a virtual phy, as a device inside the expander, and
        // has SCSI type 13 (enclosure services).
        const std::string sepSas = expanderSas[e].substr(0, 14) + "3E";
        ephys.push_back(json{{"attached", "end"}, {"virtual", true}, {"sas", sepSas}});
        devices.push_back(json{{"sas", sepSas},
                               {"type", 13},
                               {"vendor", "VORNSIM"},
                               {"product", "ENCPROD-48"},
                               {"revision", "1.00"},
                               {"serial", Format("HSEP%02llu%02llu", a, e + 1)}});
        if (e + 1 < kExpandersPerAdapter)
            ephys.push_back(json{{"attached", "edge"}, {"protocols", json::array({"smp"})}, {"sas", expanderSas[e + 1]},
                                 {"attached_phy", 0}});
        // Must stay the last push for A, as the adapter's phys expect this port to begin at
        // kUpstreamPhy. The "initiators" list marks the far end as the adapter and not as a drive.
        if (e == 0)
            for (unsigned int p = 0; p < kWide; ++p)
                ephys.push_back(json{{"attached", "end"}, {"initiators", json::array({"ssp", "stp", "smp"})},
                                     {"sas", adapterSas}, {"attached_phy", p}});
        expanders.push_back(json{{"id", Format("hba%02llu-e%llu", a, e + 1)}, {"sas", expanderSas[e]}, {"phys", ephys}});
    }
    return json{{"id", Format("hba%02llu", a)},
                {"controller", a},
                {"pci", Format("0000:%02llx:00.0", 0x40 + a)},
                {"slot", 20 + a},
                {"serial", Format("HBABIG%04llu", a)},
                {"firmware", json::array({20, 0, 0, 0})},
                {"bios", json::array({7, 39, 2, 0})},
                {"driver_version", json::array({20, 100, 0, 0})},
                {"status", 1},
                {"sas", adapterSas},
                {"phys", phys},
                {"devices", devices},
                {"expanders", expanders}};
}

// The PCI side of an adapter; its address has to equal the "pci" value that Adapter writes. It
// takes a host number but lists no devices there, so it uses up no sg or sd numbers; the drives
// are described under "csmi" instead.
json AdapterFunction(unsigned int a, Counters& n)
{
    return json{{"address", Format("0000:%02llx:00.0", 0x40 + a)},
                {"vendor", "0x7e5a"},
                {"device", "0x0072"},
                {"subsystem_vendor", "0x7e5a"},
                {"subsystem_device", "0x3020"},
                {"class", "0x010700"},
                {"driver", "mpt2sas"},
                {"hosts", json::array({json{{"host", n.host++}, {"proc_name", "mpt2sas"}, {"devices", json::array()}}})}};
}

// An NVMe drive is described whole in its PCI function, with one namespace, and draws nothing from
// Counters. Drive 0 is the system disk; of the others, those with odd numbers are mounted under
// /scratch and the even ones are partitioned only.
json NvmeFunction(unsigned int d, Mounts& mounts)
{
    const std::string name = Format("nvme%llu", d);
    const std::string ns = name + "n1";
    json partitions = json::array();
    if (d == 0) {
        // 512 MiB, 100 GiB and the rest, end to end: 2048 + 1048576 = 1050624, and 1050624 +
        // 209715200 = 210765824.
        partitions.push_back(Partition(1, 2048, 1048576));
        partitions.push_back(Partition(2, 1050624, 209715200));
        partitions.push_back(Partition(3, 210765824, kNvmeBlocks - 210765824 - 2048));
        // The root is in fstab by UUID and in mtab by its node, so a reader of both tables has to
        // cope with two names for one file system.
        mounts.Add("/dev/" + ns + "p2", "/", "ext4", true, "UUID=5b0e7c1a-42d3-4f6e-9a8b-3c2d1e0f9a70");
        mounts.Add("/dev/" + ns + "p1", "/boot/efi", "vfat", true);
        mounts.Add("/dev/" + ns + "p3", "/var", "xfs", true);
    } else {
        partitions.push_back(Partition(1, 2048, kNvmeBlocks - 4096));
        if (d % 2 == 1)
            mounts.Add("/dev/" + ns + "p1", Format("/scratch/nvme%llu", d), "xfs", true);
    }
    json nvme = {{"name", name},
                 {"model", "SIM NVME 3.2TB"},
                 {"serial", Format("NVMEBIG%05llu", 31 * d + 17)},
                 {"firmware", "2.1.0"},
                 {"vendor_id", "0x7e58"},
                 {"eui64", Format("7e5800%010llx", 0xB16000ull + d)},
                 {"namespace_blocks", kNvmeBlocks},
                 {"namespaces", json::array({json{{"block", json{{"name", ns},
                                                                 {"size", kNvmeBlocks},
                                                                 {"physical_block_size", 4096},
                                                                 {"partitions", partitions}}}}})}};
    return json{{"address", Format("0000:%02llx:00.0", 0x80 + d)},
                {"vendor", "0x7e58"},
                {"device", "0x0100"},
                {"subsystem_vendor", "0x7e58"},
                {"subsystem_device", "0x0101"},
                {"class", "0x010802"},
                {"driver", "nvme"},
                {"nvme", nvme}};
}

// True for an empty list too. Only the direct elements are looked at, which is enough because a
// nested list or object already makes the answer false.
bool AllPrimitive(const json& value)
{
    for (const json& element : value)
        if (element.is_structured())
            return false;
    return true;
}

// Short values and lists of numbers or texts on one line, longer ones
// opened up, two blanks a level.
void Write(const json& value, std::string& out, unsigned int depth)
{
    // The value is printed flat first to learn its length, and again for its parts when it is
    // opened up, so deep text is dumped once per level. The limit of 250 counts the value and its
    // indentation but not the key in front of it; a list of plain values stays on one line at any
    // length.
    const std::string flat = value.dump();
    if (!value.is_structured() || value.empty() || (value.is_array() && AllPrimitive(value)) ||
        flat.size() + 2 * depth <= 250) {
        out += flat;
        return;
    }
    const std::string inner(2 * (depth + 1), ' ');
    const bool object = value.is_object();
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first)
            out += ",\n";
        first = false;
        out += inner;
        if (object)
            out += json(it.key()).dump() + ": ";
        // A key is quoted and escaped by dumping it as a JSON text of its own, and only for
        // objects, as array iterators have no key. The value follows on the same line; the caller
        // has already written the indentation, so Write adds none before it.
        Write(it.value(), out, depth + 1);
    }
    out += "\n" + std::string(2 * depth, ' ') + (object ? "}" : "]");
}

}  // namespace

std::string SdName(unsigned int index)
{
    // Bijective base 26: a..z, aa..zz, aaa...
    std::string letters;
    // One is added because this numbering has no zero digit, and taken off again before each
    // letter. Index 25 gives "z", 26 gives "aa", 701 "zz" and 702 "aaa". The addition is done in
    // 64 bits so that the largest index does not wrap to 0.
    unsigned long long n = index + 1ull;
    while (n > 0) {
        --n;
        letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
        n /= 26;
    }
    return "sd" + letters;
}

std::pair<unsigned int, unsigned int> SdNumbers(unsigned int index)
{
    // The sd driver's 16 majors (8, 65-71, 128-135) take 16 disks each, 16
    // minors a disk; past 256 disks the minor carries the rest of the index.
    const unsigned int group = (index & 0xF0) >> 4;
    const unsigned int major = group == 0 ? 8 : group < 8 ? 64 + group : 120 + group;
    const unsigned int minor = ((index & 0xF) << 4) | (index & 0xFFF00);
    return {major, minor};
}

// Multiplies the number of controllers, adapters and NVMe drives by `scale`, not what each of them
// holds. Controllers come before adapters, so they get the lower host numbers, and the root file
// system comes from NVMe drive 0 at the end.
json Describe(unsigned int scale)
{
    Counters n;
    Mounts mounts;
    json controllers = json::array();
    json adapters = json::array();
    json pci = json::array();
    for (unsigned int c = 0; c < kControllers * scale; ++c) {
        controllers.push_back(Controller(c));
        pci.push_back(ControllerFunction(c, n, mounts));
    }
    for (unsigned int a = 0; a < kAdapters * scale; ++a) {
        adapters.push_back(Adapter(a));
        pci.push_back(AdapterFunction(a, n));
    }
    for (unsigned int d = 0; d < kNvmeDrives * scale; ++d)
        pci.push_back(NvmeFunction(d, mounts));
    // Added to mtab directly and not through Add, which would also write an fstab entry.
    mounts.mtab.push_back(json{{"device", "tmpfs"}, {"dir", "/run"}, {"type", "tmpfs"}, {"options", "rw,nosuid,nodev"}});
    json pciIds = {{"path", "/usr/share/hwdata/pci.ids"},
                   {"vendors", json::array({json{{"id", "maker"},
                                                 {"name", "Vorn Simulated Storage"},
                                                 {"devices", json::array({json{{"id", "0001"},
                                                                               {"name", "Simulated Array Controller 234"}}})}}})}};
    return json{{"name", scale == 1 ? std::string("big") : Format("big-x%llu", scale)},
                {"controllers", controllers},
                {"csmi", json{{"node", "/dev/mpt2ctl"}, {"adapters", adapters}}},
                {"pci", pci},
                {"mounts", json{{"mtab", mounts.mtab}, {"fstab", mounts.fstab}}},
                {"pci_ids", pciIds}};
}

// The description as the text of a JSON file, ending in a newline.
std::string Text(unsigned int scale)
{
    std::string out;
    Write(Describe(scale), out, 0);
    out += "\n";
    return out;
}

}  // namespace BigMachine
}  // namespace Sim
