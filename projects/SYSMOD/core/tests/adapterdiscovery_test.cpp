// Adapter discovery and its steps: device nodes, PCI descriptions, the SSD
// fast-path attribute, the aacraid node, array-controller candidates and the
// pairing of CSMI adapters, on small machine folders.
#include "adapterdiscoveryhelpers.h"
#include "discoverytestsupport.h"
#include "busynodes.h"
#include "simaacraidnode.h"
#include "simcissnode.h"
#include "simcsminode.h"
#include "sysmoddiscovery.h"
#include "sysmodtestsupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/sysmacros.h>

using namespace Core::SysMod;
using namespace Interface::SysMod::Discovery;

namespace {

std::vector<std::string> Field(const Common::list<std::string>& handles, int field)
{
    std::vector<std::string> values;
    for (Common::list<std::string>::const_iterator it = handles.begin(); it != handles.end(); ++it) {
        DevicePropertyTable table;
        toPropertyTable(*it, table);
        values.push_back(table[field]);
    }
    return values;
}

DevicePropertyTable& Split(const std::string& handle, DevicePropertyTable& table)
{
    toPropertyTable(handle, table);
    return table;
}

class AdapterTest : public SysModTest::TreeTest
{
protected:
    // A PCI function with its identity files and bound driver (none when
    // `driver` is empty).
    std::string Pci(const std::string& address, const std::string& cls, const std::string& driver,
                     const std::string& vendor = "0x7e57\n", const std::string& device = "0x0001\n")
    {
        const std::string dir = "/sys/devices/pci0000:00/" + address;
        File(dir + "/class", cls);
        File(dir + "/vendor", vendor);
        File(dir + "/device", device);
        File(dir + "/subsystem_vendor", "0x7e57\n");
        File(dir + "/subsystem_device", "0x0101\n");
        if (!driver.empty()) {
            Dir("/sys/bus/pci/drivers/" + driver);
            Link(dir + "/driver", "../../../bus/pci/drivers/" + driver);
        }
        Link("/sys/bus/pci/devices/" + address, "../../../devices/pci0000:00/" + address);
        return dir;
    }

    // The adapter's own SCSI device (type 12) with a generic or bsg entry.
    void ArrayScsiDevice(const std::string& dir, const std::string& host, const std::string& sg, bool bsg = false,
                         const std::string& type = "12\n")
    {
        const std::string device = dir + "/" + host + "/target0:0:0/" + host.substr(4) + ":0:0:0";
        File(device + "/type", type);
        if (bsg)
            Dir(device + "/bsg/" + host.substr(4) + ":0:0:0");
        else
            Dir(device + "/scsi_generic/" + sg);
    }

    void Host(const std::string& host, const std::string& procName, const std::string& deviceDir)
    {
        File(deviceDir + "/scsi_host/" + host + "/proc_name", procName);
        Link("/sys/class/scsi_host/" + host, "../../.." + deviceDir + "/scsi_host/" + host);
        Link("/sys/bus/scsi/devices/" + host, "../../../.." + deviceDir);
    }
};

} // namespace

TEST_F(AdapterTest, DeviceNodeNames)
{
    DevicePropertyTable table;
    // cciss with its first logical drive only.
    std::string cciss = Pci("0000:01:00.0", "0x010400\n", "cciss");
    Dir(cciss + "/disk0/block:cciss!c0d0");
    FMDirectory ccissDir(cciss);
    EXPECT_TRUE(GetDeviceNodeName(ccissDir, "cciss", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/cciss/c0d0");
    // ... and with its own SCSI device as well: the generic node wins.
    ArrayScsiDevice(cciss, "host0", "sg4");
    EXPECT_TRUE(GetDeviceNodeName(ccissDir, "cciss", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/sg4");

    // NVMe: the node is written, the answer is false.
    std::string nvme = Pci("0000:02:00.0", "0x010802\n", "nvme");
    Dir(nvme + "/block/nvme0n1");
    FMDirectory nvmeDir(nvme);
    EXPECT_FALSE(GetDeviceNodeName(nvmeDir, "nvme", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/nvme0");
    std::string nvme2 = Pci("0000:02:00.1", "0x010802\n", "nvme");
    Dir(nvme2 + "/nvme/nvme2");
    FMDirectory nvme2Dir(nvme2);
    EXPECT_FALSE(GetDeviceNodeName(nvme2Dir, "nvme", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/nvme2");

    // Only a bsg entry: the bsg node named host:channel:target:lun.
    std::string bsg = Pci("0000:03:00.0", "0x010400\n", "qvdrv01");
    ArrayScsiDevice(bsg, "host3", "", true);
    FMDirectory bsgDir(bsg);
    EXPECT_TRUE(GetDeviceNodeName(bsgDir, "qvdrv01", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/bsg/3:0:0:0");

    // smartpqi: every bsg entry is a candidate, also those beside the
    // host's own bsg folder.
    std::string pqi = Pci("0000:03:00.1", "0x010400\n", "smartpqi");
    Dir(pqi + "/host6/bsg/sas_host6");
    File(pqi + "/host6/target6:0:0/6:0:0:0/type", "12\n");
    Dir(pqi + "/host6/target6:0:0/6:0:0:0/bsg/6:0:0:0");
    FMDirectory pqiDir(pqi);
    EXPECT_TRUE(GetDeviceNodeName(pqiDir, "smartpqi", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/bsg/6:0:0:0");

    // SCSI devices of another type: no fall-back to "generic" links.
    std::string disks = Pci("0000:04:00.0", "0x010700\n", "other");
    ArrayScsiDevice(disks, "host4", "sg9", false, "0\n");
    table[SPID_DEVICE_NODE] = "unchanged";
    FMDirectory disksDir(disks);
    EXPECT_FALSE(GetDeviceNodeName(disksDir, "other", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "unchanged");

    // Every storage-array device's "scsi_generic" entry comes before any
    // "bsg" one, wherever the walk meets them; a "bsg" entry counts when no
    // "scsi_generic" entry belongs to a storage-array device.
    std::string both = Pci("0000:06:00.0", "0x010400\n", "other");
    ArrayScsiDevice(both, "host7", "", true);
    ArrayScsiDevice(both, "host8", "sg8");
    ArrayScsiDevice(both, "host9", "", true);
    FMDirectory bothDir(both);
    EXPECT_TRUE(GetDeviceNodeName(bothDir, "other", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/sg8");
    std::string mixed = Pci("0000:06:00.1", "0x010400\n", "other");
    ArrayScsiDevice(mixed, "host10", "sg10", false, "0\n");
    ArrayScsiDevice(mixed, "host11", "", true);
    FMDirectory mixedDir(mixed);
    EXPECT_TRUE(GetDeviceNodeName(mixedDir, "other", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/bsg/11:0:0:0");

    // Older kernels: a "generic" link beside the type.
    std::string old = Pci("0000:05:00.0", "0x010400\n", "other");
    File(old + "/host5/5:0:0:0/type", "12\n");
    Link(old + "/host5/5:0:0:0/generic", "../../../../../class/scsi_generic/sg7");
    FMDirectory oldDir(old);
    EXPECT_TRUE(GetDeviceNodeName(oldDir, "other", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/sg7");
}

// Records the folders a walk opens.
struct FolderRecordingPlatform : Sim::SimPlatform
{
    using Sim::SimPlatform::SimPlatform;
    DIR* OpenDir(const char* path) override
    {
        opened.push_back(path);
        return Sim::SimPlatform::OpenDir(path);
    }
    std::vector<std::string> opened;
};

// The walks below an adapter (its generic node, its host attribute) read
// the device folders on the way to each SCSI device, not the class folders
// sysfs hangs below a device (scsi_device, scsi_disk) nor the insides of the
// "scsi_generic" and "bsg" folders they look for: none holds what they seek,
// and on a host with many disks they would be most of the folders read.
TEST_F(AdapterTest, WalksBelowAnAdapterLeaveOutTheClassFoldersOfItsDevices)
{
    const std::string adapter = Pci("0000:07:00.0", "0x010400\n", "other");
    const std::string device = adapter + "/host12/target12:0:0/12:0:0:0";
    File(device + "/type", "12\n");
    for (const char* folder : {"/scsi_generic/sg12", "/bsg/12:0:0:0", "/scsi_device/12:0:0:0/power",
                               "/scsi_disk/12:0:0:0/power"})
        Dir(device + folder);
    File(adapter + "/host12/scsi_host/host12/qv_ssd_vexmoor_status", "1\n");
    FolderRecordingPlatform* recording = new FolderRecordingPlatform(root);
    platform.reset(recording);
    platform->Install();

    DevicePropertyTable table;
    FMDirectory adapterDir(adapter);
    EXPECT_TRUE(GetDeviceNodeName(adapterDir, "other", table));
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/sg12");
    PublishDriverJOSKARNSupport(adapterDir, table);
    EXPECT_NE(table[SPID_SSD_PATH_SUPPORT], "NO") << "the host attribute is still found";
    for (const std::string& path : recording->opened)
        for (const char* inside : {"/scsi_device", "/scsi_disk", "/bsg/", "/scsi_generic/"})
            EXPECT_EQ(path.find(std::string(device) + inside), std::string::npos) << path;
    // The generic node's folder itself is read once, for its "sg" entry.
    EXPECT_EQ(std::count(recording->opened.begin(), recording->opened.end(), device + "/scsi_generic"), 1);
}

TEST_F(AdapterTest, PciDescriptionsComeFromTheFirstRegularDatabase)
{
    File("/usr/share/real.ids", "7e57  Wrong database\n");
    Link("/usr/share/hwdata/pci.ids", "../real.ids");
    File("/usr/share/pci.ids",
         "# comment 7e57\n"
         "7e57  Invented Storage Inc.\n"
         "\t0001  Model One Array Controller  \n"
         "\t\t7e57 0101  Subsystem line\n"
         "\t0002  Model Two\n"
         "7e58  Second Vendor\n"
         "\t0003  Listed under the next vendor\n");
    EXPECT_EQ(GetDeviceDescription("7e570001"), "Model One Array Controller");
    EXPECT_EQ(GetDeviceDescription("7e570002"), "Model Two");
    // The search ends at the next vendor's line.
    EXPECT_EQ(GetDeviceDescription("7e570003"), "Adapter: Invented Storage Inc.");
    EXPECT_EQ(GetDeviceDescription("12340001"), "");
    EXPECT_EQ(GetDeviceDescription("7e5"), "");
}

TEST_F(AdapterTest, SsdFastPathAttribute)
{
    struct Case
    {
        const char* driver;
        const char* line;     // null: no attribute
        const char* expected;
    } cases[] = {
        {"smartpqi", "enabled\n", "YES:ENABLED"},
        {"smartpqi", "disabled\n", "YES:DISABLED"},
        {"smartpqi", nullptr, "NO"},
        {"cciss", "enabled\n", "NO"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = "/sys/devices/ssd" + std::to_string(n++);
        Dir(dir);
        if (c.line)
            File(dir + "/host0/scsi_host/host0/qv_ssd_vexmoor_status", c.line);
        DevicePropertyTable table;
        table[SPID_DRIVER_ID] = c.driver;
        FMDirectory adapter(dir);
        PublishDriverJOSKARNSupport(adapter, table);
        EXPECT_EQ(table[SPID_SSD_PATH_SUPPORT], c.expected) << c.driver << " " << (c.line ? c.line : "none");
    }
}

TEST_F(AdapterTest, AacNodeTakesTheMajorOfTheExactDriverName)
{
    // "aacraid_mgmt" contains "aac" but is not the aac driver; neither is a
    // block device of that name.
    File("/proc/devices", "Character devices:\n  1 mem\n245 aacraid_mgmt\n251 aac\n\nBlock devices:\n  8 sd\n");
    File("/sys/class/scsi_host/host0/proc_name", "aacraid\n");
    File("/sys/class/scsi_host/host1/proc_name", "ahci\n");
    File("/sys/class/scsi_host/host2/proc_name", "aacraid\n");
    Dir("/sys/devices/aac/host3");
    Dir("/dev");
    FMDirectory adapter("/sys/devices/aac");
    std::string node;
    ASSERT_TRUE(GetAACNodeName(adapter, node));
    EXPECT_EQ(node, "/dev/aac2");
    ASSERT_EQ(platform->MknodCalls().size(), 1u);
    EXPECT_EQ(platform->MknodCalls()[0].device, ::makedev(251, 2));
    EXPECT_TRUE(S_ISCHR(platform->MknodCalls()[0].mode));

    // A node already there with the right major is used as it is.
    EXPECT_TRUE(GetAACNodeName(adapter, node));
    EXPECT_EQ(platform->MknodCalls().size(), 1u);

    // One with another major is made again.
    Dir("/sys/devices/aac1/host0");
    platform->AddNode("/dev/aac0", std::make_shared<Sim::AacraidNode>(std::make_shared<Sim::AacraidAdapter>()),
                      S_IFCHR | 0600, ::makedev(99, 0));
    FMDirectory first("/sys/devices/aac1");
    EXPECT_TRUE(GetAACNodeName(first, node));
    EXPECT_EQ(node, "/dev/aac0");
    ASSERT_EQ(platform->MknodCalls().size(), 2u);
    EXPECT_EQ(platform->MknodCalls()[1].device, ::makedev(251, 0));
}

TEST_F(AdapterTest, AacNodeFailures)
{
    SysModTest::LogCapture log(8);
    Dir("/sys/devices/aac/host0");
    FMDirectory adapter("/sys/devices/aac");
    std::string node;
    // No device line named exactly "aac".
    File("/proc/devices", "Character devices:\n245 aacraid\n246 xaac\n");
    EXPECT_FALSE(GetAACNodeName(adapter, node));
    EXPECT_EQ(node, "/dev/aac0");
    EXPECT_TRUE(log.Contains("GetAACNodeName device major number not found for aac driver"));

    // A regular file in the node's place is not replaced.
    File("/proc/devices", "Character devices:\n251 aac\n");
    File("/dev/aac0", "not a node");
    EXPECT_FALSE(GetAACNodeName(adapter, node));
    EXPECT_TRUE(log.Contains("GetAACNodeName Created Node:/dev/aac0, Major/Minor:251/0, Result: failed"));
    EXPECT_TRUE(log.Contains("GetAACNodeName Bad Node:/dev/aac0, Major/Minor:251/0, cannot be used"));

    FMDirectory noHost("/sys/devices");
    EXPECT_FALSE(GetAACNodeName(noHost, node));
}

TEST_F(AdapterTest, SisAdapterInformation)
{
    auto adapter = std::make_shared<Sim::AacraidAdapter>();
    platform->AddNode("/dev/aac0", std::make_shared<Sim::AacraidNode>(adapter));
    DevicePropertyTable table;
    table[SPID_DEVICE_NODE] = "/dev/aac0";
    table[SPID_BASE_ID] = "/sys/devices/pci0000:00/0000:06:00.0";

    adapter->virtualBus = 3;
    adapter->virtualTarget = 0;
    adapter->virtualLun = 0;
    ASSERT_TRUE(GetSISAdapterInfo(table));
    EXPECT_EQ(table[SPID_PROTOCOL_ADDRESS], "SCSI:3:0:0");
    EXPECT_EQ(table[SPID_PARENT_PROTOCOL_ADDRESS], "SCSI:3:0:0");
    EXPECT_EQ(table[SPID_DRIVER_VERSION], "1.2.4.60");

    // An all-zero address is written but the adapter is not found.
    adapter->virtualBus = 0;
    table[SPID_DRIVER_VERSION] = "";
    EXPECT_FALSE(GetSISAdapterInfo(table));
    EXPECT_EQ(table[SPID_PROTOCOL_ADDRESS], "SCSI:0:0:0");
    EXPECT_EQ(table[SPID_DRIVER_VERSION], "");

    // Without supplemental information: the virtual enclosure processor.
    adapter->adapterOptions = 0;
    const std::string base = table[SPID_BASE_ID];
    File(base + "/host2/target2:1:0/2:1:0:0/type", "13\n");
    File(base + "/host2/target2:1:0/2:1:0:0/model", "Pellorvantrix VSEP\n");
    Link("/sys/class/scsi_device/2:1:0:0", "../../devices/pci0000:00/0000:06:00.0/host2/target2:1:0/2:1:0:0/sd");
    Link(base + "/host2/target2:1:0/2:1:0:0/sd/device", "..");
    ASSERT_TRUE(GetSISAdapterInfo(table));
    EXPECT_EQ(table[SPID_PROTOCOL_ADDRESS], "SCSI:0:0:0");

    table[SPID_DEVICE_NODE] = "/dev/aac9";
    EXPECT_FALSE(GetSISAdapterInfo(table));
}

// The virtual enclosure processor's name gives the address, its channel
// counted from 1; a processor below another adapter is not this one's.
TEST_F(AdapterTest, VirtualSepAddressComesFromItsName)
{
    auto adapter = std::make_shared<Sim::AacraidAdapter>();
    adapter->adapterOptions = 0;
    platform->AddNode("/dev/aac0", std::make_shared<Sim::AacraidNode>(adapter));
    const struct
    {
        const char* pci;
        const char* name;
        const char* address;
    } cases[] = {{"0000:07:00.0", "2:0:5:0", "SCSI:0:5:0"},
                 {"0000:08:00.0", "2:3:1:0", "SCSI:2:1:0"},
                 {"0000:09:00.0", "4:1:0:7", "SCSI:0:0:7"}};
    for (const auto& c : cases) {
        const std::string device = std::string("/sys/devices/pci0000:00/") + c.pci + "/host2/" + c.name;
        File(device + "/type", "13\n");
        File(device + "/model", "Pellorvantrix VSEP\n");
        Link(device + "/sd/device", "..");
        Link(std::string("/sys/class/scsi_device/") + c.name, "../../.." + device + "/sd");
    }
    for (const auto& c : cases) {
        DevicePropertyTable table;
        table[SPID_DEVICE_NODE] = "/dev/aac0";
        table[SPID_BASE_ID] = std::string("/sys/devices/pci0000:00/") + c.pci;
        ASSERT_TRUE(GetSISAdapterInfo(table)) << c.name;
        EXPECT_EQ(table[SPID_PROTOCOL_ADDRESS], c.address) << c.name;
        EXPECT_EQ(table[SPID_PARENT_PROTOCOL_ADDRESS], c.address) << c.name;
    }
    DevicePropertyTable none;
    none[SPID_DEVICE_NODE] = "/dev/aac0";
    none[SPID_BASE_ID] = "/sys/devices/pci0000:00/0000:0a:00.0";
    EXPECT_FALSE(GetSISAdapterInfo(none));
    EXPECT_EQ(none[SPID_PROTOCOL_ADDRESS], "");
}

TEST_F(AdapterTest, CandidateControllersAreProvedReachable)
{
    auto controller = std::make_shared<Sim::ArrayController>();
    controller->serial = "  PXY123  ";
    auto node = std::make_shared<Sim::CissNode>(controller, false);
    node->driverVersion = 0x21240000;
    node->pciBus = 0x03;
    node->pciDevFn = (2 << 3) | 1;
    platform->AddNode("/dev/sg0", node);
    platform->AddNode("/dev/bsg/0:0:0:0", std::make_shared<Sim::CissNode>(controller, true));

    Common::list<std::string> controllers;
    DevicePropertyTable table;
    table[SPID_DEVICE_NODE] = "/dev/sg0";
    table[SPID_DRIVER_NAME] = "smartpqi";
    table[SPID_PCI_LOCATION] = "sysfs";
    ASSERT_TRUE(ProcessCandidateVeldra(table, controllers, ADAPTER_PQI));
    EXPECT_EQ(table[SPID_DRIVER_VERSION], "2.1.36");
    EXPECT_EQ(table[SPID_PCI_LOCATION], "0000030201");
    EXPECT_EQ(table[SPID_SERIAL_NUMBER], "PXY123");
    EXPECT_EQ(table[SPID_SLOT], "UNKNOWN");
    EXPECT_EQ(table[SPID_STATUS], "OK");
    ASSERT_EQ(controllers.size(), 1u);

    table[SPID_DRIVER_NAME] = "qvdrv01";
    ASSERT_TRUE(ProcessCandidateVeldra(table, controllers, ADAPTER_CISS));
    EXPECT_EQ(table[SPID_DRIVER_VERSION], "8484.0.0");

    // A bsg node: only the INQUIRY; the PCI location stays.
    DevicePropertyTable bsg;
    bsg[SPID_DEVICE_NODE] = "/dev/bsg/0:0:0:0";
    bsg[SPID_PCI_LOCATION] = "00000300.0";
    ASSERT_TRUE(ProcessCandidateVeldra(bsg, controllers, ADAPTER_CISS));
    EXPECT_EQ(bsg[SPID_DRIVER_VERSION], "");
    EXPECT_EQ(bsg[SPID_PCI_LOCATION], "00000300.0");
    EXPECT_EQ(bsg[SPID_SERIAL_NUMBER], "PXY123");

    // A failed INQUIRY (CHECK CONDITION) keeps the serial number and the
    // candidate.
    DevicePropertyTable failing;
    failing[SPID_DEVICE_NODE] = "/dev/sg0";
    failing[SPID_SERIAL_NUMBER] = "kept";
    controller->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    EXPECT_TRUE(ProcessCandidateVeldra(failing, controllers, ADAPTER_CISS));
    EXPECT_EQ(failing[SPID_SERIAL_NUMBER], "kept");

    // Unreachable or of another kind: nothing appended.
    DevicePropertyTable missing;
    missing[SPID_DEVICE_NODE] = "/dev/sg8";
    EXPECT_FALSE(ProcessCandidateVeldra(missing, controllers, ADAPTER_CISS));
    DevicePropertyTable csmi;
    EXPECT_FALSE(ProcessCandidateVeldra(csmi, controllers, ADAPTER_CSMI));
    EXPECT_EQ(csmi[SPID_STATUS], "OK");
    EXPECT_EQ(controllers.size(), 4u);
}

TEST_F(AdapterTest, CsmiAdaptersArePairedByPciAddress)
{
    auto csmiNode = std::make_shared<Sim::CsmiNode>();
    auto first = std::make_shared<Sim::CsmiAdapter>();
    auto second = std::make_shared<Sim::CsmiAdapter>();
    first->pciBus = 0x04;
    first->slot = 0xFFFF;
    second->pciBus = 0x03;
    second->status = 3;
    csmiNode->AddAdapter(0, first);
    csmiNode->AddAdapter(1, second);
    platform->AddNode("/dev/mpt2ctl", csmiNode);

    auto candidate = [](const std::string& location) {
        DevicePropertyTable table;
        table[SPID_DEVICE_TYPE] = "CSMI_HBA";
        table[SPID_PROTOCOL] = "3";
        table[SPID_PCI_LOCATION] = location;
        return toDeviceInfo(table);
    };
    Common::map<std::string, std::string> candidates;
    candidates["0000030000"] = candidate("0000030000");
    candidates["0000040000"] = candidate("0000040000");
    candidates["0001050000"] = candidate("0001050000");
    Common::list<std::string> csmi, other;
    EXPECT_EQ(PairCSMIAdapters(candidates, csmi, other), 1);
    EXPECT_TRUE(candidates.empty());
    ASSERT_EQ(csmi.size(), 2u);
    EXPECT_EQ(Field(csmi, SPID_DEVICE_NODE),
              (std::vector<std::string>{"/dev/mpt2ctl:CSMIDEVID:0", "/dev/mpt2ctl:CSMIDEVID:1"}));
    EXPECT_EQ(Field(csmi, SPID_PCI_LOCATION), (std::vector<std::string>{"0000040000", "0000030000"}));
    EXPECT_EQ(Field(csmi, SPID_SLOT), (std::vector<std::string>{"", "S:1"}));
    EXPECT_EQ(Field(csmi, SPID_FIRMWARE_VERSION), (std::vector<std::string>{"20.0-0.0", "20.0-0.0"}));
    EXPECT_EQ(Field(csmi, SPID_ROM_VERSION), (std::vector<std::string>{"8.1-0.0", "8.1-0.0"}));
    EXPECT_EQ(Field(csmi, SPID_DRIVER_VERSION), (std::vector<std::string>{"1.2.3.4", "1.2.3.4"}));
    EXPECT_EQ(Field(csmi, SPID_SERIAL_NUMBER), (std::vector<std::string>{"SIMHBA0001", "SIMHBA0001"}));
    EXPECT_EQ(Field(csmi, SPID_STATUS), (std::vector<std::string>{"OK", "OFFLINE"}));
    // No number answers for the domain-0001 adapter: filed as a plain HBA
    // on CSMI.
    EXPECT_EQ(Field(other, SPID_DEVICE_TYPE), (std::vector<std::string>{"DUMB_HBA"}));
    EXPECT_EQ(Field(other, SPID_PROTOCOL), (std::vector<std::string>{"3"}));
}

TEST_F(AdapterTest, CsmiConfigurationWithReturnCodeIsNoAnswer)
{
    auto csmiNode = std::make_shared<Sim::CsmiNode>();
    auto adapter = std::make_shared<Sim::CsmiAdapter>();
    adapter->Faults().Push(Sim::Fault::ReturnCode(2));
    csmiNode->AddAdapter(0, adapter);
    platform->AddNode("/dev/mpt2ctl", csmiNode);
    Common::map<std::string, std::string> candidates;
    DevicePropertyTable table;
    candidates["0000030000"] = toDeviceInfo(table);
    Common::list<std::string> csmi, other;
    EXPECT_EQ(PairCSMIAdapters(candidates, csmi, other), 1);
    EXPECT_TRUE(csmi.empty());
    EXPECT_EQ(other.size(), 1u);
}

// A SAS adapter whose controller number stays busy with another program's
// request through every retry is no plain adapter: it stays a SAS adapter,
// busy, reached by that number when it is the one adapter and the one
// number left (an adapter of another PCI domain accounted for by the bus,
// device and function its number answered with, or paired by them), and by
// none when two are left. The retries wait on the platform's clock, once: a pairing while the
// number is still noted busy tries it once, without a pause.
TEST_F(AdapterTest, ASasAdapterBusyThroughEveryRetryStaysABusySasAdapter)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::uint8_t, bool>> numbers;   // bus, busy
        std::vector<std::string> candidates;
        std::vector<std::string> nodes, statuses;              // of the SAS adapters, by PCI location
        std::size_t plain;
    };
    const Case cases[] = {
        {"one left", {{0x04, true}, {0x03, false}}, {"0000030000", "0000040000"},
         {"/dev/mpt2ctl:CSMIDEVID:1", "/dev/mpt2ctl:CSMIDEVID:0"}, {"OK", "ADAPTER_BUSY"}, 0},
        {"another domain answered", {{0x04, true}, {0x05, false}}, {"0000040000", "0001050000"},
         {"/dev/mpt2ctl:CSMIDEVID:0", "/dev/mpt2ctl:CSMIDEVID:1"}, {"ADAPTER_BUSY", "OK"}, 0},
        {"two left", {{0x03, true}, {0x04, true}}, {"0000030000", "0000040000"}, {"", ""},
         {"ADAPTER_BUSY", "ADAPTER_BUSY"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto csmiNode = std::make_shared<Sim::CsmiNode>();
        std::vector<std::shared_ptr<Sim::CsmiAdapter>> adapters;
        for (std::size_t n = 0; n < c.numbers.size(); ++n) {
            adapters.push_back(std::make_shared<Sim::CsmiAdapter>());
            adapters.back()->pciBus = c.numbers[n].first;
            adapters.back()->busyRequests = c.numbers[n].second ? 1000 : 0;
            csmiNode->AddAdapter(static_cast<unsigned int>(n), adapters.back());
        }
        platform->AddNode("/dev/mpt2ctl", csmiNode);
        const auto pair = [&c](Common::list<std::string>& csmi, Common::list<std::string>& other) {
            Common::map<std::string, std::string> candidates;
            for (const std::string& location : c.candidates) {
                DevicePropertyTable table;
                table[SPID_DEVICE_TYPE] = "CSMI_HBA";
                table[SPID_PCI_LOCATION] = location;
                candidates[location] = toDeviceInfo(table);
            }
            return PairCSMIAdapters(candidates, csmi, other);
        };
        platform->ClearSleeps();
        Common::list<std::string> csmi, other;
        EXPECT_EQ(pair(csmi, other), static_cast<int>(c.plain));
        EXPECT_EQ(other.size(), c.plain);
        std::map<std::string, std::pair<std::string, std::string>> found;
        for (const std::string& handle : csmi) {
            DevicePropertyTable table;
            toPropertyTable(handle, table);
            EXPECT_EQ(table[SPID_DEVICE_TYPE], "CSMI_HBA");
            found[table[SPID_PCI_LOCATION]] = {table[SPID_DEVICE_NODE], table[SPID_STATUS]};
        }
        std::vector<std::string> nodes, statuses;
        for (const auto& adapter : found) {
            nodes.push_back(adapter.second.first);
            statuses.push_back(adapter.second.second);
        }
        EXPECT_EQ(nodes, c.nodes);
        EXPECT_EQ(statuses, c.statuses);
        // Ten tries of each busy number, 1 + 2 + 4 + 8 + 10 * 5 s between.
        std::size_t busy = 0;
        for (const auto& number : c.numbers)
            busy += number.second;
        EXPECT_EQ(platform->SleepTotal().milliseconds, busy * 65000u);
        EXPECT_EQ(BusyNodes::StateOf("/dev/mpt2ctl:CSMIDEVID:0"), c.numbers[0].second ? NODE_ADAPTER_BUSY : NODE_OPENED);

        platform->ClearSleeps();
        csmi.clear();
        other.clear();
        pair(csmi, other);
        EXPECT_EQ(platform->SleepTotal().milliseconds, 0u);
        for (auto& adapter : adapters)
            adapter->busyRequests = 0;
        csmi.clear();
        other.clear();
        pair(csmi, other);
        EXPECT_EQ(BusyNodes::StateOf("/dev/mpt2ctl:CSMIDEVID:0"), NODE_OPENED);
        for (const std::string& handle : csmi) {
            DevicePropertyTable table;
            toPropertyTable(handle, table);
            EXPECT_NE(table[SPID_STATUS], "ADAPTER_BUSY");
        }
    }
}

// Two SAS adapters at the same bus, device and function in two PCI domains:
// the configuration reply names no domain, so each is paired with its
// number only on what else tells them apart, the adapter's own SAS address
// in its phy table against its SCSI host's host_sas_address, or the
// driver's number for it (the host's unique_id); never by which is left.
// Adapters nothing tells apart are listed without a node. Numbers: 0 is
// the domain-0001 adapter, 1 the domain-0000 one.
TEST_F(AdapterTest, SasAdaptersSharingBusDeviceAndFunctionArePairedOnlyOnEvidence)
{
    struct Case
    {
        const char* what;
        bool uniqueIds, sasAddresses;  // what each SCSI host tells
        int busy;                      // the number busy through every retry, or -1
        std::string node0000, node0001, status0000, status0001;
    };
    const std::string n0 = "/dev/mpt2ctl:CSMIDEVID:0", n1 = "/dev/mpt2ctl:CSMIDEVID:1";
    const Case cases[] = {
        {"the driver's numbers", true, false, -1, n1, n0, "OK", "OK"},
        {"the SAS addresses", false, true, -1, n1, n0, "OK", "OK"},
        {"nothing", false, false, -1, "", "", kStatusNotToldApart, kStatusNotToldApart},
        {"the driver's numbers, domain 0000 busy", true, false, 1, n1, n0, "ADAPTER_BUSY", "OK"},
        {"the driver's numbers, domain 0001 busy", true, false, 0, n1, n0, "OK", "ADAPTER_BUSY"},
        {"nothing, one busy", false, false, 1, "", "", kStatusNotToldApart, kStatusNotToldApart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (&c != cases) {
            TearDown();
            SetUp();
        }
        auto csmiNode = std::make_shared<Sim::CsmiNode>();
        Common::map<std::string, std::string> candidates;
        const char* const domains[] = {"0001", "0000"};
        for (unsigned int n = 0; n < 2; ++n) {
            auto adapter = std::make_shared<Sim::CsmiAdapter>();
            adapter->pciBus = 0x07;
            adapter->serialNumber = std::string("SERIAL") + domains[n];
            adapter->busyRequests = c.busy == static_cast<int>(n) ? 1000 : 0;
            Sim::CsmiAdapter::Phy phy;
            phy.sasAddress = {0x50, 0x06, 0x05, 0xB0, 0x00, static_cast<std::uint8_t>(n), 0x00, 0x00};
            adapter->SetPhys({phy});
            csmiNode->AddAdapter(n, adapter);
            const std::string address = std::string(domains[n]) + ":07:00.0";
            const std::string dir = Pci(address, "0x010700\n", "mpt2sas");
            const std::string host = "host" + std::to_string(4 + n);
            Host(host, "mpt2sas\n", dir + "/" + host);
            if (c.uniqueIds)
                File(dir + "/" + host + "/scsi_host/" + host + "/unique_id", std::to_string(n) + "\n");
            if (c.sasAddresses)
                File(dir + "/" + host + "/scsi_host/" + host + "/host_sas_address",
                     "0x500605b0000" + std::to_string(n) + "0000\n");
            DevicePropertyTable table;
            table[SPID_DEVICE_TYPE] = "CSMI_HBA";
            table[SPID_PCI_LOCATION] = std::string(domains[n]) + "070000";
            table[SPID_ACCESS_NAME] = dir;
            candidates[table[SPID_PCI_LOCATION]] = toDeviceInfo(table);
        }
        platform->AddNode("/dev/mpt2ctl", csmiNode);
        Common::list<std::string> csmi, other;
        EXPECT_EQ(PairCSMIAdapters(candidates, csmi, other), 0);
        EXPECT_TRUE(other.empty());
        std::map<std::string, std::vector<std::string>> byLocation;
        for (const std::string& handle : csmi) {
            DevicePropertyTable table;
            toPropertyTable(handle, table);
            EXPECT_EQ(table[SPID_DEVICE_TYPE], "CSMI_HBA");
            byLocation[table[SPID_PCI_LOCATION]] = {table[SPID_DEVICE_NODE], table[SPID_STATUS],
                                                    table[SPID_SERIAL_NUMBER]};
        }
        ASSERT_EQ(byLocation.size(), 2u);
        EXPECT_EQ(byLocation["0000070000"][0], c.node0000);
        EXPECT_EQ(byLocation["0001070000"][0], c.node0001);
        EXPECT_EQ(byLocation["0000070000"][1], c.status0000);
        EXPECT_EQ(byLocation["0001070000"][1], c.status0001);
        // A serial number only from the adapter's own reply.
        for (const auto& adapter : byLocation) {
            if (!adapter.second[2].empty()) {
                EXPECT_EQ(adapter.second[2], "SERIAL" + adapter.first.substr(0, 4));
            }
        }
    }
}

TEST_F(AdapterTest, PciScanSkipsMalformedFunctionsAndFilesByType)
{
    SysModTest::LogCapture log(8);
    Pci("0000:00:14.0", "0x0c0330\n", "xhci_hcd");                        // USB: never considered
    Pci("0000:00:15.0", "0x010400\n", "");                                 // no driver bound
    Pci("0000:00:16.0", "0x010400\n", "other", "0x7e5\n");                 // vendor too short
    Pci("0000:00:17.0", "0x010400\n", "other", "0xzz57\n");                // not hexadecimal
    Pci("0000:00:18.0", "0x010400\n", "other", "0x7e57\n", "0x00011\n");  // too long
    Pci("0000:00:19.0", "", "other");                                      // empty class
    const std::string ahci = Pci("0000:00:1f.2", "0x010601\n", "ahci", "0x8086\n", "0xa102\n");
    const std::string special = Pci("0000:0a:00.0", "0xff0000\n", "special");
    Host("host0", "ahci\n", ahci + "/ata1/host0");
    Host("host1", "special_scsi\n", "/sys/devices/platform/special/host1");
    Host("host2", "", "/sys/devices/platform/broken/host2");
    Host("host5", "special_scsi\n", special + "/host5");

    StorageAdapterDiscoveryPredicate everything;
    Common::list<std::string> array, csmi, nvme, other;
    EXPECT_EQ(DiscoverStorageAdapters(array, csmi, nvme, other, everything), 6);
    EXPECT_TRUE(array.empty());
    EXPECT_TRUE(csmi.empty());
    EXPECT_TRUE(nvme.empty());
    ASSERT_EQ(other.size(), 3u);
    // PCI functions come in directory order, SCSI hosts after them.
    const std::vector<std::string> drivers = Field(other, SPID_DRIVER_ID);
    EXPECT_EQ(drivers[2], "special_scsi");
    EXPECT_EQ(std::set<std::string>(drivers.begin(), drivers.begin() + 2), (std::set<std::string>{"ahci", "special"}));
    DevicePropertyTable table;
    Split(drivers[0] == "ahci" ? other.front() : *++other.begin(), table);
    EXPECT_EQ(table[SPID_DEVICE_ID], "8086A102");
    EXPECT_EQ(table[SPID_SUBSYSTEM_ID], "7E570101");
    EXPECT_EQ(table[SPID_PCI_CLASS_CODE], "010601");
    EXPECT_EQ(table[SPID_PCI_LOCATION], "0000001F02");
    EXPECT_EQ(table[SPID_DEVICE_TYPE], "DUMB_HBA");
    EXPECT_EQ(table[SPID_PROTOCOL], "5");
    EXPECT_EQ(table[SPID_DRIVER_ID], "ahci");
    EXPECT_EQ(table[SPID_ACCESS_NAME], "/sys/devices/pci0000:00/0000:00:1f.2");
    Split(other.back(), table);
    EXPECT_EQ(table[SPID_DEVICE_ID], "0000");
    EXPECT_EQ(table[SPID_PCI_LOCATION], "0000000000");
    EXPECT_EQ(table[SPID_ACCESS_NAME], "host1");
    EXPECT_EQ(table[SPID_BASE_ID], "/sys/devices/platform/special/host1");
    EXPECT_TRUE(log.Contains("PCI function 0000:00:17.0 skipped: malformed identity attributes."));
    EXPECT_TRUE(log.Contains("SCSI host host2 skipped: no driver name."));

    // A second call appends and refuses nothing new.
    class Nothing : public StorageAdapterDiscoveryPredicate
    {
    public:
        bool CanDiscoverStorageAdapter(const std::string (&)[28], EnStorageAdapterType&) override { return false; }
    } nothing;
    EXPECT_EQ(DiscoverStorageAdapters(array, csmi, nvme, other, nothing), 4);
    EXPECT_EQ(other.size(), 5u);
    EXPECT_EQ(StorageAdapterDriverWhiteList.size(), 20u);
}

// A function of base class FFh (no defined class) is an adapter only when
// its driver made a SCSI host below it or a controller node: a virtual
// machine's virtio balloon, vsock and entropy functions (virtio-pci, no
// host) are not; a class 01h function is one with or without a host.
TEST_F(AdapterTest, ClassFFFunctionsAreAdaptersOnlyWithAHostOrANode)
{
    const std::string balloon = Pci("0000:00:07.0", "0xff0000\n", "virtio-pci", "0x1af4\n", "0x1045\n");
    File(balloon + "/virtio3/device", "0x0005\n");
    Pci("0000:00:08.0", "0xff0000\n", "virtio-pci", "0x1af4\n", "0x1044\n");
    const std::string scsi = Pci("0000:00:09.0", "0xff0000\n", "virtio-pci", "0x1af4\n", "0x1048\n");
    Host("host4", "virtio_scsi\n", scsi + "/virtio5/host4");
    const std::string direct = Pci("0000:00:0a.0", "0xff0000\n", "special");
    Host("host6", "special_scsi\n", direct + "/host6");
    Pci("0000:00:0b.0", "0x010000\n", "plain_hba");

    SysModTest::LogCapture log(8);
    StorageAdapterDiscoveryPredicate everything;
    Common::list<std::string> array, csmi, nvme, other;
    DiscoverStorageAdapters(array, csmi, nvme, other, everything);
    std::vector<std::string> names = Field(other, SPID_ACCESS_NAME);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/sys/devices/pci0000:00/0000:00:09.0",
                                                "/sys/devices/pci0000:00/0000:00:0a.0",
                                                "/sys/devices/pci0000:00/0000:00:0b.0"}));
    EXPECT_TRUE(log.Contains("PCI function 0000:00:07.0 skipped: class 0xff0000 without a SCSI host or controller node."));
}

// Each adapter is listed once: a SCSI host below a PCI function the PCI scan
// listed belongs to it, whether it sits directly below the function (the
// SAS adapters' drivers: /sys/devices/pci0000:00/0000:00:05.0/host6), below
// a port folder (ata_piix: .../0000:00:01.1/ata1/host0) or below a virtio
// device (.../0000:00:06.0/virtio2/host3). A host without a PCI function,
// and the host of a function the predicate refused, are still listed.
TEST_F(AdapterTest, HostsOfAListedPciFunctionAreNotListedAgain)
{
    const std::string sas = Pci("0000:00:05.0", "0x010000\n", "mptsas", "0x1000\n", "0x0054\n");
    const std::string piix = Pci("0000:00:01.1", "0x010180\n", "ata_piix", "0x8086\n", "0x7010\n");
    const std::string virtio = Pci("0000:00:06.0", "0x010000\n", "virtio-pci", "0x1af4\n", "0x1004\n");
    const std::string refused = Pci("0000:00:07.0", "0x010000\n", "refused_hba");
    Host("host6", "mptsas\n", sas + "/host6");
    Host("host0", "ata_piix\n", piix + "/ata1/host0");
    Host("host1", "ata_piix\n", piix + "/ata2/host1");
    Host("host3", "virtio_scsi\n", virtio + "/virtio2/host3");
    Host("host4", "refused_scsi\n", refused + "/host4");
    Host("host2", "scsi_debug\n", "/sys/devices/pseudo_0/adapter0/host2");

    class RefuseOne : public StorageAdapterDiscoveryPredicate
    {
    public:
        bool CanDiscoverStorageAdapter(const std::string (&table)[28], EnStorageAdapterType& type) override
        {
            type = ADAPTER_OTHER;
            return table[SPID_DRIVER_ID] != "refused_hba";
        }
    } predicate;
    Common::list<std::string> array, csmi, nvme, other;
    DiscoverStorageAdapters(array, csmi, nvme, other, predicate);
    std::vector<std::string> names = Field(other, SPID_ACCESS_NAME);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"/sys/devices/pci0000:00/0000:00:01.1",
                                                "/sys/devices/pci0000:00/0000:00:05.0",
                                                "/sys/devices/pci0000:00/0000:00:06.0", "host2", "host4"}));
}

// qvdrv15 controllers show only as SCSI hosts: a refused, node-less or
// unreachable one is filed among the other adapters. CSMI-typed functions
// without a node, or outside the PCI address form, are filed or dropped.
TEST_F(AdapterTest, ScsiHostControllersAndCsmiFunctionsByDriver)
{
    class ByDriver : public StorageAdapterDiscoveryPredicate
    {
    public:
        bool refuseHosts = false;
        bool CanDiscoverStorageAdapter(const std::string (&table)[28], EnStorageAdapterType& type) override
        {
            const std::string& driver = table[SPID_DRIVER_ID];
            type = driver == "mpt2sas" || driver == "othersas" ? ADAPTER_CSMI : ADAPTER_OTHER;
            return !(refuseHosts && driver == "qvdrv15");
        }
    } predicate;
    Pci("0000:0c:00.0", "0x010700\n", "othersas");
    Pci("0000:0d:00.0", "0x010700\n", "mpt2sas");
    const std::string odd = "/sys/devices/pci0000:00/odd-name";
    File(odd + "/class", "0x010700\n");
    for (const char* id : {"vendor", "device", "subsystem_vendor", "subsystem_device"})
        File(odd + "/" + id, "0x7e57\n");
    Link(odd + "/driver", "../../../bus/pci/drivers/mpt2sas");
    Link("/sys/bus/pci/devices/odd-name", "../../../devices/pci0000:00/odd-name");
    // host5 has its storage-array SCSI device but no node behind it; host6
    // has no SCSI device at all.
    const std::string host5 = "/sys/devices/platform/q/host5";
    File(host5 + "/target5:0:0/5:0:0:0/type", "12\n");
    Dir(host5 + "/target5:0:0/5:0:0:0/scsi_generic/sg5");
    Host("host5", "qvdrv15\n", host5);
    Host("host6", "qvdrv15\n", "/sys/devices/platform/q/host6");

    for (bool refuse : {false, true}) {
        predicate.refuseHosts = refuse;
        Common::list<std::string> array, csmi, nvme, other;
        // othersas, the unpaired mpt2sas adapter and two hosts examined.
        EXPECT_EQ(DiscoverStorageAdapters(array, csmi, nvme, other, predicate), 4);
        EXPECT_TRUE(array.empty());
        EXPECT_TRUE(csmi.empty());
        std::map<std::string, std::vector<std::string>> byName;
        for (const std::string& handle : other) {
            DevicePropertyTable table;
            toPropertyTable(handle, table);
            byName[FMItem::baseName(table[SPID_BASE_ID])].assign(table, table + DEVICE_PROPERTY_COUNT);
        }
        ASSERT_EQ(byName.size(), 4u) << "odd-name is not listed";
        EXPECT_EQ(byName["0000:0c:00.0"][SPID_DEVICE_TYPE], "DUMB_HBA");
        EXPECT_EQ(byName["0000:0c:00.0"][SPID_PROTOCOL], "5");
        EXPECT_EQ(byName["0000:0c:00.0"][SPID_PCI_LOCATION], "00000C0000");
        EXPECT_EQ(byName["0000:0d:00.0"][SPID_DEVICE_TYPE], "DUMB_HBA");
        EXPECT_EQ(byName["0000:0d:00.0"][SPID_PROTOCOL], "3");
        for (const char* host : {"host5", "host6"}) {
            const std::vector<std::string>& table = byName[host];
            EXPECT_EQ(table[SPID_DEVICE_TYPE], refuse ? "DUMB_HBA" : "ARRAY_CONTROLLER") << host;
            EXPECT_EQ(table[SPID_DEVICE_ID], refuse ? "0000" : "7E57F000") << host;
            EXPECT_EQ(table[SPID_PROTOCOL], refuse ? "" : "0") << host;
            EXPECT_EQ(table[SPID_ACCESS_NAME], host);
        }
        EXPECT_EQ(byName["host5"][SPID_DEVICE_NODE], "/dev/sg5");
    }
}

TEST_F(AdapterTest, UnreachableControllerIsFiledAmongOtherAdapters)
{
    class CissPredicate : public StorageAdapterDiscoveryPredicate
    {
    public:
        bool CanDiscoverStorageAdapter(const std::string (&table)[28], EnStorageAdapterType& type) override
        {
            type = table[SPID_DRIVER_ID] == "qvdrv01" ? ADAPTER_CISS
                   : table[SPID_DRIVER_ID] == "aacraid" ? ADAPTER_PQI_ON_SIS
                                                        : static_cast<EnStorageAdapterType>(7);
            return true;
        }
    } predicate;
    const std::string dir = Pci("0000:03:00.0", "0x010400\n", "qvdrv01");
    ArrayScsiDevice(dir, "host0", "sg0");
    Pci("0000:05:00.0", "0x010400\n", "aacraid");
    Pci("0000:06:00.0", "0x010400\n", "meaningless");
    Common::list<std::string> array, csmi, nvme, other;
    EXPECT_EQ(DiscoverStorageAdapters(array, csmi, nvme, other, predicate), 1);
    ASSERT_EQ(other.size(), 1u);
    DevicePropertyTable table;
    Split(other.front(), table);
    EXPECT_EQ(table[SPID_DEVICE_TYPE], "ARRAY_CONTROLLER");
    EXPECT_EQ(table[SPID_PROTOCOL], "0");
    EXPECT_EQ(table[SPID_STATUS], "OK");
    EXPECT_EQ(table[SPID_PCI_LOCATION], "0000030000");
    EXPECT_EQ(table[SPID_DEVICE_NODE], "/dev/sg0");
    // The PQI controller on the aacraid driver is listed without its node
    // being opened.
    ASSERT_EQ(array.size(), 1u);
    Split(array.front(), table);
    EXPECT_EQ(table[SPID_STATUS], "BAD_DRIVER");
    EXPECT_EQ(table[SPID_PCI_LOCATION], "00000500.0");
    EXPECT_EQ(table[SPID_SSD_PATH_SUPPORT], "NO");
}
