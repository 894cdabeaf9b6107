// Discovery of the whole named rack server: adapters, the devices behind
// them, logical drives, volumes and extents.
#include "fmitem.h"
#include "simmachine.h"
#include "sysmodcommand.h"
#include "sysmoddiscovery.h"
#include "sysmodtestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <sys/sysmacros.h>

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
    // NVMe and other adapters of the PCI scan (2) and the ten SCSI hosts
    // examined.
    EXPECT_EQ(result, 12);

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

    // The three CSMI adapters, in controller-number order: the one in
    // domain 0001 is paired by its bus, device and function, which no
    // other adapter shares.
    ASSERT_EQ(csmi.size(), 3u);
    Fields hba0 = Split(csmi.front());
    Fields hba1 = Split(*std::next(csmi.begin()));
    Fields hba2 = Split(csmi.back());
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
    EXPECT_EQ(hba2[SPID_DEVICE_NODE], "/dev/mpt2ctl:CSMIDEVID:2");
    EXPECT_EQ(hba2[SPID_PCI_LOCATION], "0001400000");
    EXPECT_EQ(hba2[SPID_SERIAL_NUMBER], "HBA2SERIAL");
    EXPECT_EQ(hba2[SPID_DEVICE_TYPE], "CSMI_HBA");

    ASSERT_EQ(nvme.size(), 1u);
    Fields drive = Split(nvme.front());
    EXPECT_EQ(drive[SPID_DEVICE_TYPE], "NVME_DEVICE");
    EXPECT_EQ(drive[SPID_DEVICE_NODE], "/dev/nvme0");
    EXPECT_EQ(drive[SPID_PCI_LOCATION], "0000090000");
    EXPECT_EQ(drive[SPID_DESCRIPTION], "Simulated NVMe Drive");

    // The AHCI function; no SCSI host (ahci, usb-storage, white-listed).
    std::map<std::string, Fields> others = ByBase(other);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(others["0000:00:1f.2"][SPID_DEVICE_TYPE], "DUMB_HBA");
    EXPECT_EQ(others["0000:00:1f.2"][SPID_DESCRIPTION], "Simulated SATA AHCI Controller");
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
    EXPECT_EQ(external[SPID_DEVICE_INDEX], "16");
    EXPECT_EQ(external[SPID_PROTOCOL_ADDRESS], "CISS:1000000000000000");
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
    EXPECT_EQ(csmi.size(), 3u);
    // Without its node the aacraid controller is filed among the others.
    std::map<std::string, Fields> others = ByBase(other);
    EXPECT_EQ(others.size(), 2u);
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

// ---------------------------------------------------------------------------
// The older machines, each run through adapter, volume and extent discovery
// with every field of every handle stated.

namespace {

struct ExpectedExtent
{
    unsigned int number;
    std::uint64_t offset;
    std::uint64_t size;
    std::string mountPoint;
};

struct ExpectedVolume
{
    Fields handle;
    unsigned int validFields;
    std::uint64_t blocks, blockSize, nativeBlockSize, cylinders, heads, sectors;
    unsigned int lun;
    std::vector<ExpectedExtent> extents;   // by number
};

std::string Show(const Fields& fields)
{
    std::string text;
    for (const auto& field : fields)
        text += " " + std::to_string(field.first) + "=" + field.second;
    return text;
}

// Every volume of the adapter, its size and geometry and its extents.
void ExpectVolumes(const std::string& adapter, const std::map<std::string, ExpectedVolume>& expected)
{
    Common::list<std::string> volumes;
    EXPECT_EQ(DiscoverStorageVolumes(adapter, volumes), static_cast<int>(expected.size()));
    std::map<std::string, std::string> byNode;
    for (const std::string& handle : volumes)
        byNode[Split(handle)[SPID_DEVICE_NODE]] = handle;
    ASSERT_EQ(byNode.size(), expected.size());
    for (const auto& want : expected) {
        SCOPED_TRACE(want.first);
        ASSERT_EQ(byNode.count(want.first), 1u);
        const std::string& handle = byNode[want.first];
        EXPECT_EQ(Show(Split(handle)), Show(want.second.handle));

        StorageVolumeInformation info = {};
        EXPECT_TRUE(GetStorageVolumeInformation(handle, info));
        EXPECT_EQ(info.validFields, want.second.validFields);
        EXPECT_EQ(info.useableBlocks, want.second.blocks);
        EXPECT_EQ(info.blockSize, want.second.blockSize);
        EXPECT_EQ(info.nativeBlockSize, want.second.nativeBlockSize);
        EXPECT_EQ(info.cylinders, want.second.cylinders);
        EXPECT_EQ(info.heads, want.second.heads);
        EXPECT_EQ(info.sectors, want.second.sectors);
        EXPECT_EQ(info.lunId, want.second.lun);

        Common::list<StorageExtentInfo> extents;
        EXPECT_EQ(DiscoverStorageExtents(handle, extents), static_cast<int>(want.second.extents.size()));
        std::map<unsigned int, StorageExtentInfo> byNumber;
        for (const StorageExtentInfo& extent : extents)
            byNumber[extent.number] = extent;
        ASSERT_EQ(byNumber.size(), want.second.extents.size());
        for (const ExpectedExtent& extent : want.second.extents) {
            SCOPED_TRACE(extent.number);
            ASSERT_EQ(byNumber.count(extent.number), 1u);
            const StorageExtentInfo& got = byNumber[extent.number];
            EXPECT_EQ(got.offset, extent.offset);
            EXPECT_EQ(got.size, extent.size);
            EXPECT_EQ(got.mountPoint, extent.mountPoint);
            EXPECT_EQ(got.guid, "UNKNOWN");
            EXPECT_EQ(got.typeGuid, "");
            EXPECT_EQ(got.name, "");
            EXPECT_FALSE(got.windowsDynamicDisk);
        }
    }
}

void ExpectHandles(const Common::list<std::string>& list, const std::map<std::string, Fields>& expected)
{
    std::map<std::string, Fields> got = ByBase(list);
    EXPECT_EQ(list.size(), expected.size());
    for (const auto& want : expected) {
        SCOPED_TRACE(want.first);
        EXPECT_EQ(Show(got[want.first]), Show(want.second));
    }
}

std::string HandleOf(const Common::list<std::string>& list, const std::string& base)
{
    for (const std::string& handle : list)
        if (FMItem::baseName(Split(handle)[SPID_BASE_ID]) == base)
            return handle;
    ADD_FAILURE() << "no adapter " << base;
    return std::string();
}

} // namespace

// The layout of older kernels: class devices as folders, block devices as
// folders of /sys/block reached from their device through "block:<name>",
// the controller's generic node through a "generic" link, and the cciss
// drive as "disk0" of its PCI function.
TEST(LegacyServerDiscovery, AdaptersVolumesAndExtents)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("legacy-server", &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    GatewayLikePredicate predicate;
    Common::list<std::string> arrays, csmi, nvme, other;
    // One SCSI host examined; both PCI functions are array controllers.
    EXPECT_EQ(DiscoverStorageAdapters(arrays, csmi, nvme, other, predicate), 1);
    const std::string ciss = "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0";
    const std::string cciss = "/sys/devices/pci0000:00/0000:00:06.0/0000:06:00.0";
    ExpectHandles(arrays, {
        {"0000:03:00.0", {{SPID_DEVICE_ID, "7E570001"}, {SPID_SUBSYSTEM_ID, "7E570012"}, {SPID_PCI_CLASS_CODE, "010400"},
                          {SPID_BASE_ID, ciss}, {SPID_DEVICE_NODE, "/dev/sg0"}, {SPID_SLOT, "UNKNOWN"},
                          {SPID_SERIAL_NUMBER, "PSIML0000001"}, {SPID_STATUS, "OK"}, {SPID_DRIVER_ID, "qvdrv03"},
                          {SPID_DRIVER_NAME, "qvdrv03"}, {SPID_DRIVER_VERSION, "3.0.4"}, {SPID_SSD_PATH_SUPPORT, "NO"},
                          {SPID_PCI_LOCATION, "0000030000"}, {SPID_PROTOCOL, "0"},
                          {SPID_PROTOCOL_ADDRESS, "CISS:0000000000000000"}, {SPID_DEVICE_TYPE, "ARRAY_CONTROLLER"}}},
        // The cciss node is the first logical drive's; its serial page is
        // the drive's, never taken for the controller's.
        {"0000:06:00.0", {{SPID_DEVICE_ID, "7E570002"}, {SPID_SUBSYSTEM_ID, "7E570101"}, {SPID_PCI_CLASS_CODE, "010400"},
                          {SPID_BASE_ID, cciss}, {SPID_DEVICE_NODE, "/dev/cciss/c0d0"}, {SPID_SLOT, "UNKNOWN"},
                          {SPID_STATUS, "OK"},
                          {SPID_DRIVER_ID, "cciss"}, {SPID_DRIVER_NAME, "cciss"}, {SPID_DRIVER_VERSION, "3.6.0"},
                          {SPID_SSD_PATH_SUPPORT, "NO"}, {SPID_PCI_LOCATION, "0000060000"}, {SPID_PROTOCOL, "0"},
                          {SPID_PROTOCOL_ADDRESS, "CISS:0000000000000000"}, {SPID_DEVICE_TYPE, "ARRAY_CONTROLLER"}}},
    });
    EXPECT_TRUE(csmi.empty());
    EXPECT_TRUE(nvme.empty());
    EXPECT_TRUE(other.empty());

    // /sys/block/sda is a folder: the volume is named by the SCSI device it
    // links to, and its size is found through that device's "block:sda".
    const std::string sdaDevice = ciss + "/host0/target0:1:0/0:1:0:0";
    ExpectVolumes(HandleOf(arrays, "0000:03:00.0"), {
        {"/dev/sda", {{{SPID_BASE_ID, sdaDevice}, {SPID_DEVICE_NODE, "/dev/sda"}, {SPID_SERIAL_NUMBER, "LD0L0000"},
                       {SPID_DRIVER_ID, "qvdrv03"}, {SPID_ACCESS_NAME, "/dev/sda"},
                       {SPID_UNIQUE_IDENTIFIER, "600508B1001C1111000000000000A000"}, {SPID_BUS_TYPE, "RAID"},
                       {SPID_MODEL, "VORNSIM LOGICAL VOLUME"}, {SPID_IN_USE, "UNKNOWN"}},
                      // No scsi_device folder below the device: no LUN.
                      0x003F, 286677120, 512, 512, 17844, 255, 63, 0,
                      {{1, 63 * 512ull, 208782 * 512ull, "/boot"},
                       {2, 208845 * 512ull, 4192965 * 512ull, "swap"},
                       {3, 4401810 * 512ull, 282275310 * 512ull, "/"}}}},
    });
    ExpectVolumes(HandleOf(arrays, "0000:06:00.0"), {
        {"/dev/cciss/c0d0", {{{SPID_BASE_ID, cciss + "/disk0"}, {SPID_DEVICE_NODE, "/dev/cciss/c0d0"},
                              {SPID_SERIAL_NUMBER, "600508B1001C2222000000000000B000"}, {SPID_DRIVER_ID, "cciss"},
                              {SPID_ACCESS_NAME, "/dev/cciss/c0d0"},
                              {SPID_UNIQUE_IDENTIFIER, "600508B1001C2222000000000000B000"}, {SPID_BUS_TYPE, "RAID"},
                              {SPID_MODEL, "VORNSIM LOGICAL VOLUME"}, {SPID_IN_USE, "NO"}},
                             0x003F, 143338560, 512, 512, 8922, 255, 63, 0,
                             {{1, 63 * 512ull, 143338497 * 512ull, "/u01"}}}},
    });

    // The cciss node is a block node, which udev watches: identification,
    // volume reads and the request to register new disks open it
    // read-only. The controller's sg node is opened read-write, as sg needs
    // for the pass-through.
    EXPECT_TRUE(Interface::SysMod::Command::SendRegNewDiskMessage(HandleOf(arrays, "0000:06:00.0")));
    EXPECT_GT(machine->Node("/dev/cciss/c0d0")->openCount, 0u);
    EXPECT_EQ(machine->Node("/dev/cciss/c0d0")->writeOpens, 0u);
    EXPECT_EQ(machine->Node("/dev/sg0")->writeOpens, machine->Node("/dev/sg0")->openCount);
}

// aacraid adapters at host0 and host2 with another driver's host between
// them: the second adapter's node is /dev/aac1, made on the way; the first
// has no adapter behind its node and is filed among the others.
TEST(SisServerDiscovery, AdaptersVolumesAndExtents)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("sis-server", &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    GatewayLikePredicate predicate;
    Common::list<std::string> arrays, csmi, nvme, other;
    // Two functions filed as others and three SCSI hosts examined.
    EXPECT_EQ(DiscoverStorageAdapters(arrays, csmi, nvme, other, predicate), 5);
    const std::string sis = "/sys/devices/pci0000:00/0000:00:04.0/0000:04:00.0";
    const std::string empty = "/sys/devices/pci0000:00/0000:00:02.0/0000:02:00.0";
    const std::string tape = "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0";
    ExpectHandles(arrays, {
        // Named by its virtual enclosure processor 2:1:0:0 (channel counted
        // from 1); its serial number is page 80h at its own virtual device.
        {"0000:04:00.0", {{SPID_DEVICE_ID, "7E570004"}, {SPID_SUBSYSTEM_ID, "7E580301"}, {SPID_PCI_CLASS_CODE, "010400"},
                          {SPID_BASE_ID, sis}, {SPID_DEVICE_NODE, "/dev/aac1"}, {SPID_SLOT, "UNKNOWN"},
                          {SPID_SERIAL_NUMBER, "PSIMV0000001"},
                          {SPID_STATUS, "OK"}, {SPID_DRIVER_ID, "aacraid"}, {SPID_DRIVER_NAME, "aacraid"},
                          {SPID_DRIVER_VERSION, "1.2.4.60"}, {SPID_SSD_PATH_SUPPORT, "NO"},
                          {SPID_PCI_LOCATION, "00000400.0"}, {SPID_PROTOCOL, "2"},
                          {SPID_PROTOCOL_ADDRESS, "SCSI:0:0:0"}, {SPID_DEVICE_TYPE, "ARRAY_CONTROLLER"},
                          {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}}},
    });
    EXPECT_TRUE(csmi.empty());
    EXPECT_TRUE(nvme.empty());
    ExpectHandles(other, {
        {"0000:02:00.0", {{SPID_DEVICE_ID, "7E590200"}, {SPID_SUBSYSTEM_ID, "7E590001"}, {SPID_PCI_CLASS_CODE, "010000"},
                          {SPID_BASE_ID, empty}, {SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_STATUS, "OK"},
                          {SPID_DRIVER_ID, "aacraid"}, {SPID_DRIVER_NAME, "aacraid"}, {SPID_SSD_PATH_SUPPORT, "NO"},
                          {SPID_PCI_LOCATION, "0000020000"}, {SPID_ACCESS_NAME, empty}, {SPID_PROTOCOL, "2"},
                          {SPID_DEVICE_TYPE, "ARRAY_CONTROLLER"}}},
        {"0000:03:00.0", {{SPID_DEVICE_ID, "7E5B0010"}, {SPID_SUBSYSTEM_ID, "7E5B0001"}, {SPID_PCI_CLASS_CODE, "010000"},
                          {SPID_BASE_ID, tape}, {SPID_DRIVER_ID, "qvtape"}, {SPID_DRIVER_NAME, "qvtape"},
                          {SPID_PCI_LOCATION, "0000030000"}, {SPID_ACCESS_NAME, tape}, {SPID_PROTOCOL, "5"},
                          {SPID_DEVICE_TYPE, "DUMB_HBA"}}},
        // The tape adapter's SCSI host (host1, below its PCI function) is
        // that adapter's, not a second one.
    });
    // Each adapter's node is made with aacraid's major and the adapter's index.
    std::map<std::string, dev_t> made;
    for (const Sim::SimPlatform::MknodCall& call : machine->Platform().MknodCalls())
        made[call.path] = call.device;
    EXPECT_EQ(made, (std::map<std::string, dev_t>{{"/dev/aac0", makedev(251, 0)}, {"/dev/aac1", makedev(251, 1)}}));

    // The logical drive's "unique_id" is 32 zeros: its NAA designator names it.
    ExpectVolumes(HandleOf(arrays, "0000:04:00.0"), {
        {"/dev/sda", {{{SPID_BASE_ID, sis + "/host2/target2:0:0/2:0:0:0/block/sda"}, {SPID_DEVICE_NODE, "/dev/sda"},
                       {SPID_SERIAL_NUMBER, "LD0V0000"}, {SPID_DRIVER_ID, "aacraid"}, {SPID_ACCESS_NAME, "/dev/sda"},
                       {SPID_UNIQUE_IDENTIFIER, "600508B1001C3333000000000000C000"}, {SPID_BUS_TYPE, "RAID"},
                       {SPID_MODEL, "VORNSIM LOGICAL VOLUME"}, {SPID_IN_USE, "UNKNOWN"}},
                      0x013F, 1757614684, 512, 512, 43870, 255, 63, 0,
                      {{1, 2048 * 512ull, 1757612636 * 512ull, "/srv"}}}},
    });
    // The adapters without volumes.
    ExpectVolumes(HandleOf(other, "0000:02:00.0"), {});
}

// An NVMe namespace is named by its controller's model and serial and by
// its own EUI-64, which the kernel shows as "eui" only when it is not zero;
// a zero or malformed "eui" gives no identifier. Older kernels hang the
// namespace below the PCI function's "block" folder, whose "device" is the
// function without model or serial: the node text stays the model.
TEST(NvmeNamespaceIdentity, ModelSerialAndEuiComeFromSysfs)
{
    struct Case
    {
        const char* name;
        const char* nvme;   // the controller's description
        const char* identifier;
        bool controllerFolder;   // the namespace's "device" is the controller
    };
    const Case cases[] = {
        {"nvme0", R"("eui64": "0025385a91b04c21")", "0025385A91B04C21", true},
        {"nvme1", R"("eui64": "0000000000000000")", "", true},
        {"nvme2", R"("layout": "block", "eui64": "7e58000000000002")", "7E58000000000002", false},
        {"nvme3", R"("namespaces": [{"block": {"name": "nvme3n1", "size": 8192,
                      "files": {"eui": "00 00 00 00 00 00 00 00"}}}])", "", true},
        {"nvme4", R"("namespaces": [{"block": {"name": "nvme4n1", "size": 8192,
                      "files": {"eui": "7e 58 00 zz 00 00 00 01"}}}])", "", true},
    };
    std::string pci;
    for (const Case& c : cases) {
        const std::string n = std::string(c.name).substr(4);
        std::string nvme = c.nvme;
        if (nvme.find("namespaces") == std::string::npos)
            nvme += R"(, "namespaces": [{"block": {"name": ")" + std::string(c.name) + R"(n1", "size": 8192}}])";
        pci += std::string(pci.empty() ? "" : ",") + R"({"address": "0000:2)" + n
               + R"(:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
                  "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
                  "nvme": {"name": ")" + c.name + R"(", "model": "VORN NVMe )" + n + R"(", "serial": "SN)" + n
               + R"(", )" + nvme + "}}";
    }
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(R"({"pci": [)" + pci + "]}", &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    GatewayLikePredicate predicate;
    Common::list<std::string> arrays, csmi, nvme, other;
    DiscoverStorageAdapters(arrays, csmi, nvme, other, predicate);
    ASSERT_EQ(nvme.size(), std::size(cases));
    std::map<std::string, Fields> byNode;
    for (const std::string& adapter : nvme) {
        Common::list<std::string> volumes;
        DiscoverStorageVolumes(adapter, volumes);
        for (const std::string& volume : volumes) {
            Fields fields = Split(volume);
            byNode[fields[SPID_DEVICE_NODE]] = fields;
        }
    }
    for (const Case& c : cases) {
        const std::string n = std::string(c.name).substr(4);
        Fields& v = byNode["/dev/" + std::string(c.name) + "n1"];
        EXPECT_EQ(v[SPID_MODEL], c.controllerFolder ? "VORN NVMe " + n : "/dev/" + std::string(c.name) + "n1")
            << c.name;
        EXPECT_EQ(v[SPID_SERIAL_NUMBER], c.controllerFolder ? "SN" + n : "") << c.name;
        EXPECT_EQ(v[SPID_UNIQUE_IDENTIFIER], c.identifier) << c.name;
        EXPECT_EQ(v[SPID_BUS_TYPE], "NVME") << c.name;
    }
}

// NVMe native multipath: a subsystem of two controllers (on two PCI
// functions) sharing one namespace, beside a drive of its own. The kernel
// shows the shared namespace once, as nvme0n1 of the subsystem's folder,
// and each controller's path to it as a hidden nvme0c<C>n1 without a node.
TEST(NvmeMultipathDiscovery, TheSharedNamespaceIsListedOnceUnderTheFirstController)
{
    const char* description = R"({
      "pci": [
        {"address": "0000:11:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
         "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
         "nvme": {"name": "nvme1", "serial": "VORNNVMEMP01"}},
        {"address": "0000:10:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
         "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
         "nvme": {"name": "nvme0", "serial": "VORNNVMEMP01"}},
        {"address": "0000:12:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
         "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
         "nvme": {"name": "nvme2", "serial": "VORNNVME0002",
                  "namespaces": [{"block": {"name": "nvme2n1", "size": 8192}}]}}
      ],
      "nvme_subsystems": [
        {"controllers": ["nvme1", "nvme0"], "number": 0, "serial": "VORNNVMEMP01",
         "namespaces": [{"eui64": "7e580000000000aa", "block": {"size": 65536, "physical_block_size": 4096,
                                   "partitions": [{"number": 1, "start": 2048, "size": 4096}]}}]}
      ],
      "mounts": {"mtab": [{"device": "/dev/nvme0n1p1", "dir": "/shared"}]}
    })";
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(description, &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    GatewayLikePredicate predicate;
    Common::list<std::string> arrays, csmi, nvme, other;
    DiscoverStorageAdapters(arrays, csmi, nvme, other, predicate);
    ASSERT_EQ(nvme.size(), 3u);

    const std::string head = "/sys/devices/virtual/nvme-subsystem/nvme-subsys0/nvme0n1";
    std::map<std::string, std::vector<std::string>> listed;   // node: adapters
    std::string shared;
    for (const std::string& adapter : nvme) {
        Common::list<std::string> volumes;
        const int count = DiscoverStorageVolumes(adapter, volumes);
        EXPECT_EQ(count, static_cast<int>(volumes.size()));
        for (const std::string& volume : volumes) {
            Fields fields = Split(volume);
            listed[fields[SPID_DEVICE_NODE]].push_back(Split(adapter)[SPID_DEVICE_NODE]);
            if (fields[SPID_DEVICE_NODE] == "/dev/nvme0n1")
                shared = volume;
        }
    }
    // Once, under the adapter of the lowest-numbered controller; the hidden
    // paths nvme0c0n1 and nvme0c1n1 not at all.
    EXPECT_EQ(listed, (std::map<std::string, std::vector<std::string>>{{"/dev/nvme0n1", {"/dev/nvme0"}},
                                                                        {"/dev/nvme2n1", {"/dev/nvme2"}}}));
    ASSERT_FALSE(shared.empty());
    EXPECT_EQ(Show(Split(shared)), Show({{SPID_BASE_ID, head}, {SPID_DEVICE_NODE, "/dev/nvme0n1"},
                                         {SPID_DRIVER_ID, "nvme"}, {SPID_ACCESS_NAME, "/dev/nvme0n1"},
                                         {SPID_PROTOCOL, "5"}, {SPID_BUS_TYPE, "NVME"},
                                         {SPID_MODEL, "VORNSIM NVMe Shared"}, {SPID_SERIAL_NUMBER, "VORNNVMEMP01"},
                                         {SPID_UNIQUE_IDENTIFIER, "7E580000000000AA"}, {SPID_IN_USE, "UNKNOWN"}}));

    StorageVolumeInformation info = {};
    EXPECT_TRUE(GetStorageVolumeInformation(shared, info));
    EXPECT_EQ(info.validFields, 0x003F);
    EXPECT_EQ(info.useableBlocks, 65536u);
    EXPECT_EQ(info.nativeBlockSize, 4096u);
    Common::list<StorageExtentInfo> extents;
    EXPECT_EQ(DiscoverStorageExtents(shared, extents), 1);
    EXPECT_EQ(extents.front().number, 1u);
    EXPECT_EQ(extents.front().offset, 2048u * 512);
    EXPECT_EQ(extents.front().mountPoint, "/shared");

    // Without its first controller the subsystem's namespace goes to the next.
    ASSERT_EQ(machine->Platform().Unlink("/sys/devices/virtual/nvme-subsystem/nvme-subsys0/nvme0"), 0);
    Common::list<std::string> volumes;
    EXPECT_EQ(DiscoverStorageVolumes(HandleOf(nvme, "0000:10:00.0"), volumes), 0);
    EXPECT_EQ(DiscoverStorageVolumes(HandleOf(nvme, "0000:11:00.0"), volumes), 1);
    EXPECT_EQ(Split(volumes.front())[SPID_BASE_ID], head);
}

// The controller that lists the shared namespace is taken away, stage by
// stage as the kernel removes it: its state says it goes ("deleting", then
// "deleting (no IO)"), its path devices read size 0, then a look meets
// them with their attributes gone, then the controller's own attributes
// go while the subsystem still links it, then its function. From the
// first stage on the namespace is listed once, under the remaining
// controller's adapter; no path device is ever listed as a volume.
TEST(NvmeMultipathDiscovery, TheNamespaceMovesToTheRemainingControllerThroughTheListingOnesRemoval)
{
    const char* description = R"({
      "pci": [
        {"address": "0000:11:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
         "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
         "nvme": {"name": "nvme1", "serial": "VORNNVMEMP01"}},
        {"address": "0000:10:00.0", "vendor": "0x7e58", "device": "0x0100", "subsystem_vendor": "0x7e58",
         "subsystem_device": "0x0101", "class": "0x010802", "driver": "nvme",
         "nvme": {"name": "nvme0", "serial": "VORNNVMEMP01"}}
      ],
      "nvme_subsystems": [
        {"controllers": ["nvme1", "nvme0"], "number": 0, "serial": "VORNNVMEMP01",
         "namespaces": [{"eui64": "7e580000000000aa", "block": {"size": 65536}}]}
      ],
      "script": [{"nvme_teardown": {"nvme": "nvme0", "stage": "deleting"}},
                 {"nvme_teardown": {"nvme": "nvme0", "stage": "namespaces"}},
                 {"nvme_teardown": {"nvme": "nvme0", "stage": "paths"}},
                 {"nvme_teardown": {"nvme": "nvme0", "stage": "controller"}},
                 {"pci_remove": {"address": "0000:10:00.0"}}]
    })";
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(description, &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    GatewayLikePredicate predicate;
    Common::list<std::string> arrays, csmi, nvme, other;
    DiscoverStorageAdapters(arrays, csmi, nvme, other, predicate);
    ASSERT_EQ(nvme.size(), 2u);
    const char* const stages[] = {"whole", "deleting", "namespaces", "paths", "controller", "function gone"};
    for (std::size_t step = 0; step < std::size(stages); ++step) {
        if (step > 0) {
            ASSERT_TRUE(machine->AdvanceScript()) << stages[step];
        }
        std::map<std::string, std::vector<std::string>> listed;   // node: adapters
        for (const std::string& adapter : nvme) {
            Common::list<std::string> volumes;
            DiscoverStorageVolumes(adapter, volumes);
            for (const std::string& volume : volumes)
                listed[Split(volume)[SPID_DEVICE_NODE]].push_back(FMItem::baseName(Split(adapter)[SPID_BASE_ID]));
        }
        EXPECT_EQ(listed, (std::map<std::string, std::vector<std::string>>{
                              {"/dev/nvme0n1", {step == 0 ? "0000:10:00.0" : "0000:11:00.0"}}}))
            << stages[step];
    }
}
