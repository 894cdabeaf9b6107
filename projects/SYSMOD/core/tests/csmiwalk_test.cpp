// The CSMI walk of a host bus adapter: its phy table, INQUIRY to end
// devices, and the SMP walk of expanders below expanders.
#include "csmistructures.h"
#include "simcsminode.h"
#include "simscsidisk.h"
#include "sysmoddiscovery.h"
#include "sysmodtestsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Core::SysMod;
using namespace Interface::SysMod::Discovery;
using SysModTest::Addresses;
using SysModTest::FieldOf;
using SysModTest::Handle;

namespace {

const char kHba[] = "/dev/mpt2ctl:CSMIDEVID:0";

std::string Adapter()
{
    return Handle({{SPID_BASE_ID, "/sys/devices/pci0000:00/0000:04:00.0"},
                   {SPID_DEVICE_NODE, kHba},
                   {SPID_PROTOCOL, "3"},
                   {SPID_DEVICE_TYPE, "CSMI_HBA"}});
}

Sim::CsmiAdapter::Phy AdapterPhy(std::uint8_t id, std::uint8_t type, std::uint8_t protocols,
                                 const std::string& attached)
{
    Sim::CsmiAdapter::Phy phy;
    phy.phyIdentifier = id;
    phy.portIdentifier = id;
    phy.attachedType = type;
    phy.attachedProtocols = protocols;
    phy.attachedSasAddress = Sim::ParseAddress(attached);
    return phy;
}

Sim::SmpExpander::Phy ExpanderPhy(std::uint8_t type, std::uint8_t protocols, const std::string& attached,
                                  bool virtualPhy = false)
{
    Sim::SmpExpander::Phy phy;
    phy.attachedType = type;
    phy.targetProtocols = protocols;
    if (!attached.empty())
        phy.attachedSasAddress = Sim::ParseAddress(attached);
    phy.virtualPhy = virtualPhy;
    return phy;
}

class CsmiWalkTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        hba = std::make_shared<Sim::CsmiAdapter>();
        AddCsmiNode(0, hba);
    }

    std::shared_ptr<Sim::ScsiDisk> Device(const std::string& sas, std::uint8_t type, const std::string& product)
    {
        Sim::ScsiDisk::Identity identity;
        identity.deviceType = type;
        identity.product = product;
        auto disk = std::make_shared<Sim::ScsiDisk>(identity);
        hba->AddTarget(Sim::ParseAddress(sas), disk);
        return disk;
    }

    std::shared_ptr<Sim::SmpExpander> Expander(const std::string& sas)
    {
        auto expander = std::make_shared<Sim::SmpExpander>();
        expander->sasAddress = Sim::ParseAddress(sas);
        hba->AddExpander(expander->sasAddress, expander);
        return expander;
    }

    std::shared_ptr<Sim::CsmiAdapter> hba;
};

// A CSMI node whose phy table claims more phys than its 32 entries.
class OverlongPhyTable : public Sim::DeviceNode
{
protected:
    int Handle(unsigned long request, void* argument) override
    {
        if (request != CC_CSMI_SAS_GET_PHY_INFO)
            return Fail(ENOTTY);
        std::uint8_t* bytes = static_cast<std::uint8_t*>(argument);
        static_cast<_CSMI_IOCTL_HEADER*>(argument)->ReturnCode = 0;
        bytes[20] = 0xFF;
        return 0;
    }
};

// A garbled topology: one expander on the adapter's phy 0, and every
// DISCOVER answer names a fan-out expander at an address never seen before.
// Each expander reports `phys` phys.
class InventingTopology : public Sim::DeviceNode
{
public:
    explicit InventingTopology(std::uint8_t phys) : m_phys(phys) {}

    unsigned int discovers = 0;
    unsigned int reportGenerals = 0;

protected:
    static void PutAddress(std::uint8_t* at, std::uint64_t value)
    {
        for (int i = 0; i < 8; ++i)
            at[i] = static_cast<std::uint8_t>(value >> (8 * (7 - i)));
    }

    int Handle(unsigned long request, void* argument) override
    {
        std::uint8_t* bytes = static_cast<std::uint8_t*>(argument);
        static_cast<_CSMI_IOCTL_HEADER*>(argument)->ReturnCode = 0;
        if (request == CC_CSMI_SAS_GET_PHY_INFO) {
            bytes[20] = 1;
            std::uint8_t* entry = bytes + 24;
            entry[36] = 0x30;
            entry[39] = 0x02;
            PutAddress(entry + 48, m_next++);
            return 0;
        }
        if (request != CC_CSMI_SAS_SMP_PASSTHRU)
            return Fail(ENOTTY);
        _CSMI_SAS_SMP_PASSTHRU& smp = reinterpret_cast<_CSMI_SAS_SMP_PASSTHRU_BUFFER*>(argument)->Parameters;
        std::uint8_t* response = &smp.bResponseFrameType;
        smp.uResponseBytes = 4;
        response[0] = 0x41;
        response[1] = smp.bFunction;
        if (smp.bFunction == 0x00) {
            ++reportGenerals;
            response[9] = m_phys;
        } else {
            ++discovers;
            response[12] = 0x30;
            response[15] = 0x02;
            std::memcpy(response + 16, smp.bDestinationSASAddress, 8);
            PutAddress(response + 24, m_next++);
        }
        return 0;
    }

private:
    std::uint8_t m_phys;
    std::uint64_t m_next = 0x5000000000100000ULL;
};

} // namespace

TEST(CsmiWalk, ExpandersBelowTheDeepestWalkedLevelAreListedNotAsked)
{
    Sim::SimPlatform platform;
    platform.Install();
    auto chain = std::make_shared<InventingTopology>(1);
    platform.AddNode("/dev/mpt2ctl", chain);
    SysModTest::LogCapture log(8);
    PhysicalDeviceLists devices;
    // Levels 0 to 32 are asked (33 levels); the expander found at level 33
    // is listed but not asked.
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 34);
    EXPECT_EQ(devices[PHYSICAL_DEVICE_EXPANDER].size(), 34u);
    EXPECT_EQ(chain->reportGenerals, 33u);
    EXPECT_EQ(chain->discovers, 33u);
    EXPECT_TRUE(log.Contains("Expander 5000000000100021 lies at level 33, below the 33 levels walked; its phys are not asked."));
    EXPECT_FALSE(log.Contains("Device walk stopped"));
}

// Depth alone does not bound a fan-out: 16 phys a level and 33 levels would
// never end. The walk keeps at most 2048 records and then asks nothing more.
TEST(CsmiWalk, AGarbledTopologyStopsAtTheMostRecords)
{
    Sim::SimPlatform platform;
    platform.Install();
    auto fanout = std::make_shared<InventingTopology>(16);
    platform.AddNode("/dev/mpt2ctl", fanout);
    SysModTest::LogCapture log(8);
    PhysicalDeviceLists devices;
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 2048);
    EXPECT_EQ(devices[PHYSICAL_DEVICE_EXPANDER].size(), 2048u);
    // The expander from the phy table and one per DISCOVER; the last one
    // filled the walk, and nothing was sent after it.
    EXPECT_EQ(fanout->discovers, 2047u);
    EXPECT_EQ(platform.Sleeps().size(), 2047u);
    EXPECT_TRUE(log.Contains("Device walk stopped at 2048 records; the rest of the topology is not asked."));
    EXPECT_TRUE(log.Contains("DiscoverCSMIPhysicalDevices discovered 2048 devices"));
}

TEST_F(CsmiWalkTest, DirectDevicesAndTwoExpanderLevels)
{
    // Adapter phy 2: an SSP disk. Adapter phy 4: a fan-out expander (30h)
    // with an edge expander below it, and behind that a disk, an enclosure
    // processor, a tape drive and a link back up (a loop).
    std::vector<Sim::CsmiAdapter::Phy> phys = {
        AdapterPhy(0, 0x00, 0x00, "0000000000000000"),
        AdapterPhy(1, 0x10, 0x04, "5000000000000B01"),   // STP only: not probed
        AdapterPhy(2, 0x10, 0x08, "5000000000000A01"),
        AdapterPhy(3, 0x10, 0x08, "5000000000000D01"),   // answers INQUIRY as type 03h
        AdapterPhy(4, 0x30, 0x02, "5000000000000F00"),
    };
    hba->SetPhys(phys);
    Device("5000000000000A01", 0x00, "DIRECT DISK");
    Device("5000000000000D01", 0x03, "PROCESSOR");
    auto fanout = Expander("5000000000000F00");
    auto edge = Expander("5000000000000E00");
    fanout->SetPhys({ExpanderPhy(0, 0, ""), ExpanderPhy(2, 0x02, "5000000000000E00"),
                     ExpanderPhy(1, 0x00, "5000000000000C06", true),   // virtual phy, no protocol bits
                     ExpanderPhy(1, 0x08, "5000000000000C01")});        // reached again: listed once
    edge->SetPhys({ExpanderPhy(3, 0x02, "5000000000000F00"),   // back to the fan-out expander
                   ExpanderPhy(1, 0x08, "5000000000000C01"),
                   ExpanderPhy(1, 0x08, "5000000000000C02"),
                   ExpanderPhy(1, 0x08, "5000000000000C03"),
                   ExpanderPhy(1, 0x00, "5000000000000C04"),  // no protocol, not virtual: passed over
                   ExpanderPhy(2, 0x02, "5000000000000E00"),  // its own address
                   ExpanderPhy(1, 0x01, "5000000000000C05")});
    Device("5000000000000C01", 0x00, "BEHIND DISK");
    Device("5000000000000C02", 0x0D, "ENCLOSURE");
    Device("5000000000000C03", 0x01, "TAPE");
    Device("5000000000000C05", 0x00, "SATA DISK");
    Device("5000000000000C06", 0x00, "VIRTUAL DISK");

    PhysicalDeviceLists devices;
    const int count = DiscoverUnmaskedPhysicalDevices(Adapter(), devices);
    EXPECT_EQ(count, 8);
    // Keys put the last address byte first: 0A01 before 0C01 and so on.
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_DRIVE),
              (std::vector<std::string>{"CSMI:2:5000000000000A01 < CSMI:0:0000000000000000",
                                        "CSMI:4:5000000000000C01 < CSMI:4:5000000000000E00",
                                        "CSMI:4:5000000000000C05 < CSMI:4:5000000000000E00",
                                        "CSMI:4:5000000000000C06 < CSMI:4:5000000000000F00"}));
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_SEP),
              (std::vector<std::string>{"CSMI:4:5000000000000C02 < CSMI:4:5000000000000E00"}));
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_TAPE_DRIVE),
              (std::vector<std::string>{"CSMI:4:5000000000000C03 < CSMI:4:5000000000000E00"}));
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_EXPANDER),
              (std::vector<std::string>{"CSMI:4:5000000000000E00 < CSMI:4:5000000000000F00",
                                        "CSMI:4:5000000000000F00 < CSMI:0:0000000000000000"}));
    const std::string drive = devices[PHYSICAL_DEVICE_DRIVE].front();
    EXPECT_EQ(FieldOf(drive, SPID_PROTOCOL), "3");
    EXPECT_EQ(FieldOf(drive, SPID_DEVICE_TYPE), "PHYSICAL_DRIVE");
    EXPECT_EQ(FieldOf(drive, SPID_DEVICE_NODE), kHba);
    EXPECT_EQ(FieldOf(drive, SPID_DEVICE_INDEX), "");

    // Each expander is asked once: 4 + 7 DISCOVERs, each after 50 ms.
    EXPECT_EQ(fanout->Log().size(), 5u);
    EXPECT_EQ(edge->Log().size(), 8u);
    std::size_t pauses = 0;
    for (unsigned int ms : platform.Sleeps())
        pauses += ms == 50 ? 1 : 0;
    EXPECT_EQ(pauses, 11u);
}

TEST_F(CsmiWalkTest, ReturnCodesAreFailures)
{
    SysModTest::LogCapture log(8);
    hba->SetPhys({AdapterPhy(4, 0x20, 0x02, "5000000000000E00"), AdapterPhy(5, 0x10, 0x08, "5000000000000A01")});
    auto edge = Expander("5000000000000E00");
    edge->SetPhys({ExpanderPhy(1, 0x08, "5000000000000C01"), ExpanderPhy(1, 0x08, "5000000000000C02")});
    Device("5000000000000C01", 0x00, "DISK");
    Device("5000000000000C02", 0x00, "DISK");
    auto direct = Device("5000000000000A01", 0x00, "DISK");
    PhysicalDeviceLists devices;

    // A phy table not read: the listing failed, never an empty one.
    hba->Faults().Push(Sim::Fault::ReturnCode(3));
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), -1);
    EXPECT_TRUE(log.Contains("CSMI GetPhyInfo failed in DiscoverCSMIPhysicalDevices. ReturnCode: 0x00000003, llError: 0x00000000"));
    EXPECT_TRUE(devices.empty());

    // An expander whose REPORT GENERAL, or one of whose DISCOVERs, does not
    // answer hides what is behind it: the listing failed.
    for (std::uint8_t function : {0x00, 0x10}) {
        SCOPED_TRACE(static_cast<int>(function));
        edge->failingFunctions = {function};
        EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), -1);
        EXPECT_TRUE(devices.empty());
    }
    edge->failingFunctions.clear();

    // A disk whose INQUIRY failed is no failed listing: of no kind, it is
    // listed apart as unanswered.
    direct->Faults().Push(Sim::Fault::ReturnCode(3));
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 3);
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_UNANSWERED),
              (std::vector<std::string>{"CSMI:5:5000000000000A01 < CSMI:0:0000000000000000"}));

    // Without faults, all of it, nothing unanswered.
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 4);
    EXPECT_TRUE(Addresses(devices, PHYSICAL_DEVICE_UNANSWERED).empty());
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_DRIVE),
              (std::vector<std::string>{"CSMI:5:5000000000000A01 < CSMI:0:0000000000000000",
                                        "CSMI:4:5000000000000C01 < CSMI:4:5000000000000E00",
                                        "CSMI:4:5000000000000C02 < CSMI:4:5000000000000E00"}));
}

// A disk two expanders reach is where the first path leads, whether or
// not its INQUIRY answered there: one that answers only on the second path
// (a unit attention, an aborted command or a time-out on the first) keeps
// its place, and so its enclosure and the handle its id rests on.
TEST_F(CsmiWalkTest, ADiskThatAnswersOnlyOnItsSecondPathKeepsItsPlace)
{
    hba->SetPhys({AdapterPhy(4, 0x20, 0x02, "5000000000000E00"), AdapterPhy(5, 0x20, 0x02, "5000000000000F00")});
    Expander("5000000000000E00")->SetPhys({ExpanderPhy(1, 0x08, "5000000000000C01")});
    Expander("5000000000000F00")->SetPhys({ExpanderPhy(1, 0x08, "5000000000000C01")});
    auto disk = Device("5000000000000C01", 0x00, "DISK");
    PhysicalDeviceLists devices;
    ASSERT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 3);
    const std::vector<std::string> whole = Addresses(devices, PHYSICAL_DEVICE_DRIVE);
    ASSERT_EQ(whole, (std::vector<std::string>{"CSMI:4:5000000000000C01 < CSMI:4:5000000000000E00"}));
    const Sim::Fault firstInquiry[] = {Sim::Fault::CheckCondition(0x06, 0x29, 0x00),
                                       Sim::Fault::CheckCondition(0x0B, 0x47, 0x03), Sim::Fault::Transport(3, 0)};
    for (const Sim::Fault& fault : firstInquiry) {
        SCOPED_TRACE(static_cast<int>(fault.kind));
        disk->Faults().Push(fault);
        devices.clear();
        EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 3);
        EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_DRIVE), whole);
        EXPECT_TRUE(Addresses(devices, PHYSICAL_DEVICE_UNANSWERED).empty());
    }
    // Silent on both paths: unanswered, at the first path's place.
    disk->Faults().Push(Sim::Fault::Transport(3, 0));
    disk->Faults().Push(Sim::Fault::CheckCondition(0x0B, 0x47, 0x03));
    devices.clear();
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 2);
    EXPECT_TRUE(Addresses(devices, PHYSICAL_DEVICE_DRIVE).empty());
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_UNANSWERED),
              (std::vector<std::string>{"CSMI:4:5000000000000C01 < CSMI:4:5000000000000E00"}));
}

TEST_F(CsmiWalkTest, FanoutExpanderOnAnExpanderIsListed)
{
    hba->SetPhys({AdapterPhy(0, 0x20, 0x02, "5000000000000E00")});
    auto edge = Expander("5000000000000E00");
    auto fanout = Expander("5000000000000F00");
    edge->SetPhys({ExpanderPhy(3, 0x02, "5000000000000F00")});
    PhysicalDeviceLists devices;
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 2);
    EXPECT_EQ(Addresses(devices, PHYSICAL_DEVICE_EXPANDER),
              (std::vector<std::string>{"CSMI:0:5000000000000E00 < CSMI:0:0000000000000000",
                                        "CSMI:0:5000000000000F00 < CSMI:0:5000000000000E00"}));
}

TEST(CsmiWalk, PhyCountBeyondTheTableIsClamped)
{
    Sim::SimPlatform platform;
    platform.Install();
    platform.AddNode("/dev/mpt2ctl", std::make_shared<OverlongPhyTable>());
    SysModTest::LogCapture log(8);
    PhysicalDeviceLists devices;
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), 0);
    EXPECT_TRUE(log.Contains("CSMI GetPhysInfo returns 255 phys"));
    EXPECT_TRUE(log.Contains("Phy 31: Unknown or not connected."));
    EXPECT_FALSE(log.Contains("Phy 32: Unknown or not connected."));
}

TEST(CsmiWalk, NodeThatDoesNotOpen)
{
    Sim::SimPlatform platform;
    platform.Install();
    SysModTest::LogCapture log(8);
    PhysicalDeviceLists devices;
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(Adapter(), devices), -1);
    EXPECT_TRUE(log.Contains("Node open failed in DiscoverCSMIPhysicalDevices. Code: 0x00000002"));
    EXPECT_TRUE(log.Contains("DiscoverCSMIPhysicalDevices failed: the adapter's devices are not listed"));
}

namespace {

std::string Hex(const std::uint8_t (&bytes)[8])
{
    char text[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    return text;
}

// A node that notes, on the platform's clock, each request that reaches the
// adapter behind it, then hands it on.
class ClockedNode : public Sim::DeviceNode
{
public:
    struct Sent
    {
        std::string what;
        unsigned long long at;
    };

    ClockedNode(Sim::SimPlatform& platform, std::shared_ptr<Sim::DeviceNode> inner)
        : m_platform(platform), m_inner(std::move(inner))
    {
    }

    std::vector<Sent> sent;

    // The requests in the order they came, without their times.
    std::vector<std::string> Order() const
    {
        std::vector<std::string> order;
        for (const Sent& one : sent)
            order.push_back(one.what);
        return order;
    }

protected:
    int Handle(unsigned long request, void* argument) override
    {
        std::string what = "other";
        if (request == CC_CSMI_SAS_GET_PHY_INFO) {
            what = "phy info";
        } else if (request == CC_CSMI_SAS_SMP_PASSTHRU) {
            const _CSMI_SAS_SMP_PASSTHRU& smp = static_cast<_CSMI_SAS_SMP_PASSTHRU_BUFFER*>(argument)->Parameters;
            what = std::string(smp.bFunction == 0x10 ? "discover " : "report general ") +
                   Hex(smp.bDestinationSASAddress) +
                   (smp.bFunction == 0x10 ? " phy " + std::to_string(smp.bAdditionalRequestBytes[5]) : "");
        } else if (request == CC_CSMI_SAS_SSP_PASSTHRU) {
            what = "inquiry " +
                   Hex(static_cast<_CSMI_SAS_SSP_PASSTHRU_BUFFER*>(argument)->Parameters.bDestinationSASAddress);
        }
        sent.push_back(Sent{what, m_platform.MonotonicMilliseconds()});
        return m_inner->Ioctl(request, argument);
    }

private:
    Sim::SimPlatform& m_platform;
    std::shared_ptr<Sim::DeviceNode> m_inner;
};

// Two host bus adapters, each behind its own node: the first with a disk
// and an expander with a second expander below it, the second with one
// expander of four disks.
class TwoAdapterWalkTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        auto first = std::make_shared<Sim::CsmiAdapter>();
        first->SetPhys({AdapterPhy(0, 0x10, 0x08, "5000000000001A01"), AdapterPhy(1, 0x20, 0x02, "5000000000001E00")});
        Disk(first, "5000000000001A01");
        auto upper = Expander(first, "5000000000001E00");
        auto lower = Expander(first, "5000000000001F00");
        upper->SetPhys({ExpanderPhy(1, 0x08, "5000000000001C01"), ExpanderPhy(2, 0x02, "5000000000001F00"),
                        ExpanderPhy(1, 0x08, "5000000000001C02")});
        lower->SetPhys({ExpanderPhy(1, 0x08, "5000000000001D01"), ExpanderPhy(1, 0x08, "5000000000001D02")});
        for (const char* sas : {"5000000000001C01", "5000000000001C02", "5000000000001D01", "5000000000001D02"})
            Disk(first, sas);

        auto second = std::make_shared<Sim::CsmiAdapter>();
        second->SetPhys({AdapterPhy(0, 0x20, 0x02, "5000000000002E00")});
        auto only = Expander(second, "5000000000002E00");
        only->SetPhys({ExpanderPhy(1, 0x08, "5000000000002C01"), ExpanderPhy(1, 0x08, "5000000000002C02"),
                       ExpanderPhy(1, 0x08, "5000000000002C03"), ExpanderPhy(1, 0x08, "5000000000002C04")});
        for (const char* sas : {"5000000000002C01", "5000000000002C02", "5000000000002C03", "5000000000002C04"})
            Disk(second, sas);

        nodes[0] = Clocked("/dev/mpt2ctl", first);
        nodes[1] = Clocked("/dev/mpt3ctl", second);
    }

    static std::string AdapterOn(const std::string& node)
    {
        return Handle({{SPID_BASE_ID, "/sys/devices/pci0000:00/0000:04:00.0"},
                       {SPID_DEVICE_NODE, node + ":CSMIDEVID:0"},
                       {SPID_PROTOCOL, "3"},
                       {SPID_DEVICE_TYPE, "CSMI_HBA"}});
    }

    unsigned long long Slept() const
    {
        unsigned long long total = 0;
        for (unsigned int ms : platform.Sleeps())
            total += ms;
        return total;
    }

    void Restart()
    {
        for (const std::shared_ptr<ClockedNode>& node : nodes)
            node->sent.clear();
        platform.ClearSleeps();
    }

    std::shared_ptr<ClockedNode> nodes[2];
    const std::vector<std::string> handles{AdapterOn("/dev/mpt2ctl"), AdapterOn("/dev/mpt3ctl")};

private:
    static void Disk(const std::shared_ptr<Sim::CsmiAdapter>& adapter, const std::string& sas)
    {
        adapter->AddTarget(Sim::ParseAddress(sas), std::make_shared<Sim::ScsiDisk>(Sim::ScsiDisk::Identity()));
    }

    static std::shared_ptr<Sim::SmpExpander> Expander(const std::shared_ptr<Sim::CsmiAdapter>& adapter,
                                                      const std::string& sas)
    {
        auto expander = std::make_shared<Sim::SmpExpander>();
        expander->sasAddress = Sim::ParseAddress(sas);
        adapter->AddExpander(expander->sasAddress, expander);
        return expander;
    }

    std::shared_ptr<ClockedNode> Clocked(const std::string& path, std::shared_ptr<Sim::CsmiAdapter> adapter)
    {
        auto csmi = std::make_shared<Sim::CsmiNode>();
        csmi->AddAdapter(0, std::move(adapter));
        auto node = std::make_shared<ClockedNode>(platform, csmi);
        platform.AddNode(path, node);
        return node;
    }
};

} // namespace

// Walked together, the adapters take turns: each sends its requests in the
// order of its own walk, with at least 50 ms before each DISCOVER since its
// own previous request, and finds what it finds alone; the pauses overlap,
// so the walks together wait no longer than the longer one alone.
TEST_F(TwoAdapterWalkTest, WalksTakeTurnsKeepingEachAdaptersOrderAndSpacing)
{
    std::vector<std::string> aloneOrder[2];
    PhysicalDeviceLists aloneDevices[2];
    unsigned long long aloneSlept[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        Restart();
        EXPECT_GT(DiscoverCSMIPhysicalDevices(handles[i], aloneDevices[i]), 0);
        aloneOrder[i] = nodes[i]->Order();
        aloneSlept[i] = Slept();
    }
    EXPECT_EQ(aloneSlept[0], 5u * 50u);
    EXPECT_EQ(aloneSlept[1], 4u * 50u);

    Restart();
    std::vector<PhysicalDeviceLists> together;
    EXPECT_EQ(DiscoverCSMIPhysicalDevices(handles, together), (std::vector<int>{7, 5}));
    ASSERT_EQ(together.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        for (unsigned short kind : {PHYSICAL_DEVICE_DRIVE, PHYSICAL_DEVICE_EXPANDER})
            EXPECT_EQ(Addresses(together[i], kind), Addresses(aloneDevices[i], kind));
        EXPECT_EQ(nodes[i]->Order(), aloneOrder[i]);
        const std::vector<ClockedNode::Sent>& sent = nodes[i]->sent;
        for (std::size_t k = 1; k < sent.size(); ++k) {
            if (sent[k].what.compare(0, 9, "discover ") == 0) {
                EXPECT_GE(sent[k].at, sent[k - 1].at + 50) << sent[k].what;
            }
        }
    }
    EXPECT_EQ(Slept(), 5u * 50u);
}
