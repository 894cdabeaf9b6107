// The adapter iterator's verdicts, and the physical, logical, volume and
// extent iterators over the rack server.
#include "arraycontrollernames.h"
#include "commandtestsupport.h"
#include "deviceiterators.h"
#include "device.h"
#include "deviceoperation.h"
#include "globalcapabilitymask.h"
#include "makervendorid.h"
#include "modroot.h"
#include "sharedreads.h"
#include "storageadapteriterator.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using CommandTest::Field;
using namespace Interface::SysMod::Discovery;
namespace Root = Interface::StorageMod::ModRoot;
namespace AC = Interface::StorageMod::ArrayController;

// Packs two ids into one text, the first in front, each as at least four upper-case hexadecimal
// digits: Hex8(0x1234, 0x5678) gives "12345678". An id above FFFFh would widen the text past eight
// digits, so both must fit in 16 bits.
std::string Hex8(unsigned int vendor, unsigned int device)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X%04X", vendor, device);
    return text;
}

// Sets the controller allow/deny list through its operation; back to the
// start state (deny list, empty) on destruction.
class ControllerList
{
public:
    // The list is in force from construction to destruction, so the object has to stay alive
    // across the call whose verdict it should change.
    ControllerList(const std::string& maskType, const std::string& name) { Set(maskType, name); }
    // The empty name makes Set leave out the controller name argument, so the operation carries
    // the mask type alone.
    ~ControllerList() { Set(Root::ATTR_VALUE_MASK_TYPE_DISABLED, ""); }

private:
    // Both directions go through the same operation, performed on a newly made root device;
    // constructor and destructor differ in the arguments alone.
    static void Set(const std::string& maskType, const std::string& name)
    {
        Common::shared_ptr<Core::Device> root((new Schema::ModRoot())->getDevicePtr());
        Common::shared_ptr<Core::DeviceOperation> op(new Operations::WriteAllowedControllerDiscovery());
        op->SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(Root::ATTR_NAME_MASK_TYPE, Core::AttributeValue(maskType))));
        // An empty name means that no name argument is sent at all, rather than one with empty
        // text.
        if (!name.empty())
            op->SetArgument(Core::DeviceOperation::Argument(
                Core::DeviceOperation::ACTION_ABSOLUTE,
                Core::DeviceOperation::ArgumentValue(AC::ATTR_NAME_CONTROLLER_NAME, Core::AttributeValue(name))));
        root->perform(op);
    }
};

// Adds nothing to the rack server fixture; it gives these tests a suite name of their own.
class IteratorTest : public CommandTest::RackServerTest
{
};

// Each row fills the four handle fields the verdict is taken from and states both results: the
// returned "listed" flag and the type written through the second argument. The deny list and the
// base predicate follow after the loop because they need a different set-up.
TEST_F(IteratorTest, AdapterVerdicts)
{
    const unsigned int maker = Common::MAKER_PCI_VENDOR_ID;
    // Model 234 is of the TEMBRIX family, model 257 of another.
    const std::string tembrixDid = Hex8(maker, 0x0001), tembrixSsid = Hex8(maker, 0x0011);
    // Same vendor half as the pair above but another device and subsystem, so the two families can
    // be compared on the same driver and node rules.
    const std::string otherDid = Hex8(maker, 0x0003), otherSsid = Hex8(maker, 0x0201);
    struct Case
    {
        // Printed with a failed expectation, which is how a failure is traced back to its row.
        const char* name;
        std::string did, ssid, driver, node;
        // True in every row: an adapter that ends up as ADAPTER_OTHER is still listed. The false
        // result is checked after the loop, with the driver deny list.
        bool listed;
        EnStorageAdapterType type;
        // The default lets most rows leave this out; the last two set it. A struct with a default
        // member initialiser can be filled with a brace list from C++14 on.
        bool denyAllButModel235 = false;
    } cases[] = {
        {"csmi, any ids", Hex8(0x1234, 0x5678), "00000000", "mpt2sas", "", true, ADAPTER_CSMI},
        {"nvme", otherDid, otherSsid, "nvme", "", true, ADAPTER_NVME},
        {"driver not in the allow list", otherDid, otherSsid, "ahci", "", true, ADAPTER_OTHER},
        {"subsystem id empty", otherDid, "", "tkrx", "", true, ADAPTER_OTHER},
        {"subsystem id of 9 characters", otherDid, "7E5702010", "tkrx", "", true, ADAPTER_OTHER},
        {"device id not hexadecimal", "7E57000G", otherSsid, "tkrx", "", true, ADAPTER_OTHER},
        {"controller not recognised", Hex8(0x1234, 0x5678), Hex8(0x1234, 0x0001), "tkrx", "", true, ADAPTER_OTHER},
        {"tembrix on aacraid", tembrixDid, tembrixSsid, "aacraid", "/dev/sg0", true, ADAPTER_PQI_ON_SIS},
        {"tembrix on aacraid through bsg", tembrixDid, tembrixSsid, "aacraid", "/dev/bsg/0:0:0:0", true,
         ADAPTER_PQI_ON_SIS},
        {"other family through bsg", otherDid, otherSsid, "tkrx", "/dev/bsg/1:0:0:0", true, ADAPTER_CISS_BSG},
        {"other family through sg", otherDid, otherSsid, "tkrx", "/dev/sg1", true, ADAPTER_CISS},
        {"lower-case digits", "7e570003", "7e570201", "smartpqi", "/dev/sg3", true, ADAPTER_PQI},
        // The subsystem id reaches the identity map as decimal text.
        {"identity map by subsystem id", "0000001a", "7e580301", "tkrx", "/dev/sg1", true, ADAPTER_CISS},
        {"rejected by the allow list", otherDid, otherSsid, "tkrx", "/dev/sg1", true, ADAPTER_OTHER, true},
        {"rejected tembrix loses its type 4", tembrixDid, tembrixSsid, "aacraid", "/dev/sg0", true, ADAPTER_OTHER,
         true},
    };
    // Made once, before any controller list is set. The last two rows therefore also expect a list
    // set later to count for an existing predicate.
    StorageAdapterIterator::IteratorDiscoveryPredicate predicate;
    for (const Case& c : cases) {
        // Stays null for most rows. When filled, it is destroyed at the end of the round, which
        // puts the controller list back before the next row runs.
        std::unique_ptr<ControllerList> list;
        // The allow list names model 235 alone, while the two rows that use it hold models 234 and
        // 257. Both are turned away and drop to ADAPTER_OTHER, although the same ids get a type of
        // their own in earlier rows.
        if (c.denyAllButModel235)
            list.reset(new ControllerList(Root::ATTR_VALUE_MASK_TYPE_ENABLED, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_235));
        // One text per handle field, indexed by the SPID constants. Declared inside the loop so
        // that the fields of one row cannot leak into the next; those not set below stay empty.
        std::string table[28];
        table[Core::SysMod::SPID_DEVICE_ID] = c.did;
        table[Core::SysMod::SPID_SUBSYSTEM_ID] = c.ssid;
        table[Core::SysMod::SPID_DRIVER_ID] = c.driver;
        table[Core::SysMod::SPID_DEVICE_NODE] = c.node;
        // A marker value set before the call, so that a call that writes no type is noticed by the
        // second expectation.
        EnStorageAdapterType type = static_cast<EnStorageAdapterType>(7);
        // The call also writes type, so it has to stand before the comparison of type.
        EXPECT_EQ(predicate.CanDiscoverStorageAdapter(table, type), c.listed) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }

    // A driver in the deny list: not listed, the caller's type left alone.
    StorageAdapterDriverBlackList["blocked"] = ADAPTER_OTHER;
    // The driver is the one field set here; with all ids empty, the deny list entry alone has to
    // decide the verdict.
    std::string table[28];
    table[Core::SysMod::SPID_DRIVER_ID] = "blocked";
    // The marker has to come through the call unchanged, as a refused adapter gets no type.
    EnStorageAdapterType type = static_cast<EnStorageAdapterType>(7);
    EXPECT_FALSE(predicate.CanDiscoverStorageAdapter(table, type));
    EXPECT_EQ(type, static_cast<EnStorageAdapterType>(7));
    // The deny list outlives this test, so the entry is removed here; otherwise later tests would
    // see "blocked" as well.
    StorageAdapterDriverBlackList.clear();

    // The base predicate gets the same table after the deny list was emptied. type still holds the
    // marker 7, so the ADAPTER_OTHER expected below must have been written by this call.
    StorageAdapterDiscoveryPredicate base;
    EXPECT_TRUE(base.CanDiscoverStorageAdapter(table, type));
    EXPECT_EQ(type, ADAPTER_OTHER);
}

// Constructing the iterator is enough to fill its lists. Handles are reduced to their driver
// names, which are short enough to compare as whole lists.
TEST_F(IteratorTest, AdaptersAreListedByKind)
{
    StorageAdapterIterator adapters;
    // Vectors keep the order and the duplicates, so the comparisons below check the number of
    // adapters of each kind too.
    std::vector<std::string> nvme, csmi, other;
    for (const std::string& h : adapters.nvmeDeviceList)
        nvme.push_back(Field(h, Core::SysMod::SPID_DRIVER_ID));
    for (const std::string& h : adapters.csmiAdapterList)
        csmi.push_back(Field(h, Core::SysMod::SPID_DRIVER_ID));
    for (const std::string& h : adapters.otherAdapterList)
        other.push_back(Field(h, Core::SysMod::SPID_DRIVER_ID));
    EXPECT_EQ(nvme, (std::vector<std::string>{"nvme"}));
    // rack-server's third SAS adapter sits in PCI domain 0001, told apart by
    // its bus, device and function.
    EXPECT_EQ(csmi, (std::vector<std::string>{"mpt2sas", "mpt2sas", "mpt2sas"}));
    EXPECT_EQ(other, (std::vector<std::string>{"ahci"}));
    // Looks for the fixture's controller by its complete handle and accepts further controllers in
    // the list.
    bool found = false;
    for (const std::string& h : adapters.arrayControllerList)
        found = found || h == controller;
    EXPECT_TRUE(found);
}

// The steps build on each other: looking up kind 3 leaves an empty entry that the combined walk
// has to pass over, and GetDeviceInfo later adds drive 6 to the same iterator. Counts taken before
// and after that call therefore differ.
TEST_F(IteratorTest, PhysicalDevicesByKindCombinedAndByIndex)
{
    ConcreteSCSIDevice adapter(controller);
    PhysicalDeviceIterator devices(adapter);
    // The five counts add up to 3 + 1 + 1 + 1 + 1 = 7, the number of entries expected from the
    // combined walk below.
    EXPECT_EQ(devices.size(PHYSICAL_DEVICE_DRIVE), 3u);
    EXPECT_EQ(devices.size(PHYSICAL_DEVICE_TAPE_DRIVE), 1u);
    EXPECT_EQ(devices.size(PHYSICAL_DEVICE_EXPANDER), 1u);
    EXPECT_EQ(devices.size(PHYSICAL_DEVICE_SEP), 1u);
    EXPECT_EQ(devices.size(PHYSICAL_DEVICE_EXTERNAL_ARRAY_CONTROLLER), 1u);
    // An absent kind: size creates nothing, begin creates an empty entry.
    EXPECT_EQ(devices.size(3), 0u);
    EXPECT_TRUE(devices.devicesByType.find(3) == devices.devicesByType.end());
    EXPECT_TRUE(devices.begin(3) == devices.end(3));
    EXPECT_FALSE(devices.devicesByType.find(3) == devices.devicesByType.end());

    // Combined: kinds in ascending order, each in its own order.
    std::vector<std::string> order;
    for (PhysicalDeviceIterator::iterator it = devices.begin(); it != devices.end(); ++it)
        order.push_back(Field(*it, Core::SysMod::SPID_DEVICE_TYPE) + " " + Field(*it, Core::SysMod::SPID_DEVICE_INDEX));
    // The kind decides before the index: the expander with index 5 comes ahead of the SEP with
    // index 4. The empty entry of kind 3 left by begin contributes nothing.
    EXPECT_EQ(order, (std::vector<std::string>{"PHYSICAL_DRIVE 0", "PHYSICAL_DRIVE 1", "PHYSICAL_DRIVE 2",
                                               "TAPE_DRIVE 3", "EXPANDER 5", "SEP 4",
                                               "EXTERNAL_ARRAY_CONTROLLER 16"}));
    // The external controller is found by its own number (LUN byte 0).
    EXPECT_EQ(Field(devices.find(16), Core::SysMod::SPID_DEVICE_TYPE), "EXTERNAL_ARRAY_CONTROLLER");
    // getDeviceType needs the handle alone; it gives the kind as the number under which the device
    // is filed.
    EXPECT_EQ(PhysicalDeviceIterator::getDeviceType(devices.find(16)), 8);
    EXPECT_EQ(Field(devices.find(1), Core::SysMod::SPID_DEVICE_TYPE), "PHYSICAL_DRIVE");
    EXPECT_EQ(Field(devices.find(4), Core::SysMod::SPID_PROTOCOL_ADDRESS), "CISS:0000000000000401");

    // The hidden drive 6 is found only through GetDeviceInfo.
    EXPECT_EQ(devices.find(6), "");
    // The call returns the handle and also keeps it: the drive count goes from 3 to 4 and find(6),
    // empty a moment ago, now gives the same text. The address is the bare prefix "CISS:" with no
    // digits after it.
    const std::string masked = devices.GetDeviceInfo(adapter, 6, PHYSICAL_DEVICE_DRIVE);
    EXPECT_EQ(Field(masked, Core::SysMod::SPID_DEVICE_INDEX), "6");
    EXPECT_EQ(Field(masked, Core::SysMod::SPID_PROTOCOL_ADDRESS), "CISS:");
    EXPECT_EQ(devices.size(PHYSICAL_DEVICE_DRIVE), 4u);
    EXPECT_EQ(devices.find(6), masked);
    // Holds more than drives: the filter drops tape drives and handles without a "CISS:" address,
    // but a SEP such as index 4 passes. Drives are the first kind of the walk, so positions 0 to 3
    // are theirs: 0, 1, 2 and then the added 6.
    std::vector<std::string> drives;
    for (PhysicalDeviceIterator::iterator it = devices.begin(); it != devices.end(); ++it)
        if (Field(*it, Core::SysMod::SPID_PROTOCOL_ADDRESS).compare(0, 5, "CISS:") == 0
            && Field(*it, Core::SysMod::SPID_DEVICE_TYPE) != "TAPE_DRIVE")
            drives.push_back(Field(*it, Core::SysMod::SPID_DEVICE_INDEX));
    EXPECT_EQ(drives[3], "6"); // listed last among the drives

    // A device that did not answer what it is is neither found by its index
    // nor iterated, whether find or begin comes first.
    for (const bool findFirst : {true, false}) {
        // Each round starts from a new iterator, so nothing kept by the look-ups of one order can
        // help or spoil the other.
        PhysicalDeviceIterator fresh(adapter);
        // A copy, not a reference: pop_front on the next line destroys the element that front()
        // refers to.
        const std::string silent = fresh.devicesByType[PHYSICAL_DEVICE_DRIVE].front();
        fresh.devicesByType[PHYSICAL_DEVICE_DRIVE].pop_front();
        // Files the handle under the unanswered kind by hand. Its text is unchanged, so the map
        // key is all that tells it from an ordinary drive.
        fresh.devicesByType[PHYSICAL_DEVICE_UNANSWERED].push_back(silent);
        // Everything below takes the moved handle for index 0, so the test stops here if another
        // drive comes first.
        ASSERT_EQ(Field(silent, Core::SysMod::SPID_DEVICE_INDEX), "0");
        if (findFirst) {
            EXPECT_EQ(fresh.find(0), "");
        }
        std::vector<std::string> iterated;
        for (PhysicalDeviceIterator::iterator it = fresh.begin(); it != fresh.end(); ++it)
            iterated.push_back(*it);
        EXPECT_EQ(std::count(iterated.begin(), iterated.end(), silent), 0);
        // Seven devices are listed and one was set aside, which leaves 6. The hidden drive 6 is
        // not among them, as it was added to the other iterator.
        EXPECT_EQ(iterated.size(), 6u);
        EXPECT_EQ(fresh.find(0), "");
        // Taking device 0 out does not shift the others: a look-up goes by the index in the
        // handle, not by position.
        EXPECT_EQ(Field(fresh.find(1), Core::SysMod::SPID_DEVICE_TYPE), "PHYSICAL_DRIVE");
    }
}

// An iterator of one kind holds that kind's handles as the whole list has
// them, read afresh or from the list kept in a discovery pass, and nothing
// of the other kinds; a kind the list has none of is empty.
TEST_F(IteratorTest, OneKindIsTheWholeListsHandlesOfThatKind)
{
    ConcreteSCSIDevice adapter(controller);
    // The last entry, 3, is the kind this controller has no device of, so the empty case runs
    // through the same comparisons.
    const unsigned char kinds[] = {PHYSICAL_DEVICE_DRIVE, PHYSICAL_DEVICE_TAPE_DRIVE, PHYSICAL_DEVICE_EXPANDER,
                                   PHYSICAL_DEVICE_SEP, PHYSICAL_DEVICE_EXTERNAL_ARRAY_CONTROLLER, 3};
    for (const bool inPass : {false, true}) {
        // Null in the first round, so the lists are read afresh. In the second it keeps the pass
        // open until the end of the round, while the whole list and all the single-kind iterators
        // are made.
        std::unique_ptr<SharedReadScope> pass;
        if (inPass)
            pass.reset(new SharedReadScope(SharedReadScope::NewPass()));
        PhysicalDeviceIterator whole(adapter);
        // Stops the test when nothing could be read: two empty lists would compare equal and the
        // loop below would prove nothing.
        ASSERT_TRUE(whole.listed);
        for (const unsigned char kind : kinds) {
            PhysicalDeviceIterator one(adapter, kind);
            EXPECT_TRUE(one.listed);
            // Copying both ranges into vectors lets one comparison cover length, order and text.
            // For kind 3 both are empty.
            const std::vector<std::string> expected(whole.begin(kind), whole.end(kind));
            const std::vector<std::string> got(one.begin(kind), one.end(kind));
            EXPECT_EQ(got, expected) << "kind " << int(kind) << (inPass ? " in a pass" : "");
            // Has to come after begin(kind) above. For the absent kind 3 it is that call which
            // creates the one, empty, entry counted here.
            EXPECT_EQ(one.devicesByType.size(), 1u) << "kind " << int(kind);
        }
    }
    // Nothing listed for a handle no controller answers to, either way.
    ConcreteSCSIDevice nowhere("no such controller");
    // listed tells a failed read from a list that is merely empty: for the absent kind 3 above it
    // is true although there are no handles.
    EXPECT_FALSE(PhysicalDeviceIterator(nowhere).listed);
    EXPECT_FALSE(PhysicalDeviceIterator(nowhere, PHYSICAL_DEVICE_TAPE_DRIVE).listed);
}

// The counterpart of the hidden drive 6 on the array controller: here the same call gives no
// handle and adds none.
TEST_F(IteratorTest, HostBusAdapterHasNoHiddenDevices)
{
    // front() on an empty container is undefined, so the test has to stop here if the fixture
    // found no such adapter.
    ASSERT_FALSE(csmiHandles.empty());
    ConcreteSCSIDevice adapter(csmiHandles.front());
    PhysicalDeviceIterator devices(adapter);
    // Taken from the iterator itself, so the test holds for whatever number of drives the adapter
    // has.
    const unsigned long long drives = devices.size(PHYSICAL_DEVICE_DRIVE);
    EXPECT_EQ(devices.GetDeviceInfo(adapter, 40, PHYSICAL_DEVICE_DRIVE), "");
    EXPECT_EQ(devices.size(PHYSICAL_DEVICE_DRIVE), drives);
}

// The parser is called without an iterator object, so this test needs no rack server fixture.
TEST(PhysicalDeviceIndex, ParsedLikeADecimalNumber)
{
    // Leading blanks and a plus sign are accepted, and reading stops at the first character that
    // is no digit. Text without a leading number gives 0, the same as a real index 0. The result
    // is cut to 16 bits: -1 becomes 65535 and 65536 becomes 0.
    const std::pair<const char*, unsigned short> cases[] = {
        {"12", 12}, {"  12", 12}, {"+12", 12}, {"12abc", 12}, {"", 0}, {"x12", 0}, {"-1", 65535}, {"65536", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhysicalDeviceIterator::ParseDeviceIndex(c.first), c.second) << c.first;
}

// Number 1 is a listed drive, number 5 a hidden one. Their addresses tell them apart: a full
// "CISS:" address for the first, "BMIC:" and the number for the second.
TEST_F(IteratorTest, LogicalDrivesByNumberWithHiddenOnesOnDemand)
{
    ConcreteSCSIDevice adapter(controller);
    LogicalDeviceIterator logical(adapter);
    // Counted before the first look-up, so that an entry made on demand would show as a change.
    const std::size_t listed = logical.logicalDevices.size();
    auto ld1 = logical.findInternal(1);
    // The next line dereferences the result, which must not be done with the end iterator.
    ASSERT_FALSE(ld1 == logical.devicesByNumber.end());
    EXPECT_EQ(Field(ld1->second, Core::SysMod::SPID_PROTOCOL_ADDRESS), "CISS:0100004000000000");
    // Taken after the look-up of drive 1, so the comparison at the end covers the two look-ups of
    // the hidden drive and nothing else.
    const std::size_t before = model->Log().size();
    auto hidden = logical.findInternal(5);
    ASSERT_FALSE(hidden == logical.devicesByNumber.end());
    EXPECT_EQ(Field(hidden->second, Core::SysMod::SPID_PROTOCOL_ADDRESS), "BMIC:5");
    EXPECT_EQ(Field(hidden->second, Core::SysMod::SPID_DEVICE_TYPE), "LOCAL_LOGICAL_DRIVE");
    // The second look-up has to give the very same map entry, which shows that the first one was
    // kept and not made again.
    EXPECT_TRUE(logical.findInternal(5) == hidden);
    // The entry made on demand goes into devicesByNumber alone; the list of drives the controller
    // reported does not grow.
    EXPECT_EQ(logical.logicalDevices.size(), listed);
    EXPECT_EQ(model->Log().size(), before); // masked look-ups send nothing
}

TEST_F(IteratorTest, VolumesAndTheirExtents)
{
    StorageVolumeIterator volumes(controller);
    std::vector<std::string> nodes;
    for (const std::string& h : volumes.volumes)
        nodes.push_back(Field(h, Core::SysMod::SPID_DEVICE_NODE));
    EXPECT_EQ(nodes, (std::vector<std::string>{"/dev/sda", "/dev/sdb"}));
    // sda: /boot and swap; sdb is mounted whole.
    const unsigned long long expected[] = {2, 1};
    // Runs in step with the volumes, so expected must follow the order checked above: sda, then
    // sdb.
    std::size_t i = 0;
    for (const std::string& h : volumes.volumes) {
        StorageExtentIterator extents(h);
        EXPECT_EQ(extents.size(), expected[i++]);
        // Counts the steps of a real walk, because size() alone would not show that beginExtent
        // and endExtent enclose the same extents.
        unsigned long long steps = 0;
        for (StorageExtentIterator::iterator it = extents.beginExtent(); it != extents.endExtent(); ++it)
            ++steps;
        EXPECT_EQ(steps, extents.size());
    }
    // Text that cannot be read as a handle has to give an empty, still walkable range.
    StorageExtentIterator none(std::string("not a handle"));
    EXPECT_EQ(none.size(), 0u);
    EXPECT_TRUE(none.beginExtent() == none.endExtent());
}

} // namespace
