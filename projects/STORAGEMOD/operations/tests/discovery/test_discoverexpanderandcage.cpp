// Expanders below a controller and below enclosures, and the drive cages of
// an enclosure, from crafted identify and bus-parameter replies.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "deviceiterators.h"
#include "discoverdrivecage.h"
#include "discoverexpander.h"
#include "discoverytestmachine.h"
#include "drivecage.h"
#include "drivecagenames.h"
#include "expander.h"
#include "expandernames.h"
#include "modroot.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"

namespace {

namespace EX = Interface::StorageMod::Expander;
namespace DC = Interface::StorageMod::DriveCage;
namespace AC = Interface::StorageMod::ArrayController;
// Shared ownership of a tree node; the tests hold devices through it while they walk or clear the
// tree.
typedef Common::shared_ptr<Core::Device> DevicePtr;

// Turns a byte table into a simulator reply. The length the command asked for goes along with the
// bytes, so the handlers below can build full-size tables and leave the transfer length to the
// reply.
Sim::ScsiReply reply(const std::vector<std::uint8_t>& bytes, const Sim::ScsiCommand& command)
{
    Sim::ScsiReply out;
    out.Answer(bytes, command.dataInLength);
    return out;
}

// Fixture that places the rack-server controller under a root and lets a test script what the
// expander says about itself. identify() sets the answer to opcode 0x15, enclosure() hangs a box
// below the controller, and childrenOf() picks the results out of the tree by class. A test sets
// the answers first, then runs visit(), then reads the children.
class BelowTheController : public RackServerController {
protected:
    void SetUp() override
    {
        // The base SetUp() must run first: the lines below use the device and the model it
        // prepares.
        RackServerController::SetUp();
        root.receive(device);
        // From here on the tests use the node the root holds as its first child, not the pointer
        // that was handed in, so device is the object inside the tree.
        device = *root.beginChild();
        PhysicalDeviceIterator devices(dynamic_cast<ConcreteSCSIDevice&>(*device));
        // begin(5) is dereferenced on the next line, so an empty list has to stop SetUp() here.
        ASSERT_NE(devices.size(5), 0u);
        expanderNumber = Schema::Expander(*devices.begin(5)).bmicIndex();
        // Drops what the setup put in the model's log, so a test body starts with an empty one.
        model->Log().clear();
    }
    // The expander's identify reply.
    void identify(std::uint8_t boxIndex, std::uint8_t physicalBox, const char* port, const char* connector,
                  std::uint8_t active = 0, std::uint8_t present = 0x01)
    {
        // The handler copies its arguments, but port and connector are copied as pointers only.
        // The texts behind them must outlive the handler, as string literals do.
        model->SetBmicAnswer(0x15, [=](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            // Fields that are not written below read as zero.
            std::vector<std::uint8_t> r(3072, 0);
            std::memcpy(&r[12], "EXPVEND ", 8);
            std::memcpy(&r[52], "SIM EXPANDER 12G", 16);
            std::memcpy(&r[92], "0100    ", 8);
            // The port text has room for two characters, bytes 112 and 113; byte 114 is
            // overwritten by the physical box on the next line.
            std::memcpy(&r[112], port, std::strlen(port));
            r[114] = physicalBox;
            // The bytes are published in this order as hex text, "123456789ABCDEF0".
            const std::uint8_t wwid[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
            std::memcpy(&r[142], wwid, 8);
            // 0xFF here stands for an expander in no box. Another value, such as 3 or 0x33, ties
            // it to the enclosure with that box index.
            r[1220] = boxIndex;
            // One bit per path: the active path n counts only if bit n is set. With active 1, 0x02
            // makes it present and 0x01 does not.
            r[1736] = present;
            r[1738] = active;
            // Short port names, two characters per path: path 0 is "1I", path 1 is "2I", up to
            // path 7 with "8I".
            std::memcpy(&r[1739], "1I2I3I4I5I6I7I8I", 16);
            // Path i leads to box i + 1, so active path 1 must be published as box "2", which
            // shows that the index was applied.
            for (int i = 0; i < 8; ++i)
                r[1755 + i] = static_cast<std::uint8_t>(i + 1);
            // Long connector names take eight bytes per path, from 1951 up to 2014. Path 1 lands
            // at 1959. The modulo keeps the write inside the table when a test claims path 8: the
            // name then goes to slot 0, and a reader that followed index 8 would meet the text
            // written at 2015 instead.
            std::memcpy(&r[1951 + 8 * (active % 8)], connector, std::strlen(connector));
            std::memcpy(&r[2015], "PASTNAME", 8);  // just past the eight names
            return reply(r, command);
        });
    }
    // Adds an enclosure with two drive cage locations below the controller and returns the node
    // found in the tree under that id, or a null pointer if there is none. A null boxIndex leaves
    // the box index attribute unpublished. Callers that need several enclosures must give each its
    // own id, because the search stops at the first match.
    DevicePtr enclosure(const char* boxIndex, const std::string& id = "ENC1")
    {
        Schema::StorageEnclosure* fresh = new Schema::StorageEnclosure(1, "SER", id);
        if (boxIndex)
            Core::AttributePublisher::Publish(*fresh, Interface::StorageMod::StorageEnclosure::ATTR_NAME_BOX_INDEX, boxIndex);
        // The pair (2, 5) is later asked for as parameter 0x0502 and (3, 0) as 0x0003: the first
        // number goes in the low byte, the second in the byte above it. The cage test depends on
        // these two values and on their order.
        fresh->AddDriveCageLocation(Schema::StorageEnclosure::DriveCageLocation(2, 5));
        fresh->AddDriveCageLocation(Schema::StorageEnclosure::DriveCageLocation(3, 0));
        // The shared pointer takes over the raw object; fresh is not used after this line.
        device->receive(DevicePtr(fresh));
        // The controller may have children of other classes and earlier enclosures, so the cast
        // and the id together choose the node.
        for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it) {
            Schema::StorageEnclosure* found = dynamic_cast<Schema::StorageEnclosure*>(it->get());
            if (found && found->uniqueIdentifier() == id)
                return *it;
        }
        return DevicePtr();
    }
    // Collects the children of one class in tree order. The result is a separate list, so a caller
    // may clear children from the parent while looping over it.
    template <class T>
    static std::vector<DevicePtr> childrenOf(DevicePtr parent)
    {
        std::vector<DevicePtr> found;
        for (Core::Device::ChildIterator it = parent->beginChild(); it != parent->endChild(); ++it)
            if (dynamic_cast<T*>(it->get()))
                found.push_back(*it);
        return found;
    }
    // Parent of the controller; SetUp() replaces device with this root's child.
    Schema::ModRoot root;
    // Index of the first expander the controller lists. The enclosure test puts it into a box's
    // list so that the expander is found there.
    unsigned short expanderNumber = 0;
};

// Checks that a visit to the controller takes only an expander with box index 0xFF, and that
// leaving one out is still a success.
TEST_F(BelowTheController, UnderTheControllerOnlyAnExpanderInNoBox)
{
    Operations::DiscoverExpander discover;
    Schema::ArrayController& controller = dynamic_cast<Schema::ArrayController&>(*device);
    // Box index 3 places the expander in a box, so no child appears below the controller.
    identify(3, 0, "2E", "");
    EXPECT_TRUE(static_cast<bool>(discover.visit(controller)));
    EXPECT_TRUE(childrenOf<Schema::Expander>(device).empty());

    identify(0xFF, 0xFF, "??", "");
    EXPECT_TRUE(static_cast<bool>(discover.visit(controller)));
    std::vector<DevicePtr> found = childrenOf<Schema::Expander>(device);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getValueFor(EX::ATTR_NAME_PORT), EX::ATTR_VALUE_PORT_UNKNOWN);
    EXPECT_FALSE(found[0]->hasAttribute(EX::ATTR_NAME_BOX));
    EXPECT_EQ(found[0]->getValueFor(EX::ATTR_NAME_WWID), "123456789ABCDEF0");
    EXPECT_EQ(found[0]->getValueFor(EX::ATTR_NAME_PRODUCT_ID), "SIM EXPANDER 12G");
    EXPECT_FALSE(found[0]->hasAttribute(EX::ATTR_NAME_ACTIVE_PATH_PORT));  // not multi-path
}

// Runs four replies through a controller that supports both long connector names and multiple
// paths. A usable long name replaces the port text, a blank one falls back to it, and the active
// path attributes appear only for a path that exists and is present.
TEST_F(BelowTheController, ConnectorNamesAndActivePaths)
{
    // Both gates are published by hand because this test does not run the operation that would
    // read them from the controller. Without them the connector names and the active path would
    // not come into play.
    Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED,
                                      "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE");
    Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_MULTI_PATH_SUPPORTED, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE);
    struct Case {
        const char* connector;
        std::uint8_t active, present;
        const char* port;
        const char* activePort;  // null: none
        const char* activeBox;
    } cases[] = {
        {"  1I    ", 1, 0x02, "1I", "1I", "2"},
        // A blank name: the port text, and the active path's own short name.
        {"        ", 0, 0x01, "2E", "1I", "1"},
        {"  1I    ", 1, 0x01, "1I", nullptr, nullptr},  // path 1 not present
        {"CN8", 8, 0xFF, "2E", nullptr, nullptr},      // no ninth path: nothing past the names
    };
    // In the first case "  1I    " sits in slot 1, is trimmed to "1I" and wins over the port text
    // "2E"; path 1 leads to box 2. In the last case active is 8, so the name in slot 0 is not used
    // and the port stays "2E".
    for (const Case& c : cases) {
        identify(0xFF, 7, "2E", c.connector, c.active, c.present);
        // The expander of the case before is removed, so that exactly one is found and none of its
        // old attributes can satisfy this case.
        for (DevicePtr old : childrenOf<Schema::Expander>(device))
            device->clear(old);
        Operations::DiscoverExpander().visit(dynamic_cast<Schema::ArrayController&>(*device));
        std::vector<DevicePtr> found = childrenOf<Schema::Expander>(device);
        ASSERT_EQ(found.size(), 1u) << c.connector;
        EXPECT_EQ(found[0]->getValueFor(EX::ATTR_NAME_PORT), c.port) << c.connector;
        EXPECT_EQ(found[0]->getValueFor(EX::ATTR_NAME_BOX), "7");
        // Presence of the box attribute is checked in both directions; the values are compared
        // only where the case expects an active path.
        EXPECT_EQ(found[0]->hasAttribute(EX::ATTR_NAME_ACTIVE_PATH_BOX), c.activeBox != nullptr) << c.connector;
        if (c.activeBox) {
            EXPECT_EQ(found[0]->getValueFor(EX::ATTR_NAME_ACTIVE_PATH_BOX), c.activeBox);
            EXPECT_EQ(found[0]->getValueFor(EX::ATTR_NAME_ACTIVE_PATH_PORT), c.activePort) << c.connector;
        }
    }
}

// Below an enclosure the list in the box's bus parameters is asked first, and the expander's own
// box index counts only if that list is empty. The expander claims box 0x33 throughout, so the
// four boxes differ only in what their lists say.
TEST_F(BelowTheController, UnderAnEnclosureItsListDecidesWhateverTheBox)
{
    // A local copy, so that the handler captures the number itself; naming the member inside it
    // would capture the fixture pointer instead.
    const unsigned short listed = expanderNumber;
    // Bus parameters per box index: count and list.
    std::map<std::uint8_t, std::pair<std::uint8_t, std::vector<unsigned short>>> boxes = {
        {4, {2, {1000, listed}}},                            // listed: taken whatever its box index
        {5, {2, {1000, 1001}}},                             // not listed
        {6, {200, std::vector<unsigned short>(16, 1000)}},     // a count above 16 reads 16 entries
        {0x33, {0, {}}},                                    // no list: its box index decides
    };
    // The box index asked for is in command byte 5. A box that is not in the map gets a count of
    // zero and an empty list.
    model->SetBmicAnswer(0x65, [=](Sim::ArrayController&, const Sim::ScsiCommand& command) {
        std::vector<std::uint8_t> r(1537, 0);
        auto it = boxes.find(command.cdb[5]);
        if (it != boxes.end()) {
            r[267] = it->second.first;
            // Entries are 16 bits wide, low byte first, from offset 373. For example, 1000
            // (0x03E8) as entry 0 is stored as E8 03. The bound of 16 keeps the list below offset
            // 405.
            for (std::size_t i = 0; i < it->second.second.size() && i < 16; ++i) {
                r[373 + 2 * i] = static_cast<std::uint8_t>(it->second.second[i]);
                r[373 + 2 * i + 1] = static_cast<std::uint8_t>(it->second.second[i] >> 8);
            }
            // Box 6 claims 200 entries and fills all 16 with 1000. A reader that followed the
            // count further would find the expander's number here, and the expected 0 expanders
            // would fail.
            r[373 + 32] = static_cast<std::uint8_t>(listed);  // a 17th entry, never read
        }
        return reply(r, command);
    });
    // 0x33 is 51 in decimal, the box index text of the last case. Box "4" gets the expander
    // although the index differs, because its list names it.
    identify(0x33, 0, "1E", "");
    struct Case {
        const char* box;
        std::size_t expanders;
    } cases[] = {{"4", 1}, {"5", 0}, {"6", 0}, {"51", 1}};
    for (const Case& c : cases) {
        // A separate id per case makes enclosure() return the new box and not one from an earlier
        // round.
        DevicePtr box = enclosure(c.box, std::string("ENC-") + c.box);
        ASSERT_TRUE(box);
        Operations::DiscoverExpander().visit(dynamic_cast<Schema::StorageEnclosure&>(*box));
        EXPECT_EQ(childrenOf<Schema::Expander>(box).size(), c.expanders) << c.box;
    }
}

// The filter admits the two kinds of parent that can hold expanders, a controller and an
// enclosure, and refuses an expander itself.
TEST_F(BelowTheController, ExpanderFilter)
{
    DevicePtr withBox = enclosure("4");
    Operations::DiscoverExpanderFilter filter;
    EXPECT_TRUE(filter.apply(device).allowed);
    EXPECT_TRUE(filter.apply(withBox).allowed);
    DevicePtr other(new Schema::Expander(""));
    device->receive(other);
    EXPECT_FALSE(filter.apply(childrenOf<Schema::Expander>(device)[0]).allowed);
}

// One command is sent for each cage location of the enclosure, and each answer becomes one cage.
// The two scripted answers differ in product text and connector number, so the test also covers
// the port's fallback from the long connector name to the short one.
TEST_F(BelowTheController, DriveCagesOfAnEnclosure)
{
    DevicePtr box = enclosure("4");
    // Opens the long connector name table; the port "2E" of the first cage comes from there.
    Core::AttributePublisher::Publish(*device, AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED,
                                      "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE");
    // The first handler records into this list by reference, so the list has to live as long as
    // that handler can be called. The handler set later captures nothing.
    std::vector<std::uint32_t> parameters;
    model->SetBmicAnswer(0x65, [&parameters](Sim::ArrayController&, const Sim::ScsiCommand& command) {
        // Command bytes 2 to 5 form one number, high byte first. Location (2, 5) arrives with 5 in
        // byte 4 and 2 in byte 5, which gives 0x0502.
        const std::uint32_t parameter = (command.cdb[2] << 24) | (command.cdb[3] << 16) | (command.cdb[4] << 8) | command.cdb[5];
        parameters.push_back(parameter);
        std::vector<std::uint8_t> r(1537, 0);
        std::memcpy(&r[8], "CAGEVEND", 8);
        // The long text fills all 16 characters and has no terminator in the field; the short one
        // leaves zeros behind it and must be published as "SHORT" alone.
        std::memcpy(&r[16], parameter == 0x0502 ? "SIM CAGE 8 BAYS!" : "SHORT", parameter == 0x0502 ? 16 : 5);
        std::memcpy(&r[32], "1.23", 4);
        r[37 + 16 + 1] = 0xFF;  // after the 16-byte map's predecessor: never read
        r[216] = parameter == 0x0502 ? 0x03 : 0x10;
        std::memcpy(&r[214], "1I", 2);
        r[266] = 12;
        // Connector 2 selects the eight bytes at 1210 + 8 * 2 = 1226, where "  2E    " is written
        // below. Connector 9 selects nothing, and the cage falls back to the "1I" at offset 214.
        r[425] = parameter == 0x0502 ? 2 : 9;  // 9: no such connector
        std::memcpy(&r[1210 + 16], "  2E    ", 8);
        return reply(r, command);
    });
    Operations::DiscoverDriveCage discover;
    EXPECT_TRUE(static_cast<bool>(discover.visit(dynamic_cast<Schema::StorageEnclosure&>(*box))));
    // The commands follow the order in which enclosure() added the locations, and the cages keep
    // that order below the box.
    EXPECT_EQ(parameters, std::vector<std::uint32_t>({0x0502, 0x0003}));
    std::vector<DevicePtr> cages = childrenOf<Schema::DriveCage>(box);
    ASSERT_EQ(cages.size(), 2u);
    EXPECT_EQ(cages[0]->getValueFor(DC::ATTR_NAME_PORT), "2E");
    EXPECT_EQ(cages[0]->getValueFor(DC::ATTR_NAME_PRODUCT_ID), "SIM CAGE 8 BAYS!");
    EXPECT_EQ(cages[0]->getValueFor(DC::ATTR_NAME_DRIVE_BAYS), "12");
    EXPECT_EQ(cages[0]->getValueFor(DC::ATTR_NAME_STATUS), DC::ATTR_VALUE_STATUS_OK);
    EXPECT_EQ(cages[1]->getValueFor(DC::ATTR_NAME_PORT), "1I");
    EXPECT_EQ(cages[1]->getValueFor(DC::ATTR_NAME_PRODUCT_ID), "SHORT");
    // A location that did not answer makes no cage and fails the listing:
    // the cages listed before stay.
    model->SetBmicAnswer(0x65, [](Sim::ArrayController&, const Sim::ScsiCommand&) {
        // Sense key 5h with code 24h is SCSI's "invalid field in CDB", a command the target
        // refuses.
        return Sim::ScsiReply::CheckConditionReply(0x05, 0x24, 0x00);
    });
    // The cages of the successful pass are removed first, so the empty list at the end proves that
    // the failed pass added nothing.
    for (DevicePtr old : cages)
        box->clear(old);
    EXPECT_FALSE(static_cast<bool>(discover.visit(dynamic_cast<Schema::StorageEnclosure&>(*box))));
    EXPECT_TRUE(childrenOf<Schema::DriveCage>(box).empty());
}

} // namespace
