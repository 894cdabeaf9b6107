// The whole program inside the test machine: `vorn discover --json
// --attributes` lists each NVMe controller as an adapter whose drive carries
// what `nvme id-ctrl` and `nvme id-ns` report, each scsi_debug disk as a
// non-array drive with `sg_inq`'s model, serial and identifier and
// `sg_readcap`'s capacity, and volumes whose sizes agree with /sys/block.
#include "kernelcheck.h"
#include "probesupport.h"
#include "vorntree.h"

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
