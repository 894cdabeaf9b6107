// Volumes of an adapter from /sys/block, their identification, size and
// geometry, and their extents from the mount tables.
#include "discoverytestsupport.h"
#include "busyerrors.h"
#include "opendevicenode.h"
#include "sendioctl.h"
#include "simblocknode.h"
#include "simscsidisk.h"
#include "sysmoddiscovery.h"
#include "sysmodtestsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <vector>
#include <linux/fs.h>
#include <unistd.h>

using namespace Core::SysMod;
using namespace Interface::SysMod::Discovery;
using SysModTest::Handle;

namespace {

std::map<int, std::string> Split(const std::string& handle)
{
    DevicePropertyTable table;
    toPropertyTable(handle, table);
    std::map<int, std::string> fields;
    for (int i = 0; i < DEVICE_PROPERTY_COUNT; ++i)
        fields[i] = table[i];
    return fields;
}

class VolumeTest : public SysModTest::TreeTest
{
protected:
    // A SCSI device N:0:0:0 below `adapter` with a block device `name`;
    // returns the block device's folder.
    std::string Volume(const std::string& adapter, int host, const std::string& name,
                       const std::map<std::string, std::string>& blockFiles,
                       const std::map<std::string, std::string>& deviceFiles)
    {
        const std::string h = std::to_string(host);
        const std::string device = adapter + "/host" + h + "/target" + h + ":0:0/" + h + ":0:0:0";
        Dir(device + "/scsi_device/" + h + ":0:0:0");
        for (const auto& file : deviceFiles)
            File(device + "/" + file.first, file.second);
        const std::string block = device + "/block/" + name;
        Dir(block);
        for (const auto& file : blockFiles)
            File(block + "/" + file.first, file.second);
        Link(block + "/device", "../..");
        Link("/sys/block/" + name, "../.." + block);
        return block;
    }

    std::string Adapter(const std::string& base, const std::string& driver, const std::string& type = "DUMB_HBA",
                        const std::string& classCode = "010700")
    {
        return Handle({{SPID_BASE_ID, base}, {SPID_DRIVER_ID, driver}, {SPID_DEVICE_TYPE, type},
                       {SPID_PCI_CLASS_CODE, classCode}});
    }

    std::shared_ptr<Sim::BlockNode> Node(const std::string& path, const Sim::ScsiDisk::Identity& identity,
                                         std::uint64_t sectors = 1000)
    {
        auto disk = std::make_shared<Sim::ScsiDisk>(identity);
        Sim::BlockNode::Geometry geometry;
        geometry.sectors = sectors;
        auto node = std::make_shared<Sim::BlockNode>(disk, geometry);
        platform->AddNode(path, node, S_IFBLK | 0600);
        return node;
    }
};

} // namespace

TEST_F(VolumeTest, OnlyPresentVolumesBelowTheAdapter)
{
    const std::string hba = "/sys/devices/platform/hba/host1";
    Volume(hba, 1, "sda", {{"size", "100\n"}}, {{"vendor", "ABC\n"}, {"model", "MODEL X  \n"}});
    Volume(hba, 2, "sdb", {{"size", "0\n"}}, {});                        // empty card-reader slot
    Volume(hba, 3, "sdc", {{"size", "10\n"}, {"removable", "1\n"}}, {}); // removable
    Volume(hba, 4, "sdd", {{"size", "10\n"}}, {{"vendor", "LONGVENDOR\n"}, {"model", "M\n"}});
    // Beside the adapter's folder, with a name that begins like it.
    Volume("/sys/devices/platform/hba/host10", 5, "sde", {{"size", "10\n"}}, {});
    Volume("/sys/devices/platform/other", 6, "sdf", {{"size", "10\n"}}, {});

    Common::list<std::string> volumes;
    volumes.push_back("kept");
    EXPECT_EQ(DiscoverStorageVolumes(Adapter(hba, "simhba"), volumes), 2);
    ASSERT_EQ(volumes.size(), 3u);
    std::map<std::string, std::map<int, std::string>> byNode;
    for (const std::string& handle : volumes)
        if (handle != "kept")
            byNode[Split(handle)[SPID_DEVICE_NODE]] = Split(handle);
    auto sda = byNode["/dev/sda"];
    EXPECT_EQ(sda[SPID_MODEL], "ABC     MODEL X");
    EXPECT_EQ(sda[SPID_ACCESS_NAME], "/dev/sda");
    EXPECT_EQ(sda[SPID_BUS_TYPE], "OTHER");     // node does not open: nothing sent
    EXPECT_EQ(sda[SPID_IN_USE], "UNKNOWN");
    EXPECT_EQ(sda[SPID_DRIVER_ID], "simhba");
    EXPECT_EQ(sda[SPID_BASE_ID], hba + "/host1/target1:0:0/1:0:0:0/block/sda");
    EXPECT_EQ(sda[SPID_DEVICE_TYPE], "");
    EXPECT_EQ(byNode["/dev/sdd"][SPID_MODEL], "LONGVENDORM");

    // aacraid keeps removable volumes.
    volumes.clear();
    EXPECT_EQ(DiscoverStorageVolumes(Adapter(hba, "aacraid"), volumes), 3);
    // Bus type by adapter kind alone when nothing answers.
    volumes.clear();
    DiscoverStorageVolumes(Adapter(hba, "simhba", "ARRAY_CONTROLLER"), volumes);
    EXPECT_EQ(Split(volumes.front())[SPID_BUS_TYPE], "RAID");
    volumes.clear();
    DiscoverStorageVolumes(Adapter(hba, "simhba", "CSMI_HBA"), volumes);
    EXPECT_EQ(Split(volumes.front())[SPID_BUS_TYPE], "SCSI");
    // No adapter folder: nothing matches everything.
    volumes.clear();
    EXPECT_EQ(DiscoverStorageVolumes(Adapter("", "simhba"), volumes), 0);
}

TEST_F(VolumeTest, IdentifiersFromVitalProductDataAndAtaIdentify)
{
    const std::string hba = "/sys/devices/pci0000:00/0000:02:00.0";
    const std::string zeros(32, '0');
    Volume(hba, 1, "sda", {{"size", "100\n"}}, {{"unique_id", zeros + "\n"}});
    Sim::ScsiDisk::Identity identity;
    identity.serial = "  SERIAL01  ";
    identity.designators = {Sim::ScsiDisk::T10Designator("VENDOR  PRODUCT"),
                            Sim::ScsiDisk::NaaDesignator("600508B1001C00000000000000000001")};
    Node("/dev/sda", identity);

    // aacraid's all-zero id is no id: the device identification page gives
    // one (when it is the first designator: here it is not).
    Common::list<std::string> volumes;
    DiscoverStorageVolumes(Adapter(hba, "aacraid"), volumes);
    auto aac = Split(volumes.front());
    EXPECT_EQ(aac[SPID_UNIQUE_IDENTIFIER], "");
    EXPECT_EQ(aac[SPID_SERIAL_NUMBER], "SERIAL01");
    EXPECT_EQ(aac[SPID_BUS_TYPE], "SCSIPT");

    identity.designators = {Sim::ScsiDisk::NaaDesignator("600508B1001C00000000000000000001")};
    Node("/dev/sda", identity);
    volumes.clear();
    DiscoverStorageVolumes(Adapter(hba, "aacraid"), volumes);
    EXPECT_EQ(Split(volumes.front())[SPID_UNIQUE_IDENTIFIER], "600508B1001C00000000000000000001");
    // Any other driver keeps the zeros.
    volumes.clear();
    DiscoverStorageVolumes(Adapter(hba, "simhba"), volumes);
    EXPECT_EQ(Split(volumes.front())[SPID_UNIQUE_IDENTIFIER], zeros);

    // A SATA disk behind a SATA-class adapter without an identifier page:
    // ATA IDENTIFY gives the world wide name.
    Volume(hba, 2, "sdb", {{"size", "100\n"}}, {});
    identity = Sim::ScsiDisk::Identity();
    identity.sata = true;
    identity.worldWideName = 0x5001B44A1F2E3D4CULL;
    auto sata = Node("/dev/sdb", identity);
    sata->ataIdentify = std::make_shared<Sim::ScsiDisk>(identity)->AtaIdentify();
    volumes.clear();
    DiscoverStorageVolumes(Adapter(hba, "ahci", "DUMB_HBA", "010601"), volumes);
    std::map<std::string, std::map<int, std::string>> byNode;
    for (const std::string& handle : volumes)
        byNode[Split(handle)[SPID_DEVICE_NODE]] = Split(handle);
    EXPECT_EQ(byNode["/dev/sdb"][SPID_UNIQUE_IDENTIFIER], "5001B44A1F2E3D4C");
    EXPECT_EQ(byNode["/dev/sdb"][SPID_BUS_TYPE], "SCSIPT");
}

// A disk that does not answer its identity reads this look (an INQUIRY
// ending in a failure of the device, an ioctl that fails) is marked as not
// answering: its serial number is not read, not absent. A node that takes
// no SCSI commands, or a device that answers it has no such page, is no
// silence.
TEST_F(VolumeTest, AVolumeWhoseIdentityWentUnansweredIsMarkedSo)
{
    const std::string hba = "/sys/devices/pci0000:00/0000:02:00.0";
    Volume(hba, 1, "sda", {{"size", "100\n"}}, {{"vendor", "ABC\n"}, {"model", "DISK\n"}});
    Sim::ScsiDisk::Identity identity;
    identity.serial = "SERIAL01";
    auto disk = std::make_shared<Sim::ScsiDisk>(identity);
    Sim::BlockNode::Geometry geometry;
    geometry.sectors = 100;
    auto node = std::make_shared<Sim::BlockNode>(disk, geometry);
    platform->AddNode("/dev/sda", node, S_IFBLK | 0600);
    const struct {
        const char* what;
        std::function<void()> fault;
        const char* status;
        const char* serial;
    } cases[] = {
        {"answers", [] {}, "", "SERIAL01"},
        {"hardware error", [&] { disk->Faults().Push(Sim::Fault::CheckCondition(0x04, 0x44, 0x00)); }, "NOT_ANSWERING", ""},
        {"ioctl fails", [&] { node->Faults().Push(Sim::Fault::Errno(EIO)); }, "NOT_ANSWERING", ""},
        {"no SCSI commands on the node", [&] { node->Faults().Push(Sim::Fault::Errno(ENOTTY)); }, "", ""},
        {"no such page", [&] { disk->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00)); }, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        Common::list<std::string> volumes;
        DiscoverStorageVolumes(Adapter(hba, "simhba"), volumes);
        ASSERT_EQ(volumes.size(), 1u);
        EXPECT_EQ(Split(volumes.front())[SPID_STATUS], c.status);
        EXPECT_EQ(Split(volumes.front())[SPID_SERIAL_NUMBER], c.serial);
        disk->Faults().Clear();
        node->Faults().Clear();
    }
}

TEST_F(VolumeTest, SizeAndGeometry)
{
    const std::string hba = "/sys/devices/pci0000:00/0000:02:00.0";
    const std::string block = Volume(hba, 1, "sda", {{"size", "2000\n"}, {"queue/logical_block_size", "4096\n"}}, {});
    auto node = Node("/dev/sda", Sim::ScsiDisk::Identity(), 2000);
    Common::list<std::string> volumes;
    DiscoverStorageVolumes(Adapter(hba, "simhba"), volumes);
    ASSERT_EQ(volumes.size(), 1u);

    StorageVolumeInformation info = {};
    EXPECT_TRUE(GetStorageVolumeInformation(volumes.front(), info));
    EXPECT_EQ(info.validFields, 0x013F);
    EXPECT_EQ(info.useableBlocks, 2000u);
    EXPECT_EQ(info.blockSize, 512u);
    EXPECT_EQ(info.heads, 255u);

    // Without the block ioctls: sysfs, and the physical size falls back to
    // the logical one.
    node->Faults().Push(Sim::Fault::Errno(ENOTTY, 3));
    EXPECT_TRUE(GetStorageVolumeInformation(volumes.front(), info));
    EXPECT_EQ(info.validFields, 0x0107);
    EXPECT_EQ(info.blockSize, 4096u);
    EXPECT_EQ(info.nativeBlockSize, 4096u);

    // Two address entries: no LUN.
    Dir(hba + "/host1/target1:0:0/1:0:0:0/scsi_device/1:0:0:1");
    EXPECT_TRUE(GetStorageVolumeInformation(volumes.front(), info));
    EXPECT_EQ(info.validFields, 0x003F);

    // A node that does not open.
    EXPECT_TRUE(GetStorageVolumeInformation(Handle({{SPID_DEVICE_NODE, "/dev/sdq"}, {SPID_BASE_ID, block}}), info));
    EXPECT_EQ(info.validFields, 0);
}

// A size attribute that is no number clears its own bit only: the geometry
// and block-size ioctls are still asked, and the sysfs fall-backs still read.
TEST_F(VolumeTest, MalformedSizeStillGivesGeometryAndBlockSizes)
{
    const std::string hba = "/sys/devices/pci0000:00/0000:02:00.0";
    const std::string block = Volume(hba, 1, "sda", {{"size", "2000\n"}, {"queue/logical_block_size", "4096\n"}}, {});
    auto node = Node("/dev/sda", Sim::ScsiDisk::Identity(), 2000);
    Common::list<std::string> volumes;
    DiscoverStorageVolumes(Adapter(hba, "simhba"), volumes);
    ASSERT_EQ(volumes.size(), 1u);

    for (const std::string& size : {std::string("lots\n"), std::string("\n"), std::string(100, '7') + "\n",
                                    std::string("-5\n"), std::string("12 blocks\n"),
                                    // Beyond 64 bits, and 2^55 blocks whose bytes wrap 64 bits.
                                    std::string("99999999999999999999\n"), std::string("36028797018963968\n")}) {
        File(block + "/size", size);
        SysModTest::LogCapture log(8);
        StorageVolumeInformation info = {};
        EXPECT_TRUE(GetStorageVolumeInformation(volumes.front(), info));
        EXPECT_EQ(info.validFields, 0x013E) << size;
        EXPECT_EQ(info.useableBlocks, 0u) << size;
        EXPECT_EQ(info.blockSize, 512u) << size;
        EXPECT_EQ(info.heads, 255u) << size;
        EXPECT_TRUE(log.Contains("Volume /dev/sda: size attribute is not a number.")) << size;

        // Without the block ioctls the sysfs fall-backs answer.
        node->Faults().Push(Sim::Fault::Errno(ENOTTY, 3));
        info = StorageVolumeInformation();
        EXPECT_TRUE(GetStorageVolumeInformation(volumes.front(), info));
        EXPECT_EQ(info.validFields, 0x0106) << size;
        EXPECT_EQ(info.blockSize, 4096u) << size;
        EXPECT_EQ(info.nativeBlockSize, 4096u) << size;
    }
}

// The kernel names a cciss logical drive cciss!c0d0 in /sys/block while its
// node is /dev/cciss/c0d0: the sysfs fall-backs look under that name.
TEST_F(VolumeTest, CissVolumeIsFoundUnderItsSysfsName)
{
    const std::string adapter = "/sys/devices/pci0000:00/0000:0b:00.0";
    const std::string drive = adapter + "/cciss0/c0d0";
    File(drive + "/unique_id", "600508B1001CCCCC00000000000000E0\n");
    File(drive + "/block/cciss!c0d0/size", "5000\n");
    File(drive + "/block/cciss!c0d0/queue/logical_block_size", "4096\n");
    File(drive + "/block/cciss!c0d0/queue/physical_block_size", "8192\n");
    File(drive + "/block/cciss!c0d0/cciss!c0d0p2/start", "2048\n");
    File(drive + "/block/cciss!c0d0/cciss!c0d0p2/size", "100\n");
    Link(drive + "/block/cciss!c0d0/device", "../..");
    Link("/sys/block/cciss!c0d0", "../.." + drive + "/block/cciss!c0d0");
    auto node = Node("/dev/cciss/c0d0", Sim::ScsiDisk::Identity(), 5000);
    File("/etc/mtab", "/dev/cciss/c0d0p2 /opt ext4 rw 0 0\n");

    Common::list<std::string> volumes;
    EXPECT_EQ(DiscoverStorageVolumes(Adapter(adapter, "cciss", "ARRAY_CONTROLLER"), volumes), 1);
    auto volume = Split(volumes.front());
    EXPECT_EQ(volume[SPID_DEVICE_NODE], "/dev/cciss/c0d0");
    EXPECT_EQ(volume[SPID_UNIQUE_IDENTIFIER], "600508B1001CCCCC00000000000000E0");

    node->Faults().Push(Sim::Fault::Errno(ENOTTY, 3));
    StorageVolumeInformation info = {};
    GetStorageVolumeInformation(volumes.front(), info);
    EXPECT_EQ(info.validFields, 0x0007);
    EXPECT_EQ(info.blockSize, 4096u);
    EXPECT_EQ(info.nativeBlockSize, 8192u);

    Common::list<StorageExtentInfo> extents;
    EXPECT_EQ(DiscoverStorageExtents(volumes.front(), extents), 1);
    EXPECT_EQ(extents.front().number, 2u);
    EXPECT_EQ(extents.front().offset, 1048576u);
    EXPECT_EQ(extents.front().mountPoint, "/opt");
}

TEST_F(VolumeTest, MountTablesGiveTheExtents)
{
    const std::string hba = "/sys/devices/platform/hba/host1";
    const std::string sda = Volume(hba, 1, "sda", {{"size", "10000\n"}}, {});
    for (int n = 1; n <= 3; ++n) {
        File(sda + "/sda" + std::to_string(n) + "/start", std::to_string(2048 * n) + "\n");
        File(sda + "/sda" + std::to_string(n) + "/size", "100\n");
    }
    const std::string sdb = Volume(hba, 2, "sdb", {{"size", "4000\n"}}, {});
    File(sdb + "/sdb1/start", "2048\n");
    File(sdb + "/sdb1/size", "100\n");

    s_PartitionMountMap.clear();
    Common::list<StorageExtentInfo> extents;
    const std::string sdaHandle = Handle({{SPID_BASE_ID, sda}, {SPID_DEVICE_NODE, "/dev/sda"}});
    // Before any volume discovery there are no mount points.
    EXPECT_EQ(DiscoverStorageExtents(sdaHandle, extents), 0);

    File("/etc/mtab", "proc /proc proc rw 0 0\n"
                      "/dev/sda1 /boot ext4 rw 0 0\n"
                      "/dev/sda1 /srv/mirror ext4 rw 0 0\n"
                      "/dev/sdb /data xfs rw 0 0\n"
                      "LABEL=scratch /scratch xfs rw 0 0\n");
    File("/etc/fstab", "/dev/sda2 swap swap sw 0 0\n/dev/sda3 /home ext4 defaults 0 2\n");
    Common::list<std::string> volumes;
    DiscoverStorageVolumes(Adapter(hba, "simhba"), volumes);
    EXPECT_EQ(s_PartitionMountMap["/dev/sda1"], "/boot,/srv/mirror");
    EXPECT_EQ(s_PartitionMountMap.count("/dev/sda3"), 0u);

    std::map<unsigned int, StorageExtentInfo> byNumber;
    EXPECT_EQ(DiscoverStorageExtents(sdaHandle, extents), 2);
    for (const StorageExtentInfo& extent : extents)
        byNumber[extent.number] = extent;
    EXPECT_EQ(byNumber[1].mountPoint, "/boot,/srv/mirror");
    EXPECT_EQ(byNumber[1].offset, 2048u * 512);
    EXPECT_EQ(byNumber[1].size, 100u * 512);
    EXPECT_EQ(byNumber[2].mountPoint, "swap");
    EXPECT_EQ(byNumber[2].offset, 4096u * 512);

    // Mounted whole: the volume itself first, with no start.
    EXPECT_EQ(DiscoverStorageExtents(Handle({{SPID_BASE_ID, sdb}, {SPID_DEVICE_NODE, "/dev/sdb"}}), extents), 1);
    EXPECT_EQ(extents.front().number, 0u);
    EXPECT_EQ(extents.front().offset, 0u);
    EXPECT_EQ(extents.front().size, 4000u * 512);
    EXPECT_EQ(extents.front().mountPoint, "/data");

    // Sector counts whose bytes do not fit 64 bits, or that do not fit
    // themselves, read as malformed (0), never wrapped.
    File(sda + "/sda1/start", "36028797018963968\n");
    File(sda + "/sda1/size", "99999999999999999999\n");
    EXPECT_EQ(DiscoverStorageExtents(sdaHandle, extents), 2);
    for (const StorageExtentInfo& extent : extents)
        if (extent.number == 1) {
            EXPECT_EQ(extent.offset, 0u);
            EXPECT_EQ(extent.size, 0u);
        }

    // A volume that has no folder: no partitions.
    EXPECT_EQ(DiscoverStorageExtents(Handle({{SPID_DEVICE_NODE, "/dev/sdz"}}), extents), 0);

    // An adapter without volumes still rebuilds the map.
    File("/etc/mtab", "/dev/sdb /archive xfs rw 0 0\n");
    EXPECT_EQ(DiscoverStorageVolumes(Adapter("/sys/devices/platform/empty", "simhba"), volumes), 0);
    EXPECT_EQ(s_PartitionMountMap["/dev/sdb"], "/archive");
    EXPECT_EQ(s_PartitionMountMap.count("/dev/sda1"), 0u);
}

namespace {
std::uint64_t s_writes = 0;
std::uint64_t Writes() { return s_writes; }
} // namespace

TEST_F(VolumeTest, OnePassSharesOneLookAtTheBlockDevicesUntilAWriteOrTheNextPass)
{
    const std::string hba = "/sys/devices/platform/hba/host1";
    const std::string sda = Volume(hba, 1, "sda", {{"size", "100\n"}}, {});
    Common::list<std::string> volumes;
    auto count = [&]() {
        volumes.clear();
        return DiscoverStorageVolumes(Adapter(hba, "simhba"), volumes);
    };
    {
        BlockDeviceScope pass(9001, &Writes);
        EXPECT_EQ(count(), 1);
        // A block device that appears within the pass, with nothing written
        // or rescanned, is not seen; what is read of the adapter's own
        // devices is read again on every call.
        Volume(hba, 2, "sdb", {{"size", "100\n"}}, {});
        File("/etc/mtab", "/dev/sda /data xfs rw 0 0\n");
        EXPECT_EQ(count(), 1);
        EXPECT_EQ(s_PartitionMountMap.count("/dev/sda"), 0u);
        File(sda + "/size", "0\n");
        EXPECT_EQ(count(), 0);
        File(sda + "/size", "100\n");
        // After a write or rescan the next call looks again.
        ++s_writes;
        EXPECT_EQ(count(), 2);
        EXPECT_EQ(s_PartitionMountMap["/dev/sda"], "/data");
        // An inner scope of pass 0 leaves the pass in force.
        Volume(hba, 3, "sdc", {{"size", "100\n"}}, {});
        BlockDeviceScope none(0, &Writes);
        EXPECT_EQ(count(), 2);
    }
    // Without a scope every call looks for itself.
    EXPECT_EQ(count(), 3);
    Volume(hba, 4, "sdd", {{"size", "100\n"}}, {});
    {
        // The next pass looks again, and a link that now leads elsewhere is
        // followed again.
        BlockDeviceScope pass(9002, &Writes);
        EXPECT_EQ(count(), 4);
        ASSERT_EQ(::unlink((root + "/sys/block/sdb").c_str()), 0);
        Volume("/sys/devices/platform/other", 5, "sdb", {{"size", "100\n"}}, {});
        ++s_writes;
        EXPECT_EQ(count(), 3);
    }
}

namespace {
bool s_onlyRescans = true;
std::vector<std::string> s_rescanned;
bool Rescans(std::uint64_t, std::vector<std::string>& handles)
{
    handles = s_rescanned;
    return s_onlyRescans;
}
} // namespace

// A bus rescan adds and removes block devices below its own adapter only:
// the next look reads again what lay below the rescanned adapter and the
// names that came or went, and takes every other entry as it was. Anything
// else (a write) has everything looked at again.
TEST_F(VolumeTest, AfterABusRescanOnlyTheRescannedAdaptersBlockDevicesAreLookedAtAgain)
{
    const std::string first = "/sys/devices/platform/first/host1";
    const std::string second = "/sys/devices/platform/second/host2";
    Volume(first, 1, "sda", {{"size", "100\n"}}, {});
    Volume(second, 2, "sdb", {{"size", "100\n"}}, {});
    Common::list<std::string> volumes;
    auto count = [&](const std::string& adapter) {
        volumes.clear();
        return DiscoverStorageVolumes(Adapter(adapter, "simhba"), volumes);
    };
    auto moveTo = [&](const std::string& name, const std::string& adapter, int host) {
        ASSERT_EQ(::unlink((root + "/sys/block/" + name).c_str()), 0);
        Volume(adapter, host, name, {{"size", "100\n"}}, {});
    };
    s_onlyRescans = true;
    s_rescanned.clear();
    BlockDeviceScope pass(9003, &Writes, &Rescans);
    EXPECT_EQ(count(first), 1);
    EXPECT_EQ(count(second), 1);

    // sdb now sits below the first adapter, and a new sdc below the second;
    // the first adapter's bus is rescanned. sdb lay below the second one,
    // which was not rescanned: it is taken as it was. The new name is read.
    moveTo("sdb", first, 3);
    Volume(second, 4, "sdc", {{"size", "100\n"}}, {});
    s_rescanned = {Adapter(first, "simhba")};
    ++s_writes;
    EXPECT_EQ(count(first), 1);
    EXPECT_EQ(count(second), 2);

    // sda, below the rescanned first adapter, moves away: read again.
    moveTo("sda", "/sys/devices/platform/third/host5", 5);
    ++s_writes;
    EXPECT_EQ(count(first), 0);

    // After a write every entry is read again: sdb is found where it is.
    s_onlyRescans = false;
    ++s_writes;
    EXPECT_EQ(count(first), 1);
    EXPECT_EQ(count(second), 1);
}

namespace {

// Refuses every open of one node with one error, or every request with one.
class RefusingPlatform : public Sim::SimPlatform
{
public:
    using Sim::SimPlatform::SimPlatform;
    int Open(const char* path, int flags, mode_t mode) override
    {
        if (openError != 0 && refused == path) {
            errno = openError;
            return -1;
        }
        return Sim::SimPlatform::Open(path, flags, mode);
    }
    int Ioctl(int fd, unsigned long request, void* argument) override
    {
        if (requestError == 0)
            return Sim::SimPlatform::Ioctl(fd, request, argument);
        ++requests;
        errno = requestError;
        return -1;
    }
    std::string refused;
    int openError = 0;
    int requestError = 0;
    unsigned int requests = 0;
};

NodeState StateFor(BusyErrors::Meaning meaning)
{
    return meaning == BusyErrors::HELD ? NODE_HELD : meaning == BusyErrors::RESETTING ? NODE_RESETTING : NODE_NOT_OPENED;
}

} // namespace

// Each row of the table of busy errors, as its users read it, for each node
// kind the row covers (an NVMe controller's node, a disk's block node), and
// an error outside it: the open's state and the wait for a reset, a volume
// whose node refuses its open left unread for the look (silent) or not, and
// a request retried (ten tries) or not (one).
TEST_F(VolumeTest, EachBusyErrorMeansWhatItsTableRowSaysToEveryUser)
{
    RefusingPlatform* refusing = new RefusingPlatform(root);
    platform.reset(refusing);
    platform->Install();
    const std::string hba = "/sys/devices/pci0000:00/0000:02:00.0";
    Volume(hba, 1, "sda", {{"size", "100\n"}}, {{"vendor", "ABC\n"}, {"model", "DISK\n"}});
    Sim::ScsiDisk::Identity identity;
    identity.serial = "SERIAL01";
    Node("/dev/sda", identity, 100);

    std::vector<BusyErrors::Row> rows = BusyErrors::Rows();
    rows.push_back({BusyErrors::EVERY_NODE, ENOENT, BusyErrors::NOT_BUSY, BusyErrors::NOT_BUSY});
    for (const BusyErrors::Row& row : rows) {
        for (const std::string path : {"/dev/nvme0", "/dev/sda"}) {
            const BusyErrors::NodeKind kind = BusyErrors::KindOf(path);
            if (row.kind != BusyErrors::EVERY_NODE && row.kind != kind)
                continue;
            SCOPED_TRACE(path + " errno " + std::to_string(row.error));
            refusing->refused = path;
            refusing->openError = row.error;
            refusing->ClearSleeps();
            {
                OpenDeviceNode node(path, true);
                EXPECT_FALSE(node.isOpen());
                EXPECT_EQ(node.m_state, StateFor(row.open));
            }
            EXPECT_EQ(refusing->SleepTotal().milliseconds != 0, row.open == BusyErrors::RESETTING);
            if (path != "/dev/sda")
                continue;
            Common::list<std::string> volumes;
            DiscoverStorageVolumes(Adapter(hba, "simhba"), volumes);
            ASSERT_EQ(volumes.size(), 1u);
            EXPECT_EQ(Split(volumes.front())[SPID_STATUS], row.open == BusyErrors::NOT_BUSY ? "" : "NOT_ANSWERING");

            refusing->openError = 0;
            refusing->requestError = row.error;
            refusing->requests = 0;
            {
                OpenDeviceNode node(path, true);
                ASSERT_TRUE(node.isOpen());
                int size = 0;
                unsigned int error = 0;
                EXPECT_FALSE(SendIOCTL(node.m_fd, BLKSSZGET, &size, error, 10));
                EXPECT_EQ(error, static_cast<unsigned int>(row.error));
            }
            EXPECT_EQ(refusing->requests, row.request == BusyErrors::ADAPTER_BUSY ? 10u : 1u);
            refusing->requestError = 0;
        }
    }
}
