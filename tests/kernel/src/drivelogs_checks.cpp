// Drive wear and health logs on the real kernel: `vorn discover --json
// --attributes` gives each NVMe drive the temperature, endurance used,
// power-on hours and five warnings `nvme smart-log -o json` reports; the
// SAS log reader on a scsi_debug disk lists `sg_logs -p 0`'s pages and takes
// the informational exception of `sg_logs -p 0x2f`; a drive that does not
// answer the native NVMe log falls back to those SCSI pages.
#include "kernelcheck.h"
#include "probesupport.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "devicehandle.h"
#include "hostbusadapter.h"
#include "standardscsicommands.h"
#include "transportmixins.h"
#include "modroot.h"
#include "nonveldraphysicaldrive.h"
#include "readextendedinfo.h"

using namespace Probe;

namespace {

const char* const VORN = "/vorn/bin/vorn";

// Walks the discover tree depth first, a parent before its children, and appends a copy of the
// attributes of each matching node. A matching node without attributes still adds an empty object.
// The node itself must be a JSON object, since value() throws on other kinds.
void collectDrives(const nlohmann::json& node, std::vector<nlohmann::json>& out)
{
    if (node.value("type", std::string()) == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
        out.push_back(node.value("attributes", nlohmann::json::object()));
    if (node.contains("children"))
        for (const nlohmann::json& child : node["children"])
            collectDrives(child, out);
}

// A missing or non-string attribute gives an empty string, so a comparison fails with a message
// instead of throwing. contains() has to come first: operator[] on a const object must not be used
// with an absent key.
std::string text(const nlohmann::json& attributes, const char* name)
{
    return attributes.contains(name) && attributes[name].is_string() ? attributes[name].get<std::string>()
                                                                      : std::string();
}

std::string trim(const std::string& t)
{
    const std::string blanks = " \t\r\n";
    const std::string::size_type first = t.find_first_not_of(blanks);
    // Text of blanks alone has to leave here, because the length below is worked out from a valid
    // first position. For "  ab\n" first is 2 and the last non-blank is 3, so 2 characters are
    // kept.
    if (first == std::string::npos)
        return std::string();
    return t.substr(first, t.find_last_not_of(blanks) - first + 1);
}

// Takes a plain number, an object holding the number under "value", or a string that ToolNumber
// parses. A missing key or any other shape gives ~0ULL, which callers treat as "no number".
unsigned long long jsonNumber(const nlohmann::json& smart, const char* key)
{
    if (!smart.contains(key))
        return ~0ULL;
    const nlohmann::json& v = smart[key];
    if (v.is_number())
        return v.get<unsigned long long>();
    if (v.is_object() && v.contains("value") && v["value"].is_number())
        return v["value"].get<unsigned long long>();
    if (v.is_string())
        return ToolNumber(v.get<std::string>());
    return ~0ULL;
}

// The page codes sg_logs lists ("    0x0d        Temperature"), as the
// reader writes them: two lower-case digits and a blank each.
std::string sgLogsPageList(const std::string& output)
{
    std::istringstream lines(output);
    std::string line, list;
    while (std::getline(lines, line)) {
        const std::string t = trim(line);
        // Drops headings and other text around the list. The size test also drops a bare "0x" with
        // fewer than two characters after it.
        if (t.compare(0, 2, "0x") != 0 || t.size() < 4)
            continue;
        // Base 16 accepts the 0x prefix and parsing stops at the blank after the digits, so "0x0d
        // Temperature" gives 13, written below as "0d ".
        const unsigned long code = std::strtoul(t.c_str(), nullptr, 16);
        if (t.find(',') != std::string::npos)
            continue;  // a subpage entry
        char digits[8];
        std::snprintf(digits, sizeof digits, "%02lx ", code);
        list += digits;
    }
    return list;
}

// The handle of a disk's generic node, as discovery writes it.
std::string ScsiHandle(const std::string& node)
{
    Core::SysMod::DevicePropertyTable t;
    t[Core::SysMod::SPID_DEVICE_NODE] = node;
    t[Core::SysMod::SPID_PROTOCOL] = "5";
    t[Core::SysMod::SPID_DEVICE_TYPE] = "PHYSICAL_DRIVE";
    return Core::SysMod::toDeviceInfo(t);
}

// Clears pending unit attentions.
void Settle(const std::string& handle)
{
    // Each TEST UNIT READY that reports a unit attention (sense key 6) also clears it, so the loop
    // repeats until the command succeeds or fails for another reason. It gives up silently after
    // eight tries.
    ConcreteSCSIDevice device(handle);
    for (int i = 0; i < 8; ++i) {
        TestUnitReady ready;
        if (ready(device) || ready.bSenseKey() != 0x06)
            return;
    }
}

// An NVMe side whose every command fails, which drives PublishLogInfoNVME onto its SCSI pages
// without needing a faulty controller.
class RefusingNvme : public NVMEDevice {
public:
    bool sendNVMECommand(NVMECommand&) const override { return false; }
};

}  // namespace

KERNEL_CHECK_GROUP(drive_health_logs)
{
    KREQUIRE("vorn is in the machine", Exists(VORN));
    const std::string out = Run(std::string(VORN) + " discover --json --attributes 2>/dev/null");
    // With exceptions turned off, malformed output gives a discarded value rather than a throw, so
    // is_discarded() has to be tested before the tree is used.
    nlohmann::json tree = nlohmann::json::parse(out, nullptr, false);
    KREQUIRE("vorn discover --json gives a tree", !tree.is_discarded() && tree.contains("root"), out.substr(0, 400));
    std::vector<nlohmann::json> drives;
    collectDrives(tree["root"], drives);

    unsigned int checked = 0;
    for (const std::string& name : List("/dev", "nvme")) {
        // Keeps controllers and skips namespaces: "nvme0" has no 'n' from index 4 on, while
        // "nvme0n1" has one at index 5.
        if (name.find('n', 4) != std::string::npos)
            continue;
        const std::string node = "/dev/" + name;
        // Both serial numbers are trimmed before they are compared, because the identify field is
        // padded with blanks.
        const std::string serial = trim(ToolValue(Run("nvme id-ctrl " + node), "sn"));
        const nlohmann::json* drive = nullptr;
        for (const nlohmann::json& d : drives)
            if (trim(text(d, "ATTR_NAME_SERIAL_NUMBER")) == serial)
                drive = &d;
        KCHECK(name + ": listed", drive != nullptr);
        if (!drive)
            continue;
        const std::string smartText = Run("nvme smart-log -o json " + node + " 2>/dev/null");
        const nlohmann::json smart = nlohmann::json::parse(smartText, nullptr, false);
        KCHECK(name + ": nvme smart-log -o json answers", !smart.is_discarded(), smartText.substr(0, 200));
        if (smart.is_discarded())
            continue;
        ++checked;
        const unsigned long long kelvin = jsonNumber(smart, "temperature");
        // The tool reports kelvin and the attribute is in Celsius: 300 becomes "27". The guard
        // skips a missing value and keeps the unsigned subtraction from wrapping below 273.
        if (kelvin != ~0ULL && kelvin > 273)
            KCHECK_EQ(name + ": temperature", text(*drive, "ATTR_NAME_CURRENT_TEMPERATURE"), std::to_string(kelvin - 273));
        // Unlike the temperature, a missing key is not skipped here: ~0ULL is turned into text and
        // shows up as a mismatch.
        KCHECK_EQ(name + ": utilisation", text(*drive, "ATTR_NAME_EXINFO_SSD_UTILIZATION"),
                  std::to_string(jsonNumber(smart, "percent_used")));
        KCHECK_EQ(name + ": power-on hours", text(*drive, "ATTR_NAME_EXINFO_POWER_ON_HOURS"),
                  std::to_string(jsonNumber(smart, "power_on_hours")));
        const unsigned long long warning = jsonNumber(smart, "critical_warning");
        // The order matters: the index of each name is its bit number in critical_warning.
        const char* const warnings[] = {"ATTR_NAME_WARNING_AVAILABLE_SPARE_SPACE_BELOW_THRESHOLD",
                                        "ATTR_NAME_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD",
                                        "ATTR_NAME_WARNING_DEVICE_RELIABILITY_DEGRADED",
                                        "ATTR_NAME_WARNING_MEDIA_IN_READ_ONLY_MODE",
                                        "ATTR_NAME_WARNING_VOLATILE_MEMORY_BACKUP_DEVICE_FAILED"};
        // Adding 9 steps over "ATTR_NAME", so the value name is built from the attribute name.
        // With a warning of 0x02, bit 1 expects
        // "ATTR_VALUE_WARNING_TEMPERATURE_EXCEEDED_CRITICAL_THRESHOLD_TRUE" and the other four
        // expect "_FALSE".
        for (unsigned int bit = 0; bit < 5; ++bit)
            KCHECK_EQ(name + ": warning bit " + std::to_string(bit), text(*drive, warnings[bit]),
                      std::string("ATTR_VALUE") + (warnings[bit] + 9) + ((warning >> bit) & 1 ? "_TRUE" : "_FALSE"));
    }
    // Fails when the loop compared nothing, so a machine without a usable NVMe drive does not pass
    // by default.
    KCHECK("NVMe health logs compared", checked > 0);

    // The scsi_debug disks: no wear from discovery (a SATA disk would need
    // page 89h and ATA pass-through, which scsi_debug refuses); the readers
    // run on them directly.
    for (const std::string& sgName : List("/dev", "sg")) {
        const std::string sg = "/dev/" + sgName;
        // The vendor text "Linux" picks out the scsi_debug disks; other generic nodes are left
        // alone.
        if (trim(ToolValue(Run("sg_inq " + sg), "Vendor identification")) != "Linux")
            continue;
        const std::string serial = trim(ToolValue(Run("sg_inq -p 0x80 " + sg), "Unit serial number"));
        for (const nlohmann::json& d : drives)
            if (trim(text(d, "ATTR_NAME_SERIAL_NUMBER")) == serial)
                KCHECK(sgName + ": no wear attribute", !d.contains("ATTR_NAME_EXINFO_SSD_UTILIZATION"));

        const std::string handle = ScsiHandle(sg);
        // Done before the tools and the reader run, as a pending unit attention would be returned
        // in place of the first log page.
        Settle(handle);
        const std::string list = sgLogsPageList(Run("sg_logs -p 0 " + sg));
        const std::string ie = Run("sg_logs -p 0x2f " + sg);
        Operations::ReadExtendedInfo op;
        Common::shared_ptr<Core::Device> drive(new Schema::NonVeldraPhysicalDrive(handle, ""));
        Schema::NonVeldraPhysicalDrive& d = dynamic_cast<Schema::NonVeldraPhysicalDrive&>(*drive);
        // The one drive object is passed for both parameters, so the attributes checked below are
        // read back from it.
        op.PublishLogInfoSAS(d, d);
        KCHECK_EQ(sgName + ": page list as sg_logs -p 0", drive->getValueFor("ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"), list);
        // Page 36h alone is enough, otherwise 11h and 15h are both needed. The blank in each
        // search text ties the match to one whole entry: "13 60 " does not contain "36 ".
        const bool wearPages = list.find("36 ") != std::string::npos ||
                               (list.find("11 ") != std::string::npos && list.find("15 ") != std::string::npos);
        if (!wearPages)
            KCHECK_EQ(sgName + ": no wear pages, not supported", drive->getValueFor("ATTR_NAME_EXINFO_SUPPORTED"),
                      "ATTR_VALUE_EXINFO_SUPPORTED_FALSE");
        if (list.find("2f ") != std::string::npos) {
            // "IE asc = 0x5d, ascq = 0x73" in sg_logs' words.
            const bool trip = ie.find("asc = 0x5d, ascq = 0x73") != std::string::npos;
            KCHECK_EQ(sgName + ": endurance trip as sg_logs -p 0x2f", drive->getValueFor("ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT"),
                      trip ? "ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_TRUE"
                           : "ATTR_VALUE_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT_FALSE");
            // scsi_debug answers a parameter pointer of 0004h from parameter
            // 0000h: no power-cycle count is read from it.
            KCHECK(sgName + ": no power cycles from parameter 0000h", !drive->hasAttribute("ATTR_NAME_EXINFO_POWER_CYCLES"),
                   drive->getValueFor("ATTR_NAME_EXINFO_POWER_CYCLES"));
        }

        // The NVMe reader with a refusing native command and this disk as
        // its SCSI side.
        Common::shared_ptr<Core::Device> root = (new Schema::ModRoot())->getDevicePtr();
        // The drive needs an adapter above it because the fallback leaves its mark on the adapter,
        // which is checked below. Each device is attached first and then fetched back as its
        // parent's first child.
        root->receive(Common::shared_ptr<Core::Device>(new Schema::HostBusAdapter("/nonexistent/host")));
        Common::shared_ptr<Core::Device> adapter = *root->beginChild();
        adapter->receive(Common::shared_ptr<Core::Device>(new Schema::NonVeldraPhysicalDrive(handle, "")));
        Common::shared_ptr<Core::Device> fallback = *adapter->beginChild();
        Schema::NonVeldraPhysicalDrive& f = dynamic_cast<Schema::NonVeldraPhysicalDrive&>(*fallback);
        RefusingNvme refusing;
        op.PublishLogInfoNVME(f, refusing, f);
        KCHECK_EQ(sgName + ": fallback page list as sg_logs -p 0", fallback->getValueFor("ATTR_NAME_EXINFO_SUPPORTED_LOG_PAGE_LIST"), list);
        // Expected whatever the page list holds, whereas the direct read above is checked for this
        // only when the wear pages are absent.
        KCHECK_EQ(sgName + ": fallback not supported", fallback->getValueFor("ATTR_NAME_EXINFO_SUPPORTED"),
                  "ATTR_VALUE_EXINFO_SUPPORTED_FALSE");
        if (list.find("2f ") != std::string::npos) {
            KCHECK_EQ(sgName + ": adapter marked for the SCSI fallback",
                      adapter->getValueFor("ATTR_NAME_NVME_DATA_EXTRACTION_METHOD"),
                      "ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_SCSI_FALLBACK");
            // "Current temperature = 38 C"
            const std::string::size_type at = ie.find("temperature = ");
            // The search text is 14 characters long, so at + 14 starts at the number: "38 C" gives
            // "38". Without a temperature in the tool's output there is nothing to compare.
            if (at != std::string::npos)
                KCHECK_EQ(sgName + ": temperature as sg_logs -p 0x2f", fallback->getValueFor("ATTR_NAME_CURRENT_TEMPERATURE"),
                          std::to_string(ToolNumber(ie.substr(at + 14), 0)));
        }
        // One scsi_debug disk is enough; the remaining nodes are not visited.
        break;
    }
}
