// The server machine (Debian's standard kernel, the storage adapters servers
// carry): `vorn discover --json --attributes` lists every disk `lsblk` lists
// below a PCI adapter below that adapter, with `sg_inq`'s model, serial and
// firmware, `sg_readcap`'s size and the world wide name `sg_sat_identify`
// (ATA disks) or page 83h (SCSI disks) gives (a SCSI disk without one with
// its capacity only); none below a MegaRAID adapter, whose refusal
// `vorn operations` shows; each NVMe controller a drive below the adapter
// of its PCI function with `nvme id-ctrl`'s identity; each adapter once;
// the SATA reader agrees with
// `sg_sat_identify`; a discovery adds nothing to the kernel log (no command
// a disk refuses, no ATA command to a disk that is not ATA).
#include "kernelcheck.h"
#include "probesupport.h"
#include "vorntree.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace Probe;

namespace {

const char* const VORN = "/vorn/bin/vorn";

bool isPciAddress(const std::string& name)
{
    return name.size() == 12 && name[4] == ':' && name[7] == ':' && name[10] == '.';
}

// The PCI function folder a sysfs device sits below ("0000:00:05.0"); empty
// when there is none.
std::string pciFunctionOf(const std::string& sysfsPath)
{
    std::string path = Canonical(sysfsPath);
    std::string found;
    while (!path.empty() && path != "/") {
        const std::string name = path.substr(path.rfind('/') + 1);
        if (isPciAddress(name)) {
            found = name;
            break;
        }
        path = path.substr(0, path.rfind('/'));
    }
    return found;
}

// "0000:00:05.0" as the adapter's PCI attributes print it: "0_0_5_0".
std::string pciKey(unsigned long domain, unsigned long bus, unsigned long device, unsigned long function)
{
    return std::to_string(domain) + "_" + std::to_string(bus) + "_" + std::to_string(device) + "_" +
           std::to_string(function);
}

std::string pciKeyOf(const std::string& address)
{
    return pciKey(std::strtoul(address.substr(0, 4).c_str(), nullptr, 16),
                  std::strtoul(address.substr(5, 2).c_str(), nullptr, 16),
                  std::strtoul(address.substr(8, 2).c_str(), nullptr, 16),
                  std::strtoul(address.substr(11, 1).c_str(), nullptr, 16));
}

std::string pciKeyOf(const Node& adapter)
{
    const char* const names[] = {"ATTR_NAME_PCI_DOMAIN", "ATTR_NAME_PCI_BUS", "ATTR_NAME_PCI_DEVICE",
                                 "ATTR_NAME_PCI_FUNCTION"};
    unsigned long values[4];
    for (int i = 0; i < 4; ++i) {
        const std::string text = attribute(adapter, names[i]);
        if (text.empty())
            return std::string();
        values[i] = ToolNumber(text, 0);
    }
    return pciKey(values[0], values[1], values[2], values[3]);
}

// The raw IDENTIFY DEVICE data sg_sat_identify reads (512 bytes).
std::vector<uint8_t> satIdentify(const std::string& sg)
{
    std::istringstream hex(Run("sg_sat_identify -r " + sg + " 2>/dev/null | od -An -tx1 -v"));
    std::vector<uint8_t> data;
    std::string byte;
    while (hex >> byte)
        data.push_back(static_cast<uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
    return data;
}

std::string hexWords(const std::vector<uint8_t>& id, size_t word, size_t words)
{
    std::string text;
    char digits[5];
    for (size_t w = word; w < word + words && 2 * w + 1 < id.size(); ++w) {
        std::snprintf(digits, sizeof digits, "%02X%02X", id[2 * w + 1], id[2 * w]);
        text += digits;
    }
    return text;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

}  // namespace

KERNEL_CHECK_GROUP(server_discover)
{
    if (Env("VORN_SERVER_SATA_SERIALS").empty()) {
        KernelCheck::Get().NoChecks("not the server machine");
        return;
    }
    KREQUIRE("vorn is in the machine", Exists(VORN));
    const std::vector<std::string> logBefore = lines(Run("dmesg"));
    const std::string out = Run(std::string(VORN) + " discover --json --attributes 2>/dev/null");
    const std::vector<std::string> logAfter = lines(Run("dmesg"));
    nlohmann::json tree = nlohmann::json::parse(out, nullptr, false);
    KREQUIRE("vorn discover --json gives a tree", !tree.is_discarded() && tree.contains("root"), out.substr(0, 400));
    std::vector<Node> nodes;
    collect(tree["root"], std::string(), nodes);

    // Each adapter once: one adapter per PCI function with SCSI hosts below
    // it, and no adapter made of such a host alone.
    std::map<std::string, unsigned int> adaptersByPci;
    for (const Node& node : nodes) {
        if (node.type != "ATTR_VALUE_TYPE_HBA")
            continue;
        KernelCheck::Get().Note("adapter " + node.id + " " + attribute(node, "ATTR_NAME_MARKETING_NAME"));
        ++adaptersByPci[pciKeyOf(node)];
    }
    std::set<std::string> functions;
    for (const std::string& host : List("/sys/class/scsi_host", "host")) {
        const std::string function = pciFunctionOf("/sys/class/scsi_host/" + host + "/device");
        if (!function.empty())
            functions.insert(function);
    }
    std::map<std::string, std::string> nvmeFunctions;  // controller -> its PCI function
    for (const std::string& controller : List("/sys/class/nvme", "nvme")) {
        const std::string function = pciFunctionOf("/sys/class/nvme/" + controller + "/device");
        if (!function.empty())
            functions.insert(nvmeFunctions[controller] = function);
    }
    for (const std::string& function : functions)
        KCHECK_EQ(function + ": listed as one adapter", adaptersByPci[pciKeyOf(function)], 1u);
    unsigned int adapters = 0;
    for (const auto& entry : adaptersByPci)
        adapters += entry.second;
    KCHECK_EQ("adapters listed: one per PCI function with SCSI hosts or an NVMe controller", adapters,
              static_cast<unsigned int>(functions.size()));

    // Each NVMe controller a drive below the adapter of its PCI function,
    // with `nvme id-ctrl`'s identity and `nvme id-ns`'s size.
    const std::string nvmeSerial = Env("VORN_SERVER_NVME_SERIAL");
    bool nvmeFound = false;
    for (const auto& entry : nvmeFunctions) {
        const std::string node = "/dev/" + entry.first;
        const std::string idCtrl = Run("nvme id-ctrl " + node);
        const std::string serial = trim(ToolValue(idCtrl, "sn"));
        nvmeFound = nvmeFound || serial == nvmeSerial;
        const std::string what = entry.first + " (" + entry.second + ", serial " + serial + ")";
        const Node* drive = driveWith(nodes, "ATTR_NAME_SERIAL_NUMBER", serial);
        KernelCheck::Get().Note(what + ": " + (drive ? "listed as " + drive->id : std::string("not listed")));
        if (!KCHECK(what + ": a drive with nvme id-ctrl's serial", drive != nullptr))
            continue;
        KCHECK(what + ": below the adapter of " + entry.second,
               drive->parent >= 0 && pciKeyOf(nodes[drive->parent]) == pciKeyOf(entry.second),
               drive->parent >= 0 ? nodes[drive->parent].id : std::string("no parent"));
        KCHECK_EQ(what + ": protocol", attribute(*drive, "ATTR_NAME_PROTOCOL"), "ATTR_VALUE_PROTOCOL_NVME");
        KCHECK_EQ(what + ": model", attribute(*drive, "ATTR_NAME_DRIVE_MODEL"), trim(ToolValue(idCtrl, "mn")));
        KCHECK_EQ(what + ": firmware", attribute(*drive, "ATTR_NAME_FIRMWARE_REVISION"), trim(ToolValue(idCtrl, "fr")));
        KCHECK_EQ(what + ": blocks", ToolNumber(attribute(*drive, "ATTR_NAME_TOTAL_BLOCKS"), 0),
                  ToolNumber(trim(ToolValue(Run("nvme id-ns " + node + "n1"), "nsze")), 0));
    }
    if (!nvmeSerial.empty())
        KCHECK("the NVMe controller " + nvmeSerial + " found", nvmeFound);

    // Every disk lsblk lists below a PCI adapter, below that adapter, with
    // the reference tools' identity; none below a MegaRAID adapter, whose
    // refusal `vorn operations` gives.
    unsigned int disks = 0;
    for (const std::string& line : lines(Run("lsblk -d -n -o NAME,TYPE"))) {
        std::istringstream words(line);
        std::string block, type;
        words >> block >> type;
        if (type != "disk")
            continue;
        const std::vector<std::string> generic = List("/sys/block/" + block + "/device/scsi_generic", "sg");
        const std::string function = pciFunctionOf("/sys/block/" + block + "/device");
        if (function.empty() || generic.size() != 1)
            continue;
        ++disks;
        const std::string name = generic[0];
        const std::string sg = "/dev/" + name;
        const std::string inquiry = Run("sg_inq " + sg);
        const std::string vendor = trim(ToolValue(inquiry, "Vendor identification"));
        const std::string product = trim(ToolValue(inquiry, "Product identification"));
        const std::string revision = trim(ToolValue(inquiry, "Product revision level"));
        const std::string serial = trim(ToolValue(Run("sg_inq -p 0x80 " + sg), "Unit serial number"));
        const std::string naa = vendor == "ATA" ? std::string() : naaOf(sg);
        const std::string what = name + " (" + block + ", " + function + ", " + vendor + " " + product + ", serial " +
                                 serial + ")";
        const Node* adapter = nullptr;
        for (const Node& node : nodes)
            if (node.type == "ATTR_VALUE_TYPE_HBA" && pciKeyOf(node) == pciKeyOf(function))
                adapter = &node;
        if (!KCHECK(what + ": its adapter is listed", adapter != nullptr))
            continue;
        std::string marketing = attribute(*adapter, "ATTR_NAME_MARKETING_NAME");
        for (char& c : marketing)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (marketing.find("MEGARAID") != std::string::npos) {
            KCHECK(what + ": not listed below a MegaRAID adapter",
                   driveWith(nodes, "ATTR_NAME_SERIAL_NUMBER", serial) == nullptr);
            const std::string operations = Run(std::string(VORN) + " operations " + adapter->id + " 2>&1");
            KCHECK(what + ": vorn operations " + adapter->id + " says why",
                   operations.find("doesn't know how to talk to MegaRAID controllers") != std::string::npos,
                   operations.substr(0, 600));
            KernelCheck::Get().Note(what + ": below " + adapter->id + ", not listed (MegaRAID)");
            continue;
        }
        const std::string capacity = Run("sg_readcap " + sg);
        const std::string::size_type blocks = capacity.find("Number of logical blocks=");
        const std::string::size_type length = capacity.find("Logical block length=");
        KREQUIRE(name + ": sg_readcap answers", blocks != std::string::npos && length != std::string::npos, capacity);
        const unsigned long long readcapBlocks = ToolNumber(capacity.substr(blocks + 25), 0);
        const Node* drive = driveWith(nodes, "ATTR_NAME_SERIAL_NUMBER", serial);
        if (vendor != "ATA" && naa.empty()) {
            // Without a world wide name the SCSI reader publishes the
            // capacity only: the drive below the adapter with that size.
            drive = nullptr;
            for (const Node& node : nodes)
                if (node.type == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" && node.parent >= 0 &&
                    &nodes[node.parent] == adapter &&
                    attribute(node, "ATTR_NAME_SERIAL_NUMBER").empty() &&
                    ToolNumber(attribute(node, "ATTR_NAME_TOTAL_BLOCKS"), 0) == readcapBlocks)
                    drive = &node;
            KCHECK(what + ": without a world wide name, listed below " + adapter->id + " with its capacity",
                   drive != nullptr);
            KernelCheck::Get().Note(what + ": below " + adapter->id + ", " +
                                    (drive ? "listed as " + drive->id + " (capacity only)" : "not listed"));
            continue;
        }
        KernelCheck::Get().Note(what + ": below " + adapter->id + ", " +
                                (drive ? "listed as " + drive->id : std::string("not listed")));
        if (!KCHECK(what + ": a drive with sg_inq's serial", drive != nullptr))
            continue;
        KCHECK(name + ": below the adapter of " + function, drive->parent >= 0 && &nodes[drive->parent] == adapter,
               drive->parent >= 0 ? nodes[drive->parent].id : std::string("no parent"));
        std::string model = vendor;
        model.resize(8, ' ');
        model += product;
        const std::string listed = attribute(*drive, "ATTR_NAME_DRIVE_MODEL");
        // A SATA disk read through IDENTIFY carries the ATA model alone, of
        // which INQUIRY shows the first 16 characters.
        KCHECK(name + ": model is sg_inq's",
               listed == model || (vendor == "ATA" && listed.compare(0, product.size(), product) == 0),
               KernelCheckMismatch(listed, model));
        KCHECK_EQ(name + ": firmware", attribute(*drive, "ATTR_NAME_FIRMWARE_REVISION"), revision);
        KCHECK_EQ(name + ": blocks", ToolNumber(attribute(*drive, "ATTR_NAME_TOTAL_BLOCKS"), 0), readcapBlocks);
        KCHECK_EQ(name + ": block size", ToolNumber(attribute(*drive, "ATTR_NAME_BLOCK_SIZE"), 0),
                  ToolNumber(capacity.substr(length + 21), 0));
        if (vendor == "ATA") {
            // The SATA reader against sg_sat_identify's IDENTIFY DEVICE data.
            const std::vector<uint8_t> id = satIdentify(sg);
            if (!KCHECK(name + ": sg_sat_identify answers", id.size() == 512, std::to_string(id.size()) + " bytes"))
                continue;
            KCHECK_EQ(name + ": protocol", attribute(*drive, "ATTR_NAME_PROTOCOL"), "ATTR_VALUE_PROTOCOL_SATA");
            KCHECK_EQ(name + ": world wide name is sg_sat_identify's", attribute(*drive, "ATTR_NAME_WWID"),
                      hexWords(id, 108, 4));
            KCHECK_EQ(name + ": model is sg_sat_identify's", listed, AtaString(id, 27, 20));
            KCHECK_EQ(name + ": serial is sg_sat_identify's", attribute(*drive, "ATTR_NAME_SERIAL_NUMBER"),
                      AtaString(id, 10, 10));
            const unsigned long long sectors = std::strtoull(hexWords(id, 100, 1).c_str(), nullptr, 16) |
                                               std::strtoull(hexWords(id, 101, 1).c_str(), nullptr, 16) << 16 |
                                               std::strtoull(hexWords(id, 102, 1).c_str(), nullptr, 16) << 32;
            KCHECK_EQ(name + ": blocks are sg_sat_identify's", ToolNumber(attribute(*drive, "ATTR_NAME_TOTAL_BLOCKS"), 0),
                      sectors);
        } else {
            KCHECK_EQ(name + ": protocol", attribute(*drive, "ATTR_NAME_PROTOCOL"), "ATTR_VALUE_PROTOCOL_SAS");
            KCHECK_EQ(name + ": world wide name is page 83h's", attribute(*drive, "ATTR_NAME_WWID"), naa);
        }
    }
    KCHECK("disks below PCI adapters found", disks > 0);

    // Nothing a discovery sends leaves a trace in the kernel log. An
    // emulated guest on a busy host complains about its own timekeeping and
    // scheduling ("clocksource: Long readout interval", "hrtimer: interrupt
    // took ...", RCU stall reports, a late "random: crng init done"): those
    // lines are not ours; they are shown as a note, never judged.
    static const char* const hostNoise[] = {"clocksource", "hrtimer:", "random:", "rcu:", "rcu_", "sched: RT throttling",
                                            "tsc:", "perf: interrupt took", "watchdog:", "NMI watchdog"};
    std::string added, ignored;
    for (std::size_t i = logBefore.size(); i < logAfter.size(); ++i) {
        bool noise = false;
        for (const char* pattern : hostNoise)
            noise = noise || logAfter[i].find(pattern) != std::string::npos;
        (noise ? ignored : added) += logAfter[i] + "\n";
    }
    if (!ignored.empty())
        KernelCheck::Get().Note("kernel log lines of a busy host, not judged:\n" + ignored);
    KCHECK("vorn discover adds nothing to the kernel log", added.empty(), added);
}
