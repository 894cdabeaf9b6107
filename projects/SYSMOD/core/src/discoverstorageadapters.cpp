// Adapter discovery: the PCI scan, the pairing of CSMI adapters with their
// controller numbers, and the scan of SCSI hosts the PCI scan does not own
// (hosts without a listed PCI function above them).
#include "sysmoddiscovery.h"

#include "adapterdiscoveryhelpers.h"
#include "busynodes.h"
#include "commonstring.h"
#include "devicehandle.h"
#include "makervendorid.h"
#include "opendevicenode.h"
#include "sysmodlog.h"
#include "sysfsattribute.h"
#include "sysmodtext.h"

#include <cctype>

namespace Interface {
namespace SysMod {
namespace Discovery {

using namespace Core::SysMod;

namespace {


const char kCissZeroAddress[] = "CISS:0000000000000000";

void FillWhiteList()
{
    if (!StorageAdapterDriverWhiteList.empty())
        return;
    StorageAdapterDriverWhiteList["cciss"] = ADAPTER_CISS;
    StorageAdapterDriverWhiteList["tkrx"] = ADAPTER_CISS;
    for (int i = 1; i <= 14; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "qvdrv%02d", i);
        StorageAdapterDriverWhiteList[name] = ADAPTER_CISS;
    }
    StorageAdapterDriverWhiteList["smartpqi"] = ADAPTER_PQI;
    StorageAdapterDriverWhiteList["nvme"] = ADAPTER_NVME;
    StorageAdapterDriverWhiteList["aacraid"] = ADAPTER_SIS;
    StorageAdapterDriverWhiteList["mpt2sas"] = ADAPTER_CSMI;
}

// DDDD:BB:DD.F
bool IsPciAddress(const std::string& name)
{
    if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.')
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (i != 4 && i != 7 && i != 10 && !std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// DDDDBBDD0F of a PCI address.
std::string PciLocation(const std::string& name)
{
    return Common::UpperCase(name.substr(0, 4) + name.substr(5, 2) + name.substr(8, 2) + "0" + name.substr(11, 1));
}

std::string WithoutColons(const std::string& name)
{
    std::string text;
    for (char c : name)
        if (c != ':')
            text += c;
    return text;
}

// The four hex digits of an identity attribute ("0x9005" and a line end);
// false for anything else.
bool ReadIdentity(const std::string& directory, const char* attribute, std::string& digits)
{
    FMRegularFile file(directory + "/" + attribute);
    const std::string line = file.ReadLine();
    const std::string text = Common::Trim(line);
    if (line.size() < 7 || line.compare(0, 2, "0x") != 0 || text.size() != 6)
        return false;
    for (std::size_t i = 2; i < 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    digits = text.substr(2, 4);
    return true;
}

bool HasEntry(const std::string& directory, const char* name)
{
    FMItem item(directory + "/" + name);
    return item.UpdateStatInfo(false);
}

struct Lists
{
    Common::list<std::string>& arrayControllers;
    Common::list<std::string>& nvmeDevices;
    Common::list<std::string>& otherAdapters;
    Common::map<std::string, std::string>& csmiCandidates;
    // The folders of the PCI functions listed: their SCSI hosts, directly
    // below or deeper (below an ataN port, a virtioN device), belong to them.
    Common::list<std::string> pciFunctions;
};

bool BelowListedFunction(const Lists& lists, const std::string& hostDirectory)
{
    for (const std::string& function : lists.pciFunctions)
        if (hostDirectory.size() > function.size() && hostDirectory.compare(0, function.size(), function) == 0
            && hostDirectory[function.size()] == '/')
            return true;
    return false;
}

// Whether a SCSI host of the system lies below the PCI function's folder
// (directly, below an ATA port or below a virtio device). Hosts are named
// by /sys/class/scsi_host and found, as the host scan finds them, through
// their link in /sys/bus/scsi/devices.
bool HasScsiHostBelow(const std::string& functionDirectory)
{
    FMDirectory scsiHosts("/sys/class/scsi_host");
    Common::list<FMItem> hosts;
    scsiHosts.FindChildren("host*", hosts, false, false);
    for (Common::list<FMItem>::iterator it = hosts.begin(); it != hosts.end(); ++it) {
        const std::string host = FMItem("/sys/bus/scsi/devices/" + it->baseName()).canonicalName();
        if (host.size() > functionDirectory.size() && host.compare(0, functionDirectory.size(), functionDirectory) == 0
            && host[functionDirectory.size()] == '/')
            return true;
    }
    return false;
}

// One PCI function of the scan; returns how many handles it added to the
// NVMe and other lists.
int ScanPciFunction(FMItem& entry, StorageAdapterDiscoveryPredicate& predicate, Lists& lists)
{
    if (!entry.isSymLink())
        return 0;
    const std::string directory = entry.canonicalName();
    if (directory.empty())
        return 0;
    const std::string name = FMItem::baseName(directory);

    std::string classLine;
    const AttributeState classState = ReadAttribute(directory + "/class", classLine);
    if (classState == ATTRIBUTE_EMPTY || classState == ATTRIBUTE_TOO_LONG)
        Log::Line(Log::LEVEL_DISCOVERY, "PCI function %s skipped: malformed class attribute.", name.c_str());
    if (classState != ATTRIBUTE_PRESENT
        || (classLine.compare(0, 4, "0x01") != 0 && classLine.compare(0, 4, "0xff") != 0))
        return 0;

    if (!HasEntry(directory, "driver") || !HasEntry(directory, "vendor") || !HasEntry(directory, "device")
        || !HasEntry(directory, "subsystem_vendor") || !HasEntry(directory, "subsystem_device"))
        return 0;
    FMItem driverLink(directory + "/driver");
    std::string subVendor, subDevice, vendor, device;
    if (!driverLink.isSymLink() || !ReadIdentity(directory, "subsystem_vendor", subVendor)
        || !ReadIdentity(directory, "subsystem_device", subDevice) || !ReadIdentity(directory, "vendor", vendor)
        || !ReadIdentity(directory, "device", device)) {
        Log::Line(Log::LEVEL_DISCOVERY, "PCI function %s skipped: malformed identity attributes.", name.c_str());
        return 0;
    }
    const std::string driverName = driverLink.canonicalBaseName();
    if (driverName.empty()) {
        Log::Line(Log::LEVEL_DISCOVERY, "PCI function %s skipped: driver link does not resolve.", name.c_str());
        return 0;
    }

    DevicePropertyTable table;
    table[SPID_DEVICE_ID] = Common::UpperCase(vendor + device);
    table[SPID_SUBSYSTEM_ID] = Common::UpperCase(subVendor + subDevice);
    table[SPID_PCI_CLASS_CODE] = Common::Trim(classLine.substr(2));
    table[SPID_BASE_ID] = directory;
    table[SPID_DRIVER_ID] = driverName;
    table[SPID_DRIVER_NAME] = driverName;

    FMDirectory adapterDirectory(directory);
    // The predicate sees the node; its answer is the same after the
    // predicate, so the sysfs walk is not repeated.
    const bool nodeFound = GetDeviceNodeName(adapterDirectory, driverName, table);
    // Base class FFh (no defined class) holds storage adapters and, in a
    // virtual machine, virtio's balloon, vsock and entropy devices: it is an
    // adapter only when its driver made a SCSI host or a controller node.
    if (classLine.compare(0, 4, "0xff") == 0 && !nodeFound && table[SPID_DEVICE_NODE].empty()
        && !HasScsiHostBelow(directory)) {
        Log::Line(Log::LEVEL_DISCOVERY, "PCI function %s skipped: class %s without a SCSI host or controller node.",
                  name.c_str(), Common::Trim(classLine).c_str());
        return 0;
    }
    EnStorageAdapterType type = ADAPTER_OTHER;
    if (!predicate.CanDiscoverStorageAdapter(table, type))
        return 0;
    auto description = [&vendor, &device]() { return GetDeviceDescription(vendor + device); };

    enum { CANDIDATE, FILE_AS_OTHER, CSMI_CANDIDATE, DONE } next = DONE;
    switch (type) {
    case ADAPTER_CISS:
    case ADAPTER_PQI:
        table[SPID_DEVICE_TYPE] = "ARRAY_CONTROLLER";
        table[SPID_PROTOCOL] = type == ADAPTER_CISS ? "0" : "1";
        table[SPID_PROTOCOL_ADDRESS] = kCissZeroAddress;
        PublishDriverJOSKARNSupport(adapterDirectory, table);
        next = CANDIDATE;
        break;
    case ADAPTER_CISS_BSG:
    case ADAPTER_PQI_ON_SIS:
        table[SPID_DEVICE_TYPE] = "ARRAY_CONTROLLER";
        table[SPID_SLOT] = "UNKNOWN";
        table[SPID_PCI_LOCATION] = WithoutColons(name);
        table[SPID_ACCESS_NAME] = directory;
        table[SPID_DESCRIPTION] = description();
        if (type == ADAPTER_CISS_BSG) {
            table[SPID_PROTOCOL] = "0";
            table[SPID_PROTOCOL_ADDRESS] = kCissZeroAddress;
            table[SPID_STATUS] = "MISSING_NODE";
            Log::Line(Log::LEVEL_DISCOVERY, "Discovered CISS controller using BSG driver. BaseID: %s. Driver ID: %s",
                      directory.c_str(), driverName.c_str());
        } else {
            table[SPID_STATUS] = "BAD_DRIVER";
            table[SPID_SSD_PATH_SUPPORT] = "NO";
            Log::Line(Log::LEVEL_DISCOVERY, "Discovered PQI controller using SIS driver. BaseID: %s. Driver ID: %s",
                      directory.c_str(), driverName.c_str());
        }
        lists.arrayControllers.push_back(toDeviceInfo(table));
        lists.pciFunctions.push_back(directory);
        return 0;
    case ADAPTER_SIS:
        table[SPID_DEVICE_TYPE] = "ARRAY_CONTROLLER";
        table[SPID_PROTOCOL] = "2";
        table[SPID_PCI_LOCATION] = WithoutColons(name);
        table[SPID_SSD_PATH_SUPPORT] = "NO";
        next = CANDIDATE;
        break;
    case ADAPTER_CSMI:
        if (nodeFound || driverName == "mpt2sas") {
            table[SPID_DEVICE_TYPE] = "CSMI_HBA";
            table[SPID_PROTOCOL] = "3";
            next = CSMI_CANDIDATE;
        } else {
            table[SPID_DEVICE_TYPE] = "DUMB_HBA";
            table[SPID_PROTOCOL] = "5";
            type = ADAPTER_OTHER;
            next = FILE_AS_OTHER;
        }
        break;
    case ADAPTER_NVME:
        table[SPID_DEVICE_TYPE] = "NVME_DEVICE";
        table[SPID_PROTOCOL] = "5";
        // Whether the controller is live: the kernel refuses its node while
        // it resets (busynodes.h), and its drives are not read this look.
        if (!table[SPID_DEVICE_NODE].empty()) {
            const std::string& node = table[SPID_DEVICE_NODE];
            NodeState state = OpenDeviceNode::Probe(node);
            // A node that would not open for another reason: the kernel
            // may be taking the controller away (its node and class link
            // go before its function does; its state then reads as going
            // or not at all), which is dead as a refusal for it would be.
            // Any other refusal leaves its status not read, never OK.
            if (state == NODE_NOT_OPENED)
                state = BusyNodes::ControllerGoing(directory + "/nvme/" + FMItem::baseName(node)) ? NODE_DEAD
                                                                                                   : NODE_NOT_OPENED;
            table[SPID_STATUS] = state == NODE_NOT_OPENED ? std::string(kStatusNotRead)
                                                          : std::string(BusyNodes::StatusWord(state));
        }
        next = FILE_AS_OTHER;
        break;
    case ADAPTER_OTHER:
        table[SPID_DEVICE_TYPE] = "DUMB_HBA";
        table[SPID_PROTOCOL] = "5";
        next = FILE_AS_OTHER;
        break;
    default:
        Log::Line(Log::LEVEL_DISCOVERY, "PCI function %s dropped: adapter type %d has no meaning.", name.c_str(),
                  static_cast<int>(type));
        return 0;
    }

    lists.pciFunctions.push_back(directory);
    if (next == CANDIDATE) {
        if (ProcessCandidateVeldra(table, lists.arrayControllers, type))
            return 0;
        type = ADAPTER_OTHER;
        next = FILE_AS_OTHER;
    }
    if (next == CSMI_CANDIDATE) {
        if (!IsPciAddress(name)) {
            Log::Line(Log::LEVEL_DISCOVERY, "CSMI adapter %s dropped: not a PCI address.", name.c_str());
            lists.pciFunctions.pop_back();
            return 0;
        }
        table[SPID_PCI_LOCATION] = PciLocation(name);
        table[SPID_ACCESS_NAME] = directory;
        table[SPID_DESCRIPTION] = description();
        lists.csmiCandidates[table[SPID_PCI_LOCATION]] = toDeviceInfo(table);
        return 0;
    }
    if (IsPciAddress(name))
        table[SPID_PCI_LOCATION] = PciLocation(name);
    table[SPID_ACCESS_NAME] = directory;
    table[SPID_DESCRIPTION] = description();
    if (type == ADAPTER_NVME)
        lists.nvmeDevices.push_back(toDeviceInfo(table));
    else
        lists.otherAdapters.push_back(toDeviceInfo(table));
    return 1;
}

void ScanScsiHost(FMItem& host, StorageAdapterDiscoveryPredicate& predicate, Lists& lists)
{
    const std::string hostName = host.baseName();
    std::string driverName;
    if (ReadAttribute(host.path() + "/proc_name", driverName) != ATTRIBUTE_PRESENT) {
        Log::Line(Log::LEVEL_DISCOVERY, "SCSI host %s skipped: no driver name.", hostName.c_str());
        return;
    }
    if (driverName != "qvdrv15"
        && (StorageAdapterDriverWhiteList.find(driverName) != StorageAdapterDriverWhiteList.end()
            || driverName == "usb-storage" || driverName == "ahci"))
        return;
    const std::string baseId = FMItem("/sys/bus/scsi/devices/" + hostName).canonicalName();
    // Without its sysfs directory the host cannot be told from any other.
    if (baseId.empty()) {
        Log::Line(Log::LEVEL_DISCOVERY, "SCSI host %s skipped: no sysfs device directory.", hostName.c_str());
        return;
    }
    // The host of a PCI function the PCI scan listed is that adapter's.
    if (BelowListedFunction(lists, baseId))
        return;

    DevicePropertyTable table;
    table[SPID_DEVICE_ID] = "0000";
    table[SPID_SUBSYSTEM_ID] = "0000";
    table[SPID_PCI_CLASS_CODE] = "0000";
    table[SPID_PCI_LOCATION] = "0000000000";
    table[SPID_DEVICE_TYPE] = "DUMB_HBA";
    table[SPID_STATUS] = "OK";
    table[SPID_SLOT] = "UNKNOWN";
    table[SPID_BUS_TYPE] = "OTHER";
    table[SPID_DESCRIPTION] = driverName;
    table[SPID_DRIVER_ID] = driverName;
    table[SPID_DRIVER_NAME] = driverName;
    table[SPID_ACCESS_NAME] = hostName;
    table[SPID_BASE_ID] = baseId;
    FMDirectory hostDirectory(baseId);
    const bool nodeFound = GetDeviceNodeName(hostDirectory, driverName, table);

    if (driverName == "qvdrv15") {
        EnStorageAdapterType type = ADAPTER_CISS;
        if (predicate.CanDiscoverStorageAdapter(table, type)) {
            table[SPID_DEVICE_TYPE] = "ARRAY_CONTROLLER";
            table[SPID_DEVICE_ID] = Common::MakerPciVendorIdText() + "F000";
            table[SPID_SUBSYSTEM_ID] = Common::MakerPciVendorIdText() + "F000";
            table[SPID_PROTOCOL] = "0";
            table[SPID_PROTOCOL_ADDRESS] = kCissZeroAddress;
            if (nodeFound && ProcessCandidateVeldra(table, lists.arrayControllers, ADAPTER_CISS))
                return;
        }
    }
    lists.otherAdapters.push_back(toDeviceInfo(table));
}

} // namespace

std::string PciLocationOf(const std::string& name)
{
    return IsPciAddress(name) ? PciLocation(name) : std::string();
}

int DiscoverStorageAdapters(Common::list<std::string>& arrayControllers, Common::list<std::string>& csmiAdapters,
                            Common::list<std::string>& nvmeDevices, Common::list<std::string>& otherAdapters,
                            StorageAdapterDiscoveryPredicate& predicate)
{
    FillWhiteList();
    Common::map<std::string, std::string> csmiCandidates;
    Lists lists = {arrayControllers, nvmeDevices, otherAdapters, csmiCandidates, {}};
    int result = 0;

    FMDirectory pciDevices("/sys/bus/pci/devices");
    Common::list<FMItem> functions;
    pciDevices.GetChildren(functions);
    for (Common::list<FMItem>::iterator it = functions.begin(); it != functions.end(); ++it)
        result += ScanPciFunction(*it, predicate, lists);

    result += PairCSMIAdapters(csmiCandidates, csmiAdapters, otherAdapters);

    FMDirectory scsiHosts("/sys/class/scsi_host");
    Common::list<FMItem> hosts;
    scsiHosts.FindChildren("host*", hosts, true, false);
    for (Common::list<FMItem>::iterator it = hosts.begin(); it != hosts.end(); ++it) {
        ScanScsiHost(*it, predicate, lists);
        ++result;
    }
    return result;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
