// Discovery of the whole named rack server: adapters, the devices behind
// them, logical drives, volumes and extents.
#include "fmitem.h"
#include "simmachine.h"
#include "sysmoddiscovery.h"
#include "sysmodtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace Core::SysMod;
using namespace Interface::SysMod::Discovery;
using SysModTest::Addresses;

namespace {

// What the command gateway's adapter predicate decides, without the
// controller-name tables: white-listed drivers take their row's type, and an
// array controller that is reachable only through a bsg node is refused that
// node (none of the simulated controllers is of the family allowed on bsg).
class GatewayLikePredicate : public StorageAdapterDiscoveryPredicate
{
public:
    bool CanDiscoverStorageAdapter(const std::string (&table)[28], EnStorageAdapterType& type) override
    {
        StorageAdapterDriverMap::iterator row = StorageAdapterDriverWhiteList.find(table[SPID_DRIVER_ID]);
        if (row == StorageAdapterDriverWhiteList.end()) {
            type = ADAPTER_OTHER;
            return true;
        }
        type = row->second;
        if ((type == ADAPTER_CISS || type == ADAPTER_SIS || type == ADAPTER_PQI)
            && table[SPID_DEVICE_NODE].find("/dev/bsg/") != std::string::npos)
            type = ADAPTER_CISS_BSG;
        return true;
    }
};

typedef std::map<int, std::string> Fields;

Fields Split(const std::string& handle)
{
    DevicePropertyTable table;
    toPropertyTable(handle, table);
    Fields fields;
    for (int i = 0; i < DEVICE_PROPERTY_COUNT; ++i)
        if (!table[i].empty())
            fields[i] = table[i];
    return fields;
}

// Handles by the base name of their baseId (the PCI address or hostN).
std::map<std::string, Fields> ByBase(const Common::list<std::string>& handles)
{
    std::map<std::string, Fields> result;
    for (const std::string& handle : handles) {
        Fields fields = Split(handle);
        result[FMItem::baseName(fields[SPID_BASE_ID])] = fields;
    }
    return result;
}

class RackServerDiscovery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("rack-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        GatewayLikePredicate predicate;
        result = DiscoverStorageAdapters(arrays, csmi, nvme, other, predicate);
    }

    std::string Adapter(const Common::list<std::string>& list, const std::string& address)
    {
        for (const std::string& handle : list)
            if (Split(handle)[SPID_BASE_ID].find(address) != std::string::npos)
                return handle;
        ADD_FAILURE() << "no adapter " << address;
        return std::string();
    }

    std::unique_ptr<Sim::Machine> machine;
    Common::list<std::string> arrays, csmi, nvme, other;
    int result = 0;
};

} // namespace

TEST_F(RackServerDiscovery, AdaptersInTheirFourLists)
{
    // NVMe and other adapters of the PCI scan (2), the CSMI adapter outside
    // domain 0000 (1) and the ten SCSI hosts examined.
    EXPECT_EQ(result, 13);

    std::map<std::string, Fields> controllers = ByBase(arrays);
    ASSERT_EQ(arrays.size(), 6u);
    EXPECT_EQ(Split(arrays.back())[SPID_ACCESS_NAME], "host8") << "the qvdrv15 host comes last";

    Fields ciss = controllers["0000:03:00.0"];
    EXPECT_EQ(ciss[SPID_DEVICE_TYPE], "ARRAY_CONTROLLER");
    EXPECT_EQ(ciss[SPID_DEVICE_NODE], "/dev/sg0");
    EXPECT_EQ(ciss[SPID_PROTOCOL], "0");
    EXPECT_EQ(ciss[SPID_PROTOCOL_ADDRESS], "CISS:0000000000000000");
    EXPECT_EQ(ciss[SPID_DEVICE_ID], "7E570001");
    EXPECT_EQ(ciss[SPID_SUBSYSTEM_ID], "7E570011");
    EXPECT_EQ(ciss[SPID_PCI_CLASS_CODE], "010400");
    EXPECT_EQ(ciss[SPID_DRIVER_VERSION], "3.0.18");
    EXPECT_EQ(ciss[SPID_SERIAL_NUMBER], "PSIMA0000001");
    EXPECT_EQ(ciss[SPID_SSD_PATH_SUPPORT], "YES:ENABLED");
    EXPECT_EQ(ciss[SPID_SLOT], "UNKNOWN");
    EXPECT_EQ(ciss[SPID_STATUS], "OK");

    // The controller reachable only through bsg, listed without being opened.
    Fields bsg = controllers["0000:04:00.0"];
    EXPECT_EQ(bsg[SPID_DEVICE_TYPE], "ARRAY_CONTROLLER");
    EXPECT_EQ(bsg[SPID_STATUS], "MISSING_NODE");
    EXPECT_EQ(bsg[SPID_DEVICE_NODE], "/dev/bsg/1:0:0:0");
    EXPECT_EQ(bsg[SPID_PCI_LOCATION], "00000400.0");
    EXPECT_EQ(bsg[SPID_DESCRIPTION], "Simulated Array Controller 257");
    EXPECT_EQ(bsg.count(SPID_SERIAL_NUMBER), 0u);

    Fields pqi = controllers["0000:05:00.0"];
    EXPECT_EQ(pqi[SPID_PROTOCOL], "1");
    EXPECT_EQ(pqi[SPID_DEVICE_NODE], "/dev/sg3");
    EXPECT_EQ(pqi[SPID_DRIVER_VERSION], "2.1.36");

    Fields sis = controllers["0000:06:00.0"];
    EXPECT_EQ(sis[SPID_PROTOCOL], "2");
    EXPECT_EQ(sis[SPID_DEVICE_NODE], "/dev/aac0");
    EXPECT_EQ(sis[SPID_PROTOCOL_ADDRESS], "SCSI:3:0:0");
    EXPECT_EQ(sis[SPID_DRIVER_VERSION], "1.2.4.60");
    EXPECT_EQ(sis[SPID_PCI_LOCATION], "00000600.0");

    Fields cciss = controllers["0000:0b:00.0"];
    EXPECT_EQ(cciss[SPID_DEVICE_NODE], "/dev/cciss/c0d0");
    EXPECT_EQ(cciss[SPID_SSD_PATH_SUPPORT], "NO");

    Fields host = Split(arrays.back());
    EXPECT_EQ(host[SPID_DEVICE_ID], "7E57F000");
    EXPECT_EQ(host[SPID_DEVICE_NODE], "/dev/sg7");
    EXPECT_EQ(host[SPID_DRIVER_ID], "qvdrv15");

    // The two CSMI adapters in domain 0000, in controller-number order.
    ASSERT_EQ(csmi.size(), 2u);
    Fields hba0 = Split(csmi.front());
    Fields hba1 = Split(csmi.back());
    EXPECT_EQ(hba0[SPID_DEVICE_NODE], "/dev/mpt2ctl:CSMIDEVID:0");
    EXPECT_EQ(hba0[SPID_PCI_LOCATION], "0000070000");
    EXPECT_EQ(hba0[SPID_SLOT], "S:1");
    EXPECT_EQ(hba0[SPID_SERIAL_NUMBER], "HBA0SERIAL");
    EXPECT_EQ(hba0[SPID_FIRMWARE_VERSION], "20.0-0.0");
    EXPECT_EQ(hba0[SPID_ROM_VERSION], "7.39-2.0");
    EXPECT_EQ(hba0[SPID_DRIVER_VERSION], "20.100.0.0");
    EXPECT_EQ(hba0[SPID_DEVICE_TYPE], "CSMI_HBA");
    EXPECT_EQ(hba0[SPID_PROTOCOL], "3");
    EXPECT_EQ(hba0[SPID_DESCRIPTION], "Simulated SAS2 HBA");
    EXPECT_EQ(hba1[SPID_DEVICE_NODE], "/dev/mpt2ctl:CSMIDEVID:1");
    EXPECT_EQ(hba1[SPID_PCI_LOCATION], "0000080000");
    EXPECT_EQ(hba1.count(SPID_SLOT), 0u);

    ASSERT_EQ(nvme.size(), 1u);
    Fields drive = Split(nvme.front());
    EXPECT_EQ(drive[SPID_DEVICE_TYPE], "NVME_DEVICE");
    EXPECT_EQ(drive[SPID_DEVICE_NODE], "/dev/nvme0");
    EXPECT_EQ(drive[SPID_PCI_LOCATION], "0000090000");
    EXPECT_EQ(drive[SPID_DESCRIPTION], "Simulated NVMe Drive");

    // The AHCI function, and the SAS adapter outside domain 0000 as a plain
    // HBA still on CSMI; no SCSI host (ahci, usb-storage, white-listed).
    std::map<std::string, Fields> others = ByBase(other);
    ASSERT_EQ(other.size(), 2u);
    EXPECT_EQ(others["0000:00:1f.2"][SPID_DEVICE_TYPE], "DUMB_HBA");
    EXPECT_EQ(others["0000:00:1f.2"][SPID_DESCRIPTION], "Simulated SATA AHCI Controller");
    EXPECT_EQ(others["0001:40:00.0"][SPID_DEVICE_TYPE], "DUMB_HBA");
    EXPECT_EQ(others["0001:40:00.0"][SPID_PROTOCOL], "3");
    EXPECT_EQ(others["0001:40:00.0"][SPID_PCI_LOCATION], "0001400000");
}

TEST_F(RackServerDiscovery, PhysicalDevicesOfAnArrayController)
{
    PhysicalDeviceLists devices;
    EXPECT_EQ(DiscoverUnmaskedPhysicalDevices(Adapter(arrays, "0000:03:00.0"), devices), 7);
    std::vector<std::string> indexes;
    for (const std::string& handle : devices[PHYSICAL_DEVICE_DRIVE])
        indexes.push_back(Split(handle)[SPID_DEVICE_INDEX]);
    EXPECT_EQ(indexes, (std::vector<std::string>{"0", "1", "2"}));
    ASSERT_EQ(devices[PHYSICAL_DEVICE_TAPE_DRIVE].size(), 1u);
    EXPECT_EQ(Split(devices[PHYSICAL_DEVICE_TAPE_DRIVE].front())[SPID_DEVICE_INDEX], "3");
    EXPECT_EQ(devices[PHYSICAL_DEVICE_SEP].size(), 1u);
    EXPECT_EQ(devices[PHYSICAL_DEVICE_EXPANDER].size(), 1u);
    ASSERT_EQ(devices[PHYSICAL_DEVICE_EXTERNAL_ARRAY_CONTROLLER].size(), 1u);
    Fields external = Split(devices[PHYSICAL_DEVICE_EXTERNAL_ARRAY_CONTROLLER].front());
    EXPECT_EQ(external[SPID_DEVICE_INDEX], "1");
    EXPECT_EQ(external[SPID_PROTOCOL_ADDRESS], "CISS:0100000000000000");
    // The masked entry (LUN byte 3 set) is not listed.
    for (auto& kind : devices)
        for (const std::string& handle : kind.second)
            EXPECT_NE(Split(handle)[SPID_PROTOCOL_ADDRESS], "CISS:0000000100000601");
}

TEST_F(RackServerDiscovery, CsmiWalkThroughTwoExpanderLevelsAndALoop)
{
    PhysicalDeviceLists devices;
    EXPECT_EQ(DiscoverUnmaskedPhysicalDevices(csmi.front(), devices), 8);
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_DRIVE),
              (std::vector<std::string>{"CSMI:1:4433221101000000 < CSMI:0:0000000000000000",
                                        "CSMI:0:5000C50000000A01 < CSMI:0:0000000000000000",
                                        "CSMI:4:5000C50000000B01 < CSMI:4:500605B000A1B200",
                                        "CSMI:4:5000C50000000D01 < CSMI:4:500605B000B2C300"}));
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_TAPE_DRIVE),
              (std::vector<std::string>{"CSMI:4:5000E11100000C01 < CSMI:4:500605B000A1B200"}));
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_SEP),
              (std::vector<std::string>{"CSMI:4:500605B000A1B23E < CSMI:4:500605B000A1B200"}));
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_EXPANDER),
              (std::vector<std::string>{"CSMI:4:500605B000A1B200 < CSMI:0:0000000000000000",
                                        "CSMI:4:500605B000B2C300 < CSMI:4:500605B000A1B200"}));
    // Each expander is walked once, though reached three times.
    EXPECT_EQ(machine->Expander("expa")->Log().size(), 11u);
    EXPECT_EQ(machine->Expander("expb")->Log().size(), 5u);
}

TEST_F(RackServerDiscovery, LogicalDevicesWithTheirUniqueIds)
{
    Common::list<std::string> external;
    LocalLogicalDevices local;
    EXPECT_EQ(DiscoverUnmaskedLogicalDevices(Adapter(arrays, "0000:03:00.0"), external, local), 2);
    EXPECT_TRUE(external.empty());
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(Split(local[0])[SPID_UNIQUE_IDENTIFIER], "600508B1001C5E3A9F2D4C7B8A6E1F20");
    EXPECT_EQ(Split(local[0])[SPID_PROTOCOL_ADDRESS], "CISS:0000004000000000");
    EXPECT_EQ(Split(local[1])[SPID_UNIQUE_IDENTIFIER], "600508B1001C5E3A9F2D4C7B8A6E1F21");
    EXPECT_EQ(Split(local[1])[SPID_DEVICE_TYPE], "LOCAL_LOGICAL_DEVICE");

    // The aacraid controller is asked with its own opcode.
    EXPECT_EQ(DiscoverUnmaskedLogicalDevices(Adapter(arrays, "0000:06:00.0"), external, local), 1);
    EXPECT_EQ(Split(local[0])[SPID_UNIQUE_IDENTIFIER], "600508B1001CDDDD00000000000000D0");
}

TEST_F(RackServerDiscovery, VolumesAndExtentsWithMountPoints)
{
    Common::list<std::string> volumes;
    EXPECT_EQ(DiscoverStorageVolumes(Adapter(arrays, "0000:03:00.0"), volumes), 2);
    std::map<std::string, Fields> byNode;
    for (const std::string& handle : volumes)
        byNode[Split(handle)[SPID_DEVICE_NODE]] = Split(handle);
    Fields sda = byNode["/dev/sda"];
    EXPECT_EQ(sda[SPID_BUS_TYPE], "RAID");
    EXPECT_EQ(sda[SPID_UNIQUE_IDENTIFIER], "600508B1001C5E3A9F2D4C7B8A6E1F20");
    EXPECT_EQ(sda[SPID_SERIAL_NUMBER], "LD0A0000");
    EXPECT_EQ(sda[SPID_ACCESS_NAME], "/dev/sda");
    EXPECT_EQ(sda[SPID_DRIVER_ID], "qvdrv01");

    // Partitions come in directory order: compare them by number.
    Common::list<StorageExtentInfo> extents;
    std::map<unsigned int, StorageExtentInfo> byNumber;
    auto numbered = [&extents, &byNumber]() {
        byNumber.clear();
        for (const StorageExtentInfo& extent : extents)
            byNumber[extent.number] = extent;
        return byNumber.size();
    };
    EXPECT_EQ(DiscoverStorageExtents(Adapter(volumes, "/sda"), extents), 2);
    ASSERT_EQ(numbered(), 2u);
    EXPECT_EQ(byNumber[1].mountPoint, "/boot,/srv/boot-mirror");
    EXPECT_EQ(byNumber[1].offset, 2048u * 512);
    EXPECT_EQ(byNumber[1].size, 1048576ull * 512);
    EXPECT_EQ(byNumber[1].guid, "UNKNOWN");
    EXPECT_EQ(byNumber[2].mountPoint, "swap");

    EXPECT_EQ(DiscoverStorageExtents(Adapter(volumes, "/sdb"), extents), 1);
    EXPECT_EQ(extents.front().number, 0u);
    EXPECT_EQ(extents.front().mountPoint, "/data");
    EXPECT_EQ(extents.front().size, 1171743928ull * 512);

    // NVMe namespace and its partition.
    volumes.clear();
    EXPECT_EQ(DiscoverStorageVolumes(nvme.front(), volumes), 1);
    Fields ns = Split(volumes.front());
    EXPECT_EQ(ns[SPID_DEVICE_NODE], "/dev/nvme0n1");
    EXPECT_EQ(ns[SPID_BUS_TYPE], "NVME");
    EXPECT_EQ(ns[SPID_PROTOCOL], "5");
    EXPECT_EQ(ns[SPID_IN_USE], "UNKNOWN");
    EXPECT_EQ(DiscoverStorageExtents(volumes.front(), extents), 1);
    EXPECT_EQ(extents.front().number, 1u);
    EXPECT_EQ(extents.front().mountPoint, "/var/lib/scratch");

    // The cciss logical drive, opened by its mounted file system as well.
    volumes.clear();
    EXPECT_EQ(DiscoverStorageVolumes(Adapter(arrays, "0000:0b:00.0"), volumes), 1);
    Fields c0d0 = Split(volumes.front());
    EXPECT_EQ(c0d0[SPID_DEVICE_NODE], "/dev/cciss/c0d0");
    EXPECT_EQ(c0d0[SPID_IN_USE], "YES");
    EXPECT_EQ(c0d0[SPID_UNIQUE_IDENTIFIER], "600508B1001CCCCC00000000000000E0");
    EXPECT_EQ(DiscoverStorageExtents(volumes.front(), extents), 1);
    EXPECT_EQ(extents.front().number, 1u);
    EXPECT_EQ(extents.front().mountPoint, "/opt");

    // The SATA boot disk on the AHCI host: identified by ATA IDENTIFY too.
    volumes.clear();
    EXPECT_EQ(DiscoverStorageVolumes(Adapter(other, "0000:00:1f.2"), volumes), 1);
    Fields boot = Split(volumes.front());
    EXPECT_EQ(boot[SPID_DEVICE_NODE], "/dev/sdf");
    EXPECT_EQ(boot[SPID_BUS_TYPE], "SCSIPT");
    EXPECT_EQ(boot[SPID_UNIQUE_IDENTIFIER], "5001B44A1F2E3D4C");
    EXPECT_EQ(DiscoverStorageExtents(volumes.front(), extents), 2);
    ASSERT_EQ(numbered(), 2u);
    EXPECT_EQ(byNumber[1].mountPoint, "/boot/efi");
    EXPECT_EQ(byNumber[2].mountPoint, "/");
}

TEST_F(RackServerDiscovery, VolumeSizeAndGeometry)
{
    Common::list<std::string> volumes;
    DiscoverStorageVolumes(Adapter(other, "0000:00:1f.2"), volumes);
    ASSERT_EQ(volumes.size(), 1u);
    StorageVolumeInformation info = {};
    EXPECT_TRUE(GetStorageVolumeInformation(volumes.front(), info));
    EXPECT_EQ(info.useableBlocks, 937703088u);
    EXPECT_EQ(info.blockSize, 512u);
    EXPECT_EQ(info.nativeBlockSize, 4096u);
    EXPECT_EQ(info.lunId, 0u);
    EXPECT_EQ(info.validFields, 0x013F);
}

// The same machine with malformed sysfs and procfs files: the adapters and
// volumes they describe are left out with a log line, nothing else changes.
TEST(RackServerMalformed, MalformedFilesLeaveTheirDevicesOut)
{
    std::ifstream in(Sim::Machine::MachinesFolder() + "/rack-server.json");
    std::stringstream text;
    text << in.rdbuf();
    std::string description = text.str();
    description.insert(description.find('{') + 1, R"(
      "malformed": [
        {"path": "/sys/bus/pci/devices/0000:05:00.0/vendor", "kind": "non-numeric"},
        {"path": "/sys/bus/pci/devices/0000:09:00.0/class", "kind": "too-long"},
        {"path": "/sys/bus/pci/devices/0000:0b:00.0/driver", "kind": "missing"},
        {"path": "/sys/class/scsi_host/host8/proc_name", "kind": "empty"},
        {"path": "/sys/block/sdb/size", "kind": "non-numeric"},
        {"path": "/proc/devices", "kind": "text", "text": "Character devices:\n250 aacraid\n"}
      ],)");
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(description, &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    SysModTest::LogCapture log(8);

    GatewayLikePredicate predicate;
    Common::list<std::string> arrays, csmi, nvme, other;
    DiscoverStorageAdapters(arrays, csmi, nvme, other, predicate);
    std::set<std::string> controllers;
    for (const std::string& handle : arrays)
        controllers.insert(FMItem::baseName(Split(handle)[SPID_BASE_ID]));
    EXPECT_EQ(controllers, (std::set<std::string>{"0000:03:00.0", "0000:04:00.0"}));
    EXPECT_TRUE(nvme.empty());
    EXPECT_EQ(csmi.size(), 2u);
    // Without its node the aacraid controller is filed among the others.
    std::map<std::string, Fields> others = ByBase(other);
    EXPECT_EQ(others.size(), 3u);
    EXPECT_EQ(others["0000:06:00.0"][SPID_DEVICE_TYPE], "ARRAY_CONTROLLER");
    EXPECT_EQ(others["0000:06:00.0"][SPID_PROTOCOL], "2");
    EXPECT_TRUE(log.Contains("PCI function 0000:05:00.0 skipped: malformed identity attributes."));
    EXPECT_TRUE(log.Contains("PCI function 0000:09:00.0 skipped: malformed class attribute."));
    EXPECT_TRUE(log.Contains("SCSI host host8 skipped: no driver name."));
    EXPECT_TRUE(log.Contains("GetAACNodeName device major number not found for aac driver"));

    Common::list<std::string> volumes;
    for (const std::string& handle : arrays)
        if (Split(handle)[SPID_DEVICE_NODE] == "/dev/sg0") {
            EXPECT_EQ(DiscoverStorageVolumes(handle, volumes), 1);
        }
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(Split(volumes.front())[SPID_DEVICE_NODE], "/dev/sda");
}
