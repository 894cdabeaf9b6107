// The host-bus-adapter side of discovery against the simulated hba-server:
// adapters from their handles, the drives behind them read as SAS, SATA or
// NVMe, and their operating-system volumes.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "devicehandle.h"
#include "discoverhostbusadapter.h"
#include "discoverserver.h"
#include "discoversep.h"
#include "discoverarraycontroller.h"
#include "discoverubmbackplane.h"
#include "arraycontroller.h"
#include "sep.h"
#include "discoverstorageenclosure.h"
#include "readarraycontrollerinfo.h"
#include "storageenclosure.h"
#include "server.h"
#include "discovernonveldraphysicaldrive.h"
#include "discoverstoragevolume.h"
#include "filter.h"
#include "filterreturn.h"
#include "hostbusadapter.h"
#include "modroot.h"
#include "nonveldraphysicaldrive.h"
#include "simmachine.h"
#include "simscsidisk.h"
#include "simnvmecontroller.h"
#include "storageadapteriterator.h"
#include "vornmodnames.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;
using Operations::DiscoverHostBusAdapter;
using Operations::DiscoverNonVeldraPhysicalDrive;
using Operations::DiscoverStorageVolume;

// Returns a separate list of shared pointers. Later discovery may change the parent without
// disturbing it, and the devices in it stay alive for comparison.
std::vector<DevicePtr> childrenOf(const DevicePtr& device)
{
    std::vector<DevicePtr> children;
    for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
        children.push_back(*it);
    return children;
}

// The type is read as an attribute, so a caller can check it before it makes an unchecked
// static_cast.
std::string typeOf(const DevicePtr& device)
{
    return device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
}

// Fixture around the simulated "hba-server". SetUp() installs the machine and makes an empty root,
// adapters() fills the root with adapters, and drivesBelow() adds enclosures and drives to one of
// them. A test that changes the hardware does so through machine before it runs the discovery, and
// takes a new root if it has already discovered something.
class HbaServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("hba-server", &error);
        // If the machine cannot be made, SetUp() stops here with the pointer null; TearDown()
        // checks for that.
        ASSERT_TRUE(machine) << error;
        machine->Install();
        // The new root is handed over to a shared pointer at once. Replacing root later therefore
        // drops the old tree, apart from devices a test still holds.
        root = (new Schema::ModRoot())->getDevicePtr();
    }
    void TearDown() override
    {
        if (machine)
            machine->Uninstall();
    }

    // The adapters below a fresh root, by marketing name.
    std::map<std::string, DevicePtr> adapters()
    {
        // Visits the current root and indexes its children by name. Adapters with equal names
        // would share one entry, and the last one would win. Looking up a missing name with []
        // adds a null pointer, which is why tests check count() first.
        DiscoverHostBusAdapter discover;
        discover.visit(static_cast<Schema::ModRoot&>(*root));
        std::map<std::string, DevicePtr> found;
        for (const DevicePtr& child : childrenOf(root))
            found[child->getValueFor("ATTR_NAME_MARKETING_NAME")] = child;
        return found;
    }

    // The drives the non-array discovery hangs below one adapter, after the
    // enclosure discovery as a re-enumeration runs them (unless told not to).
    std::vector<DevicePtr> drivesBelow(const DevicePtr& adapter, bool enclosuresFirst = true)
    {
        // Enclosures come first because the drives they claim are then left out below the adapter.
        // The filter is asked beforehand, since it refuses some adapters, such as the NVMe one.
        Operations::DiscoverStorageEnclosure enclosures;
        if (enclosuresFirst && enclosures.pFilter()->apply(adapter).allowed)
            enclosures.visit(static_cast<Schema::HostBusAdapter&>(*adapter));
        DiscoverNonVeldraPhysicalDrive discover;
        discover.visit(static_cast<Schema::HostBusAdapter&>(*adapter));
        // The adapter can also have enclosures and volumes as children, so only the drive type is
        // kept, in tree order.
        std::vector<DevicePtr> drives;
        for (const DevicePtr& child : childrenOf(adapter))
            if (typeOf(child) == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE")
                drives.push_back(child);
        return drives;
    }

    // Runs the whole path from the root to the drives of one adapter. Its checks are not fatal: it
    // returns null if the adapter or its drives are missing, and callers assert on the result.
    DevicePtr onlyDrive(const std::string& adapterName)
    {
        std::map<std::string, DevicePtr> found = adapters();
        EXPECT_EQ(found.count(adapterName), 1u) << adapterName;
        if (!found.count(adapterName))
            return DevicePtr();
        std::vector<DevicePtr> drives = drivesBelow(found[adapterName]);
        EXPECT_EQ(drives.size(), 1u);
        return drives.empty() ? DevicePtr() : drives.front();
    }

    // The simulated hardware; disks and NVMe controllers reached through it can be changed between
    // discoveries.
    std::unique_ptr<Sim::Machine> machine;
    // Top of the device tree under test; a new root makes the next discovery start from nothing.
    DevicePtr root;
};

// These names are the keys of the map from adapters(), so they must match the marketing names the
// discovery publishes for this machine.
const char* const CSMI = "VORN Sim H11 Host Bus Adapter";
const char* const NVME = "Simulated NVMe Drive";
const char* const AHCI = "Simulated SATA AHCI Controller";

// The adapter's attributes from its handle fields: PCI location, slot,
// ids, names; a location that is not 10 characters keeps it out.
TEST_F(HbaServer, AdapterAttributesComeFromItsHandle)
{
    // One set of handle fields, with whether the adapter is admitted and the attributes it must
    // have.
    struct Case {
        const char* location;
        const char* slot;
        const char* subsystem;
        const char* description;
        bool admitted;
        std::map<std::string, std::string> expected;  // "" = absent
    };
    // A location is read as hex: four digits of domain, then two each for bus, device and
    // function. "FFFF0A0001" gives bus 10, device 0, function 1 and no domain. A slot counts only
    // in the form "S:3". A known subsystem id decides the marketing name even over a description,
    // an unknown one leaves it to the description, and without either it is "Host Bus Adapter".
    // 7E570A11 in hex is 2119633425.
    const Case cases[] = {
        {"0000030000", "S:3", "7E570A11", "", true,
         {{"ATTR_NAME_PCI_DOMAIN", "0"}, {"ATTR_NAME_PCI_BUS", "3"}, {"ATTR_NAME_PCI_DEVICE", "0"},
          {"ATTR_NAME_PCI_FUNCTION", "0"}, {"ATTR_NAME_SLOT", "3"}, {"ATTR_NAME_HBA_NAME", "ATTR_VALUE_HBA_NAME_MODEL_1"},
          {"ATTR_NAME_MARKETING_NAME", CSMI}, {"ATTR_NAME_SUBSYSTEM_ID_HEX", "7E570A11"},
          {"ATTR_NAME_SUBSYSTEM_ID", "2119633425"}}},
        {"FFFF0A0001", "X:3", "7E570A15", "Described", true,
         {{"ATTR_NAME_PCI_DOMAIN", ""}, {"ATTR_NAME_PCI_BUS", "10"}, {"ATTR_NAME_PCI_DEVICE", "0"},
          {"ATTR_NAME_PCI_FUNCTION", "1"}, {"ATTR_NAME_SLOT", "ATTR_VALUE_SLOT_UNKNOWN"},
          {"ATTR_NAME_HBA_NAME", "ATTR_VALUE_HBA_NAME_MODEL_5"},
          {"ATTR_NAME_MARKETING_NAME", "VORN Sim H15 Host Bus Adapter"}}},
        {"00000A00", "UNKNOWN", "12345678", "Other Adapter", false,
         {{"ATTR_NAME_PCI_BUS", ""}, {"ATTR_NAME_SLOT", "ATTR_VALUE_SLOT_UNKNOWN"}, {"ATTR_NAME_HBA_NAME", ""},
          {"ATTR_NAME_MARKETING_NAME", "Other Adapter"}, {"ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_OK"}}},
        {"0000040000", "S:4", "12345678", "", true, {{"ATTR_NAME_MARKETING_NAME", "Host Bus Adapter"}}},
    };
    for (const Case& c : cases) {
        // Fields that are not set stay empty strings in the handle.
        std::string fields[Core::SysMod::DEVICE_PROPERTY_COUNT];
        fields[Core::SysMod::SPID_PCI_LOCATION] = c.location;
        fields[Core::SysMod::SPID_SLOT] = c.slot;
        fields[Core::SysMod::SPID_SUBSYSTEM_ID] = c.subsystem;
        fields[Core::SysMod::SPID_DEVICE_ID] = "7E5A0072";
        fields[Core::SysMod::SPID_DESCRIPTION] = c.description;
        fields[Core::SysMod::SPID_DEVICE_TYPE] = "CSMI_HBA";
        const std::string handle = Core::SysMod::toDeviceInfo(fields);
        // The adapter stands alone, outside the tree, because SetHBAProperties() is called
        // directly.
        DevicePtr adapter(new Schema::HostBusAdapter(handle));
        DiscoverHostBusAdapter discover;
        // The result says whether the adapter may be kept, not whether attributes were written:
        // the refused case still has its name, its status and its adapter type.
        EXPECT_EQ(discover.SetHBAProperties(adapter.get(), handle), c.admitted) << c.location;
        for (const auto& attribute : c.expected) {
            if (attribute.second.empty())
                EXPECT_FALSE(adapter->hasAttribute(attribute.first)) << c.location << " " << attribute.first;
            else
                EXPECT_EQ(adapter->getValueFor(attribute.first), attribute.second) << c.location << " " << attribute.first;
        }
        EXPECT_EQ(adapter->getValueFor("ATTR_NAME_ADAPTER_TYPE"), "ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA");
    }
}

// CSMI adapters, then NVMe devices, then other adapters; a second pass
// keeps the same objects.
TEST_F(HbaServer, AdaptersInListOrderAndKeptOnTheNextPass)
{
    DiscoverHostBusAdapter discover;
    discover.visit(static_cast<Schema::ModRoot&>(*root));
    std::vector<DevicePtr> first = childrenOf(root);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]->getValueFor("ATTR_NAME_MARKETING_NAME"), CSMI);
    EXPECT_EQ(first[1]->getValueFor("ATTR_NAME_ADAPTER_TYPE"), "ATTR_VALUE_ADAPTER_TYPE_NVME");
    EXPECT_EQ(first[2]->getValueFor("ATTR_NAME_ADAPTER_TYPE"), "ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA");
    discover.visit(static_cast<Schema::ModRoot&>(*root));
    std::vector<DevicePtr> second = childrenOf(root);
    ASSERT_EQ(second.size(), 3u);
    // first still holds the devices, so an address cannot have been reused, and equal pointers
    // mean the same object.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(second[i].get(), first[i].get());
}

// Below a CSMI adapter only the drives outside expanders that carry an
// enclosure processor: the direct disk and E3's disk, not E1's or E2's.
// The drives of the enclosures the adapter holds are theirs; every other
// drive of the topology hangs below the adapter, the drives behind an
// expander whose enclosure was not built included.
TEST_F(HbaServer, CsmiAdapterKeepsOnlyDrivesOutsideEnclosures)
{
    // The first half skips the enclosure discovery on purpose: with no enclosure to claim them,
    // all five drives end up below the adapter.
    std::map<std::string, DevicePtr> found = adapters();
    ASSERT_EQ(found.count(CSMI), 1u);
    std::vector<std::string> serials;
    for (const DevicePtr& drive : drivesBelow(found[CSMI], false))
        serials.push_back(drive->getValueFor("ATTR_NAME_SERIAL_NUMBER"));
    EXPECT_EQ(serials, (std::vector<std::string>{"CSMIDIRECT", "E1DISK0", "E2DISK0", "E3DISK0", "E1SATA1"}));

    // The first pass has already hung the enclosure drives below the old adapter, so the second
    // half needs a new tree.
    root = (new Schema::ModRoot())->getDevicePtr();
    found = adapters();
    std::vector<DevicePtr> drives = drivesBelow(found[CSMI]);
    serials.clear();
    for (const DevicePtr& drive : drives)
        serials.push_back(drive->getValueFor("ATTR_NAME_SERIAL_NUMBER"));
    // E1 and E2 have become enclosures and keep their drives. E3 has none, so its disk stays with
    // the adapter next to the direct one.
    EXPECT_EQ(serials, (std::vector<std::string>{"CSMIDIRECT", "E3DISK0"}));
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_WWID"), "5000C50000100001");
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_SAS");
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_MEDIA_TYPE"), "ATTR_VALUE_MEDIA_TYPE_HDD");
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_DRIVE_MODEL"), "SIMDISK SAS 600GB");
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_FIRMWARE_REVISION"), "D001");
}

// The SAS reader's choice of WWID among the page 83h designators, its
// SATA mark from page 89h, the rotation rate from page B1h or the mode
// page, and 4K interfaces.
TEST_F(HbaServer, SasReaderIdentityCases)
{
    // One identity for the direct disk and what must be published for it. An empty wwid stands for
    // the case in which only the capacity could be published.
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> designators;
        bool sata;
        std::uint16_t rotation;
        bool rotationInModePage;
        std::uint32_t blockSize;
        const char* wwid;  // "" = none published
        const char* interface;
    };
    const std::vector<std::uint8_t> naa1 = Sim::ScsiDisk::NaaDesignator("5000C50000000001");
    const std::vector<std::uint8_t> naa2 = Sim::ScsiDisk::NaaDesignator("5000C50000000002");
    const std::vector<std::uint8_t> eui = Sim::ScsiDisk::Eui64Designator({0x00, 0x25, 0x38, 1, 2, 3, 4, 5});
    const std::vector<std::uint8_t> name = Sim::ScsiDisk::NameStringDesignator("naa.50000001");
    const std::vector<std::uint8_t> t10 = Sim::ScsiDisk::T10Designator("VENDOR  PRODUCT");
    // An NAA designator wins over EUI-64 even when it is listed later, and of two NAA designators
    // the second is used. A rotation rate of 1 means a drive without rotating media, which gives
    // the SSD interfaces; 4096-byte blocks add the 4K ending. A T10 designator alone is no
    // identity, so neither the interface nor the model is published.
    const Case cases[] = {
        {"two NAA: the second", {naa1, naa2}, false, 10000, false, 512, "5000C50000000002", "ATTR_VALUE_INTERFACE_SAS"},
        {"NAA before EUI-64", {eui, naa1}, false, 10000, false, 512, "5000C50000000001", "ATTR_VALUE_INTERFACE_SAS"},
        {"name string to its zero", {t10, name}, false, 1, false, 512, "naa.50000001", "ATTR_VALUE_INTERFACE_SAS_SSD"},
        {"EUI-64", {t10, eui}, false, 1, true, 4096, "0025380102030405", "ATTR_VALUE_INTERFACE_SAS_SSD_4K"},
        {"page 89h: SATA", {naa1}, true, 1, false, 512, "5000C50000000001", "ATTR_VALUE_INTERFACE_SATA_SSD"},
        {"mode page rotation", {naa1}, true, 7200, true, 512, "5000C50000000001", "ATTR_VALUE_INTERFACE_SATA"},
        {"T10 only: capacity only", {t10}, false, 1, false, 512, "", ""},
    };
    // The disk is shared with the machine, so changes to its identity are seen by the next
    // discovery.
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("csmi:direct");
    ASSERT_TRUE(disk);
    for (const Case& c : cases) {
        Sim::ScsiDisk::Identity& identity = disk->GetIdentity();
        identity.designators = c.designators;
        identity.sata = c.sata;
        identity.rotationRate = c.rotation;
        identity.rotationInModePage = c.rotationInModePage;
        identity.blockSize = c.blockSize;
        // A new tree for each case, or attributes published for an earlier identity could remain
        // on the drive.
        root = (new Schema::ModRoot())->getDevicePtr();
        std::map<std::string, DevicePtr> found = adapters();
        std::vector<DevicePtr> drives = drivesBelow(found[CSMI]);
        // The direct disk and the one behind E3. The direct disk comes first and is the one
        // changed here.
        ASSERT_EQ(drives.size(), 2u) << c.name;
        const DevicePtr& drive = drives[0];
        EXPECT_EQ(drive->getValueFor("ATTR_NAME_WWID"), c.wwid) << c.name;
        EXPECT_EQ(drive->getValueFor("ATTR_NAME_INTERFACE"), c.interface) << c.name;
        // The model goes together with the WWID: the T10 case has neither, but the block size
        // checked next is there in all cases.
        EXPECT_EQ(drive->hasAttribute("ATTR_NAME_DRIVE_MODEL"), *c.wwid != 0) << c.name;
        EXPECT_EQ(drive->getValueFor("ATTR_NAME_BLOCK_SIZE"), std::to_string(c.blockSize)) << c.name;
    }
}

// The serial page's length byte may claim more than its 251 bytes; block
// lengths of 64 KiB and more are kept whole.
TEST_F(HbaServer, SasReaderKeepsLengthsInBounds)
{
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("csmi:direct");
    ASSERT_TRUE(disk);
    // The length byte claims 255 characters, and only the 251 the page has room for may be
    // published.
    disk->GetIdentity().serial = std::string(255, 'S');
    // 65536 is the first block length that no longer fits in 16 bits. 1000 such blocks are
    // 65,536,000 bytes, or 64000 KiB.
    disk->GetIdentity().blockSize = 65536;
    disk->GetIdentity().blocks = 1000;
    std::map<std::string, DevicePtr> found = adapters();
    std::vector<DevicePtr> drives = drivesBelow(found[CSMI]);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_SERIAL_NUMBER"), std::string(251, 'S'));
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_BLOCK_SIZE"), "65536");
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_TOTAL_KB"), "64000");
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_TOTAL_BLOCKS"), "1000");
}

// A SAS disk that fails INQUIRY is dropped; one whose INQUIRY answers
// another device type gets capacity attributes only and is kept.
TEST_F(HbaServer, SasReaderFailedInquiryDropsTheDrive)
{
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("csmi:direct");
    ASSERT_TRUE(disk);
    // Both walks of the topology (the enclosures', the drives') are refused.
    Sim::Fault fault = Sim::Fault::CheckCondition(0x05, 0x20, 0x00);
    // One refusal for each walk; with a single one, the second walk would still find the disk.
    fault.remaining = 2;
    disk->Faults().Push(fault);
    std::map<std::string, DevicePtr> found = adapters();
    std::vector<DevicePtr> drives = drivesBelow(found[CSMI]);
    // Only the disk behind E3 is left: the direct disk is missing altogether and not kept with
    // fewer attributes.
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0]->getValueFor("ATTR_NAME_SERIAL_NUMBER"), "E3DISK0");
}

// The AHCI disk through ATA IDENTIFY: SSD, the 8-character firmware cut to
// its last four, the world wide name, and the adapter's volume.
TEST_F(HbaServer, SataReaderOnTheAhciDisk)
{
    // The SATA path is taken through the generic adapter, so the attributes come from ATA IDENTIFY
    // and not from SCSI pages.
    DevicePtr drive = onlyDrive(AHCI);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_SATA_SSD");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_PROTOCOL"), "ATTR_VALUE_PROTOCOL_SATA");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_MEDIA_TYPE"), "ATTR_VALUE_MEDIA_TYPE_SSD");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_FIRMWARE_REVISION"), "FW01");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_WWID"), "5001B44A00000A01");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_SERIAL_NUMBER"), "AHCI0SATA0");
}

TEST_F(HbaServer, SataReaderFirmwareAndZeroWorldWideName)
{
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("ahci:sata0");
    ASSERT_TRUE(disk);
    // The firmware text here is short and padded with blanks. It must come out as "FW 1"; cutting
    // the raw field to its last four characters would leave only blanks.
    disk->GetIdentity().revision = "FW 1    ";
    disk->GetIdentity().worldWideName = 0;
    // A real rotation rate with 4096-byte blocks selects the 4K interface without the SSD mark.
    disk->GetIdentity().rotationRate = 7200;
    disk->GetIdentity().blockSize = 4096;
    DevicePtr drive = onlyDrive(AHCI);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_FIRMWARE_REVISION"), "FW 1");
    // A zero name is treated as no name, so the attribute is missing and not a row of zeros.
    EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_WWID"));
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_SATA_4K");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_BLOCK_SIZE"), "4096");
}

// NVMe: identity and firmware slots from Identify Controller, capacity and
// EUI-64 from namespace 1; 4096-byte blocks give the 4K interface.
TEST_F(HbaServer, NvmeReaderOnThe4KDrive)
{
    // Reads the adapter map itself instead of using onlyDrive(), because the last check looks at
    // an attribute of the adapter.
    std::map<std::string, DevicePtr> found = adapters();
    ASSERT_EQ(found.count(NVME), 1u);
    std::vector<DevicePtr> drives = drivesBelow(found[NVME]);
    ASSERT_EQ(drives.size(), 1u);
    const DevicePtr& drive = drives[0];
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_SERIAL_NUMBER"), "NVMEH000001");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DRIVE_MODEL"), "SIM NVME 3.2TB 4K");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_FIRMWARE_REVISION"), "2.0.1");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_NVME_SSD_4K");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_BLOCK_SIZE"), "4096");
    // Counted in the drive's own 4096-byte blocks: 781404246 * 4096 is 3200631791616 bytes, the
    // 3.2 TB in the model name.
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_TOTAL_BLOCKS"), "781404246");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_WWID"), "0025385A71B04C1D");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_NVME_FW_SLOT_COUNT"), "7");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT"),
              "ATTR_VALUE_NVME_FW_ACTIVATION_WITHOUT_RESET_SUPPORT_TRUE");
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_DEVICE_NODE_NAME"), "/dev/nvme0n1");
    // The extraction method belongs to the adapter, not to the drive below it.
    EXPECT_EQ(found[NVME]->getValueFor("ATTR_NAME_NVME_DATA_EXTRACTION_METHOD"),
              "ATTR_VALUE_NVME_DATA_EXTRACTION_METHOD_NATIVE");
}

// A block-size exponent beyond 31 is no size: the drive is published
// without capacity, as when Identify Namespace fails.
TEST_F(HbaServer, NvmeReaderRefusesAnImpossibleBlockSize)
{
    // 32 is the first exponent past the limit, and 200 is far beyond the width of any integer
    // shift.
    for (std::uint8_t shift : {std::uint8_t(32), std::uint8_t(200)}) {
        machine->Nvme("nvme0")->blockSizeShift = shift;
        root = (new Schema::ModRoot())->getDevicePtr();
        DevicePtr drive = onlyDrive(NVME);
        ASSERT_TRUE(drive);
        // Without a block size the interface falls back to the plain SSD value, although this
        // drive otherwise counts as 4K.
        EXPECT_EQ(drive->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_NVME_SSD") << int(shift);
        EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_BLOCK_SIZE")) << int(shift);
        EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_TOTAL_BLOCKS")) << int(shift);
    }
    // The largest exponent that is accepted: 2^31 is 2147483648 and must be published unchanged.
    machine->Nvme("nvme0")->blockSizeShift = 31;
    root = (new Schema::ModRoot())->getDevicePtr();
    DevicePtr drive = onlyDrive(NVME);
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_BLOCK_SIZE"), "2147483648");
}

// Capacities of 16 EiB and more on each reader: the KiB figure is computed
// without wrapping, and a drive that claims more KiB than 64 bits hold
// publishes no capacity at all.
TEST_F(HbaServer, CapacityBeyond64BitsOfBytesIsNeverWrapped)
{
    // 2^72 bytes do not fit in 64 bits, but divided by 1024 they are 2^62 KiB,
    // 4611686018427387904, which does. Multiplying first in 64 bits would lose the value.
    const std::uint64_t huge = 1ull << 60;   // blocks; x 4096 bytes is 2^72
    // The change to the hardware is kept as a function because each round rebuilds the machine
    // first. The functions reach machine through the fixture when they are called, so they act on
    // the new one.
    struct Case {
        const char* name;
        std::function<void()> give;
        const char* kb;   // nullptr: no capacity published
    } cases[] = {
        {"nvme 2^60 x 4096", [&] { machine->Nvme("nvme0")->namespaceBlocks = huge;
                                   machine->Nvme("nvme0")->blockSizeShift = 12; }, "4611686018427387904"},
        {"nvme 2^64-1 x 2^31", [&] { machine->Nvme("nvme0")->namespaceBlocks = ~0ull;
                                     // The largest block count with the largest block size is
                                     // close to 2^85 KiB, far more than 64 bits hold.
                                     machine->Nvme("nvme0")->blockSizeShift = 31; }, nullptr},
        {"sata 2^60 x 4096", [&] { machine->Disk("ahci:sata0")->GetIdentity().blocks = huge;
                                   machine->Disk("ahci:sata0")->GetIdentity().blockSize = 4096; }, "4611686018427387904"},
        {"sata 2^62 x 4096", [&] { machine->Disk("ahci:sata0")->GetIdentity().blocks = huge << 2;
                                   // 2^62 blocks of 4 KiB are exactly 2^64 KiB, one more than the
                                   // largest 64-bit number: the smallest step over the limit.
                                   machine->Disk("ahci:sata0")->GetIdentity().blockSize = 4096; }, nullptr},
        {"sas 2^60 x 4096", [&] { machine->Disk("csmi:direct")->GetIdentity().blocks = huge;
                                  machine->Disk("csmi:direct")->GetIdentity().blockSize = 4096; }, "4611686018427387904"},
    };
    for (const Case& c : cases) {
        // Restarts the simulated server, so that sizes set by one case do not reach the next.
        // give() has to come after SetUp(), which replaces the machine.
        TearDown();
        SetUp();
        c.give();
        const std::string name = c.name;
        // The first four characters of the case name choose the adapter; names that start with
        // neither "nvme" nor "sata" go to the CSMI adapter.
        const std::string adapter = name.compare(0, 4, "nvme") == 0 ? NVME : name.compare(0, 4, "sata") == 0 ? AHCI : CSMI;
        std::map<std::string, DevicePtr> found = adapters();
        ASSERT_EQ(found.count(adapter), 1u) << name;
        std::vector<DevicePtr> drives = drivesBelow(found[adapter]);
        // The CSMI adapter has a second drive, so the count is left open; the first one is the
        // changed direct disk.
        ASSERT_FALSE(drives.empty()) << name;
        const DevicePtr& drive = drives[0];
        if (c.kb) {
            EXPECT_EQ(drive->getValueFor("ATTR_NAME_TOTAL_KB"), c.kb) << name;
        } else {
            EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_TOTAL_KB")) << name;
            // The block count is dropped together with the KiB figure, even where the count itself
            // would fit.
            EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_TOTAL_BLOCKS")) << name;
        }
    }
}

// A namespace without an EUI-64 reports zeros: no identifier, as the SATA
// reader does for a zero world wide name.
TEST_F(HbaServer, NvmeReaderPublishesNoAllZeroWorldWideName)
{
    machine->Nvme("nvme0")->eui64 = 0;
    root = (new Schema::ModRoot())->getDevicePtr();
    DevicePtr drive = onlyDrive(NVME);
    ASSERT_TRUE(drive);
    // Only the identifier is missing; the capacity was still read, as the 4K interface shows.
    EXPECT_EQ(drive->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_NVME_SSD_4K");
    EXPECT_FALSE(drive->hasAttribute("ATTR_NAME_WWID"));
}

// The adapter's volumes: bus type, size in 512-byte units, bytes, block
// size. An adapter without non-array drives is refused.
TEST_F(HbaServer, VolumesOfEachAdapter)
{
    std::map<std::string, DevicePtr> found = adapters();
    DiscoverStorageVolume volumes;
    // Asked before any drive was discovered, so the adapter has no drive children yet and the
    // filter gives its reason.
    Core::FilterReturn refused = volumes.pFilter()->apply(found[NVME]);
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT),
              "No physical drives means no possible storage volumes");

    struct Case {
        const char* adapter;
        const char* busType;
        const char* blocks;
        const char* blockSize;
    };
    // The block counts are in units of 512 bytes whatever the drive uses. The NVMe drive has
    // 781404246 blocks of 4096 bytes, which makes 781404246 * 8 = 6251233968 units, while the
    // block size attribute stays 4096.
    const Case cases[] = {
        {NVME, "ATTR_VALUE_VOLUME_BUS_TYPE_NVME", "6251233968", "4096"},
        {AHCI, "ATTR_VALUE_VOLUME_BUS_TYPE_SCSI", "1875385008", "512"},
        {CSMI, "ATTR_VALUE_VOLUME_BUS_TYPE_SCSI", "1172123568", "512"},
    };
    for (const Case& c : cases) {
        DevicePtr adapter = found[c.adapter];
        // Called for its effect only: it hangs the drives below the adapter, and the volume filter
        // asks for them.
        drivesBelow(adapter);
        EXPECT_TRUE(volumes.pFilter()->apply(adapter).allowed) << c.adapter;
        volumes.visit(static_cast<Schema::HostBusAdapter&>(*adapter));
        DevicePtr volume;
        for (const DevicePtr& child : childrenOf(adapter))
            if (typeOf(child) == "ATTR_VALUE_TYPE_STORAGE_VOLUME")
                volume = child;
        // The adapter's other children are passed over by type; without a volume the checks below
        // would use a null pointer.
        ASSERT_TRUE(volume) << c.adapter;
        EXPECT_EQ(volume->getValueFor("ATTR_NAME_VOLUME_BUS_TYPE"), c.busType) << c.adapter;
        EXPECT_EQ(volume->getValueFor("ATTR_NAME_USEABLE_BLOCKS"), c.blocks) << c.adapter;
        // The byte size is always the 512-byte count times 512, also for the 4096-byte drive.
        EXPECT_EQ(volume->getValueFor("ATTR_NAME_USEABLE_BYTES"),
                  std::to_string(std::stoull(c.blocks) * 512)) << c.adapter;
        EXPECT_EQ(volume->getValueFor("ATTR_NAME_BLOCK_SIZE"), c.blockSize) << c.adapter;
    }
}

// The non-array filter: a storage system named MegaRAID or PERC, or an
// adapter whose ids read 0 while it has a name, is refused.
TEST_F(HbaServer, NonArrayFilterRefusesForeignAdapters)
{
    struct Case {
        const char* marketing;
        const char* subsystem;
        const char* comment;  // "" = allowed
    };
    // The names are matched without regard to case, anywhere in the text. MegaRAID is looked for
    // before PERC, so "PERC and MEGARAID" gets the MegaRAID answer. A subsystem id of 0 under a
    // name counts as a failed discovery; the same name with id 5 is allowed.
    const Case cases[] = {
        {"Some megaRAID 9361", "5", "RUZAVIZ doesn't know how to talk to MegaRAID controllers"},
        {"PERC and MEGARAID", "5", "RUZAVIZ doesn't know how to talk to MegaRAID controllers"},
        {"Dell Perc H330", "5", "RUZAVIZ doesn't know how to talk to PERC controllers"},
        {"Plain", "0", "The HBA was not correctly discovered"},
        {"Plain", "5", ""},
    };
    DiscoverNonVeldraPhysicalDrive discover;
    for (const Case& c : cases) {
        // The filter needs no tree: the two published attributes are enough for its decision.
        DevicePtr adapter(new Schema::HostBusAdapter("x"));
        Core::AttributePublisher::Publish(*adapter, Common::pair<std::string, Core::AttributeValue>(
                                                        "ATTR_NAME_MARKETING_NAME", Core::AttributeValue(c.marketing)),
                                          false);
        Core::AttributePublisher::Publish(*adapter, Common::pair<std::string, Core::AttributeValue>(
                                                        "ATTR_NAME_SUBSYSTEM_ID", Core::AttributeValue(c.subsystem)),
                                          false);
        Core::FilterReturn verdict = discover.pFilter()->apply(adapter);
        EXPECT_EQ(verdict.allowed, *c.comment == 0) << c.marketing;
        if (*c.comment) {
            EXPECT_EQ(verdict.getValueFor(Core::FilterReturn::ATTR_NAME_UNAVAILABLE_REASON_COMMENT), c.comment)
                << c.marketing;
        }
    }
}

// The server from the SMBIOS tables and one slot per designation; a slot
// structure shorter than 11h publishes only the fields inside it.
TEST_F(HbaServer, ServerAndSlotsFromSmbios)
{
    Operations::DiscoverServer server;
    // The filter refuses the root, but visit() does not ask the filter, so calling it directly
    // still builds the server.
    EXPECT_FALSE(server.pFilter()->apply(root).allowed);
    server.visit(static_cast<Schema::ModRoot&>(*root));
    std::vector<DevicePtr> children = childrenOf(root);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID), "SERVER:VORN Sim HBA Server");
    EXPECT_EQ(children[0]->getValueFor("ATTR_NAME_PROCESSOR_SOCKETS"), "1");

    Operations::DiscoverSlot slots;
    // The server is the root's only child here, which the size check above makes sure of before
    // the cast.
    slots.visit(static_cast<Schema::Server&>(*children[0]));
    std::vector<DevicePtr> found = childrenOf(children[0]);
    // Structures with the same designation share one device, so there are fewer slots than
    // structures.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_SLOT_DESIGNATION"), "PCIe Slot 1");
    // The second structure of the designation updated the first.
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_SLOT_IN_USE"), "ATTR_VALUE_SLOT_IN_USE_FALSE");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_SLOT_ID"), "2");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_SLOT_BUS"), "9");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_SLOT_SEGMENT_NUMBER"), "0");
    EXPECT_EQ(found[1]->getValueFor("ATTR_NAME_SLOT_DESIGNATION"), "PCIe Slot 3");
    EXPECT_EQ(found[1]->getValueFor("ATTR_NAME_SLOT_IN_USE"), "ATTR_VALUE_SLOT_IN_USE_TRUE");
    EXPECT_EQ(found[1]->getValueFor("ATTR_NAME_SLOT_ID"), "3");
    EXPECT_EQ(found[1]->getValueFor("ATTR_NAME_SLOT_TYPE"), "165");
    // Bus, device and function, and segment lie beyond the end of this short structure. They must
    // be absent and not zero; the first slot shows that a segment of 0 is published when it was
    // read.
    EXPECT_FALSE(found[1]->hasAttribute("ATTR_NAME_SLOT_BUS"));
    EXPECT_FALSE(found[1]->hasAttribute("ATTR_NAME_SLOT_DEVICE_FUNCTION"));
    EXPECT_FALSE(found[1]->hasAttribute("ATTR_NAME_SLOT_SEGMENT_NUMBER"));
}

// Behind the CSMI adapter: one enclosure per expander with an answering
// enclosure processor, box 1 then box 2 down the cascade, each keeping its
// processor and the handles of its drives, which its own drive discovery
// then takes.
TEST_F(HbaServer, EnclosuresBehindTheCsmiAdapter)
{
    std::map<std::string, DevicePtr> found = adapters();
    DevicePtr csmi = found[CSMI];
    Operations::DiscoverStorageEnclosure enclosures;
    // Enclosures are looked for behind the CSMI adapter, while an NVMe adapter is refused.
    EXPECT_TRUE(enclosures.pFilter()->apply(csmi).allowed);
    EXPECT_FALSE(enclosures.pFilter()->apply(found[NVME]).allowed);
    enclosures.visit(static_cast<Schema::HostBusAdapter&>(*csmi));
    std::vector<DevicePtr> built;
    for (const DevicePtr& child : childrenOf(csmi))
        if (typeOf(child) == "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE")
            built.push_back(child);
    // Two and not three: E3 has no answering enclosure processor, so no enclosure is built for it.
    ASSERT_EQ(built.size(), 2u);
    const char* const boxes[] = {"1", "2"};
    const char* const serials[] = {"E1SEP0001", "E2SEP0001"};
    const char* const names[] = {"ENCMODEL-09", "ENCMODEL-05"};
    // Drives by enclosure, in the order discovery must hang them; the list sizes are also the
    // number of handles each enclosure has to keep.
    const std::vector<std::vector<std::string>> drives = {{"E1DISK0", "E1SATA1"}, {"E2DISK0"}};
    for (std::size_t i = 0; i < built.size(); ++i) {
        Schema::StorageEnclosure& enclosure = static_cast<Schema::StorageEnclosure&>(*built[i]);
        EXPECT_EQ(enclosure.getValueFor("ATTR_NAME_BOX"), boxes[i]);
        EXPECT_EQ(enclosure.getValueFor("ATTR_NAME_SERIAL_NUMBER"), serials[i]);
        EXPECT_EQ(enclosure.getValueFor("ATTR_NAME_MARKETING_NAME"), names[i]);
        // The processor is stored during the enclosure walk, and the SEP discovery later takes it
        // from here.
        ASSERT_TRUE(enclosure.m_SEP);
        EXPECT_EQ(enclosure.m_DriveHandleList.size(), drives[i].size());
        DiscoverNonVeldraPhysicalDrive discover;
        // This overload works from the handles the enclosure kept, so it depends on the enclosure
        // visit above.
        discover.visit(enclosure);
        std::vector<std::string> seen;
        // No SEP discovery has run in this test, so the children of the enclosure are just its
        // drives.
        for (const DevicePtr& drive : childrenOf(built[i]))
            seen.push_back(drive->getValueFor("ATTR_NAME_SERIAL_NUMBER"));
        EXPECT_EQ(seen, drives[i]);
    }
    // The SATA drive behind E1 lists the ATA information page.
    EXPECT_EQ(childrenOf(built[0])[1]->getValueFor("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_SATA");
}

// Expanders that name each other as children, or a cascade deeper than a
// box number holds, end: each expander is taken once, at most 255 deep.
TEST_F(HbaServer, EnclosureWalkEndsOnLoopsAndDepth)
{
    std::map<std::string, DevicePtr> found = adapters();
    Operations::DiscoverStorageEnclosure enclosures;
    // The maps lead from an expander's key to the keys of its children. The device map stays
    // empty, since only the walk itself is tested.
    Operations::DiscoverStorageEnclosure::KeyMap devices, loop, chain;
    loop["01A"].push_back("02B");
    loop["02B"].push_back("01A");
    Common::list<std::string> processed, silent;
    // Starts at box 1. 01A leads to 02B and back to 01A, which is already in processed, so the
    // walk ends with two entries.
    enclosures.ProcessCSMIEnclosure(*found[CSMI], "01A", devices, loop, 1, processed, silent);
    EXPECT_EQ(processed.size(), 2u);

    // A straight cascade of 301 expanders, X0 to X300, which is longer than box numbers can count.
    for (int i = 0; i < 300; ++i)
        chain["X" + std::to_string(i)].push_back("X" + std::to_string(i + 1));
    // The list is what marks an expander as taken, so it is emptied before the second walk is
    // counted.
    processed.clear();
    enclosures.ProcessCSMIEnclosure(*found[CSMI], "X0", devices, chain, 1, processed, silent);
    // Box numbers run from 1 to 255, one per level, so the walk stops there and leaves the rest of
    // the chain out.
    EXPECT_EQ(processed.size(), 255u);
}

// SEP marketing names: exact 16-character product fields, two keys sharing
// one name, "SEP" otherwise.
TEST(SepMarketingName, ExactProductFieldsOnly)
{
    struct Case {
        const char* product;  // nullptr: no product id
        const char* name;
    };
    // "ENCPROD-01" matches only with its padding to 16 characters and in upper case. The keys 33
    // and 35 both give "ENCPROD-34". A missing product id ends in the same "SEP" as an unknown
    // one.
    const Case cases[] = {
        {"ENCPROD-01      ", "SEPMODEL-05"}, {"ENCPROD-01", "SEP"},        {"ENCPROD-33      ", "ENCPROD-34"},
        {"ENCPROD-35      ", "ENCPROD-34"},  {"encprod-01      ", "SEP"}, {nullptr, "SEP"},
    };
    Operations::DiscoverSEP discover;
    for (const Case& c : cases) {
        // Any device can carry the attribute, so an adapter stands in as a plain holder.
        DevicePtr sep(new Schema::HostBusAdapter("x"));
        if (c.product)
            Core::AttributePublisher::Publish(*sep, Common::pair<std::string, Core::AttributeValue>(
                                                        "ATTR_NAME_PRODUCT_ID", Core::AttributeValue(c.product)),
                                              false);
        discover.publishSepMarketingName(*sep);
        EXPECT_EQ(sep->getValueFor("ATTR_NAME_MARKETING_NAME"), c.name) << (c.product ? c.product : "none");
    }
}

// On an adapter's enclosure the processor enclosure discovery stored is
// handed over with its versions; the filter lets adapter enclosures through.
TEST_F(HbaServer, SepOfAnAdapterEnclosure)
{
    std::map<std::string, DevicePtr> found = adapters();
    Operations::DiscoverStorageEnclosure enclosures;
    // The enclosure visit must come first, because it creates the enclosure and stores the
    // processor that the SEP discovery hands over.
    enclosures.visit(static_cast<Schema::HostBusAdapter&>(*found[CSMI]));
    DevicePtr enclosure;
    // The test on enclosure keeps the first match, which is box 1.
    for (const DevicePtr& child : childrenOf(found[CSMI]))
        if (typeOf(child) == "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE" && !enclosure)
            enclosure = child;
    ASSERT_TRUE(enclosure);
    Operations::DiscoverSEP discover;
    EXPECT_TRUE(discover.pFilter()->apply(enclosure).allowed);
    // The adapter itself is refused; its processors are reached only through its enclosures.
    EXPECT_FALSE(discover.pFilter()->apply(found[CSMI]).allowed);
    discover.visit(static_cast<Schema::StorageEnclosure&>(*enclosure));
    std::vector<DevicePtr> seps = childrenOf(enclosure);
    // The drives of this enclosure were not discovered here, so the processor is its only child.
    ASSERT_EQ(seps.size(), 1u);
    EXPECT_EQ(typeOf(seps[0]), "ATTR_VALUE_TYPE_SEP");
    EXPECT_EQ(seps[0]->getValueFor("ATTR_NAME_WWID"), "500605B0001E103E");
    EXPECT_EQ(seps[0]->getValueFor("ATTR_NAME_SEP_VERSION"), "(1) 0102");
    EXPECT_EQ(seps[0]->getValueFor("ATTR_NAME_BOX"), "1");
}

// The array controller of hba-server, with the attributes its information
// read would publish: boxes 0, 1 and 11 (box 11 an enclosure of its own),
// box 0's "CHK_" identity the same on a second pass, path order, box 0's
// listed SEP, the controller's own SEP 16 and its two backplanes.
TEST_F(HbaServer, ControllerEnclosuresSepsAndBackplanes)
{
    // The steps depend on each other: controller, information read, enclosures, SEPs, backplanes.
    // Each one uses the children or attributes left by the one before.
    Operations::DiscoverArrayController controllers;
    controllers.visit(static_cast<Schema::ModRoot&>(*root));
    DevicePtr controller;
    for (const DevicePtr& child : childrenOf(root))
        if (typeOf(child) == "ATTR_VALUE_TYPE_ARRAY_CONTROLLER")
            controller = child;
    ASSERT_TRUE(controller);
    // The status and the gates (long connector names, dual domain, UBM
    // capabilities, drive identification) come from the information read.
    Operations::ReadArrayControllerInfo read;
    // Must run before the enclosure discovery. The loop below stops short of nothing but makes a
    // missing gate visible before its effects confuse the later checks.
    read.visit(static_cast<Schema::ArrayController&>(*controller));
    ASSERT_EQ(controller->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    for (const char* gate : {"LONG_CONNECTOR_NAMES_SUPPORTED", "DUAL_DOMAIN_ENABLED", "UBM_CAPS_FIELD_SUPPORTED",
                             "ID_PHYS_DRIVE_INFO_SUPPORTED"})
        EXPECT_EQ(controller->getValueFor(std::string("ATTR_NAME_") + gate), std::string("ATTR_VALUE_") + gate + "_TRUE");

    Operations::DiscoverStorageEnclosure enclosures;
    EXPECT_TRUE(enclosures.pFilter()->apply(controller).allowed);
    enclosures.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> boxes;
    for (const DevicePtr& child : childrenOf(controller))
        if (typeOf(child) == "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE")
            boxes.push_back(child);
    // The three boxes are used by position below, in the order 0, 1, 11, so the count has to be
    // right first.
    ASSERT_EQ(boxes.size(), 3u);
    // These references stay valid during the second pass, because boxes shares ownership of the
    // devices.
    Schema::StorageEnclosure& box0 = static_cast<Schema::StorageEnclosure&>(*boxes[0]);
    Schema::StorageEnclosure& box1 = static_cast<Schema::StorageEnclosure&>(*boxes[1]);
    Schema::StorageEnclosure& box11 = static_cast<Schema::StorageEnclosure&>(*boxes[2]);
    EXPECT_EQ(box11.uniqueIdentifier(), "QX@11.0");
    // The serial number is published with its padding blanks, while the identity above uses only
    // "QX".
    EXPECT_EQ(box11.getValueFor("ATTR_NAME_SERIAL_NUMBER"), "QX                      ");
    const std::string chk = box0.uniqueIdentifier();
    EXPECT_EQ(chk.compare(0, 4, "CHK_"), 0) << chk;
    EXPECT_EQ(box0.getValueFor("ATTR_NAME_PORT"), "CN1");
    EXPECT_EQ(box0.getValueFor("ATTR_NAME_MARKETING_NAME"), "ENCMODEL-09");
    EXPECT_EQ(box1.uniqueIdentifier(), "QX110");
    // back() on the next line needs a location to be there; for this box it is the single one,
    // with first number 1.
    ASSERT_EQ(box1.driveCageLocationList().size(), 1u);
    EXPECT_EQ(box1.driveCageLocationList().back().first, 1);
    EXPECT_EQ(box1.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    // The attribute is a list of maps, one per path. The ports are pulled out in list order, so
    // the comparison also fixes the order: CN3 before CN1.
    const Core::AttributeValueList paths =
        box1.getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
    std::vector<std::string> ports;
    for (const Core::AttributeValue& path : paths) {
        Core::AttributeValueMap fields = path.value<Core::AttributeValueMap>();
        ports.push_back(fields["ATTR_NAME_PORT"].getText());
    }
    EXPECT_EQ(ports, (std::vector<std::string>{"CN3", "CN1"}));

    // A derived identity has to be stable: if it changed between passes, box 0 would look like
    // another enclosure.
    enclosures.visit(static_cast<Schema::ArrayController&>(*controller));
    EXPECT_EQ(static_cast<Schema::StorageEnclosure&>(*childrenOf(controller)[0]).uniqueIdentifier(), chk);

    Operations::DiscoverSEP seps;
    // The enclosure overload gives box 0 its listed processor; the controller overload further
    // down handles the controller's own.
    seps.visit(box0);
    std::vector<DevicePtr> listed = childrenOf(boxes[0]);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->getValueFor("ATTR_NAME_MARKETING_NAME"), "SEPMODEL-05") << "[" << listed[0]->getValueFor("ATTR_NAME_PRODUCT_ID") << "]";

    // SEP 16 hangs directly below the controller and not in a box, so it is searched for among the
    // controller's children.
    seps.visit(static_cast<Schema::ArrayController&>(*controller));
    DevicePtr sep16;
    for (const DevicePtr& child : childrenOf(controller))
        if (typeOf(child) == "ATTR_VALUE_TYPE_SEP")
            sep16 = child;
    ASSERT_TRUE(sep16);
    // The id is the controller's own id with the SEP number added, which keeps equal SEP numbers
    // on different controllers apart.
    EXPECT_EQ(sep16->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID),
              controller->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID) + ",S:16");
    EXPECT_EQ(sep16->getValueFor("ATTR_NAME_SEP_HAS_UBM_BACKPLANE"), "ATTR_VALUE_SEP_HAS_UBM_BACKPLANE_TRUE");

    Operations::DiscoverUBMBackplane backplanes;
    // Works on the SEP found above; the backplane attribute checked just before says that there is
    // something to find.
    backplanes.visit(static_cast<Schema::SEP&>(*sep16));
    std::vector<std::string> keys;
    for (const DevicePtr& backplane : childrenOf(sep16)) {
        const std::string id = backplane->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
        // Keeps the id from two characters before its last colon, such as "16:0". This fits
        // because the SEP number has two digits; a number of another length would need a different
        // cut.
        keys.push_back(id.substr(id.rfind(':') - 2));
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"16:0", "16:1"}));
}

}  // namespace
