// SEP discovery through an array controller of the simulated rack server:
// the identify-physical-drive reply of the enclosure processor decides its
// box, port and active path.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "device.h"
#include "devicehandle.h"
#include "discoverarraycontroller.h"
#include "discoversep.h"
#include "discoverstorageenclosure.h"
#include "discoverubmbackplane.h"
#include "sep.h"
#include "storageenclosure.h"
#include <map>
#include "arraycontroller.h"
#include "modroot.h"
#include "readarraycontrollerinfo.h"
#include "rackservertest.h"
#include "simmachine.h"
#include "storageadapteriterator.h"
#include "vornmodnames.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

// What the simulated enclosure processor reports; answer() lays it out as bytes. The defaults
// describe a processor that belongs to the controller itself, with port 1I in box 2, so a test
// sets just the fields it is about.
struct SepReply {
    // 255 stands for no box. Any test that wants the SEP under the controller keeps it; a box
    // index such as 3 keeps the SEP away.
    unsigned char boxIndex = 255;
    unsigned char activePath = 0;
    // One bit per path: 0x03 marks paths 0 and 1 as present.
    unsigned char pathsPresent = 0;
    const char* port = "1I";
    // Two characters per path; an empty string leaves the path's bytes zero.
    const char* pathPorts[8] = {"1I", "2I", "", "", "", "", "", ""};
    unsigned char physicalBox = 2;
    const char* activeLongName = "";  // eight bytes at the active path's entry
};

// Fixture holding a device tree with one controller picked from it. A test first installs a reply
// with answer(), then runs the discovery on the controller and reads the result from its children.
class RackServerSep : public DiscoveryTest::RackServerTest {
protected:
    void SetUp() override
    {
        // The base class must be set up first, because the machine used below comes from it. A
        // fatal failure there ends this SetUp too.
        ASSERT_NO_FATAL_FAILURE(RackServerTest::SetUp());
        // The controller in a tree, as discovery finds its storage system.
        root = (new Schema::ModRoot())->getDevicePtr();
        Operations::DiscoverArrayController controllers;
        // Fills the root with controllers; the search below has nothing to find before this.
        controllers.visit(static_cast<Schema::ModRoot&>(*root));
        // The controller on PCI bus 3 is the one the tests work on. It has to be the simulated
        // "ciss-a", whose replies answer() and boxes() replace.
        for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
            if ((*it)->getValueFor("ATTR_NAME_PCI_BUS") == "3")
                controller = *it;
        // The tests dereference controller without a check of their own, so a missing one must
        // stop here.
        ASSERT_TRUE(controller);
        Core::AttributePublisher::Publish(*controller, Common::pair<std::string, Core::AttributeValue>(
                                                           "ATTR_NAME_MULTI_PATH_SUPPORTED",
                                                           Core::AttributeValue("ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE")),
                                          false);
    }

    // Replaces the reply to command 0x15. The lambda holds its own copy of r, so a later change to
    // r has no effect until answer() is called again. The copy still points at the caller's texts,
    // which are string literals and so outlive it.
    void answer(const SepReply& r)
    {
        machine->Controller("ciss-a")->SetBmicAnswer(0x15, [r](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            Sim::ScsiReply reply;
            std::vector<std::uint8_t> data(3072, 0);
            // Sixteen characters, padded with spaces to fill the field without a terminator.
            const std::string product = "ENCPROD-01      ";
            std::copy(product.begin(), product.end(), data.begin() + 20);
            // The processor's own port is apart from the path table below, so a test can give the
            // two different names.
            data[112] = static_cast<std::uint8_t>(r.port[0]);
            data[113] = static_cast<std::uint8_t>(r.port[1]);
            data[114] = r.physicalBox;
            data[1220] = r.boxIndex;
            data[1736] = r.pathsPresent;
            data[1738] = r.activePath;
            // Path i has its two port characters at 1739 + 2 * i, so path 1 starts at 1741. The
            // inner loop stops at the end of a shorter text.
            for (int i = 0; i < 8; ++i)
                for (int k = 0; k < 2 && r.pathPorts[i][k]; ++k)
                    data[1739 + 2 * i + k] = static_cast<std::uint8_t>(r.pathPorts[i][k]);
            // The path boxes follow the eight port pairs, 1739 + 16 = 1755, with one byte per
            // path. Path 1 gets box 7, unlike the processor's own box 2.
            data[1755 + 1] = 7;
            // Long names take eight bytes per path from 1951, so path 1 is at 1959. The check on
            // activePath keeps a number such as 9 from writing behind the eight entries.
            for (int k = 0; k < 8 && r.activeLongName[k] && r.activePath < 8; ++k)
                data[1951 + 8 * r.activePath + k] = static_cast<std::uint8_t>(r.activeLongName[k]);
            data[1932 + 2] = 0x10;  // a UBM backplane behind the SEP
            // A command may ask for less than the full reply, and the reply must not be longer
            // than what was asked for.
            data.resize(std::min<std::size_t>(data.size(), command.dataInLength));
            reply.dataIn = data;
            return reply;
        });
    }

    // Picks the SEPs out of the controller's children by their type attribute, in child order.
    std::vector<DevicePtr> seps()
    {
        std::vector<DevicePtr> found;
        for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
            if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == "ATTR_VALUE_TYPE_SEP")
                found.push_back(*it);
        return found;
    }

    // Holds the tree for the whole test; controller refers to one of its children.
    DevicePtr root;
    DevicePtr controller;
};

TEST_F(RackServerSep, ActivePathWithinTheEightEntries)
{
    SepReply r;
    // Path 1 differs from the processor's own fields in both port and box, so a mix-up of the two
    // sources would show.
    r.activePath = 1;
    r.pathsPresent = 0x03;
    answer(r);
    Operations::DiscoverSEP discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> found = seps();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_PORT"), "1I");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_ACTIVE_PATH_PORT"), "2I");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_ACTIVE_PATH_BOX"), "7");
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_BOX"), "2");
    // The reply carries the product text ENCPROD-01; the marketing name is not in it.
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_MARKETING_NAME"), "SEPMODEL-05");
}

// An active path above 7 names no entry: the port field stands and no
// active-path attribute is published.
TEST_F(RackServerSep, ActivePathBeyondTheEntriesPublishesNone)
{
    SepReply r;
    r.activePath = 9;
    // All eight paths are present, so it is the number 9 alone that rules out the active path.
    r.pathsPresent = 0xFF;
    // Not a usable port name, so the published port is the unknown value instead of the raw
    // characters.
    r.port = "??";
    answer(r);
    Operations::DiscoverSEP discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> found = seps();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_PORT"), "ATTR_VALUE_PORT_UNKNOWN");
    EXPECT_FALSE(found[0]->hasAttribute("ATTR_NAME_ACTIVE_PATH_PORT"));
    EXPECT_FALSE(found[0]->hasAttribute("ATTR_NAME_ACTIVE_PATH_BOX"));
}

// With long connector names the active path's port is its long name
// trimmed, or the path's short name when the long one is blank, as the
// processor's own port and an expander's active path read.
TEST_F(RackServerSep, ActivePathPortOfLongConnectorNames)
{
    // Has to be set before the discovery runs, since it decides which of the two name tables is
    // read.
    Core::AttributePublisher::Publish(*controller, "ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED",
                                      "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE");
    // Where the long name is blank, the two ports part: the processor's own falls back to bytes
    // 112 and 113, which say 1I, and the active path to its entry in the path table, which says
    // 2I. Spaces and zero bytes both count as blank.
    const struct {
        const char* longName;
        const char* port;
        const char* activePort;
    } cases[] = {
        {"CN2     ", "CN2", "CN2"},
        {"        ", "1I", "2I"},
        {"", "1I", "2I"},
    };
    for (const auto& c : cases) {
        SepReply r;
        r.activePath = 1;
        r.pathsPresent = 0x03;
        r.activeLongName = c.longName;
        answer(r);
        // Removes the SEPs of the previous case so that the count of one and the values belong to
        // this reply. The loop runs over the copy that seps() returned, so clearing children does
        // not disturb it.
        for (DevicePtr old : seps())
            controller->clear(old);
        Operations::DiscoverSEP().visit(static_cast<Schema::ArrayController&>(*controller));
        std::vector<DevicePtr> found = seps();
        ASSERT_EQ(found.size(), 1u) << '"' << c.longName << '"';
        EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_PORT"), c.port) << '"' << c.longName << '"';
        EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_ACTIVE_PATH_PORT"), c.activePort) << '"' << c.longName << '"';
    }
}

// A processor of a box is not the controller's own.
TEST_F(RackServerSep, ProcessorOfABoxStaysOffTheController)
{
    SepReply r;
    // Any other field keeps its default, so the box index alone makes the difference.
    r.boxIndex = 3;
    answer(r);
    Operations::DiscoverSEP discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    EXPECT_TRUE(seps().empty());
}

// Controller boxes: box 0's serial holds a 7Fh byte (a "CHK_" identity,
// the same on a second pass); boxes 1 and 11 ("QX1" and "QX"), whose
// names run together into one text, stay two enclosures; a box merges only
// into the enclosure built from the same box; the status, port and path
// order of a new enclosure.
struct Box {
    // Copied as raw bytes, so it may hold characters that are not printable.
    std::string serial;
    // The tests set valid to 0x03 wherever the alarm and temperature bytes are meant to count
    // towards the status.
    unsigned char valid = 0, alarm = 0, temperature = 0;
    unsigned char activePath = 0, present = 0;
    const char* port = "1E";
};

// Adds simulated boxes to the fixture. boxes() installs the replies and reads the controller's
// information again; the enclosure discovery then runs against them, and enclosures() collects
// what it built.
class ControllerBoxes : public RackServerSep {
protected:
    // dualDomain: the identify reports dual domain enabled (feature byte 1
    // bit 7).
    void boxes(const std::map<unsigned int, Box>& answers, unsigned int count, bool dualDomain = false)
    {
        // Both replies are replaced on each call, so a second call with other boxes changes what
        // the same box number answers. The asserts at the end return from this helper, not from
        // the test that called it.
        auto sim = machine->Controller("ciss-a");
        sim->SetBmicAnswer(0x11, [count, dualDomain](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            Sim::ScsiReply reply;
            std::vector<std::uint8_t> data(1024, 0);
            // The number of enclosures the controller claims. The scan for boxes goes on until
            // that many are found, so it should match the boxes given.
            data[160] = static_cast<std::uint8_t>(count);
            data[186] = 0x02;   // yet-more flag 17: multi-path
            if (dualDomain)
                data[119] = 0x80;
            data.resize(std::min<std::size_t>(data.size(), command.dataInLength));
            reply.dataIn = data;
            return reply;
        });
        // The map is copied into the lambda; changing the caller's map afterwards has no effect.
        sim->SetBmicAnswer(0x65, [answers](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            Sim::ScsiReply reply;
            std::vector<std::uint8_t> data(1537, 0);
            // The box travels in CDB byte 5 (low byte of the index).
            const unsigned int box = command.cdb.size() > 5 ? command.cdb[5] : 0;
            // A box not in the map answers with zeros, which reads as no box there. That lets box
            // 11 be found after the gap from 2 to 10.
            auto it = answers.find(box);
            if (it != answers.end()) {
                const Box& b = it->second;
                data[36] = 1;
                const std::string product = "ENCPROD-24      ";
                std::copy(product.begin(), product.end(), data.begin() + 16);
                // The box also reports its own number, equal to the one it was asked by.
                data[105] = static_cast<std::uint8_t>(box);
                data[107] = b.alarm;
                data[108] = b.temperature;
                data[109] = b.valid;
                data[214] = static_cast<std::uint8_t>(b.port[0]);
                data[215] = static_cast<std::uint8_t>(b.port[1]);
                data[266] = 4;
                // The zero bytes that follow end the serial, as no length is sent with it.
                std::copy(b.serial.begin(), b.serial.end(), data.begin() + 268);
                data[423] = b.present;
                data[425] = b.activePath;
                // Paths 0 to 2 get ports 1E, 2E and 3E with boxes 10, 11 and 12; paths 3 to 7 stay
                // zero. The boxes start at 426 + 8 * 2 = 442, behind eight port pairs.
                const char* ports[] = {"1E", "2E", "3E"};
                for (int i = 0; i < 3; ++i) {
                    data[426 + 2 * i] = static_cast<std::uint8_t>(ports[i][0]);
                    data[427 + 2 * i] = static_cast<std::uint8_t>(ports[i][1]);
                    data[442 + i] = static_cast<std::uint8_t>(10 + i);
                }
            }
            data.resize(std::min<std::size_t>(data.size(), command.dataInLength));
            reply.dataIn = data;
            return reply;
        });
        // The status (and multi-path support, yet-more flag 17) come from
        // the information read.
        Operations::ReadArrayControllerInfo read;
        // Must come after both replies are in place, because it turns the identify bytes into the
        // attributes checked next and used by the enclosure discovery.
        read.visit(static_cast<Schema::ArrayController&>(*controller));
        ASSERT_EQ(controller->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
        ASSERT_EQ(controller->getValueFor("ATTR_NAME_MULTI_PATH_SUPPORTED"), "ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE");
    }

    // Returns the enclosures in child order, which the tests below match with the order in which
    // boxes are scanned.
    std::vector<DevicePtr> enclosures()
    {
        std::vector<DevicePtr> found;
        for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
            if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) == "ATTR_VALUE_TYPE_STORAGE_ENCLOSURE")
                found.push_back(*it);
        return found;
    }
};

TEST_F(ControllerBoxes, EachBoxIsItsOwnEnclosureAndKeepsItsChkIdentity)
{
    std::map<unsigned int, Box> answers;
    // The text is split because a hex escape takes all hex digits that follow: "\x7F0" would be
    // read as one character.
    answers[0].serial = std::string("SER\x7F") + "0";
    answers[0].valid = 0x03;
    answers[0].alarm = 0x01;         // fan failure
    answers[0].temperature = 0x01;   // warning
    // Serial QX1 with box 1 and serial QX with box 11 would both give QX110 when run together with
    // the second index 0.
    answers[1].serial = "QX1";
    answers[1].valid = 0x03;
    answers[11].serial = "QX";
    answers[11].valid = 0x03;
    answers[11].alarm = 0x10;        // fan degraded
    answers[11].temperature = 0x02;  // critical
    // Three boxes are claimed, so the scan has to go on past the empty numbers up to 11.
    boxes(answers, 3);
    Operations::DiscoverStorageEnclosure discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> found = enclosures();
    ASSERT_EQ(found.size(), 3u);
    // The static casts rely on enclosures() having checked the type, and the names on the scan
    // order 0, 1, 11.
    Schema::StorageEnclosure& box0 = static_cast<Schema::StorageEnclosure&>(*found[0]);
    Schema::StorageEnclosure& box1 = static_cast<Schema::StorageEnclosure&>(*found[1]);
    Schema::StorageEnclosure& box11 = static_cast<Schema::StorageEnclosure&>(*found[2]);
    EXPECT_EQ(box0.uniqueIdentifier().compare(0, 4, "CHK_"), 0) << box0.uniqueIdentifier();
    // A failed fan is critical by itself, even though the temperature is at warning.
    EXPECT_EQ(box0.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_CRITICAL");
    EXPECT_EQ(box1.uniqueIdentifier(), "QX110");
    EXPECT_EQ(box1.getValueFor("ATTR_NAME_BOX_INDEX"), "1");
    EXPECT_EQ(box1.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    EXPECT_EQ(box11.uniqueIdentifier(), "QX@11.0");
    EXPECT_EQ(box11.getValueFor("ATTR_NAME_BOX_INDEX"), "11");
    EXPECT_EQ(box11.getValueFor("ATTR_NAME_SERIAL_NUMBER"), "QX");
    // Here it is the other way round: the fan is merely degraded, and the critical temperature
    // decides.
    EXPECT_EQ(box11.getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_CRITICAL");
    for (Schema::StorageEnclosure* box : {&box0, &box1, &box11})
        EXPECT_EQ(box->driveCageLocationList().size(), 1u);

    // A second pass keeps the same objects.
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> again = enclosures();
    ASSERT_EQ(again.size(), 3u);
    // Compares the device pointers, so an equal but newly built enclosure would fail.
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].get(), found[i].get());
    EXPECT_EQ(static_cast<Schema::StorageEnclosure&>(*again[0]).uniqueIdentifier(), box0.uniqueIdentifier());
}

// A box's name: the serial (or the controller's id where the box gives
// none) with the box and second index run together where that reads one
// way only, told apart with separators everywhere else; no two boxes of
// these share one.
TEST_F(ControllerBoxes, BoxNamesNeverRunTogether)
{
    struct Case {
        const char* serial;
        unsigned char box, second;
        std::string name;
    };
    // Read at run time, since a box without a serial is named after the controller.
    const std::string controllerId = controller->getValueFor("ATTR_NAME_UNIQUE_ID");
    // QX1 with 1 and 0, QX with 11 and 0, and QX with 1 and 10 would all run together as QX110.
    // Here the short form appears for a one-digit box with second index 0 and a serial without
    // "@"; the rest get separators. Spaces around a serial are dropped first.
    const std::vector<Case> cases = {
        {"QX1", 1, 0, "QX110"},        {"QX", 11, 0, "QX@11.0"},     {"QX", 1, 10, "QX@1.10"},
        {"QX1", 1, 2, "QX1@1.2"},      {"A@B", 1, 0, "A@B@1.0"},     {"  QX1 ", 9, 0, "QX190"},
        {"", 3, 0, controllerId + "30"}, {"", 12, 0, controllerId + "@12.0"},
    };
    // Equal names collapse in the set, so its size falls below the number of cases if two boxes
    // share a name.
    std::set<std::string> names;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<unsigned int, Box> one;
        one[c.box].serial = c.serial;
        boxes(one, 1);
        Operations::DiscoverStorageEnclosure discover;
        Schema::ArrayController& array = static_cast<Schema::ArrayController&>(*controller);
        // Starts empty for each case, so its one entry is the name this call produced.
        Common::list<std::string> seen;
        bool asked = false;
        // Called for one box directly instead of through visit(), which lets the test choose the
        // second index. The simulated reply does not depend on that index.
        ASSERT_TRUE(discover.discover(array, array, c.box, c.second, seen, controller, asked));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front(), c.name);
        names.insert(seen.front());
    }
    EXPECT_EQ(names.size(), cases.size());
}

// The same box answering twice in one pass is one enclosure: merged
// stored values degraded fan and critical temperature give critical.
TEST_F(ControllerBoxes, MergedStatusPutsCriticalBeforeDegraded)
{
    std::map<unsigned int, Box> first;
    first[1].serial = "QX1";
    first[1].valid = 0x03;
    first[1].alarm = 0x10;        // fan degraded
    first[1].temperature = 0x02;  // critical
    boxes(first, 2);
    Operations::DiscoverStorageEnclosure discover;
    Schema::ArrayController& array = static_cast<Schema::ArrayController&>(*controller);
    // Shared by both calls below, which is what makes them one pass: the second answer finds its
    // name already seen and is merged.
    Common::list<std::string> seen;
    bool asked = false;
    ASSERT_TRUE(discover.discover(array, array, 1, 0, seen, controller, asked));
    std::map<unsigned int, Box> second;
    second[1].serial = "QX1";
    // The second answer is a healthy one: the same valid bits, with no alarm and no temperature
    // condition. It must not wipe out the first.
    second[1].valid = 0x03;
    boxes(second, 2);
    ASSERT_TRUE(discover.discover(array, array, 1, 0, seen, controller, asked));
    std::vector<DevicePtr> found = enclosures();
    ASSERT_EQ(found.size(), 1u);
    // Both answers add their cage location to the one enclosure.
    EXPECT_EQ(static_cast<Schema::StorageEnclosure&>(*found[0]).driveCageLocationList().size(), 2u);
    EXPECT_EQ(found[0]->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_CRITICAL");
}

// Dual domain: the active path first; an active path above 7 takes the
// port field.
TEST_F(ControllerBoxes, PathOrderAndPortBeyondTheEntries)
{
    std::map<unsigned int, Box> answers;
    answers[0].serial = "DD";
    answers[0].activePath = 1;
    // Bits 0 and 2, so the active path 1 is not marked present. It is listed all the same, and
    // first.
    answers[0].present = 0x05;
    answers[1].serial = "EE";
    answers[1].activePath = 9;
    answers[1].port = "7E";
    // Dual domain has to be on for the path list that is read below.
    boxes(answers, 2, true);
    ASSERT_EQ(controller->getValueFor("ATTR_NAME_DUAL_DOMAIN_ENABLED"), "ATTR_VALUE_DUAL_DOMAIN_ENABLED_TRUE");
    Operations::DiscoverStorageEnclosure discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> found = enclosures();
    ASSERT_EQ(found.size(), 2u);
    // The paths are a list of attribute maps, one map per path, so the order has to be read from
    // the value itself and not from a text.
    const Core::AttributeValueList paths =
        found[0]->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
    std::vector<std::string> ports;
    for (const Core::AttributeValue& path : paths)
    {
        Core::AttributeValueMap fields = path.value<Core::AttributeValueMap>();
        ports.push_back(fields["ATTR_NAME_PORT"].getText());
    }
    // The active path 1 leads, then the present paths 0 and 2 in rising order.
    EXPECT_EQ(ports, (std::vector<std::string>{"2E", "1E", "3E"}));
    // Path 9 has no entry, so the port comes from bytes 214 and 215.
    EXPECT_EQ(found[1]->getValueFor("ATTR_NAME_PORT"), "7E");
}

// Only paths 0 to 7 exist: an active path number beyond them (8, or 32 to
// 39 whose low five bits name a listed path) marks no path active.
TEST_F(ControllerBoxes, AnActivePathBeyondTheEightMarksNone)
{
    // 32, 33, 34 and 39 leave 0, 1, 2 and 7 in their low five bits, so a bit test that wraps at 32
    // would wrongly mark one of those paths. 8 is the first number past the end.
    const unsigned char numbers[] = {8, 32, 33, 34, 39};
    std::map<unsigned int, Box> answers;
    for (unsigned int i = 0; i < sizeof numbers; ++i) {
        // A different serial per box keeps the enclosures apart and tells in a failure message
        // which number went wrong.
        answers[i].serial = "AP" + std::to_string(numbers[i]);
        answers[i].activePath = numbers[i];
        // All eight paths are listed, so any path that a wrapped number could hit is there to be
        // checked.
        answers[i].present = 0xFF;
    }
    // The elements are single bytes, so sizeof gives their count, 5.
    boxes(answers, sizeof numbers, true);
    Operations::DiscoverStorageEnclosure discover;
    discover.visit(static_cast<Schema::ArrayController&>(*controller));
    std::vector<DevicePtr> found = enclosures();
    ASSERT_EQ(found.size(), sizeof numbers);
    for (const DevicePtr& enclosure : found) {
        const Core::AttributeValueList paths =
            enclosure->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
        // Exactly eight also shows that the number out of range did not add a path of its own.
        EXPECT_EQ(paths.size(), 8u) << enclosure->getValueFor("ATTR_NAME_SERIAL_NUMBER");
        for (const Core::AttributeValue& path : paths) {
            Core::AttributeValueMap fields = path.value<Core::AttributeValueMap>();
            EXPECT_EQ(fields["ATTR_NAME_IS_PATH_ACTIVE"].getText(), "ATTR_VALUE_IS_PATH_ACTIVE_FALSE")
                << enclosure->getValueFor("ATTR_NAME_SERIAL_NUMBER");
        }
    }
}

// Behind a SEP with the UBM flag: one backplane per descriptor, at most 32,
// keyed by device number and position, carrying their descriptors; a second
// pass updates the backplanes the SEP keeps.
TEST_F(RackServerSep, UbmBackplanesBehindTheSep)
{
    Core::AttributePublisher::Publish(*controller, Common::pair<std::string, Core::AttributeValue>(
                                                       "ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED",
                                                       Core::AttributeValue("ATTR_VALUE_ID_PHYS_DRIVE_INFO_SUPPORTED_TRUE")),
                                      false);
    // The default reply is enough, as answer() sets the UBM flag in every reply.
    answer(SepReply());
    Operations::DiscoverSEP seps;
    seps.visit(static_cast<Schema::ArrayController&>(*controller));
    // The local operation hides the member function of the same name, hence this->.
    std::vector<DevicePtr> found = this->seps();
    ASSERT_EQ(found.size(), 1u);
    DevicePtr sep = found[0];
    EXPECT_EQ(sep->getValueFor("ATTR_NAME_SEP_HAS_UBM_BACKPLANE"), "ATTR_VALUE_SEP_HAS_UBM_BACKPLANE_TRUE");

    unsigned char flash = 2;
    // The lambda keeps this pointer instead of a copy, so changing flash later alters the next
    // reply without installing a new one.
    unsigned char* flashOf = &flash;
    machine->Controller("ciss-a")->SetBmicAnswer(0x5C, [flashOf](Sim::ArrayController&, const Sim::ScsiCommand& command) {
        Sim::ScsiReply reply;
        std::vector<std::uint8_t> data(4096, 0);
        // Claims 40 backplanes, but the discovery takes 32. That many descriptors of 117 bytes end
        // at 4 + 32 * 117 = 3748, inside the 4096 bytes; 40 would end at 4684.
        data[1] = 40;
        for (unsigned int i = 0; i < 32; ++i) {
            std::uint8_t* d = &data[4 + 117 * i];
            d[0] = static_cast<std::uint8_t>(i);
            // The first descriptor has a known capability value, 3, and the others an unknown one,
            // 9, so both outcomes are checked.
            d[3] = i == 0 ? 3 : 9;
            d[12] = 'U';
            d[13] = 'B';
            d[14] = 'M';
            d[116] = *flashOf;
        }
        data.resize(std::min<std::size_t>(data.size(), command.dataInLength));
        reply.dataIn = data;
        return reply;
    });
    Operations::DiscoverUBMBackplane backplanes;
    // visit() is called directly below and does not show whether the operation accepts this SEP,
    // so the filter is asked on its own.
    EXPECT_TRUE(backplanes.pFilter()->apply(sep).allowed);
    backplanes.visit(static_cast<Schema::SEP&>(*sep));
    std::vector<DevicePtr> children;
    for (Core::Device::ChildIterator it = sep->beginChild(); it != sep->endChild(); ++it)
        children.push_back(*it);
    ASSERT_EQ(children.size(), 32u);
    const std::string number = sep->getValueFor("ATTR_NAME_DEVICE_NUMBER");
    // The first backplane's id ends in the SEP's device number and position 0.
    EXPECT_NE(children[0]->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID).find(",UBMBackplane:" + number + ":0"),
              std::string::npos) << children[0]->getValueFor(Interface::VORNMod::Device::ATTR_NAME_UNIQUE_ID);
    EXPECT_EQ(children[0]->getValueFor("ATTR_NAME_BACKPLANE_UBM_PROGRAMMING_CAPS"),
              "ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_VENDOR_SPECIFIC");
    EXPECT_EQ(children[1]->getValueFor("ATTR_NAME_BACKPLANE_UBM_PROGRAMMING_CAPS"),
              "ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_UNKNOWN");
    // The fixture writes three characters of text, yet the published id is 40 long: it is not cut
    // where the text ends.
    EXPECT_EQ(children[0]->getValueFor("ATTR_NAME_PRODUCT_ID").size(), 40u);
    // Flash value 2 reads as needed; the value 1 set below reads as success.
    EXPECT_EQ(children[0]->getValueFor("ATTR_NAME_FLASH_STATUS"), "ATTR_VALUE_FLASH_STATUS_NEEDED");

    flash = 1;
    backplanes.visit(static_cast<Schema::SEP&>(*sep));
    std::vector<DevicePtr> again;
    for (Core::Device::ChildIterator it = sep->beginChild(); it != sep->endChild(); ++it)
        again.push_back(*it);
    ASSERT_EQ(again.size(), 32u);
    // The same object with the new flash status shows that the backplane was updated in place, not
    // replaced.
    EXPECT_EQ(again[0].get(), children[0].get());
    EXPECT_EQ(again[0]->getValueFor("ATTR_NAME_FLASH_STATUS"), "ATTR_VALUE_FLASH_STATUS_SUCCESS");
}

}  // namespace
