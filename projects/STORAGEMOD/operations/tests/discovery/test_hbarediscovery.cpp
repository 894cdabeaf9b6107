// One tree kept over passes on the hba server: a drive swapped behind an
// enclosure between two passes, and an enclosure processor that does not
// answer for one pass.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../deviceinfo/drivetestsupport.h"
#include "device.h"
#include "deviceiterators.h"
#include "discoverstorageenclosure.h"
#include "hostbusadapter.h"
#include "sharedreads.h"
#include "devicefactory.h"
#include "simmachine.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// Where each device sits: unique id -> the parent's unique id.
typedef std::map<std::string, std::string> Placement;

void place(const DevicePtr& device, Placement& placement)
{
    for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it) {
        placement[(*it)->getValueFor("ATTR_NAME_UNIQUE_ID")] = device->getValueFor("ATTR_NAME_UNIQUE_ID");
        place(*it, placement);
    }
}

// The parent ids of the devices with that serial number.
std::vector<std::string> parentsOfSerial(const DevicePtr& device, const std::string& serial)
{
    std::vector<std::string> parents;
    for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it) {
        if ((*it)->getValueFor("ATTR_NAME_SERIAL_NUMBER") == serial)
            parents.push_back(device->getValueFor("ATTR_NAME_UNIQUE_ID"));
        for (const std::string& below : parentsOfSerial(*it, serial))
            parents.push_back(below);
    }
    return parents;
}

class HbaRediscovery : public DriveTest::MachineTest {
protected:
    void SetUp() override
    {
        nlohmann::json description = DriveTest::Description("hba-server");
        // A disk that no expander phy reaches yet.
        description["csmi"]["adapters"][0]["devices"].push_back(
            {{"sas", "5000C50000E1000A"}, {"type", 0}, {"vendor", "SIMDISK"}, {"product", "SAS 2.4TB"},
             {"revision", "E1A1"}, {"serial", "E1DISKNEW"}, {"wwn", "5000C50000E1000A"}, {"rotation", 10000},
             {"id", "e1:new"}});
        // An enclosure processor that no expander phy reaches yet.
        description["csmi"]["adapters"][0]["devices"].push_back(
            {{"sas", "500605B0001E103F"}, {"type", 13}, {"vendor", "VORNSIM"}, {"product", "ENCPROD-24"},
             {"revision", "0102"}, {"serial", "E1SEP0002"}, {"id", "e1:newsep"}});
        ASSERT_NO_FATAL_FAILURE(install(description));
    }
    // Every command to the disk fails from now on.
    void silence(const char* disk)
    {
        Sim::Fault fault = Sim::Fault::CheckCondition(0x04, 0x44, 0x00);
        fault.remaining = ~0u;
        machine->Disk(disk)->Faults().Push(fault);
    }
    std::string parentOf(const std::string& serial)
    {
        const std::vector<std::string> parents = parentsOfSerial(root, serial);
        EXPECT_LE(parents.size(), 1u) << serial;
        return parents.empty() ? std::string() : parents.front();
    }
};

// E1's SAS disk is pulled and a new one put in its bay (another SAS
// address): the next pass finds the new drive behind E1, and the pulled
// one is gone from the tree and is sent nothing.
TEST_F(HbaRediscovery, ADriveSwappedBehindAnEnclosureIsFoundThere)
{
    const std::string e1 = parentOf("E1DISK0");
    ASSERT_NE(e1.find(",SE:"), std::string::npos) << e1;
    EXPECT_EQ(parentOf("E1DISKNEW"), "");

    std::array<std::uint8_t, 8>& attached = machine->Expander("e1")->Phys()[1].attachedSasAddress;
    attached = {0x50, 0x00, 0xC5, 0x00, 0x00, 0xE1, 0x00, 0x0A};
    machine->ClearLogs();
    root->Reenumerate(everything);

    EXPECT_EQ(parentOf("E1DISKNEW"), e1);
    EXPECT_EQ(parentOf("E1SATA1"), e1);
    EXPECT_EQ(parentOf("E1DISK0"), "");
    EXPECT_TRUE(machine->Disk("e1:disk0")->Log().empty());
}

// E1's enclosure processor answers nothing for one pass, so the topology
// cannot say what it is: the listings of that pass are not whole, and the
// kept tree stays as it was (E1 with its drives); the next pass finds the
// same tree.
TEST_F(HbaRediscovery, AnEnclosureProcessorThatDoesNotAnswerLosesNoDrive)
{
    Placement before;
    place(root, before);
    const std::string e1 = parentOf("E1DISK0");
    ASSERT_NE(e1.find(",SE:"), std::string::npos) << e1;

    Sim::Fault fault = Sim::Fault::CheckCondition(0x04, 0x44, 0x00);
    fault.remaining = 1000;
    machine->Disk("e1:sep")->Faults().Push(fault);
    root->Reenumerate(everything);
    machine->Disk("e1:sep")->Faults().Clear();

    Placement during;
    place(root, during);
    EXPECT_EQ(during, before);

    root->Reenumerate(everything);
    Placement after;
    place(root, after);
    EXPECT_EQ(after, before);
}

// A disk that answers nothing for one pass, behind E1 or (E3's, whose
// expander has no enclosure processor) below the adapter, stays where it
// was.
TEST_F(HbaRediscovery, ADiskThatDoesNotAnswerForOnePassStays)
{
    Placement before;
    place(root, before);
    for (const char* silent : {"e1:disk0", "e3:disk0"}) {
        SCOPED_TRACE(silent);
        Sim::Fault fault = Sim::Fault::CheckCondition(0x04, 0x44, 0x00);
        fault.remaining = 1000;
        machine->Disk(silent)->Faults().Push(fault);
        root->Reenumerate(everything);
        machine->Disk(silent)->Faults().Clear();
        Placement during;
        place(root, during);
        EXPECT_EQ(during, before);
    }
}

// A processor the topology lists that then fails its INQUIRY fails the
// enclosure listing (so the enclosures listed before are kept by the
// re-enumeration); answering, it succeeds.
TEST_F(HbaRediscovery, AListedProcessorThatFailsItsInquiryFailsTheListing)
{
    DevicePtr adapter;
    for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
        if ((*it)->getValueFor("ATTR_NAME_UNIQUE_ID") == parentOf("CSMIDIRECT"))
            adapter = *it;
    ASSERT_TRUE(adapter);
    for (const bool answers : {true, false}) {
        const SharedReadScope pass(SharedReadScope::NewPass());
        // The topology of this pass is walked while the processor answers.
        PhysicalDeviceIterator topology(static_cast<Schema::HostBusAdapter&>(*adapter));
        ASSERT_GT(topology.size(6), 0u);  // the enclosure processors
        if (!answers) {
            Sim::Fault fault = Sim::Fault::CheckCondition(0x04, 0x44, 0x00);
            fault.remaining = 1000;
            machine->Disk("e1:sep")->Faults().Push(fault);
        }
        Operations::DiscoverStorageEnclosure enclosures;
        const Core::OperationReturn result = enclosures.visit(static_cast<Schema::HostBusAdapter&>(*adapter));
        machine->Disk("e1:sep")->Faults().Clear();
        EXPECT_EQ(static_cast<bool>(result), answers);
    }
}

// E1's SAS disk is pulled while E1's enclosure processor does not answer,
// look after look: the kept enclosure still lists the disk, yet the adapter
// no longer reaches it and it answers nothing, so it is gone from the tree
// on the first of those looks; E1's other drive stays.
TEST_F(HbaRediscovery, ADrivePulledBehindASilentEnclosureIsRemoved)
{
    const std::string e1 = parentOf("E1DISK0");
    ASSERT_NE(e1.find(",SE:"), std::string::npos) << e1;
    std::array<std::uint8_t, 8>& attached = machine->Expander("e1")->Phys()[1].attachedSasAddress;
    attached = {0, 0, 0, 0, 0, 0, 0, 0};
    machine->Expander("e1")->Phys()[1].attachedType = 0;
    machine->Expander("e1")->Phys()[1].targetProtocols = 0;
    silence("e1:sep");
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        root->Reenumerate(everything);
        EXPECT_EQ(parentOf("E1DISK0"), "");
        EXPECT_EQ(parentOf("E1SATA1"), e1);
    }
    machine->Disk("e1:sep")->Faults().Clear();
}

// E1's enclosure processor is replaced (another SAS address on the same
// expander phy) in the pass in which E1's SATA drive does not answer, and
// the pass after it: the old enclosure goes, and each of E1's drives stands
// once in the tree, below the new enclosure, the silent one included.
TEST_F(HbaRediscovery, ADriveSilentWhileItsEnclosureProcessorIsReplacedStandsOnce)
{
    const std::string e1 = parentOf("E1SATA1");
    ASSERT_NE(e1.find(",SE:500605B0001E103E"), std::string::npos) << e1;
    machine->Expander("e1")->Phys()[0].attachedSasAddress = {0x50, 0x06, 0x05, 0xB0, 0x00, 0x1E, 0x10, 0x3F};
    silence("e1:sata1");
    for (int look = 0; look < 2; ++look) {
        SCOPED_TRACE(look);
        root->Reenumerate(everything);
        for (const char* serial : {"E1SATA1", "E1DISK0"}) {
            const std::string parent = parentOf(serial);
            EXPECT_NE(parent.find(",SE:500605B0001E103F"), std::string::npos) << serial << " below " << parent;
        }
    }
    machine->Disk("e1:sata1")->Faults().Clear();
}

}  // namespace
