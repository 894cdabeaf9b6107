// The operating-system layer's discovery against the real kernel: adapters
// from the PCI bus and the SCSI hosts, the block devices below each adapter
// with their size and geometry, and the mounted and swap partitions of a
// volume. What discovery reports is held against sysfs, /proc/mounts, the
// raw uapi ioctls and sg_inq, and against what was given to QEMU (serials,
// world wide name) and what init.sh mounted.
#include "kernelcheck.h"
#include "probesupport.h"
#include "scsidebugsetup.h"

#include "devicehandle.h"
#include "list.h"
#include "storageadapterdiscoverypredicate.h"
#include "storageextentinfo.h"
#include "storagevolumeinformation.h"
#include "sysmodcommand.h"
#include "sysmoddiscovery.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Probe;
using namespace Interface::SysMod::Discovery;
using Core::SysMod::DevicePropertyTable;

namespace {

// IDENTIFY CONTROLLER (06h, CNS 1) reading its 4096 bytes into `id`.
Interface::SysMod::Command::NVMERequest IdentifyControllerInto(std::vector<uint8_t>& id)
{
    // The address words hold a raw pointer to the vector's bytes, so `id` must already have at
    // least 4096 bytes and must neither be resized nor destroyed until the request has been sent.
    // Callers therefore build a vector of 4096 bytes first.
    Interface::SysMod::Command::NVMERequest r;
    std::memset(&r, 0, sizeof r);
    uint64_t address = reinterpret_cast<uintptr_t>(id.data());
    r.commandWords[0] = 0x06;
    // The 64-bit buffer address goes in as two 32-bit words, low half first; word 9 is the data
    // length and word 10 carries the CNS value.
    r.commandWords[6] = static_cast<uint32_t>(address);
    r.commandWords[7] = static_cast<uint32_t>(address >> 32);
    r.commandWords[9] = 4096;
    r.commandWords[10] = 1;
    return r;
}

namespace F = Core::SysMod;

const char kPartMount[] = "/mnt/vorn-part";     // init.sh
const char kBindMount[] = "/mnt/vorn-bind";     // init.sh
const char kWholeMount[] = "/mnt/vorn-whole";   // init.sh
// Starts and lengths are in 512-byte sectors and become bytes in the extent check. Partition 1
// covers sectors 2048 to 18431, partition 2 covers 20480 to 40959, so both end within the 65536
// sectors of a 32 MiB image. A change in the scripts has to be repeated here.
const uint64_t kPart1Start = 2048, kPart1Blocks = 16384;   // boot.sh partition table
const uint64_t kPart2Start = 20480, kPart2Blocks = 20480;
const uint64_t kImageBytes = 32ull << 20;                   // boot.sh images

// Types each adapter by the driver white list, everything else as a plain
// adapter: the gateway's rule without the controller identity tables.
class WhiteListPredicate : public StorageAdapterDiscoveryPredicate
{
public:
    // The return value is true whatever the driver, so this predicate never hides an adapter; it
    // decides solely which of the four lists one belongs to.
    bool CanDiscoverStorageAdapter(const std::string (&table)[28], EnStorageAdapterType& type) override
    {
        // The lookup uses the driver name exactly as discovery put it into the property table; a
        // driver without a row falls to ADAPTER_OTHER.
        StorageAdapterDriverMap::iterator row = StorageAdapterDriverWhiteList.find(table[F::SPID_DRIVER_ID]);
        type = row != StorageAdapterDriverWhiteList.end() ? row->second : ADAPTER_OTHER;
        return true;
    }
};

// The four result lists of one discovery run, in the order in which DiscoverStorageAdapters takes
// them. The entries are handle texts, which Split turns into fields.
struct Adapters
{
    Common::list<std::string> array, csmi, nvme, other;
};

void Discover(Adapters& a, StorageAdapterDiscoveryPredicate& predicate)
{
    DiscoverStorageAdapters(a.array, a.csmi, a.nvme, a.other, predicate);
}

// A discovered handle in both forms: the checks read the fields in `f`, while the discovery and
// command calls take the unchanged `text`. Keeping the original text means that the calls get
// exactly what discovery produced.
struct Handle
{
    DevicePropertyTable f;
    std::string text;
};

// Decodes handle texts and keeps their order. Probe::Split is a different function that cuts a
// text at a separator, which is why calls to that one spell out the namespace.
std::vector<Handle> Split(const Common::list<std::string>& handles)
{
    std::vector<Handle> out;
    for (const std::string& h : handles) {
        Handle x;
        x.text = h;
        F::toPropertyTable(h, x.f);
        out.push_back(x);
    }
    return out;
}

// Finds a handle by its base id, which for PCI functions, SCSI hosts and block devices is compared
// with the canonical sysfs path. The result points into the given vector, so it holds only while
// that vector lives unchanged; nullptr means not listed, and callers test for it before reading
// fields.
const Handle* ByBaseId(const std::vector<Handle>& handles, const std::string& baseId)
{
    for (const Handle& h : handles)
        if (h.f[F::SPID_BASE_ID] == baseId)
            return &h;
    return nullptr;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values.
std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Last component of a path. Without a slash rfind gives npos, and npos + 1 wraps to 0, so "sda"
// comes back whole.
std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A storage PCI function as the kernel shows it.
struct PciFunction
{
    // `dir` is the canonical sysfs folder and serves as the key for ByBaseId. The two ids are
    // vendor and device digits joined in upper case: vendor 0x1af4 and device 0x1001 give
    // "1AF41001".
    std::string dir, name, deviceId, subsystemId, classCode, driver, location;
};

// Takes the four hex digits after the prefix, so "0x1af4" gives "1af4". Text that is too short or
// lacks the prefix gives an empty string, which then shows up as a mismatch in the identity check.
std::string IdDigits(const std::string& text) { return text.size() >= 6 && text.compare(0, 2, "0x") == 0 ? text.substr(2, 4) : ""; }

// Mass-storage (class 01h) and FFh functions with a bound driver.
std::vector<PciFunction> StorageFunctions()
{
    std::vector<PciFunction> out;
    for (const std::string& e : List("/sys/bus/pci/devices", "")) {
        PciFunction p;
        // The path is resolved first because handles and block devices are matched against the
        // real device folder, not against the link on the bus.
        p.dir = Canonical("/sys/bus/pci/devices/" + e);
        std::string cls = ReadText(p.dir + "/class");
        // Only the leading class byte is tested: "0x010601" passes as class 01h whatever its
        // subclass and programming interface are.
        if (cls.compare(0, 4, "0x01") != 0 && cls.compare(0, 4, "0xff") != 0)
            continue;
        std::string driver = Canonical(p.dir + "/driver");
        if (driver.empty())
            continue;
        // The folder name is the PCI address from which the location is cut below: "0000:00:1f.2"
        // gives "0000001F02". A name of another shape leaves the location empty.
        p.name = Base(p.dir);
        p.deviceId = Upper(IdDigits(ReadText(p.dir + "/vendor")) + IdDigits(ReadText(p.dir + "/device")));
        p.subsystemId =
            Upper(IdDigits(ReadText(p.dir + "/subsystem_vendor")) + IdDigits(ReadText(p.dir + "/subsystem_device")));
        // Drops the "0x", so "0x010601" becomes "010601". The class filter above has already
        // ensured that the text is long enough for this.
        p.classCode = cls.substr(2);
        p.driver = Base(driver);
        // DDDD:BB:DD.F gives DDDDBBDD0F.
        if (p.name.size() == 12 && p.name[4] == ':' && p.name[7] == ':' && p.name[10] == '.')
            p.location = Upper(p.name.substr(0, 4) + p.name.substr(5, 2) + p.name.substr(8, 2) + "0" + p.name.substr(11, 1));
        out.push_back(p);
    }
    return out;
}

// Lists the non-empty properties as number=value pairs for the text of a failed check. The numbers
// are the SPID_ indexes of the property table.
std::string HandleDetail(const Handle& h)
{
    std::string s;
    for (int i = 0; i < F::DEVICE_PROPERTY_COUNT; i++)
        if (!h.f[i].empty())
            s += std::to_string(i) + "=" + h.f[i] + " ";
    return s;
}

// Holds one listed PCI adapter against what StorageFunctions read from sysfs. Identity and driver
// data are separate checks, so a failure shows which group differs, and both print the whole
// handle beside the wanted values.
void CheckPciFunction(const std::string& what, const Handle& h, const PciFunction& p)
{
    const std::string d = HandleDetail(h);
    KCHECK(what + " has the kernel's PCI identity",
           h.f[F::SPID_DEVICE_ID] == p.deviceId && h.f[F::SPID_SUBSYSTEM_ID] == p.subsystemId &&
               h.f[F::SPID_PCI_CLASS_CODE] == p.classCode,
           d + "; want " + p.deviceId + " " + p.subsystemId + " " + p.classCode);
    // Driver id and driver name must both be the name of the bound driver's sysfs folder, and the
    // access name must be the function's own folder rather than a device node.
    KCHECK(what + " driver, location and access name",
           h.f[F::SPID_DRIVER_ID] == p.driver && h.f[F::SPID_DRIVER_NAME] == p.driver &&
               h.f[F::SPID_PCI_LOCATION] == p.location && h.f[F::SPID_ACCESS_NAME] == p.dir,
           d + "; want " + p.driver + " " + p.location);
}

// A small PCI id database in the place discovery reads first: one vendor
// with the NVMe controller's device, one vendor without any device.
void WritePciIds(const std::vector<PciFunction>& functions)
{
    // Builds the text in the pci.ids layout: a vendor line starts in the first column, a device
    // line below it starts with a tab, and ids are lower-case hex. ExpectedDescription must stay
    // in step with the names written here.
    std::string text = "# vorn kernel_probe\n";
    std::set<std::string> vendors;
    for (const PciFunction& p : functions) {
        std::string v = p.deviceId.substr(0, 4), dev = p.deviceId.substr(4, 4);
        for (char& c : v)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : dev)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // A vendor may have several functions but gets one entry, and the first function seen
        // supplies its lines.
        if (!vendors.insert(v).second)
            continue;
        text += v + "  Vendor " + v + "\n";
        if (p.driver == "nvme")
            text += "\t" + dev + "  Probe NVMe " + dev + "\n";
    }
    // mkdir makes one level at a time, so the parent comes first. The results are not looked at,
    // since a folder that already exists is no obstacle.
    mkdir("/usr/share", 0755);
    mkdir("/usr/share/hwdata", 0755);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before discovery can read it. Any earlier content is replaced.
    std::ofstream("/usr/share/hwdata/pci.ids") << text;
}

// The counterpart of WritePciIds. An NVMe function has a device line in the database and takes its
// name; any other function has just the vendor line, and discovery is expected to answer with
// "Adapter: " and the vendor's name.
std::string ExpectedDescription(const PciFunction& p)
{
    std::string v = p.deviceId.substr(0, 4), dev = p.deviceId.substr(4, 4);
    for (char& c : v)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : dev)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (p.driver == "nvme")
        return "Probe NVMe " + dev;
    return "Adapter: Vendor " + v;
}

// ---------------------------------------------------------------- volumes

struct ExpectedVolume
{
    // Expect fills these from sources other than discovery; an empty text means that discovery
    // must report an empty property. scsiMark records that the disk answered VPD page 00h, and it
    // steers both the bus type and the later comparison with sg_inq.
    std::string name;        // sda, nvme0n1
    std::string serial, identifier, busType, protocol, model;
    std::string identifyEui;   // NVMe: Identify Namespace's EUI-64 as nvme-cli shows it
    bool scsiMark = false;
};

// Reads a VPD page of a block device over raw SG_IO, as discovery does: 96
// bytes.
ScsiResult Vpd(const std::string& node, uint8_t page) { return SgIoV3(node, VpdCdb(page, 0x60), 0x60); }

// The attribute's first line without its surrounding blanks: every word of
// it ("QEMU HARDDISK", not "QEMU").
std::string WholeLine(const std::string& path)
{
    const std::string text = ReadText(path);
    // A blank or empty attribute must return early, because substr with npos as its start would
    // throw. For "QEMU    " the first non-blank is at 0 and the last at 3, so four characters are
    // kept.
    const size_t first = text.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// What discovery must report for a block device below an adapter, worked out
// from sysfs and from the device's own answers over raw SG_IO.
ExpectedVolume Expect(const std::string& name, const DevicePropertyTable& adapter)
{
    // The order of sources matters here: sysfs first, then for NVMe its own attributes and an
    // early return, otherwise the VPD pages, and last the world wide name. Each later source fills
    // the identifier only while it is still empty.
    ExpectedVolume e;
    e.name = name;
    const std::string node = "/dev/" + name;
    const std::string dev = Canonical("/sys/block/" + name) + "/device";
    const std::string driver = adapter[F::SPID_DRIVER_ID];
    std::string vendor = WholeLine(dev + "/vendor"), model = WholeLine(dev + "/model");
    if (!vendor.empty() && !model.empty()) {
        // The vendor takes at least eight columns as in SCSI INQUIRY data, so "ATA" and "QEMU
        // HARDDISK" join as "ATA     QEMU HARDDISK". The max keeps a longer vendor from being cut.
        vendor.resize(std::max<size_t>(vendor.size(), 8), ' ');
        e.model = vendor + model;
    } else {
        // With either part missing the node path stands in for the model; the NVMe branch below
        // replaces it when the controller has a model.
        e.model = node;
    }
    e.identifier = ReadText(dev + "/unique_id");
    if (driver == "nvme") {
        // No vendor, unique_id or vital product data: the controller's
        // model and serial and the namespace's EUI-64 as the kernel shows
        // it in "eui" (absent when zero, or when the kernel distrusts the
        // controller's identifiers, as it does QEMU's).
        auto both = [](std::string text) {
            // Cuts leading blanks only; whatever ReadText leaves at the end stays.
            const size_t first = text.find_first_not_of(" \t");
            return first == std::string::npos ? std::string() : text.substr(first);
        };
        const std::string controllerModel = both(ReadText(dev + "/model"));
        if (e.model == node && !controllerModel.empty())
            e.model = controllerModel;
        e.serial = both(ReadText(dev + "/serial"));
        std::string eui;
        // The attribute separates its bytes with blanks, so only the hex digits are kept: "52 54
        // 00 ff fe 12 34 56" becomes "525400FFFE123456".
        for (char c : ReadText(Canonical("/sys/block/" + name) + "/eui"))
            if (std::isxdigit(static_cast<unsigned char>(c)))
                eui += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Anything but 16 digits, or 16 zeros, counts as no EUI-64, and the identifier then stays
        // empty.
        if (e.identifier.empty() && eui.size() == 16 && eui != std::string(16, '0'))
            e.identifier = eui;
        // Kept apart from the identifier because it comes from the drive and not from the kernel.
        // When the kernel hides the EUI-64, discovery must still report none, even though this
        // value may be set.
        e.identifyEui = ToolValue(Run("nvme id-ns " + node), "eui64");
        for (char& c : e.identifyEui)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        e.busType = "NVME";
        e.protocol = "5";
        return e;
    }
    // Page 00h lists the pages the device supports. An answer with a full four-byte header is
    // enough to mark the disk as SCSI, even if neither of the two pages wanted below is listed.
    ScsiResult pages = Vpd(node, 0x00);
    if (pages.ok && pages.data.size() >= 4) {
        e.scsiMark = true;
        std::set<int> listed;
        // Byte 3 is the length of the list that starts at byte 4, so a length of 3 reads bytes 4
        // to 6. The second bound stops at the bytes really received when the device claims more.
        for (size_t i = 4; i < 4u + pages.data[3] && i < pages.data.size(); i++)
            listed.insert(pages.data[i]);
        if (listed.count(0x80)) {
            ScsiResult sn = Vpd(node, 0x80);
            // The page length must exceed 4 before its text counts as a serial; a shorter one
            // leaves the expected serial empty. The length is also capped to the bytes received,
            // so a long serial is not read past the buffer.
            if (sn.ok && sn.data.size() >= 4 && sn.data[3] > 4)
                e.serial = Field(&sn.data[4], std::min<size_t>(sn.data[3], sn.data.size() - 4));
        }
        if (e.identifier.empty() && listed.count(0x83)) {
            ScsiResult id = Vpd(node, 0x83);
            const std::vector<uint8_t>& d = id.data;
            // Just the first designator is considered, and it must be binary, NAA type, tied to
            // the logical unit and 16 bytes long. Four bytes of page header, four of designator
            // header and the 16 of the name make up the 24 bytes required. An 8-byte name does not
            // match and leaves the identifier empty.
            if (id.ok && d.size() >= 24 && d[3] > 7 && d[4] == 0x01 && d[5] == 0x03 && d[6] == 0 && d[7] == 0x10) {
                // Two digits and the terminating zero. The 16 bytes become 32 upper-case
                // characters.
                char hex[3];
                for (size_t i = 8; i < 24; i++) {
                    std::snprintf(hex, sizeof hex, "%02X", d[i]);
                    e.identifier += hex;
                }
            }
        }
    }
    const std::string& cls = adapter[F::SPID_PCI_CLASS_CODE];
    // Characters 2 and 3 of the class code are the subclass: "010601" gives "06", SATA. A SCSI
    // host without PCI identity has "0000" and gives "00", so the ATA branch below is not taken
    // for it.
    std::string subclass = cls.size() >= 4 ? cls.substr(2, 2) : "";
    bool ataMark = false;
    if (e.identifier.empty() && (subclass == "01" || subclass == "05" || subclass == "06")) {
        // The IDE disk: the world wide name given to QEMU.
        ataMark = true;
        std::string wwn = Env("VORN_ATA_WWN");
        // Base 0 lets strtoull accept a 0x prefix. Text without a number gives 0, and the
        // identifier then stays empty.
        uint64_t v = std::strtoull(wwn.c_str(), nullptr, 0);
        char hex[20];
        // Padded to 16 digits, so 0x1234 would read "0000000000001234".
        std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(v));
        if (v != 0)
            e.identifier = hex;
    }
    const std::string& type = adapter[F::SPID_DEVICE_TYPE];
    // The first match wins: the adapter's type outranks what the disk says of itself, and an
    // answered VPD page outranks the ATA mark. A SATA disk behind a plain adapter that answers
    // page 00h is therefore "SCSIPT". Only that case gets a protocol below; the others are
    // expected with an empty one.
    e.busType = type == "ARRAY_CONTROLLER" ? "RAID"
                : type == "CSMI_HBA"       ? "SCSI"
                : e.scsiMark               ? "SCSIPT"
                : ataMark                  ? "ATA"
                                           : "OTHER";
    // A plain adapter's SCSI disk is reached over SG_IO (protocol 5).
    if (e.busType == "SCSIPT")
        e.protocol = "5";
    return e;
}

// Block devices whose sysfs location lies below the adapter.
std::vector<std::string> BlockDevicesBelow(const std::string& baseId, const std::string& driver)
{
    // The independent list against which DiscoverStorageVolumes is held. For an NVMe adapter only
    // names starting with "nvme" are looked at; otherwise every block device is tried.
    std::vector<std::string> out;
    for (const std::string& b : List("/sys/block", driver == "nvme" ? "nvme" : "")) {
        std::string path = Canonical("/sys/block/" + b);
        // Whole-string paths are compared from the start, so a disk belongs to the adapter whose
        // base id begins its canonical path.
        if (path.compare(0, baseId.size(), baseId) != 0)
            continue;
        // Devices without capacity and removable ones, such as optical drives, are left out,
        // because discovery is expected not to list them.
        if (ReadText("/sys/block/" + b + "/size") == "0" || ReadText("/sys/block/" + b + "/removable") == "1")
            continue;
        out.push_back(b);
    }
    return out;
}

// Reads a decimal sysfs attribute. Text that does not start with a number gives 0 and no error, so
// a missing value shows up as a mismatch.
uint64_t Number(const std::string& path) { return std::strtoull(ReadText(path).c_str(), nullptr, 10); }

// Mount directories of each device in /proc/mounts, in order.
std::map<std::string, std::vector<std::string>> Mounts()
{
    // A device mounted more than once, as through a bind mount, collects its directories under one
    // key. The order of the vector matters: the extent check compares it and the joined mount
    // point as they stand.
    std::map<std::string, std::vector<std::string>> m;
    std::ifstream f("/proc/mounts");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string dev, dir;
        if (s >> dev >> dir)
            m[dev].push_back(dir);
    }
    return m;
}

// The adapters to ask for volumes: every NVMe controller and every other
// adapter, as the white-list discovery listed them.
std::vector<Handle> VolumeAdapters()
{
    // Runs a complete adapter discovery at every call. NVMe handles come first; the array and CSMI
    // lists are not passed on, and sysmod_adapters checks that they are empty under this
    // predicate.
    WhiteListPredicate predicate;
    Adapters a;
    Discover(a, predicate);
    std::vector<Handle> all = Split(a.nvme), other = Split(a.other);
    all.insert(all.end(), other.begin(), other.end());
    return all;
}

}  // namespace

// Checks adapter discovery twice against the same sysfs view, first with the white list and then
// with the base predicate. The totals matter as much as the single lookups: finding each expected
// adapter and then matching the count shows that nothing extra or doubled was listed.
KERNEL_CHECK_GROUP(sysmod_adapters)
{
    std::vector<PciFunction> functions = StorageFunctions();
    KREQUIRE("storage PCI functions with a driver present", !functions.empty());
    // Has to come before the first discovery, because the descriptions checked below are looked up
    // in this file.
    WritePciIds(functions);

    WhiteListPredicate whiteList;
    Adapters a;
    Discover(a, whiteList);
    std::vector<Handle> nvme = Split(a.nvme), other = Split(a.other);
    KCHECK_EQ("white list: no array controllers", a.array.size(), 0u);
    KCHECK_EQ("white list: no CSMI adapters", a.csmi.size(), 0u);

    // Counted from sysfs while the loop runs and used for both totals below.
    size_t nvmeFunctions = 0;
    for (const PciFunction& p : functions) {
        const bool isNvme = p.driver == "nvme";
        nvmeFunctions += isNvme;
        const Handle* h = ByBaseId(isNvme ? nvme : other, p.dir);
        const std::string what = p.name + " (" + p.driver + ")";
        // The macro hands back the condition, so a missing adapter is reported and skipped before
        // `h` is dereferenced.
        if (!KCHECK(what + " listed among the " + (isNvme ? "NVMe devices" : "other adapters"), h != nullptr))
            continue;
        CheckPciFunction(what, *h, p);
        KCHECK_EQ(what + " description from the PCI id database", h->f[F::SPID_DESCRIPTION], ExpectedDescription(p));
        if (isNvme) {
            KCHECK(what + " is an NVMe device on protocol 5",
                   h->f[F::SPID_DEVICE_TYPE] == "NVME_DEVICE" && h->f[F::SPID_PROTOCOL] == "5", HandleDetail(*h));
            // The function's nvme folder holds its controller, for example "nvme0", whose node
            // must be /dev/nvme0. The size test comes first in both conditions and guards ctrl[0].
            std::vector<std::string> ctrl = List(p.dir + "/nvme", "nvme");
            KCHECK(what + " node is its controller's",
                   ctrl.size() == 1 && h->f[F::SPID_DEVICE_NODE] == "/dev/" + ctrl[0], HandleDetail(*h));
            // The discovered handle carries commands.
            std::vector<uint8_t> id(4096);
            // `r` points into `id`, which therefore is declared first and not touched until the
            // command has returned.
            Interface::SysMod::Command::NVMERequest r = IdentifyControllerInto(id);
            bool sent = Interface::SysMod::Command::SendNVMECommand(h->text, r);
            // Bytes 4 to 23 of the Identify Controller data are the serial number. Matching it
            // with sysfs shows that the handle reaches this very controller and not just any NVMe
            // device.
            KCHECK(what + " Identify through its discovered handle gives the sysfs serial",
                   sent && ctrl.size() == 1 && Field(&id[4], 20) == ReadText("/sys/class/nvme/" + ctrl[0] + "/serial"));
        } else {
            KCHECK(what + " is a plain adapter on protocol 5",
                   h->f[F::SPID_DEVICE_TYPE] == "DUMB_HBA" && h->f[F::SPID_PROTOCOL] == "5", HandleDetail(*h));
        }
    }
    KCHECK_EQ("white list: one NVMe device per NVMe function", a.nvme.size(), nvmeFunctions);

    // SCSI hosts of drivers outside the white list follow as plain adapters,
    // unless they sit below a PCI function listed already (ata_piix's hosts
    // below its ataN ports): that adapter is listed once.
    size_t hosts = 0;
    for (const std::string& host : List("/sys/class/scsi_host", "host")) {
        std::string driver = ReadText("/sys/class/scsi_host/" + host + "/proc_name");
        // Hosts of these drivers are neither looked up nor added to `hosts`; the totals below rest
        // on the same rule.
        if (StorageAdapterDriverWhiteList.find(driver) != StorageAdapterDriverWhiteList.end() || driver == "ahci" ||
            driver == "usb-storage")
            continue;
        const std::string what = host + " (" + driver + ")";
        const std::string hostDir = Canonical("/sys/bus/scsi/devices/" + host);
        const Handle* h = ByBaseId(other, hostDir);
        // A slash is added to the PCI folder before the comparison, so that a host counts as below
        // it only at a path boundary: ".../0000:00:01.1/ata1/host0" lies below ".../0000:00:01.1".
        // The PCI function must also have been listed itself, otherwise the host still has to
        // appear on its own.
        const bool belowListed = std::any_of(functions.begin(), functions.end(), [&](const PciFunction& p) {
            return hostDir.compare(0, p.dir.size() + 1, p.dir + "/") == 0 && ByBaseId(other, p.dir) != nullptr;
        });
        if (belowListed) {
            KCHECK(what + " not listed again beside its PCI function", h == nullptr, h ? HandleDetail(*h) : "");
            continue;
        }
        // Counted before the lookup, so a host that discovery missed also makes the total below
        // fail.
        hosts++;
        if (!KCHECK(what + " listed among the other adapters", h != nullptr))
            continue;
        // Without a PCI function the identity is expected as zeros of fixed width, not as empty
        // properties.
        KCHECK(what + " is a SCSI host without PCI identity",
               h->f[F::SPID_DEVICE_ID] == "0000" && h->f[F::SPID_SUBSYSTEM_ID] == "0000" &&
                   h->f[F::SPID_PCI_CLASS_CODE] == "0000" && h->f[F::SPID_PCI_LOCATION] == "0000000000" &&
                   h->f[F::SPID_DEVICE_TYPE] == "DUMB_HBA" && h->f[F::SPID_BUS_TYPE] == "OTHER" &&
                   h->f[F::SPID_STATUS] == "OK" && h->f[F::SPID_SLOT] == "UNKNOWN",
               HandleDetail(*h));
        // There is no PCI id to look up in the database, so the driver name doubles as the
        // description.
        KCHECK(what + " named by its host and driver",
               h->f[F::SPID_ACCESS_NAME] == host && h->f[F::SPID_DRIVER_ID] == driver &&
                   h->f[F::SPID_DESCRIPTION] == driver,
               HandleDetail(*h));
    }
    // The host loop passes without a word when no host reaches it; this check makes sure that at
    // least one such adapter was really there.
    KCHECK("a scsi_debug host among the other adapters",
           std::any_of(other.begin(), other.end(), [](const Handle& h) { return h.f[F::SPID_DRIVER_ID] == "scsi_debug"; }));
    // With four storage functions, one of them NVMe, and two separate hosts, 4 - 1 + 2 = 5 handles
    // are wanted.
    KCHECK_EQ("white list: other adapters = storage functions outside the list + hosts", other.size(),
              functions.size() - nvmeFunctions + hosts);

    // The base predicate takes every adapter as a plain one.
    StorageAdapterDiscoveryPredicate base;
    Adapters b;
    Discover(b, base);
    std::vector<Handle> baseOther = Split(b.other);
    KCHECK_EQ("base predicate: no NVMe devices", b.nvme.size(), 0u);
    for (const PciFunction& p : functions) {
        if (p.driver != "nvme")
            continue;
        const Handle* h = ByBaseId(baseOther, p.dir);
        // The condition tests the pointer before its fields, and the detail text does the same, so
        // an unlisted function fails the check without being dereferenced.
        KCHECK("base predicate: " + p.name + " (nvme) among the other adapters as a plain adapter",
               h && h->f[F::SPID_DEVICE_TYPE] == "DUMB_HBA" && h->f[F::SPID_PROTOCOL] == "5",
               h ? HandleDetail(*h) : "not listed");
    }
    // The NVMe functions now count as plain adapters too: in the example above 4 + 2 = 6.
    KCHECK_EQ("base predicate: every storage function and host among the other adapters", b.other.size(),
              functions.size() + hosts);
}

// Compares the volumes of each adapter with the block devices below it in sysfs, then asks for
// their size and geometry. Two passes at the end look from the other side: that the machine's
// disks were covered, and that the scsi_debug disks match the module's settings.
KERNEL_CHECK_GROUP(sysmod_volumes)
{
    std::vector<Handle> adapters = VolumeAdapters();
    KREQUIRE("adapters discovered", !adapters.empty());
    // Gathers disk names across the adapters for the coverage check after the loop. A name goes in
    // only once discovery has listed it.
    std::set<std::string> seen;
    for (const Handle& adapter : adapters) {
        // A label for the check names; the base id steps in where the access name is empty.
        const std::string an = adapter.f[F::SPID_ACCESS_NAME].empty() ? adapter.f[F::SPID_BASE_ID]
                                                                        : Base(adapter.f[F::SPID_ACCESS_NAME]);
        const std::string driver = adapter.f[F::SPID_DRIVER_ID];
        Common::list<std::string> found;
        int count = DiscoverStorageVolumes(adapter.text, found);
        std::vector<Handle> volumes = Split(found);
        // May be empty for an adapter without disks, and discovery must then list nothing as well.
        std::vector<std::string> expected = BlockDevicesBelow(adapter.f[F::SPID_BASE_ID], driver);
        KCHECK_EQ(an + " (" + driver + "): volumes listed", volumes.size(), expected.size());
        KCHECK_EQ(an + " (" + driver + "): count answered", static_cast<size_t>(count), volumes.size());
        for (const std::string& name : expected) {
            const std::string node = "/dev/" + name;
            const std::string what = an + " " + name;
            const Handle* v = ByBaseId(volumes, Canonical("/sys/block/" + name));
            if (!KCHECK(what + " listed", v != nullptr))
                continue;
            seen.insert(name);
            // The adapter's fields go along because the bus type, and which identifier sources
            // apply, depend on the adapter's type, driver and class code.
            ExpectedVolume e = Expect(name, adapter.f);
            const std::string d = HandleDetail(*v);
            KCHECK(what + " node, access name, driver and in-use state",
                   v->f[F::SPID_DEVICE_NODE] == node && v->f[F::SPID_ACCESS_NAME] == node &&
                       v->f[F::SPID_DRIVER_ID] == driver && v->f[F::SPID_IN_USE] == "UNKNOWN" &&
                       v->f[F::SPID_DEVICE_TYPE].empty(),
                   d);
            KCHECK_EQ(what + " model", v->f[F::SPID_MODEL], e.model);
            KCHECK_EQ(what + " bus type", v->f[F::SPID_BUS_TYPE], e.busType);
            KCHECK_EQ(what + " protocol", v->f[F::SPID_PROTOCOL], e.protocol);
            KCHECK_EQ(what + " serial (VPD 80h)", v->f[F::SPID_SERIAL_NUMBER], e.serial);
            KCHECK_EQ(what + " identifier", v->f[F::SPID_UNIQUE_IDENTIFIER], e.identifier);
            if (e.scsiMark) {
                // The raw page read above is the one sg_inq shows.
                ScsiResult sn = Vpd(node, 0x80);
                // Takes the page text whatever its length, unlike Expect, which ignores lengths up
                // to 4. The raw text can therefore be non-empty while the listed serial is rightly
                // empty, and it is compared with the tool and not with the handle.
                std::string raw = sn.ok && sn.data.size() >= 4
                                      ? Field(&sn.data[4], std::min<size_t>(sn.data[3], sn.data.size() - 4))
                                      : "";
                KCHECK_EQ(what + " VPD 80h serial over SG_IO equals sg_inq's", raw,
                          ToolValue(Run("sg_inq -p 0x80 " + node), "Unit serial number"));
                KernelCheck::Get().Note(name + " VPD 80h serial '" + raw + "', listed serial '" +
                                        v->f[F::SPID_SERIAL_NUMBER] + "', identifier '" +
                                        v->f[F::SPID_UNIQUE_IDENTIFIER] + "'");
            }
            if (driver == "nvme") {
                // What the kernel shows is the EUI-64 the drive reports.
                if (!e.identifier.empty())
                    KCHECK_EQ(what + " eui is Identify Namespace's EUI-64", e.identifier, e.identifyEui);
                KernelCheck::Get().Note(name + " eui '" + ReadText("/sys/block/" + name + "/eui") +
                                        "', Identify Namespace EUI-64 '" + e.identifyEui + "', listed model '" +
                                        v->f[F::SPID_MODEL] + "', serial '" + v->f[F::SPID_SERIAL_NUMBER] +
                                        "', identifier '" + v->f[F::SPID_UNIQUE_IDENTIFIER] + "'");
            }

            StorageVolumeInformation info;
            // Starting from zero, a bit found in validFields was put there by the call and is not
            // left over from the stack.
            std::memset(&info, 0, sizeof info);
            bool answered = GetStorageVolumeInformation(v->text, info);
            const unsigned need = StorageVolumeInformation::VALID_USEABLE_BLOCKS |
                                  StorageVolumeInformation::VALID_BLOCK_SIZE |
                                  StorageVolumeInformation::VALID_NATIVE_BLOCK_SIZE |
                                  StorageVolumeInformation::VALID_CYLINDERS | StorageVolumeInformation::VALID_HEADS |
                                  StorageVolumeInformation::VALID_SECTORS;
            // All the bits must be set together; the comparison with `need` rejects an answer that
            // fills in just some of the fields.
            KCHECK(what + " information: size, block sizes and geometry valid",
                   answered && (info.validFields & need) == need, "validFields " + std::to_string(info.validFields));
            const std::string q = "/sys/block/" + name + "/queue/";
            // The sysfs size counts 512-byte units whatever the logical block size is, and
            // useableBlocks is held to the same unit. An 8 MiB disk with 4096-byte blocks thus has
            // 16384 here, not 2048.
            KCHECK_EQ(what + " blocks as /sys/block size", info.useableBlocks, Number("/sys/block/" + name + "/size"));
            KCHECK_EQ(what + " block size as logical_block_size", info.blockSize, Number(q + "logical_block_size"));
            KCHECK_EQ(what + " native block size as physical_block_size", info.nativeBlockSize,
                      Number(q + "physical_block_size"));
            Geometry g = BlockGeometry(node);
            KCHECK(what + " geometry as HDIO_GETGEO",
                   g.ok && info.heads == g.heads && info.sectors == g.sectors && info.cylinders == g.cylinders,
                   g.error + " got " + std::to_string(info.cylinders) + "/" + std::to_string(info.heads) + "/" +
                       std::to_string(info.sectors) + " want " + std::to_string(g.cylinders) + "/" +
                       std::to_string(g.heads) + "/" + std::to_string(g.sectors));
            // A SCSI disk has exactly one entry here, named by its address. "2:0:0:1" splits into
            // four parts, the last of which is LUN 1; a device without the folder, such as an NVMe
            // namespace, takes the other branch.
            std::vector<std::string> address = List("/sys/block/" + name + "/device/scsi_device", "");
            if (address.size() == 1) {
                std::vector<std::string> hctl = Probe::Split(address[0], ':');
                // The part count is tested before hctl[3] is read. The wanted LUN is cut to eight
                // bits for the comparison.
                KCHECK(what + " LUN as its SCSI address",
                       (info.validFields & StorageVolumeInformation::VALID_LUN_ID) && hctl.size() == 4 &&
                           info.lunId == static_cast<uint8_t>(std::atoi(hctl[3].c_str())),
                       address[0] + " lun " + std::to_string(info.lunId));
            } else {
                KCHECK(what + " no LUN without a SCSI address",
                       !(info.validFields & StorageVolumeInformation::VALID_LUN_ID));
            }
        }
    }
    // Every disk of the machine is below some adapter.
    for (const std::string& name : List("/sys/block", "")) {
        // Limited to sd and nvme names, so loop, RAM and optical devices are not asked for.
        if (name.compare(0, 2, "sd") == 0 || name.compare(0, 4, "nvme") == 0)
            KCHECK(name + " listed below an adapter", seen.count(name) == 1);
    }

    // The scsi_debug disks as the module was set up (VORN_SCSI_DEBUG_PARAMS).
    ScsiDebugSetup setup = ReadScsiDebugSetup();
    if (!setup.loaded) {
        KernelCheck::Get().Note("scsi_debug not loaded");
        return;
    }
    // Summed over the scsi_debug hosts, since the product checked at the end covers the whole
    // module and not a single host.
    size_t debugVolumes = 0;
    for (const Handle& adapter : adapters) {
        if (adapter.f[F::SPID_DRIVER_ID] != "scsi_debug")
            continue;
        Common::list<std::string> found;
        DiscoverStorageVolumes(adapter.text, found);
        for (const Handle& v : Split(found)) {
            debugVolumes++;
            StorageVolumeInformation info;
            std::memset(&info, 0, sizeof info);
            GetStorageVolumeInformation(v.text, info);
            const std::string what = "scsi_debug " + v.f[F::SPID_DEVICE_NODE];
            // useableBlocks is in 512-byte units even when sector_size is larger, so the factor is
            // fixed and not the block size reported beside it.
            KCHECK_EQ(what + " bytes as dev_size_mb", info.useableBlocks * 512, setup.bytes);
            KCHECK_EQ(what + " block size as sector_size", info.blockSize, setup.logicalBlockSize);
            KCHECK_EQ(what + " native block size as sector_size << physblk_exp", info.nativeBlockSize,
                      setup.physicalBlockSize);
        }
    }
    KCHECK_EQ("scsi_debug volumes: add_host x num_tgts x max_luns", debugVolumes, setup.logicalUnits);
}

// Checks the extents of every discovered volume against a small table of what the scripts set up.
// The layout and the mounts are confirmed first, so that a setup that went wrong is not taken for
// a discovery error.
KERNEL_CHECK_GROUP(sysmod_extents)
{
    // The partitioned disk and the whole-disk file system (init.sh).
    std::string partDisk;
    for (const std::string& b : List("/sys/block", ""))
        if (Exists("/sys/block/" + b + "/" + b + "1/partition"))
            partDisk = b;
    std::vector<std::string> namespaces = List("/sys/block", "nvme");
    // The last name in the list is taken as the disk that was mounted whole; the mount requirement
    // below confirms the choice.
    const std::string wholeDisk = namespaces.empty() ? "" : namespaces.back();
    std::map<std::string, std::vector<std::string>> mounts = Mounts();
    KREQUIRE("a partitioned disk", !partDisk.empty());
    const std::string part1 = "/dev/" + partDisk + "1", part2 = "/dev/" + partDisk + "2";
    KREQUIRE(part1 + " mounted at " + kPartMount + " and " + kBindMount,
             mounts[part1] == std::vector<std::string>({kPartMount, kBindMount}), "see vorn-init lines");
    KREQUIRE("/dev/" + wholeDisk + " mounted whole at " + kWholeMount,
             mounts["/dev/" + wholeDisk] == std::vector<std::string>({kWholeMount}), "see vorn-init lines");

    // One expected extent. Offset and size are in bytes, and number 0 stands for a file system on
    // the whole disk without a partition.
    struct Want
    {
        uint32_t number;
        uint64_t offset, size;
        std::string mountPoint;
    };
    // Several mount points of one partition are reported as a single text, joined by a comma in
    // the order of /proc/mounts.
    const std::string joined = std::string(kPartMount) + "," + kBindMount;
    // In bytes, partition 1 starts at 1048576 with 8388608, partition 2 starts at 10485760 with
    // 10485760, and the whole disk has 33554432 from offset 0. Swap has no directory and is
    // expected with the word "swap" as its mount point.
    std::map<std::string, std::vector<Want>> want = {
        {partDisk, {{1, kPart1Start * 512, kPart1Blocks * 512, joined}, {2, kPart2Start * 512, kPart2Blocks * 512, "swap"}}},
        {wholeDisk, {{0, 0, kImageBytes, kWholeMount}}},
    };
    // The kernel agrees with the partition table boot.sh wrote.
    KCHECK_EQ(part1 + " start as sysfs", Number("/sys/block/" + partDisk + "/" + partDisk + "1/start"), kPart1Start);
    KCHECK_EQ(part2 + " size as sysfs", Number("/sys/block/" + partDisk + "/" + partDisk + "2/size"), kPart2Blocks);

    // Names of disks whose extents were compared, so that the two checks at the end can tell a
    // passed comparison from one that never took place.
    std::set<std::string> checked;
    for (const Handle& adapter : VolumeAdapters()) {
        Common::list<std::string> found;
        DiscoverStorageVolumes(adapter.text, found);  // also rebuilds the mount map
        for (const Handle& v : Split(found)) {
            const std::string name = Base(v.f[F::SPID_DEVICE_NODE]);
            const std::string what = Base(adapter.f[F::SPID_ACCESS_NAME]) + " " + name;
            Common::list<StorageExtentInfo> extents;
            int count = DiscoverStorageExtents(v.text, extents);
            std::vector<StorageExtentInfo> got;
            for (const StorageExtentInfo& x : extents)
                got.push_back(x);
            // Sorting by number frees the comparison from the order in which discovery returns the
            // extents; the table above is in ascending order as well.
            std::sort(got.begin(), got.end(),
                      [](const StorageExtentInfo& x, const StorageExtentInfo& y) { return x.number < y.number; });
            // operator[] adds an empty list for a disk that is not in the table, so any other disk
            // must report no extents at all.
            const std::vector<Want>& w = want[name];
            std::string detail;
            for (const StorageExtentInfo& x : got)
                detail += "[" + std::to_string(x.number) + " " + std::to_string(x.offset) + " " +
                          std::to_string(x.size) + " '" + x.mountPoint + "' " + x.guid + "] ";
            // Equal sizes are needed before the loop below may index `got` by the positions of
            // `w`. If only the returned count differs, the disk is noted and skipped, and its
            // absence from `checked` then fails the check after the loop.
            if (!KCHECK_EQ(what + " extents", got.size(), w.size()) || static_cast<size_t>(count) != got.size()) {
                KernelCheck::Get().Note(what + " extents: " + detail + "count " + std::to_string(count));
                continue;
            }
            for (size_t i = 0; i < w.size(); i++) {
                const StorageExtentInfo& x = got[i];
                KCHECK(what + " extent " + std::to_string(w[i].number) + " at " + w[i].mountPoint,
                       x.number == w[i].number && x.offset == w[i].offset && x.size == w[i].size &&
                           x.mountPoint == w[i].mountPoint && x.guid == "UNKNOWN" && !x.windowsDynamicDisk,
                       detail);
            }
            // Disks with nothing to compare are not recorded.
            if (!w.empty())
                checked.insert(name);
        }
    }
    KCHECK(partDisk + " extents checked", checked.count(partDisk) == 1);
    KCHECK(wholeDisk + " extents checked", checked.count(wholeDisk) == 1);
}

// ---------------------------------------------------------------- multipath

namespace {

// "nvmeN" (a controller's name) gives N; anything else -1.
long ControllerNumber(const std::string& name)
{
    // Accepts one to five digits after the prefix and nothing else: "nvme12" gives 12, while
    // "nvme0n1" is a namespace and gives -1, as does a bare "nvme".
    if (name.size() < 5 || name.size() > 9 || name.compare(0, 4, "nvme") != 0 ||
        name.find_first_not_of("0123456789", 4) != std::string::npos)
        return -1;
    return std::strtol(name.c_str() + 4, nullptr, 10);
}

}  // namespace

// The machine with one NVM subsystem of several controllers sharing a
// namespace (boot.sh, VORN_MACHINE=multipath; VORN_NVME_MULTIPATH is
// SERIAL:CONTROLLERS). The kernel's native multipath shows the namespace once,
// below the subsystem's own folder, and each controller's path to it as a
// hidden block device without a node: discovery lists the namespace once,
// under the adapter of the subsystem's lowest-numbered controller.
KERNEL_CHECK_GROUP(nvme_multipath)
{
    // The variable decides whether this group applies; on any other machine it reports that there
    // was nothing to check and ends.
    const std::string setup = Env("VORN_NVME_MULTIPATH");
    if (setup.empty()) {
        KernelCheck::Get().NoChecks("no multipath NVM subsystem in this machine");
        return;
    }
    // "ABC:2" would mean a subsystem with serial ABC and two controllers, and so two paths to the
    // namespace.
    std::vector<std::string> parts = Probe::Split(setup, ':');
    KREQUIRE("VORN_NVME_MULTIPATH is SERIAL:CONTROLLERS", parts.size() == 2, setup);
    const std::string serial = parts[0];
    const size_t paths = std::strtoul(parts[1].c_str(), nullptr, 10);

    // The machine as the kernel shows it.
    std::vector<std::string> subsystems = List("/sys/class/nvme-subsystem", "nvme-subsys");
    KREQUIRE("one NVM subsystem", subsystems.size() == 1, std::to_string(subsystems.size()));
    // The canonical folder is needed as a path prefix below, where the shared namespace is
    // recognised by lying inside it.
    const std::string subsystem = Canonical("/sys/class/nvme-subsystem/" + subsystems[0]);
    KCHECK_EQ("subsystem serial", ReadText(subsystem + "/serial"), serial);
    long first = -1;
    std::vector<std::string> controllers;
    // The folder holds the shared namespace beside the controller links, and both start with
    // "nvme"; ControllerNumber keeps the controllers apart.
    for (const std::string& name : List(subsystem, "nvme")) {
        long number = ControllerNumber(name);
        if (number < 0)
            continue;
        controllers.push_back(Canonical(subsystem + "/" + name));
        // The minimum is taken over numbers, because in text order "nvme10" would come before
        // "nvme2".
        if (first < 0 || number < first)
            first = number;
    }
    KREQUIRE("the subsystem links its controllers", controllers.size() == paths, std::to_string(controllers.size()));
    // Follows the link to the controller's real folder, which lies below its adapter; this is
    // later held against the adapter that listed the namespace.
    const std::string owner = Canonical(subsystem + "/nvme" + std::to_string(first));
    std::string head;
    std::vector<std::string> hidden;
    for (const std::string& name : List("/sys/block", "nvme")) {
        const std::string path = Canonical("/sys/block/" + name);
        // The hidden attribute is tested first, so a path device is never taken for the shared
        // namespace, wherever its folder lies.
        if (ReadText("/sys/block/" + name + "/hidden") == "1")
            hidden.push_back(name);
        else if (path.compare(0, subsystem.size() + 1, subsystem + "/") == 0)
            head = name;
    }
    KREQUIRE("the shared namespace below the subsystem", !head.empty());
    KCHECK_EQ("one hidden path per controller", hidden.size(), paths);
    for (const std::string& name : hidden)
        KCHECK(name + " has no node", !Exists("/dev/" + name));

    // Discovery: one NVMe device per controller, the namespace once.
    WhiteListPredicate predicate;
    Adapters a;
    Discover(a, predicate);
    std::vector<Handle> nvme = Split(a.nvme);
    KCHECK_EQ("one NVMe device per controller", nvme.size(), paths);
    // Holds copies of the handles from all adapters, so that a namespace listed under two of them
    // is noticed. `shared` will point into this vector, which must not change after the loop that
    // fills it.
    std::vector<std::pair<std::string, Handle>> listed;   // adapter base, volume
    for (const Handle& adapter : VolumeAdapters()) {
        Common::list<std::string> found;
        DiscoverStorageVolumes(adapter.text, found);
        for (const Handle& v : Split(found))
            listed.push_back(std::make_pair(adapter.f[F::SPID_BASE_ID], v));
        if (adapter.f[F::SPID_DRIVER_ID] == "nvme") {
            // Sent through each controller's own handle, since each must answer for itself
            // although they share one serial.
            std::vector<uint8_t> id(4096);
            Interface::SysMod::Command::NVMERequest r = IdentifyControllerInto(id);
            bool sent = Interface::SysMod::Command::SendNVMECommand(adapter.text, r);
            KCHECK(adapter.f[F::SPID_DEVICE_NODE] + " Identify through its handle gives the subsystem serial",
                   sent && Field(&id[4], 20) == serial);
        }
    }
    const std::string node = "/dev/" + head;
    size_t times = 0;
    const Handle* shared = nullptr;
    std::string where;
    for (const auto& entry : listed) {
        const std::string& listedNode = entry.second.f[F::SPID_DEVICE_NODE];
        KCHECK(listedNode + " is no hidden path",
               std::find(hidden.begin(), hidden.end(), Base(listedNode)) == hidden.end());
        if (listedNode == node) {
            // Counts every match and keeps the last one; the requirement below makes sure that
            // there was exactly one before `shared` is used.
            times++;
            shared = &entry.second;
            where = entry.first;
        }
    }
    KREQUIRE(node + " listed once", times == 1, std::to_string(times) + " times");
    // The adapter's base id must begin the controller's path, as ".../0000:00:04.0" begins
    // ".../0000:00:04.0/nvme/nvme0". An empty text would match any path and is ruled out first.
    KCHECK(node + " listed under the adapter of the first controller",
           !where.empty() && owner.compare(0, where.size(), where) == 0, where + " vs " + owner);
    const std::string d = HandleDetail(*shared);
    // The base id is the block device's folder below the subsystem, not a folder below the adapter
    // that lists it.
    KCHECK(node + " handle", shared->f[F::SPID_BASE_ID] == Canonical("/sys/block/" + head) &&
                                 shared->f[F::SPID_ACCESS_NAME] == node && shared->f[F::SPID_BUS_TYPE] == "NVME" &&
                                 shared->f[F::SPID_PROTOCOL] == "5" && shared->f[F::SPID_DRIVER_ID] == "nvme" &&
                                 shared->f[F::SPID_IN_USE] == "UNKNOWN",
           d);
    KCHECK_EQ(node + " serial is the subsystem's", shared->f[F::SPID_SERIAL_NUMBER], serial);

    StorageVolumeInformation info;
    std::memset(&info, 0, sizeof info);
    GetStorageVolumeInformation(shared->text, info);
    KCHECK_EQ(node + " blocks as /sys/block size", info.useableBlocks, Number("/sys/block/" + head + "/size"));
    KCHECK_EQ(node + " block size as logical_block_size", info.blockSize,
              Number("/sys/block/" + head + "/queue/logical_block_size"));
    Geometry g = BlockGeometry(node);
    // The geometry is compared only if the ioctl answered and discovery marked the heads as valid,
    // so two zeroed results cannot pass as equal.
    KCHECK(node + " geometry as HDIO_GETGEO",
           g.ok && (info.validFields & StorageVolumeInformation::VALID_HEADS) && info.heads == g.heads &&
               info.sectors == g.sectors && info.cylinders == g.cylinders,
           g.error);

    // init.sh put a file system on the whole namespace.
    std::map<std::string, std::vector<std::string>> mounts = Mounts();
    // The extent check makes sense only with the file system mounted, so it hangs on this result.
    if (KCHECK(node + " mounted whole at " + kWholeMount,
               mounts[node] == std::vector<std::string>({kWholeMount}), "see vorn-init lines")) {
        // Collects the volumes of this extra round, which is run for its effect on the mount map;
        // the list itself is not read.
        Common::list<std::string> again;
        for (const Handle& adapter : VolumeAdapters())
            DiscoverStorageVolumes(adapter.text, again);   // rebuilds the mount map
        Common::list<StorageExtentInfo> extents;
        int count = DiscoverStorageExtents(shared->text, extents);
        // The list size is tested before front() is called. Number 0 and offset 0 mark an extent
        // without a partition, and with a single mount the mount point holds no comma.
        KCHECK(node + " one extent, the whole namespace at " + kWholeMount,
               count == 1 && extents.size() == 1 && extents.front().number == 0 &&
                   extents.front().offset == 0 && extents.front().size == kImageBytes &&
                   extents.front().mountPoint == kWholeMount,
               std::to_string(count));
    }
}
