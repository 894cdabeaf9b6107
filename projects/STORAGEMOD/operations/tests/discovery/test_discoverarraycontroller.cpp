// The root's array-controller discovery on adapter handles: naming and the
// allow/deny list, failed controllers and their status words, slot fields,
// PCI locations, identities, order and a second pass over the same root.
#include <gtest/gtest.h>

#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "arraycontrollernames.h"
#include "device.h"
#include "devicehandle.h"
#include "discoverarraycontroller.h"
#include "failedarraycontrollernames.h"
#include "modroot.h"
#include "modrootnames.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace Root = Interface::StorageMod::ModRoot;
using Operations::DiscoverArrayController;
typedef Common::shared_ptr<Core::Device> DevicePtr;
typedef std::map<std::string, std::string> Fields;

const char* const MODEL_235 = "7E570101";  // subsystem id; device id 7E570002
const char* const DORVEK_SUBSYSTEM = "7E580301";  // device id 7E570004: MODEL_272, family DORVEK

// A handle with the fields an adapter discovery fills; `changes` replaces
// fields by number.
std::string handle(const std::map<int, std::string>& changes)
{
    using namespace Core::SysMod;
    // Fields set neither below nor through `changes` stay empty strings. The keys of `changes`
    // index this array directly and without a bounds check, so each must be a SPID_ constant below
    // DEVICE_PROPERTY_COUNT.
    std::string table[DEVICE_PROPERTY_COUNT];
    table[SPID_DEVICE_ID] = "7E570002";
    table[SPID_SUBSYSTEM_ID] = MODEL_235;
    table[SPID_BASE_ID] = "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0";
    table[SPID_SLOT] = "S:3";
    // With a status other than "OK" the adapter becomes a failed controller without a command
    // being sent, so the tests on this handle need no machine behind it. A new case that changes
    // the status has to keep to that.
    table[SPID_STATUS] = "OFFLINE";
    table[SPID_DRIVER_NAME] = "qvdrv01";
    table[SPID_DRIVER_VERSION] = "3.4.20";
    table[SPID_SSD_PATH_SUPPORT] = "YES:ENABLED";
    table[SPID_PCI_LOCATION] = "0000030000";
    table[SPID_DESCRIPTION] = "Sim array function";
    // Applied after the defaults, so a case names only the fields it is about: handle({{SPID_SLOT,
    // "S:2"}}) is still an OFFLINE MODEL_235 adapter at location 0000030000.
    for (const auto& change : changes)
        table[change.first] = change.second;
    return toDeviceInfo(table);
}

// The identity the controller should carry, computed here from the fields.
std::string identity(const std::string& slot, const std::string& location, const std::string& baseId)
{
    // For the default handle this gives "S:3:0000030000:" followed by the base id. Nothing here
    // strips blanks, so the caller passes the slot already trimmed.
    std::string text = slot + ":" + location + ":" + baseId;
    // Zero-filled because the bytes after a short text go into the checksum as well; leftover
    // stack contents would make the result change from run to run.
    unsigned char buffer[256] = {};
    // Copying stops after 255 characters, so the last byte stays zero and the tail of a longer
    // text has no influence.
    for (size_t i = 0; i < text.size() && i < 255; ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    // The length is the whole buffer, not text.size(): the padding zeros are part of the identity,
    // and leaving them out would give another number. The result is written in decimal.
    return std::to_string(crc32(0L, buffer, 256));
}

// Copies the attributes into a map so that expectAttributes can tell a missing name from one that
// is present with an empty text.
Fields attributesOf(const DevicePtr& device)
{
    Fields out;
    for (Core::AttributeSource::const_iterator it = device->beginAttribute(); it != device->endAttribute(); ++it)
        out[it->first] = it->second.getText();
    return out;
}

// Attributes expected, and names expected absent ("" value).
void expectAttributes(const DevicePtr& device, const Fields& expected, const std::string& what)
{
    const Fields actual = attributesOf(device);
    // Only the listed names are looked at; further attributes on the device are no failure. Since
    // "" demands absence, an attribute that is present with an empty text fails its check. The
    // failures are non-fatal, so one run reports every mismatch, and `what` tells which row it
    // came from.
    for (const auto& e : expected) {
        const auto it = actual.find(e.first);
        if (e.second.empty())
            EXPECT_TRUE(it == actual.end()) << what << ": " << e.first << " = " << (it == actual.end() ? "" : it->second);
        else if (it == actual.end())
            ADD_FAILURE() << what << ": no " << e.first;
        else
            EXPECT_EQ(it->second, e.second) << what << ": " << e.first;
    }
}

// For tests that change the allow/deny list. The list outlives the root it was written through:
// setList uses a root of its own, and the static deviceForAdapter, which is given no root, still
// follows it. TearDown therefore puts back an empty DISABLED list, which names nothing to refuse,
// even when a test stops early on a failed assertion; otherwise later tests in the same process
// would lose controllers.
class AllowDenyReset : public ::testing::Test {
protected:
    void TearDown() override { setList(Root::ATTR_VALUE_MASK_TYPE_DISABLED, {}); }

    // DISABLED refuses the names given, ENABLED accepts only those names. The mask goes in as one
    // argument and each name as a further one under ATTR_NAME_CONTROLLER_NAME, using the attribute
    // value such as "ATTR_VALUE_CONTROLLER_NAME_MODEL_235", not the marketing name.
    static void setList(const std::string& mask, const std::vector<std::string>& names)
    {
        DevicePtr root = (new Schema::ModRoot())->getDevicePtr();
        Common::shared_ptr<Core::DeviceOperation> op(new Operations::WriteAllowedControllerDiscovery());
        op->SetArgument(Core::DeviceOperation::Argument(
            Core::DeviceOperation::ACTION_ABSOLUTE,
            Core::DeviceOperation::ArgumentValue(Root::ATTR_NAME_MASK_TYPE, Core::AttributeValue(mask))));
        for (const std::string& name : names)
            op->SetArgument(Core::DeviceOperation::Argument(
                Core::DeviceOperation::ACTION_ABSOLUTE,
                Core::DeviceOperation::ArgumentValue(AC::ATTR_NAME_CONTROLLER_NAME, Core::AttributeValue(name))));
        // A failure here is fatal only to setList itself: the test is marked failed, but the
        // calling body runs on.
        ASSERT_TRUE(root->perform(op));
    }
};

// Adapters that are not "OK" become failed controllers without a command:
// their status word, slot field and PCI location decide what they carry.
TEST(DiscoverArrayControllerAdapter, FailedControllersCarryTheirStatusSlotAndLocation)
{
    using namespace Core::SysMod;
    namespace FAC = Interface::StorageMod::FailedArrayController;
    const std::string LOCK = FAC::ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE;
    // `fields` goes to handle() as its changes, and `expected` to expectAttributes, where an empty
    // text means the attribute must be absent.
    struct Case {
        const char* what;
        std::map<int, std::string> fields;
        Fields expected;
    };
    // Lock-up codes are read as hexadecimal and published in decimal, unsigned: 1A gives 26 and
    // FFFFFFFF gives 4294967295. Location 00011A1F07 splits into 0001, 1A, 1F and 07, hence domain
    // 1, bus 26, device 31, function 7. Domain FFFF drops the domain alone, while a text of nine
    // or eleven digits publishes no part. The letter before the first colon of a slot field picks
    // which attributes the elements fill: in T:5:2 the 5 is the blade slot and the 2 the slot.
    const Case cases[] = {
        // Status words, in the order they are tested.
        {"missing node", {{SPID_STATUS, "MISSING_NODE"}},
         {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_MISSING_NODE"}, {LOCK, ""}}},
        {"offline", {{SPID_STATUS, "OFFLINE"}}, {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_OFFLINE"}}},
        {"power off", {{SPID_STATUS, "POWEROFF"}}, {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_POWEROFF"}}},
        {"bad driver", {{SPID_STATUS, "BAD_DRIVER"}},
         {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_SYS_PQI_DRIVER_CONFLICT"}}},
        {"lock-up code", {{SPID_STATUS, "FAILED:1A"}},
         {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_LOCKED_UP"}, {LOCK, "26"}}},
        {"eight-digit code", {{SPID_STATUS, "FAILED:FFFFFFFF"}},
         {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_LOCKED_UP"}, {LOCK, "4294967295"}}},
        // More than eight digits is no 32-bit code: none is published.
        {"over-long code", {{SPID_STATUS, "FAILED:123456789"}},
         {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_LOCKED_UP"}, {LOCK, ""}}},
        {"FAILED", {{SPID_STATUS, "FAILED"}}, {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_LOCKED_UP"}, {LOCK, ""}}},
        {"FAILED:", {{SPID_STATUS, "FAILED:"}}, {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_LOCKED_UP"}, {LOCK, ""}}},
        {"FAIL", {{SPID_STATUS, "FAIL"}}, {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_UNKNOWN"}, {LOCK, ""}}},
        {"case matters", {{SPID_STATUS, "offline"}}, {{AC::ATTR_NAME_STATUS, "ATTR_VALUE_STATUS_UNKNOWN"}}},

        // Driver fields.
        {"driver", {{SPID_SSD_PATH_SUPPORT, "YES:DISABLED"}},
         {{AC::ATTR_NAME_DRIVER_NAME, "qvdrv01"},
          {AC::ATTR_NAME_DRIVER_VERSION, "3.4.20"},
          {AC::ATTR_NAME_DRIVER_SUPPORTS_JOSKARN, AC::ATTR_VALUE_DRIVER_SUPPORTS_JOSKARN_TRUE},
          {AC::ATTR_NAME_DRIVER_ENABLES_JOSKARN, AC::ATTR_VALUE_DRIVER_ENABLES_JOSKARN_FALSE},
          {AC::ATTR_NAME_BUS_TYPE, AC::ATTR_VALUE_BUS_TYPE_PCI}}},
        {"driver enables", {{SPID_SSD_PATH_SUPPORT, "YES:ENABLED"}},
         {{AC::ATTR_NAME_DRIVER_SUPPORTS_JOSKARN, AC::ATTR_VALUE_DRIVER_SUPPORTS_JOSKARN_TRUE},
          {AC::ATTR_NAME_DRIVER_ENABLES_JOSKARN, AC::ATTR_VALUE_DRIVER_ENABLES_JOSKARN_TRUE}}},
        {"driver without", {{SPID_SSD_PATH_SUPPORT, "NO"}},
         {{AC::ATTR_NAME_DRIVER_SUPPORTS_JOSKARN, AC::ATTR_VALUE_DRIVER_SUPPORTS_JOSKARN_FALSE},
          {AC::ATTR_NAME_DRIVER_ENABLES_JOSKARN, AC::ATTR_VALUE_DRIVER_ENABLES_JOSKARN_FALSE}}},

        // PCI locations: ten hexadecimal digits, each part published in decimal.
        {"PCI location", {{SPID_PCI_LOCATION, "00011A1F07"}},
         {{AC::ATTR_NAME_PCI_DOMAIN, "1"}, {AC::ATTR_NAME_PCI_BUS, "26"}, {AC::ATTR_NAME_PCI_DEVICE, "31"},
          {AC::ATTR_NAME_PCI_FUNCTION, "7"}}},
        {"domain FFFF", {{SPID_PCI_LOCATION, "FFFF030000"}},
         {{AC::ATTR_NAME_PCI_DOMAIN, ""}, {AC::ATTR_NAME_PCI_BUS, "3"}, {AC::ATTR_NAME_PCI_DEVICE, "0"},
          {AC::ATTR_NAME_PCI_FUNCTION, "0"}}},
        {"short location", {{SPID_PCI_LOCATION, "000003000"}},
         {{AC::ATTR_NAME_PCI_DOMAIN, ""}, {AC::ATTR_NAME_PCI_BUS, ""}, {AC::ATTR_NAME_PCI_DEVICE, ""},
          {AC::ATTR_NAME_PCI_FUNCTION, ""}}},
        {"long location", {{SPID_PCI_LOCATION, "00000300000"}},
         {{AC::ATTR_NAME_PCI_DOMAIN, ""}, {AC::ATTR_NAME_PCI_FUNCTION, ""}}},

        // Slot fields of a failed controller: an ordinary slot is UNKNOWN.
        {"S:3", {{SPID_SLOT, "S:3"}}, {{AC::ATTR_NAME_SLOT, "UNKNOWN"}, {AC::ATTR_NAME_BLADE_SLOT, ""}}},
        {"UNKNOWN", {{SPID_SLOT, "UNKNOWN"}}, {{AC::ATTR_NAME_SLOT, "UNKNOWN"}}},
        {"T:5:2", {{SPID_SLOT, "T:5:2"}}, {{AC::ATTR_NAME_BLADE_SLOT, "5"}, {AC::ATTR_NAME_SLOT, "2"}}},
        {"C:1:2:3:4:5:6", {{SPID_SLOT, "C:1:2:3:4:5:6"}},
         {{AC::ATTR_NAME_CABINET, "1"}, {AC::ATTR_NAME_CELL, "2"}, {AC::ATTR_NAME_IO_CABINET, "3"},
          {AC::ATTR_NAME_IO_BAY, "4"}, {AC::ATTR_NAME_IO_CHASSIS, "5"}, {AC::ATTR_NAME_SLOT, "6"}}},
        {"M:7:2:1:4:X", {{SPID_SLOT, "M:7:2:1:4:X"}},
         {{AC::ATTR_NAME_ROOT_PORT, "7"}, {AC::ATTR_NAME_SLOT, "2"}, {AC::ATTR_NAME_CABINET, "1"},
          {AC::ATTR_NAME_BLADE, "4"}, {AC::ATTR_NAME_MEZZ_INFO, "X"}}},
        // Running out of separators: the rest repeats in every later element.
        {"M:7", {{SPID_SLOT, "M:7"}},
         {{AC::ATTR_NAME_ROOT_PORT, "7"}, {AC::ATTR_NAME_SLOT, "7"}, {AC::ATTR_NAME_CABINET, "7"},
          {AC::ATTR_NAME_BLADE, "7"}, {AC::ATTR_NAME_MEZZ_INFO, "7"}}},
        {"T:9", {{SPID_SLOT, "T:9"}}, {{AC::ATTR_NAME_BLADE_SLOT, "9"}, {AC::ATTR_NAME_SLOT, "9"}}},
        {"other kind", {{SPID_SLOT, "Q:4"}}, {{AC::ATTR_NAME_SLOT, "UNKNOWN"}, {AC::ATTR_NAME_CABINET, ""}}},

        // Identity texts, names and marketing names.
        {"ids", {},
         {{AC::ATTR_NAME_SUBSYSTEM_ID, std::to_string(0x7E570101u)},
          {AC::ATTR_NAME_SUBSYSTEM_ID_HEX, MODEL_235},
          {AC::ATTR_NAME_DEVICE_ID, std::to_string(0x7E570002u)},
          {AC::ATTR_NAME_DEVICE_ID_HEX, "7E570002"},
          {AC::ATTR_NAME_CONTROLLER_NAME, "ATTR_VALUE_CONTROLLER_NAME_MODEL_235"},
          {AC::ATTR_NAME_MARKETING_NAME, "VORN Sim Veldra S200e"}}},
        // A DORVEK-family controller's slot is "0b", whatever its slot field.
        {"DORVEK", {{SPID_SUBSYSTEM_ID, DORVEK_SUBSYSTEM}, {SPID_DEVICE_ID, "7E570004"}, {SPID_SLOT, "T:5:2"}},
         {{AC::ATTR_NAME_SLOT, "0b"}, {AC::ATTR_NAME_BLADE_SLOT, "5"},
          {AC::ATTR_NAME_CONTROLLER_NAME, "ATTR_VALUE_CONTROLLER_NAME_MODEL_272"}}},
    };
    for (const Case& c : cases) {
        DevicePtr device = DiscoverArrayController::deviceForAdapter(handle(c.fields));
        // Fatal, because the lines below dereference the pointer; a null device ends the whole
        // table, not just this row.
        ASSERT_TRUE(device) << c.what;
        EXPECT_EQ(device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE),
                  Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER)
            << c.what;
        expectAttributes(device, c.expected, c.what);
    }
}

// The identity is the CRC-32 of the trimmed slot, the PCI location and the
// base id, cut to 255 characters: texts that agree that far are one
// controller.
TEST(DiscoverArrayControllerAdapter, IdentityIsTheChecksumOfSlotLocationAndBaseId)
{
    using namespace Core::SysMod;
    // Has to equal the SPID_BASE_ID default in handle(), or the identities computed from it no
    // longer match.
    const std::string base = "/sys/devices/pci0000:00/0000:00:03.0/0000:03:00.0";
    // The blanks around the slot do not count: "  S:3 " must give the same checksum as "S:3".
    EXPECT_EQ(DiscoverArrayController::identityOf(handle({{SPID_SLOT, "  S:3 "}})), identity("S:3", "0000030000", base));
    DevicePtr device = DiscoverArrayController::deviceForAdapter(handle({}));
    ASSERT_TRUE(device);
    // The device's text form is the identity behind a "FAC:" prefix; the root test below finds its
    // children by it.
    EXPECT_EQ(device->toString(), "FAC:" + identity("S:3", "0000030000", base));

    // The part of the text ahead of the base id for the default slot and location: 3 + 1 + 10 + 1
    // = 15 characters.
    const std::string prefix = "S:3:0000030000:";
    const std::string longBase(300, 'b');
    // 255 - 15 = 240 characters, the most of a base id that still counts. The 300-character one
    // makes a text of 315, of which the last 60 are dropped.
    const std::string cut = longBase.substr(0, 255 - prefix.size());
    EXPECT_EQ(DiscoverArrayController::identityOf(handle({{SPID_BASE_ID, longBase}})),
              DiscoverArrayController::identityOf(handle({{SPID_BASE_ID, cut}})));
    // One character less leaves 254, so a zero stands where the last 'b' was. A CRC-32 always
    // differs when a single byte does, so this cannot fail by a chance collision.
    EXPECT_NE(DiscoverArrayController::identityOf(handle({{SPID_BASE_ID, cut.substr(1)}})),
              DiscoverArrayController::identityOf(handle({{SPID_BASE_ID, cut}})));
    // The two checks above compare the code only with itself; this one ties the cut to the
    // independent computation.
    EXPECT_EQ(DiscoverArrayController::identityOf(handle({{SPID_BASE_ID, longBase}})),
              identity("S:3", "0000030000", longBase));
}

TEST(DiscoverArrayControllerAdapter, SlotOrderIsTextual)
{
    using namespace Core::SysMod;
    // Compared as text, '1' comes before '2' in the third character, so slot 10 goes ahead of slot
    // 2. Sorting by number would change the order in which the root gets its controllers.
    EXPECT_TRUE(Operations::slotSortPredicate(handle({{SPID_SLOT, "S:10"}}), handle({{SPID_SLOT, "S:2"}})));
    EXPECT_FALSE(Operations::slotSortPredicate(handle({{SPID_SLOT, "S:2"}}), handle({{SPID_SLOT, "S:10"}})));
    // UNKNOWN reads as S:0.
    EXPECT_TRUE(Operations::slotSortPredicate(handle({{SPID_SLOT, "UNKNOWN"}}), handle({{SPID_SLOT, "S:1"}})));
    // Taken literally, "UNKNOWN" would come after "S:1", as 'U' follows 'S'; read as S:0 it comes
    // first. Against a real S:0 it is a tie, and a sort predicate must answer false for equal
    // elements.
    EXPECT_FALSE(Operations::slotSortPredicate(handle({{SPID_SLOT, "UNKNOWN"}}), handle({{SPID_SLOT, "S:0"}})));
}

// Keeps the root's own child order, so comparing the result checks order, count and identity at
// once.
std::vector<std::string> childIds(const DevicePtr& root)
{
    std::vector<std::string> ids;
    for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
        ids.push_back((*it)->toString());
    return ids;
}

// Unnamed and refused adapters leave no trace; the others are handed to
// the root in slot order; a second pass keeps the same objects and takes
// their fresh attributes.
TEST_F(AllowDenyReset, RootGetsNamedAllowedAdaptersInSlotOrderAndKeepsThemOnASecondPass)
{
    using namespace Core::SysMod;
    // The handles share one base id, so slot and PCI location are what keep their identities
    // apart.
    const std::string s2 = handle({{SPID_SLOT, "S:2"}, {SPID_PCI_LOCATION, "0000020000"}});
    const std::string s10 = handle({{SPID_SLOT, "S:10"}, {SPID_PCI_LOCATION, "0000100000"}});
    const std::string unknown = handle({{SPID_SLOT, "UNKNOWN"}, {SPID_PCI_LOCATION, "0000050000"}});
    // These ids belong to no known controller name. With slot S:1 it would come second, between
    // UNKNOWN and S:10, if it were let through.
    const std::string unnamed =
        handle({{SPID_SUBSYSTEM_ID, "12345678"}, {SPID_DEVICE_ID, "9ABCDEF0"}, {SPID_SLOT, "S:1"}});
    // Sorted by its slot field S:3, so it comes last, although the slot it publishes is "0b".
    const std::string dorvek = handle({{SPID_SUBSYSTEM_ID, DORVEK_SUBSYSTEM},
                                       {SPID_DEVICE_ID, "7E570004"},
                                       {SPID_SLOT, "S:3"},
                                       {SPID_PCI_LOCATION, "0000060000"}});

    DevicePtr root = (new Schema::ModRoot())->getDevicePtr();
    DiscoverArrayController discover;
    Common::list<std::string> handles;
    // Deliberately not in slot order, so that the expected order can only come from sorting.
    for (const std::string& h : {s2, unnamed, s10, dorvek, unknown})
        handles.push_back(h);
    discover.discoverAdapters(static_cast<Schema::ModRoot&>(*root), handles);
    // By sort text: UNKNOWN as S:0, then S:10, S:2 and S:3. The position of s2, index 2, is used
    // again below.
    const std::vector<std::string> order = {"FAC:" + DiscoverArrayController::identityOf(unknown),
                                            "FAC:" + DiscoverArrayController::identityOf(s10),
                                            "FAC:" + DiscoverArrayController::identityOf(s2),
                                            "FAC:" + DiscoverArrayController::identityOf(dorvek)};
    EXPECT_EQ(childIds(root), order);
    for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
        EXPECT_EQ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID), (*it)->toString());

    // Second pass: the same objects, with what the new pass found.
    std::vector<Core::Device*> first;
    // Addresses are collected instead of ids, because a controller built anew from the same fields
    // would carry the same id.
    for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
        first.push_back(it->get());
    Common::list<std::string> again;
    // Slot, location and base id are those of s2, and the status is no part of the identity, so
    // this handle must find the existing controller.
    again.push_back(handle({{SPID_SLOT, "S:2"}, {SPID_PCI_LOCATION, "0000020000"}, {SPID_STATUS, "FAILED:2B"}}));
    // Only one adapter is handed in, yet all four children are expected afterwards: a pass does
    // not remove controllers it was not given.
    discover.discoverAdapters(static_cast<Schema::ModRoot&>(*root), again);
    std::vector<Core::Device*> second;
    for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
        second.push_back(it->get());
    EXPECT_EQ(second, first);
    // Index 2 is s2. It was OFFLINE after the first pass, so the new status shows that the kept
    // object was refreshed; its code 2B is 2 * 16 + 11 = 43.
    EXPECT_EQ(first[2]->getValueFor(AC::ATTR_NAME_STATUS), "ATTR_VALUE_STATUS_LOCKED_UP");
    EXPECT_EQ(first[2]->getValueFor(
                  Interface::StorageMod::FailedArrayController::ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE),
              "43");

    // A refused name is left out, whatever its status.
    setList(Root::ATTR_VALUE_MASK_TYPE_DISABLED, {"ATTR_VALUE_CONTROLLER_NAME_MODEL_235"});
    // Refusal gives a null pointer, not a failed controller, although s2 is OFFLINE.
    EXPECT_FALSE(DiscoverArrayController::deviceForAdapter(s2));
    EXPECT_TRUE(DiscoverArrayController::deviceForAdapter(dorvek));
    // The same name under the opposite mask turns both answers round: now MODEL_235 is the only
    // one let through.
    setList(Root::ATTR_VALUE_MASK_TYPE_ENABLED, {"ATTR_VALUE_CONTROLLER_NAME_MODEL_235"});
    EXPECT_TRUE(DiscoverArrayController::deviceForAdapter(s2));
    EXPECT_FALSE(DiscoverArrayController::deviceForAdapter(dorvek));
}

TEST(DiscoverArrayControllerAdapter, ShapeOfTheOperation)
{
    DiscoverArrayController discover;
    EXPECT_EQ(discover.name(), Root::OPERATION_DISCOVER_ARRAY_CONTROLLERS);
    EXPECT_EQ(discover.eType(), Core::DeviceOperation::DISCOVER);
    EXPECT_EQ(discover.typeModifier(), Core::DeviceOperation::MODIFIER_DEFAULT);
    // The default filter: always available.
    EXPECT_TRUE(discover.pFilter()->apply(DevicePtr()).allowed);

    // Performed on a device it does not visit, it does nothing.
    DevicePtr failed = DiscoverArrayController::deviceForAdapter(handle({}));
    ASSERT_TRUE(failed);
    // perform takes the operation as a shared pointer, so the local `discover` cannot be used for
    // it.
    Common::shared_ptr<Core::DeviceOperation> op(new DiscoverArrayController());
    const Core::OperationReturn result = failed->perform(op);
    // The operation works on a root; on a failed controller that shows as a status in the result,
    // and no child is added.
    EXPECT_EQ(result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS),
              Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_PERFORM_NOT_REACHABLE);
    EXPECT_EQ(failed->beginChild(), failed->endChild());
}

}  // namespace
