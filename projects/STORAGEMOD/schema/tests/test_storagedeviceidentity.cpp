// Identity strings, equality and updates of the enclosure-side, volume-side
// and array-side device classes.
#include <zlib.h>

#include "array.h"
#include "arraycontrollernames.h"
#include "diskextent.h"
#include "diskextentnames.h"
#include "drivecage.h"
#include "expander.h"
#include "expandernames.h"
#include "failedarraycontrollernames.h"
#include "hostbusadapternames.h"
#include "logicaldrive.h"
#include "mirrorgroup.h"
#include "paritygroup.h"
#include "paritygroupnames.h"
#include "remotevolume.h"
#include "remotevolumenames.h"
#include "schemaclasstestsupport.h"
#include "sensor.h"
#include "sep.h"
#include "sepnames.h"
#include "server.h"
#include "slot.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagevolume.h"
#include "storagevolumenames.h"
#include "tasks.h"
#include "transportmixins.h"
#include "ubmbackplane.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace SchemaTest;
namespace AC = Interface::StorageMod::ArrayController;

// Type texts for the storage systems that the tests place between the root and the device under
// test. The type decides whether a device below takes that system's text as its prefix: a SEP
// accepts the adapter, while a sensor accepts the failed controller but not the adapter.
const char* const kController = Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER;
const char* const kFailed = Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER;
const char* const kHBA = Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA;

// Builds a detached array with the given data and logical drives. The one empty map fills the four
// remaining drive lists, so an identity or dispatch check cannot depend on them.
DevicePtr arrayWith(unsigned short number, const PhysicalDriveMap& data, const LogicalDriveMap& logical,
                    Schema::Array::ArraySpareType spareType = Schema::Array::SPARE_TYPE_DEDICATED)
{
    PhysicalDriveMap none = driveMap({});
    return DevicePtr(new Schema::Array(number, logical, data, none, none, none, none,
                                       Common::list<Schema::Array::LogicalDriveDetails>(), spareType, false));
}

// Fills the list by push_back, so order and duplicates survive; the update test relies on this
// with {9, 9, 4}.
Common::list<unsigned short> listOf(std::initializer_list<unsigned short> numbers)
{
    Common::list<unsigned short> list;
    for (unsigned short n : numbers)
        list.push_back(n);
    return list;
}

// Copies the list into a vector so that one EXPECT_EQ can compare length, order and duplicates,
// and print both sides on failure.
std::vector<unsigned short> vectorOf(const Common::list<unsigned short>& list)
{
    return std::vector<unsigned short>(list.begin(), list.end());
}

// Computes the expected checksum independently of the classes under test: zlib's CRC-32, started
// at 0, over the raw bytes and written as unpadded decimal. Taking data() and size() rather than a
// C string keeps a zero byte from cutting the input short. The cast narrows zlib's unsigned long,
// which is 64 bits wide on some platforms, to the 32 bits that matter.
std::string crcText(const std::string& bytes)
{
    return std::to_string(static_cast<unsigned int>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()))));
}

// Root, then controller "AC:C" below it.
struct Tree {
    DevicePtr root = fixed("ROOT", "ROOT");
    DevicePtr controller = fixed(kController, "AC:C");
    // EXPECT is used because the ASSERT macros return from the enclosing function, which does not
    // compile in a constructor. The members above are already initialised when this body runs.
    Tree() { EXPECT_TRUE(root->receive(controller)); }
    // Hangs child below parent and hands it back, so that a test can build a chain in one
    // statement per device. receive() must answer true here: false means the child was merged into
    // an equal one already present, and the returned pointer would then not be part of the tree. A
    // failure is recorded but does not stop the test, since ASSERT cannot be used in a function
    // that returns a value.
    DevicePtr attach(DevicePtr parent, DevicePtr child)
    {
        EXPECT_TRUE(parent->receive(child));
        return child;
    }
};

// Builds one tree with devices at several depths and checks that an identity starts from the
// controller, not from the direct parent. The cage sits in an enclosure and the backplane below a
// SEP, yet neither intermediate device shows up in their texts. Parity and mirror groups differ:
// they continue the text of their logical drive.
TEST(StorageDeviceIdentity, BelowAControllerAndDetached)
{
    Tree t;
    DevicePtr enclosure = t.attach(t.controller, DevicePtr(new Schema::StorageEnclosure(1, "SN 1", "BOX ID 1")));
    // Bus 1, target 12 and port "1I" are joined without separators, which gives the key "1121I"
    // expected below.
    DevicePtr cage = t.attach(enclosure, DevicePtr(new Schema::DriveCage(1, 12, "1I", driveMap({}))));
    DevicePtr expander = t.attach(t.controller, DevicePtr(new Schema::Expander(handleWith("300"))));
    DevicePtr sep = t.attach(enclosure, DevicePtr(new Schema::SEP(handleWith("3"), false, "")));
    std::string key = "12:0";
    DevicePtr backplane = t.attach(sep, DevicePtr(new Schema::UBMBackplane(handleWith("3"), key)));
    DevicePtr sensor = t.attach(t.controller, DevicePtr(new Schema::Sensor(3)));
    std::string scan = "SurfaceScan";
    DevicePtr task = t.attach(t.controller, DevicePtr(new Schema::Tasks("", scan)));
    DevicePtr array = t.attach(t.controller, arrayWith(2, driveMap({0, 1}), logicalMap({3})));
    DevicePtr drive = t.attach(array, DevicePtr(new Schema::LogicalDrive(3, "")));
    DevicePtr parity = t.attach(drive, DevicePtr(new Schema::ParityGroup(3, Common::list<unsigned short>())));
    DevicePtr mirror = t.attach(drive, DevicePtr(new Schema::MirrorGroup(255, Common::list<unsigned short>())));

    struct Case {
        DevicePtr device;
        const char* identity;
    } cases[] = {
        {enclosure, "AC:C,SE:BOX ID 1"},
        {cage, "AC:C,DC:1121I"},
        {expander, "AC:C,E:300"},
        {sep, "AC:C,S:3"},
        {backplane, "AC:C,UBMBackplane:12:0"},
        {sensor, "AC:C,Sensor:3"},
        {task, "AC:C,Task:SurfaceScan"},
        {array, "AC:C,A:2"},
        {drive, "AC:C,LD:3"},
        {parity, "AC:C,LD:3,PG:3"},
        {mirror, "AC:C,LD:3,MG:255"},
    };
    // The unique id attribute must read the same as toString(), controller prefix included,
    // although the devices were constructed before they had a parent.
    for (const Case& c : cases) {
        EXPECT_EQ(c.device->toString(), c.identity);
        EXPECT_EQ(c.device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID), c.identity);
    }
    // These attributes carry the bare number as text, without the tag or prefix that the identity
    // adds.
    EXPECT_EQ(expander->getValueFor(Interface::StorageMod::Expander::ATTR_NAME_DEVICE_NUMBER), "300");
    EXPECT_EQ(enclosure->getValueFor(Interface::StorageMod::StorageEnclosure::ATTR_NAME_BOX), "1");
    EXPECT_EQ(parity->getValueFor(Interface::StorageMod::ParityGroup::ATTR_NAME_PARITY_GROUP_NUMBER), "3");

    // Without a storage system above them the devices keep tag and key; the
    // classes whose identity starts from the controller answer "xxx" while
    // they have no parent; a logical drive answers its number.
    std::string key2 = "12:1", name2 = "SurfaceScan";
    // The comma stays even when the storage system part in front of it is empty. In the next line
    // bus 2, target 0 and an empty port give "20".
    EXPECT_EQ(Schema::DriveCage(1, 12, "1I", driveMap({})).toString(), ",DC:1121I");
    EXPECT_EQ(Schema::DriveCage(2, 0, "", driveMap({})).toString(), ",DC:20");
    EXPECT_EQ(Schema::Expander(handleWith("300")).toString(), ",E:300");
    EXPECT_EQ(Schema::SEP(handleWith("3"), false, "").toString(), ",S:3");
    // With the flag set, the SEP takes its key from the third argument instead of the handle's
    // number. That argument is empty here, so nothing follows the tag, where the line above still
    // shows 3.
    EXPECT_EQ(Schema::SEP(handleWith("3"), true, "").toString(), ",S:");
    EXPECT_EQ(Schema::StorageEnclosure(1, "", "").toString(), ",SE:");
    EXPECT_EQ(Schema::Sensor(3).toString(), "xxx");
    EXPECT_EQ(Schema::UBMBackplane("", key2).toString(), "xxx");
    EXPECT_EQ(Schema::Tasks("", name2).toString(), "xxx");
    EXPECT_EQ(Schema::LogicalDrive(3, "").toString(), "3");
    EXPECT_EQ(arrayWith(2, driveMap({}), logicalMap({}))->toString(), ",A:2");
    EXPECT_EQ(Schema::ParityGroup(0, Common::list<unsigned short>()).toString(), ",PG:0");
}

// Shows which kinds of storage system lend their text to a device below them, using a host bus
// adapter and a failed controller in place of a working controller.
TEST(StorageDeviceIdentity, StorageSystemKinds)
{
    DevicePtr root = fixed("ROOT", "ROOT");
    DevicePtr hba = fixed(kHBA, "HBA:7");
    DevicePtr failed = fixed(kFailed, "FAC:F");
    ASSERT_TRUE(root->receive(hba));
    ASSERT_TRUE(root->receive(failed));

    // A SEP of an adapter's enclosure ends in its SAS address.
    DevicePtr enclosure(new Schema::StorageEnclosure(0, "", "ENCL"));
    // The enclosure has its own identity text, "ENCL", but the SEP inside it must skip that and
    // start with "HBA:7".
    ASSERT_TRUE(hba->receive(enclosure));
    // The flag selects the address as key, so the handle's number 9 must not appear in the
    // identity.
    DevicePtr sep(new Schema::SEP(handleWith("9"), true, "5000C500AABBCCDD"));
    ASSERT_TRUE(enclosure->receive(sep));
    EXPECT_EQ(sep->toString(), "HBA:7,S:5000C500AABBCCDD");

    DevicePtr sensor(new Schema::Sensor(1));
    ASSERT_TRUE(failed->receive(sensor));
    EXPECT_EQ(sensor->toString(), "FAC:F,Sensor:1");

    // With a parent but no controller above: tag and key alone.
    DevicePtr lost(new Schema::Sensor(4));
    // Unlike a detached sensor, which answers "xxx", this one has a parent. The adapter is not
    // accepted as its controller, so the prefix is merely empty.
    ASSERT_TRUE(hba->receive(lost));
    EXPECT_EQ(lost->toString(), ",Sensor:4");
}

// An identifier with unprintable bytes cannot be shown as it is, so the enclosure replaces it by
// "CHK_" and a checksum of those bytes. Equality and merging then work on the replacement, which
// is why the same bytes must give the same text in separate objects.
TEST(StorageDeviceIdentity, EnclosureIdentifierWithUnprintableBytesGetsAStableChecksum)
{
    // 0x7F is the DEL control character. One such byte among printable ones is enough to switch
    // the whole identifier to the checksum, which covers all four bytes and not just the odd one.
    const std::string raw = std::string("BOX\x7F", 4);
    Schema::StorageEnclosure first(1, "", raw), second(1, "", raw);
    EXPECT_EQ(first.uniqueIdentifier(), "CHK_" + crcText(raw));
    EXPECT_EQ(second.uniqueIdentifier(), first.uniqueIdentifier());
    EXPECT_TRUE(second == first);

    // 0x80 is negative where char is signed, and 0x01 is a control character. The checksum must
    // again be taken over the unchanged bytes.
    const std::string high = std::string("\x80\x01", 2);
    EXPECT_EQ(Schema::StorageEnclosure(1, "", high).uniqueIdentifier(), "CHK_" + crcText(high));
    // Blanks count as printable and are neither trimmed nor a reason for a checksum.
    EXPECT_EQ(Schema::StorageEnclosure(1, "", " SN WITH BLANKS ").uniqueIdentifier(), " SN WITH BLANKS ");

    // Rediscovered in a later pass, the box merges into the one kept.
    Tree t;
    ASSERT_TRUE(t.controller->receive(DevicePtr(new Schema::StorageEnclosure(1, "", raw))));
    // False means that an equal child was found and updated instead of a second one being added.
    // The count below confirms it from the tree itself.
    EXPECT_FALSE(t.controller->receive(DevicePtr(new Schema::StorageEnclosure(1, "", raw))));
    int children = 0;
    for (Core::Device::ChildIterator it = t.controller->beginChild(); it != t.controller->endChild(); ++it)
        ++children;
    EXPECT_EQ(children, 1);
}

// These classes build their identity without looking for a storage system, so the text has no
// leading comma and is complete while the object is detached.
TEST(StorageDeviceIdentity, ServerSlotAndRemoteVolumeNeedNoParent)
{
    Schema::Server server;
    EXPECT_EQ(server.toString(), "SERVER:");
    server.SetUniqueID("Machine X");
    EXPECT_EQ(server.toString(), "SERVER:Machine X");
    EXPECT_EQ(Schema::Slot("PCIe Slot 1").toString(), "Slot:PCIe Slot 1");
    EXPECT_TRUE(Schema::Slot("PCIe Slot 1") == Schema::Slot("PCIe Slot 1"));
    EXPECT_FALSE(Schema::Slot("PCIe Slot 1") == Schema::Slot("PCIe Slot 2"));

    namespace RV = Interface::StorageMod::RemoteVolume;
    // The five volumes differ only in the attributes they receive afterwards, since the identity
    // is put together from the attributes present. The identifier follows "RV:" directly, and a
    // volume number adds ",V:" and its text.
    Schema::RemoteVolume none, idOnly, numberOnly, both, other;
    idOnly.Receive(Core::Attribute(RV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, Core::AttributeValue(std::string("U"))));
    // An empty identifier leaves its place empty but does not suppress the number, hence
    // "RV:,V:3".
    numberOnly.Receive(Core::Attribute(RV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, Core::AttributeValue(std::string())));
    numberOnly.Receive(Core::Attribute(RV::ATTR_NAME_VOLUME_NUMBER, Core::AttributeValue(std::string("3"))));
    both.Receive(Core::Attribute(RV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, Core::AttributeValue(std::string("U"))));
    both.Receive(Core::Attribute(RV::ATTR_NAME_VOLUME_NUMBER, Core::AttributeValue(std::string("3"))));
    EXPECT_EQ(none.toString(), "RV:");
    EXPECT_EQ(idOnly.toString(), "RV:U");
    EXPECT_EQ(numberOnly.toString(), "RV:,V:3");
    EXPECT_EQ(both.toString(), "RV:U,V:3");
    // Sharing the identifier "U" is not enough: one has a volume number and the other does not.
    EXPECT_FALSE(both == idOnly);
    other.Receive(Core::Attribute(RV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER, Core::AttributeValue(std::string("U"))));
    EXPECT_TRUE(other == idOnly);
}

// Covers the order in which a volume chooses its key: the unique id if there is one, else the
// serial number with "VSN_" in front, else a checksum of the handle. The later part checks how
// that key and the access name decide whether a rediscovered volume merges.
TEST(StorageDeviceIdentity, StorageVolumeKeyRules)
{
    namespace SV = Interface::StorageMod::StorageVolume;
    const std::string handle = handleWith("5");
    // Blanks around the serial are trimmed for the key only. A serial of four blanks still counts
    // as present and gives a bare "VSN_"; only a truly empty one leads to the checksum.
    struct Case {
        const char* uniqueId;
        const char* serial;
        std::string key;
    } cases[] = {
        {"600508B1", "  SN12  ", "600508B1"},
        {"", "  AB12  ", "VSN_AB12"},
        {"", "    ", "VSN_"},
        {"", "", "CHK_" + crcText(handle)},
    };
    for (const Case& c : cases) {
        Schema::StorageVolume volume(handle, c.uniqueId, "MODEL", c.serial, "/dev/sda");
        EXPECT_EQ(volume.identityKey(), c.key) << c.serial;
        // The attributes must return the id and serial exactly as passed in, blanks included, even
        // where the key uses a trimmed form.
        EXPECT_EQ(volume.getValueFor(SV::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER), c.uniqueId);
        EXPECT_EQ(volume.getValueFor(SV::ATTR_NAME_VOLUME_SERIAL_NUMBER), c.serial);
        // Key and access name are joined without a separator, so key "K" with name "A" reads "KA"
        // further down.
        EXPECT_EQ(volume.toString(), ",SV:" + c.key + "/dev/sda");
    }

    // The checksum follows the whole handle text.
    EXPECT_NE(Schema::StorageVolume(handleWith("6"), "", "", "", "").identityKey(),
              Schema::StorageVolume(handle, "", "", "", "").identityKey());

    DevicePtr root = fixed("ROOT", "ROOT");
    DevicePtr hba = fixed(kHBA, "HBA:7");
    ASSERT_TRUE(root->receive(hba));
    DevicePtr volume(new Schema::StorageVolume(handle, "K", "", "", "A"));
    ASSERT_TRUE(hba->receive(volume));
    EXPECT_EQ(volume->toString(), "HBA:7,SV:KA");
    // Access names differing only in surrounding blanks: the same volume.
    EXPECT_FALSE(hba->receive(DevicePtr(new Schema::StorageVolume(handle, "K", "", "", "  A "))));
    // The access name is part of the identity: the same handle and key under "B" make a second
    // volume beside "KA".
    EXPECT_TRUE(hba->receive(DevicePtr(new Schema::StorageVolume(handle, "K", "", "", "B"))));

    // The size is 2^64 - 1, the largest unsigned 64-bit value. Read through a signed type it would
    // print as -1, so the attribute check below proves that the full range survives.
    DevicePtr extent(new Schema::DiskExtent(0, 0, 18446744073709551615ull, "p1", "/", false));
    ASSERT_TRUE(volume->receive(extent));
    namespace DE = Interface::StorageMod::DiskExtent;
    // An extent continues the whole identity of its volume, access name included, instead of
    // starting from the adapter alone.
    EXPECT_EQ(extent->toString(), "HBA:7,SV:KA,DE:0");
    EXPECT_EQ(extent->getValueFor(DE::ATTR_NAME_DISK_EXTENT_OFFSET), "0");
    EXPECT_EQ(extent->getValueFor(DE::ATTR_NAME_DISK_EXTENT_SIZE), "18446744073709551615");
    EXPECT_EQ(extent->getValueFor(DE::ATTR_NAME_DISK_EXTENT_WINDOWS_DYNAMIC_DISK),
              DE::ATTR_VALUE_DISK_EXTENT_WINDOWS_DYNAMIC_DISK_FALSE);
    // The attribute must be absent, not present with an empty text.
    EXPECT_FALSE(extent->hasAttribute(DE::ATTR_NAME_DISK_EXTENT_GUID));
    // Extent 0 returns with another offset, size, fifth argument and flag, yet it merges, because
    // these do not take part in equality.
    EXPECT_FALSE(volume->receive(DevicePtr(new Schema::DiskExtent(0, 5, 5, "p1", "", true))));
    EXPECT_TRUE(volume->receive(DevicePtr(new Schema::DiskExtent(1, 5, 5, "p2", "", true))));
}

// A rediscovered sensor, backplane or task merges into the adopted one
// (the new object still has no parent when it is compared).
TEST(StorageDeviceEquality, RediscoveredLeavesMergeIntoTheKeptOnes)
{
    Tree t;
    std::string scan = "SurfaceScan", other = "Other";
    // Once adopted, the sensor reads "AC:C,Sensor:3", while the new one offered next still reads
    // "xxx". Comparing identity texts would therefore add a duplicate on every pass; the classes
    // have to compare their own keys.
    ASSERT_TRUE(t.controller->receive(DevicePtr(new Schema::Sensor(3))));
    EXPECT_FALSE(t.controller->receive(DevicePtr(new Schema::Sensor(3))));
    EXPECT_TRUE(t.controller->receive(DevicePtr(new Schema::Sensor(4))));
    ASSERT_TRUE(t.controller->receive(DevicePtr(new Schema::Tasks("", scan))));
    EXPECT_FALSE(t.controller->receive(DevicePtr(new Schema::Tasks("", scan))));
    EXPECT_TRUE(t.controller->receive(DevicePtr(new Schema::Tasks("", other))));

    DevicePtr sep(new Schema::SEP(handleWith("12"), false, ""));
    ASSERT_TRUE(t.controller->receive(sep));
    std::string key = "12:0", key1 = "12:1";
    // The backplane follows the same rule one level deeper, with a SEP as parent: "12:0" merges
    // the second time, and "12:1" is a new child.
    ASSERT_TRUE(sep->receive(DevicePtr(new Schema::UBMBackplane("", key))));
    EXPECT_FALSE(sep->receive(DevicePtr(new Schema::UBMBackplane("", key))));
    EXPECT_TRUE(sep->receive(DevicePtr(new Schema::UBMBackplane("", key1))));
}

// Pins down what operator== looks at in each family of classes. The objects are detached
// throughout, so the results rest on their own data and not on a controller prefix.
TEST(StorageDeviceEquality, ClassAndKeyRules)
{
    std::string a = "1:0";
    // Same identity text, other class: never equal.
    Schema::Sensor sensor(3);
    Schema::UBMBackplane backplane("", a);
    // Both texts are "xxx" because neither object has a parent, so the comparison has to check the
    // class as well, and in both directions.
    EXPECT_EQ(sensor.toString(), backplane.toString());
    EXPECT_FALSE(sensor == backplane);
    EXPECT_FALSE(backplane == sensor);

    // Drive cages: bus, target and port; not the installed drives.
    EXPECT_TRUE(Schema::DriveCage(1, 2, "1I", driveMap({1})) == Schema::DriveCage(1, 2, "1I", driveMap({5})));
    EXPECT_FALSE(Schema::DriveCage(1, 2, "1I", driveMap({})) == Schema::DriveCage(1, 2, "2I", driveMap({})));
    // Bus 11 with target 2 and bus 1 with target 12 both join to the key "112". The cages must
    // still differ, so equality has to compare the separate fields and not the joined text.
    EXPECT_FALSE(Schema::DriveCage(11, 2, "", driveMap({})) == Schema::DriveCage(1, 12, "", driveMap({})));

    // Expanders and SEPs: the same device by base id and protocol address;
    // the SEP's identifier plays no part.
    EXPECT_TRUE(Schema::Expander(handleWith("1", "B", "CISS:01")) == Schema::Expander(handleWith("2", "B", "CISS:01")));
    EXPECT_FALSE(Schema::Expander(handleWith("1", "B", "CISS:01")) == Schema::Expander(handleWith("1", "B", "CISS:02")));
    EXPECT_TRUE(Schema::SEP(handleWith("1"), true, "ABC") == Schema::SEP(handleWith("1"), false, ""));

    // Groups and logical drives: the type attribute and the number text.
    Common::list<unsigned short> members;
    Schema::ParityGroup parity(3, members);
    Schema::MirrorGroup mirror(3, members);
    // Both groups have number 3; only their type keeps them apart.
    EXPECT_FALSE(parity == mirror);
    EXPECT_FALSE(mirror == parity);
    // Neither a group's members nor a logical drive's second argument affects equality, so an
    // object found again after a change still meets its older self.
    EXPECT_TRUE(parity == Schema::ParityGroup(3, listOf({7})));
    EXPECT_TRUE(Schema::LogicalDrive(3, "a") == Schema::LogicalDrive(3, "b"));
    EXPECT_FALSE(Schema::LogicalDrive(3, "a") == Schema::LogicalDrive(4, "a"));
    EXPECT_FALSE(Schema::LogicalDrive(3, "a") == parity);
}

// UpdateWith() is how a kept object takes over the state of an equal one found later. The lists
// must be replaced rather than appended to, and an argument that is null or of another class must
// leave the object as it was.
TEST(StorageDeviceUpdate, EnclosureCageAndGroupTakeOverTheirState)
{
    Schema::StorageEnclosure kept(1, "", "ID");
    // This location and the handle below are the old state; neither may remain after the update.
    kept.AddDriveCageLocation(Schema::StorageEnclosure::DriveCageLocation(1, 0));
    kept.m_DriveHandleList.push_back("first");
    Schema::StorageEnclosure* fresh = new Schema::StorageEnclosure(1, "", "ID");
    // freshPtr owns the enclosure. The raw pointer is kept only to reach members of the concrete
    // class and is valid as long as freshPtr lives.
    DevicePtr freshPtr(fresh);
    fresh->AddDriveCageLocation(Schema::StorageEnclosure::DriveCageLocation(2, 1));
    // The same location is added twice on purpose: the list keeps duplicates, so the updated
    // object must show two entries.
    fresh->AddDriveCageLocation(Schema::StorageEnclosure::DriveCageLocation(2, 1));
    fresh->m_DriveHandleList.push_back("second");
    fresh->m_SEP = DevicePtr(new Schema::SEP(handleWith("3"), false, ""));
    kept.UpdateWith(freshPtr);
    ASSERT_EQ(kept.driveCageLocationList().size(), 2u);
    for (const Schema::StorageEnclosure::DriveCageLocation& location : kept.driveCageLocationList()) {
        EXPECT_EQ(location.first, 2);
        EXPECT_EQ(location.second, 1);
    }
    // The SEP is shared by pointer, not cloned, so both enclosures refer to the same object.
    EXPECT_EQ(kept.m_SEP.get(), fresh->m_SEP.get());
    // The drives behind the enclosure are the ones listed now: a swapped
    // drive is found, a pulled one is no longer asked.
    ASSERT_EQ(kept.m_DriveHandleList.size(), 1u);
    EXPECT_EQ(*kept.m_DriveHandleList.begin(), "second");
    // Neither a null pointer nor a sensor can supply enclosure state, so both calls must return
    // without touching the two locations.
    kept.UpdateWith(DevicePtr());
    kept.UpdateWith(DevicePtr(new Schema::Sensor(1)));
    EXPECT_EQ(kept.driveCageLocationList().size(), 2u);

    Schema::DriveCage cage(1, 2, "1I", driveMap({1}));
    cage.UpdateWith(DevicePtr(new Schema::DriveCage(1, 2, "1I", driveMap({4, 9}, 17))));
    // Comparing whole maps also covers the second argument, 17, and shows that the entry for drive
    // 1 is gone.
    EXPECT_TRUE(cage.installedDriveList() == driveMap({4, 9}, 17));

    Common::list<unsigned short> oldMembers = listOf({1, 2}), newMembers = listOf({9, 9, 4});
    Schema::ParityGroup group(0, oldMembers);
    group.UpdateWith(DevicePtr(new Schema::ParityGroup(0, newMembers)));
    EXPECT_EQ(vectorOf(group.groupList()), (std::vector<unsigned short>{9, 9, 4}));
    // A mirror group with the same number 0 is still the wrong class, so the parity group keeps
    // {9, 9, 4} in that order.
    group.UpdateWith(DevicePtr(new Schema::MirrorGroup(0, oldMembers)));
    EXPECT_EQ(vectorOf(group.groupList()), (std::vector<unsigned short>{9, 9, 4}));
}

// Checks the double dispatch: a device hands itself to a visitor only if that visitor handles its
// class, and otherwise reports that the operation cannot reach it. One object per class is enough,
// so the constructor arguments are mostly empty or zero.
TEST(StorageDeviceDispatch, OwnVisitorIsReachedOthersAreNot)
{
    std::string key = "k";
    // The order matters, because the checks at the end pick devices by position: 1 is the cage, 3
    // the sensor, 10 the array and 15 the remote volume. Add new classes at the end or adjust
    // those indices.
    DevicePtr devices[] = {
        DevicePtr(new Schema::StorageEnclosure(0, "", "")),
        DevicePtr(new Schema::DriveCage(0, 0, "", driveMap({}))),
        DevicePtr(new Schema::Expander(handleWith("1"))),
        DevicePtr(new Schema::Sensor(0)),
        DevicePtr(new Schema::SEP(handleWith("1"), false, "")),
        DevicePtr(new Schema::UBMBackplane("", key)),
        DevicePtr(new Schema::Tasks("", key)),
        DevicePtr(new Schema::Server()),
        DevicePtr(new Schema::Slot("s")),
        DevicePtr(new Schema::LogicalDrive(0, "")),
        arrayWith(0, driveMap({}), logicalMap({})),
        DevicePtr(new Schema::ParityGroup(0, Common::list<unsigned short>())),
        DevicePtr(new Schema::MirrorGroup(0, Common::list<unsigned short>())),
        DevicePtr(new Schema::StorageVolume("", "", "", "", "")),
        DevicePtr(new Schema::DiskExtent(0, 0, 0, "", "", false)),
        DevicePtr(new Schema::RemoteVolume()),
    };
    // This visitor handles none of the classes, so the loop must get the not-reachable status from
    // every device; the identity text names the one that fails.
    VisitsNothing nothing;
    for (DevicePtr& device : devices) {
        Core::OperationReturn result = nothing.visit(*device);
        EXPECT_EQ(result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS),
                  Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE)
            << device->toString();
    }

    Visiting<Schema::VisitorSensor, Schema::Sensor> sensorVisit;
    // The qualified name calls the general visit() of the base class, which accepts a device of
    // whatever class. The device then leads back to the sensor-specific handler, which the counter
    // records.
    EXPECT_TRUE(bool(sensorVisit.Core::DeviceOperation::visit(*devices[3])));
    EXPECT_EQ(sensorVisit.visits, 1);
    // A sensor operation on a drive cage does nothing.
    Core::OperationReturn other = sensorVisit.Core::DeviceOperation::visit(*devices[1]);
    EXPECT_FALSE(bool(other));
    // An unchanged count proves that the handler did not run for the cage, beyond the result being
    // false.
    EXPECT_EQ(sensorVisit.visits, 1);
    Visiting<Schema::VisitorArray, Schema::Array> arrayVisit;
    EXPECT_TRUE(bool(arrayVisit.Core::DeviceOperation::visit(*devices[10])));
    Visiting<Schema::VisitorRemoteVolume, Schema::RemoteVolume> remoteVisit;
    EXPECT_TRUE(bool(remoteVisit.Core::DeviceOperation::visit(*devices[15])));
}

TEST(StorageDeviceClone, CopiesCarryTheClassState)
{
    Tree t;
    DevicePtr enclosure = t.attach(t.controller, DevicePtr(new Schema::StorageEnclosure(1, "", "ID")));
    DevicePtr copy = enclosure->clone();
    // ASSERT ends the test here on a null copy, before the lines below dereference it.
    ASSERT_TRUE(copy.get() != nullptr);
    EXPECT_TRUE(*copy == *enclosure);
    // A cast to a reference throws std::bad_cast on the wrong class, so this also proves that the
    // clone is an enclosure and not just its base part.
    EXPECT_EQ(dynamic_cast<Schema::StorageEnclosure&>(*copy).uniqueIdentifier(), "ID");
}

} // namespace

namespace {

using namespace SchemaTest;

// A controller with its own command channel (no machine behind it).
class ChannelController : public Common::CloneableInherit<Core::DeviceComposite, DevicePtr, ChannelController>,
                          public ConcreteBMICDevice
{
public:
    // 64 is the limit for logical units and 1024 the one for physical units; the forwarding test
    // reads both back through devices further down. The type attribute set in the body marks this
    // object as a controller for code that goes by the type.
    ChannelController() : ConcreteBMICDevice("", 64, 1024)
    {
        Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(std::string(kController))));
    }
    ChannelController(const ChannelController&) = default;
    std::string toStringImpl() const override { return "AC:CHANNEL"; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }
};

// Devices below a controller have no command channel of their own; their BMICDevice calls must
// climb the tree to the controller's. Different depths are tried: the cage is two levels below the
// controller and the backplane three.
TEST(StorageDeviceForwarding, EnclosureSideDevicesReachTheControllersChannel)
{
    DevicePtr root = fixed("ROOT", "ROOT");
    DevicePtr controller(new ChannelController);
    ASSERT_TRUE(root->receive(controller));
    DevicePtr enclosure(new Schema::StorageEnclosure(1, "", "E"));
    ASSERT_TRUE(controller->receive(enclosure));
    DevicePtr cage(new Schema::DriveCage(1, 0, "1I", driveMap({})));
    ASSERT_TRUE(enclosure->receive(cage));
    DevicePtr sep(new Schema::SEP(handleWith("7"), false, ""));
    ASSERT_TRUE(enclosure->receive(sep));
    std::string key = "7:0";
    DevicePtr backplane(new Schema::UBMBackplane("", key));
    ASSERT_TRUE(sep->receive(backplane));

    // The cast goes sideways from the device class to the channel interface and throws if the
    // object does not implement it.
    BMICDevice& fromCage = dynamic_cast<BMICDevice&>(*cage);
    BMICDevice& fromBackplane = dynamic_cast<BMICDevice&>(*backplane);
    EXPECT_EQ(fromCage.maxPhysicalUnits(), 1024);
    EXPECT_EQ(fromBackplane.maxLogicalUnits(), 64);
    // Written through the cage and read through the backplane, the size is found only if both
    // calls end in the controller's single cache. A cache per device would lose it.
    fromCage.WriteSizeToCacheFor(0x65, 1537);
    EXPECT_EQ(fromBackplane.readSizeFromCacheFor(0x65), 1537u);

    // A slot below its server finds no controller channel.
    DevicePtr server(new Schema::Server());
    ASSERT_TRUE(root->receive(server));
    DevicePtr slot(new Schema::Slot("PCIe 1"));
    ASSERT_TRUE(server->receive(slot));
    // The slot still offers the interface, but its ancestors are only a server and the root. The
    // answer must then be 0 rather than a failure.
    EXPECT_EQ(dynamic_cast<BMICDevice&>(*slot).maxPhysicalUnits(), 0);
}

} // namespace
