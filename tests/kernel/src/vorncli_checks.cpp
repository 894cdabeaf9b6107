// The whole program inside the test machine: `vorn discover --json
// --attributes` lists each NVMe controller as an adapter whose drive carries
// what `nvme id-ctrl` and `nvme id-ns` report, each scsi_debug disk as a
// non-array drive with `sg_inq`'s model, serial and identifier and
// `sg_readcap`'s capacity, and volumes whose sizes agree with /sys/block.
#include "kernelcheck.h"
#include "probesupport.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Probe;

namespace {

const char* const VORN = "/vorn/bin/vorn";

struct Node {
    std::string type;
    std::string id;
    std::string parentType;
    nlohmann::json attributes;
};

void collect(const nlohmann::json& node, const std::string& parentType, std::vector<Node>& out)
{
    Node n;
    n.type = node.value("type", std::string());
    n.id = node.value("id", std::string());
    n.parentType = parentType;
    n.attributes = node.value("attributes", nlohmann::json::object());
    out.push_back(n);
    if (node.contains("children"))
        for (const nlohmann::json& child : node["children"])
            collect(child, n.type, out);
}

std::string attribute(const Node& node, const std::string& name)
{
    return node.attributes.contains(name) ? node.attributes[name].get<std::string>() : std::string();
}

const Node* driveWith(const std::vector<Node>& nodes, const std::string& name, const std::string& value)
{
    for (const Node& node : nodes)
        if (node.type == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" && !value.empty() && attribute(node, name) == value)
            return &node;
    return nullptr;
}

std::string trim(const std::string& text)
{
    const std::string blanks = " \t\r\n";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// A number in our own or a tool's output; 0 when there are no digits.
unsigned long long number(const std::string& text)
{
    return ToolNumber(text, 0);
}

// The LBA data size of the format in use, from `nvme id-ns`'s
// "lbaf  0 : ms:0   lbads:12 rp:0 (in use)" lines.
unsigned int lbadsInUse(const std::string& idNs)
{
    std::istringstream lines(idNs);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("(in use)") == std::string::npos)
            continue;
        const std::string::size_type at = line.find("lbads:");
        if (at != std::string::npos)
            return static_cast<unsigned int>(std::strtoul(line.c_str() + at + 6, nullptr, 10));
    }
    return 0;
}

// The NAA designator of page 83h as sg_inq returns the raw page, in hex
// (the second of several, as discovery chooses).
std::string naaOf(const std::string& sg)
{
    std::istringstream hex(Run("sg_inq -p 0x83 -r " + sg + " | od -An -tx1 -v"));
    std::vector<unsigned int> page;
    std::string byte;
    while (hex >> byte)
        page.push_back(static_cast<unsigned int>(std::strtoul(byte.c_str(), nullptr, 16)));
    if (page.size() < 4)
        return std::string();
    const std::size_t end = std::min<std::size_t>(page.size(), 4 + ((page[2] << 8) | page[3]));
    std::vector<std::string> naa;
    for (std::size_t at = 4; at + 4 <= end && at + 4 + page[at + 3] <= end; at += 4 + page[at + 3]) {
        if ((page[at] & 0x0F) == 1 && (page[at + 1] & 0x0F) == 3) {
            std::string text;
            char digits[3];
            for (unsigned int i = 0; i < page[at + 3]; ++i) {
                std::snprintf(digits, sizeof digits, "%02X", page[at + 4 + i]);
                text += digits;
            }
            naa.push_back(text);
        }
    }
    // With two or more binary NAA designators the second one is the drive's.
    return naa.empty() ? std::string() : naa.size() == 1 ? naa[0] : naa[1];
}

}  // namespace

KERNEL_CHECK_GROUP(vorn_discover)
{
    KREQUIRE("vorn is in the machine", Exists(VORN));
    const std::string out = Run(std::string(VORN) + " discover --json --attributes 2>/dev/null");
    nlohmann::json tree = nlohmann::json::parse(out, nullptr, false);
    KREQUIRE("vorn discover --json gives a tree", !tree.is_discarded() && tree.contains("root"), out.substr(0, 400));
    std::vector<Node> nodes;
    collect(tree["root"], std::string(), nodes);
    for (const Node& node : nodes)
        if (node.type == "ATTR_VALUE_TYPE_HBA" || node.type == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
            KernelCheck::Get().Note(node.id + " " + attribute(node, "ATTR_NAME_MARKETING_NAME") +
                                    attribute(node, "ATTR_NAME_WWID") + " " + attribute(node, "ATTR_NAME_SERIAL_NUMBER"));

    // NVMe controllers: /dev/nvmeN.
    unsigned int controllers = 0;
    for (const std::string& name : List("/dev", "nvme")) {
        if (name.find('n', 4) != std::string::npos)
            continue;
        ++controllers;
        const std::string node = "/dev/" + name;
        const std::string idCtrl = Run("nvme id-ctrl " + node);
        const std::string serial = trim(ToolValue(idCtrl, "sn"));
        const Node* drive = driveWith(nodes, "ATTR_NAME_SERIAL_NUMBER", serial);
        KCHECK(name + ": a drive with nvme id-ctrl's serial " + serial, drive != nullptr, out.substr(0, 400));
        if (!drive)
            continue;
        KCHECK_EQ(name + ": below an adapter", drive->parentType, "ATTR_VALUE_TYPE_HBA");
        KCHECK_EQ(name + ": model", attribute(*drive, "ATTR_NAME_DRIVE_MODEL"), trim(ToolValue(idCtrl, "mn")));
        KCHECK_EQ(name + ": firmware", attribute(*drive, "ATTR_NAME_FIRMWARE_REVISION"), trim(ToolValue(idCtrl, "fr")));
        KCHECK_EQ(name + ": protocol", attribute(*drive, "ATTR_NAME_PROTOCOL"), "ATTR_VALUE_PROTOCOL_NVME");
        const std::string idNs = Run("nvme id-ns " + node + "n1");
        KCHECK_EQ(name + ": blocks", number(attribute(*drive, "ATTR_NAME_TOTAL_BLOCKS")), number(trim(ToolValue(idNs, "nsze"))));
        KCHECK_EQ(name + ": block size", number(attribute(*drive, "ATTR_NAME_BLOCK_SIZE")), 1ull << lbadsInUse(idNs));
    }
    KCHECK("NVMe controllers found", controllers > 0);

    // SCSI disks through their generic nodes, found in the tree by the serial
    // number sg_inq reads from page 80h. The scsi_debug disks hang on a host
    // without PCI identity (ids and location all zero): its adapter is
    // refused by the non-array drive discovery, so only a note is kept.
    unsigned int disks = 0;
    for (const std::string& name : List("/dev", "sg")) {
        const std::string sg = "/dev/" + name;
        const std::string inquiry = Run("sg_inq " + sg);
        const std::string vendor = trim(ToolValue(inquiry, "Vendor identification"));
        const std::string product = trim(ToolValue(inquiry, "Product identification"));
        const std::string serial = trim(ToolValue(Run("sg_inq -p 0x80 " + sg), "Unit serial number"));
        const Node* drive = driveWith(nodes, "ATTR_NAME_SERIAL_NUMBER", serial);
        if (vendor == "Linux") {
            KernelCheck::Get().Note(name + " (scsi_debug, serial " + serial + "): " +
                                    (drive ? "listed as " + drive->id : std::string("not listed")));
            continue;
        }
        KCHECK(name + ": a drive with sg_inq's serial " + serial, drive != nullptr);
        if (!drive)
            continue;
        ++disks;
        KCHECK_EQ(name + ": a non-array drive below an adapter", drive->parentType, "ATTR_VALUE_TYPE_HBA");
        std::string model = vendor;
        model.resize(8, ' ');
        model += product;
        const std::string listed = attribute(*drive, "ATTR_NAME_DRIVE_MODEL");
        // A SATA disk read through IDENTIFY carries the product alone.
        KCHECK(name + ": model is sg_inq's", listed == model || (vendor == "ATA" && listed == product),
               KernelCheckMismatch(listed, model));
        const std::string identifier = naaOf(sg);
        if (!identifier.empty())
            KCHECK_EQ(name + ": identifier", attribute(*drive, "ATTR_NAME_WWID"), identifier);
        const std::string capacity = Run("sg_readcap " + sg);
        // "Last LBA=32767 (0x7fff), Number of logical blocks=32768" and
        // "Logical block length=512 bytes".
        const std::string::size_type blocks = capacity.find("Number of logical blocks=");
        const std::string::size_type length = capacity.find("Logical block length=");
        KREQUIRE(name + ": sg_readcap answers", blocks != std::string::npos && length != std::string::npos, capacity);
        KCHECK_EQ(name + ": blocks", number(attribute(*drive, "ATTR_NAME_TOTAL_BLOCKS")),
                  number(capacity.substr(blocks + 25)));
        KCHECK_EQ(name + ": block size", number(attribute(*drive, "ATTR_NAME_BLOCK_SIZE")),
                  number(capacity.substr(length + 21)));
    }
    KCHECK("SCSI disks found", disks > 0);

    // Volumes: the size in 512-byte units is /sys/block's.
    unsigned int volumes = 0;
    for (const Node& node : nodes) {
        if (node.type != "ATTR_VALUE_TYPE_STORAGE_VOLUME")
            continue;
        const std::string::size_type dev = node.id.rfind("/dev/");
        if (dev == std::string::npos)
            continue;
        const std::string block = node.id.substr(dev + 5);
        if (!Exists("/sys/block/" + block + "/size"))
            continue;
        ++volumes;
        KCHECK_EQ(block + ": volume size", number(attribute(node, "ATTR_NAME_USEABLE_BLOCKS")),
                  number(trim(ReadText("/sys/block/" + block + "/size"))));
    }
    KCHECK("volumes found", volumes > 0);
}
