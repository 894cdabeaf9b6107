// Arguments read from a capability tree: the listing with nested classes,
// and the refusals made before an operation runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arguments.h"
#include "capability.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "capabilitypublisher.h"
#include "commanderror.h"
#include "vornmodnames.h"
#include "words.h"

namespace {

namespace Cap = Interface::VORNMod::Capability;
using Client::Arguments::NameValue;

// Builds a small capability tree in memory, has the client describe it, and checks the text
// listing, the JSON and the refusals drawn from that description. argumentClass and value make the
// nodes, tree publishes them into one root, and the first two tests each start from a fresh tree,
// so neither depends on the other. The last test needs no tree: it checks how constants become
// words, both from the tables and by derivation.
typedef Common::shared_ptr<Core::Capability> Node;

// The defaults, single and closed, suit most classes in the tree; NAMES is the one that overrides
// them.
Node argumentClass(const std::string& name, const char* cardinality = Cap::ATTR_VALUE_CARDINALITY_SINGLE,
                   const char* range = Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED)
{
    return Node(new CapabilityClass(name, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, cardinality,
                                    Cap::ATTR_VALUE_ACTION_ABSOLUTE, range));
}

// The two flags are easy to swap at a call: default comes first, then current. With both left out
// the value carries neither mark in the listing.
Node value(const std::string& text, bool isDefault = false, bool isCurrent = false)
{
    return Node(new CapabilityInstance(Core::AttributeValue(text), isDefault, isCurrent));
}

// MODE (FAST with LEVEL below it, SLOW default and current), a plain node
// holding TARGET with DEPTH below the class, COUNT with bounds, NAMES
// multiple and open.
Node tree()
{
    Node root(new Core::Capability());
    Node mode = argumentClass("MODE");
    Node fast = value("FAST");
    Node level = argumentClass("LEVEL");
    // The order of publishing counts, because the expected listing and the JSON indices follow it:
    // 1 before 2, FAST before SLOW, and MODE, TARGET, COUNT, NAMES at the top.
    Core::CapabilityPublisher::Publish(*level, value("1", true));
    Core::CapabilityPublisher::Publish(*level, value("2"));
    // LEVEL hangs below the value FAST, not below MODE itself, which is what the listing shows as
    // "with MODE=FAST:".
    Core::CapabilityPublisher::Publish(*fast, level);
    Core::CapabilityPublisher::Publish(*mode, fast);
    Core::CapabilityPublisher::Publish(*mode, value("SLOW", true, true));
    Core::CapabilityPublisher::Publish(*root, mode);
    // This node is no argument class, and the listing shows no line for it: TARGET is expected at
    // the top level, as if published on the root.
    Node plain(new Core::Capability());
    Node target = argumentClass("TARGET");
    Core::CapabilityPublisher::Publish(*target, argumentClass("DEPTH"));
    Core::CapabilityPublisher::Publish(*plain, target);
    Core::CapabilityPublisher::Publish(*root, plain);
    Node count = argumentClass("COUNT");
    // The bounds are attributes of the class rather than values below it, so COUNT is listed with
    // "from 1 to 8" and no "=" lines.
    count->Receive(Core::Attribute(Cap::ATTR_NAME_MINIMUM_VALUE, Core::AttributeValue("1")));
    count->Receive(Core::Attribute(Cap::ATTR_NAME_MAXIMUM_VALUE, Core::AttributeValue("8")));
    Core::CapabilityPublisher::Publish(*root, count);
    Core::CapabilityPublisher::Publish(
        *root, argumentClass("NAMES", Cap::ATTR_VALUE_CARDINALITY_MULTIPLE, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN));
    return root;
}

TEST(Arguments, ListingShowsNestedClassesWithValuesAndMarks)
{
    // The tree is a temporary that is let go at the end of this statement, so the description has
    // to stand without it.
    const std::vector<Client::Arguments::Argument> described = Client::Arguments::describe(*tree());
    EXPECT_EQ(Client::Arguments::text(described, ""),
              "MODE  single  string  closed\n"
              "    = FAST\n"
              "      with MODE=FAST:\n"
              "        LEVEL  single  string  closed\n"
              "            = 1  (default)\n"
              "            = 2\n"
              "    = SLOW  (default)  (current)\n"
              "TARGET  single  string  closed\n"
              "  DEPTH  single  string  closed\n"
              "COUNT  single  string  closed  from 1 to 8\n"
              "NAMES  multiple  string  open\n");
    const Client::Render::Json json = Client::Arguments::json(described);
    // An ASSERT, because the lines below index up to 3 and would be pointless on a shorter array.
    // LEVEL and DEPTH are nested, so they do not count among the four.
    ASSERT_EQ(json.size(), 4u);
    EXPECT_EQ(json[0]["default"], "SLOW");
    // The current value is expected as an array, while the default is a single string.
    EXPECT_EQ(json[0]["current"], Client::Render::Json::array({"SLOW"}));
    EXPECT_EQ(json[0]["values"][0]["arguments"][0]["name"], "LEVEL");
    EXPECT_EQ(json[0]["values"][0]["arguments"][0]["default"], "1");
    EXPECT_EQ(json[1]["arguments"][0]["name"], "DEPTH");
    EXPECT_EQ(json[2]["minimum"], "1");
    EXPECT_EQ(json[2]["maximum"], "8");
    // NAMES has no values at all, so its default is null rather than an empty string.
    EXPECT_TRUE(json[3]["default"].is_null());
}

TEST(Arguments, RefusesOutsideTheRangeAndRepeatedSingleValues)
{
    const std::vector<Client::Arguments::Argument> described = Client::Arguments::describe(*tree());
    // The taken cases show that nested arguments are given flat beside the others, that DEPTH,
    // closed but without values or bounds, takes any text, and that unknown names pass even when
    // repeated. The refused ones show that values compare with their case, that LEVEL is checked
    // even without MODE, and that bounds compare as numbers: 0.5 is below 1, and "two" is no
    // number.
    struct Case {
        std::vector<NameValue> given;
        const char* refusal;  // nullptr: taken
    } cases[] = {
        {{{"MODE", "FAST"}, {"LEVEL", "2"}, {"DEPTH", "anything"}, {"COUNT", "8"}}, nullptr},
        {{{"NAMES", "a"}, {"NAMES", "b"}, {"UNKNOWN", "x"}, {"UNKNOWN", "y"}}, nullptr},
        {{{"MODE", "MEDIUM"}}, "value 'MEDIUM' of 'MODE' is outside its range: one of FAST, SLOW"},
        {{{"MODE", "fast"}}, "value 'fast' of 'MODE' is outside its range: one of FAST, SLOW"},
        {{{"LEVEL", "3"}}, "value '3' of 'LEVEL' is outside its range: one of 1, 2"},
        {{{"COUNT", "9"}}, "value '9' of 'COUNT' is outside its range: from 1 to 8"},
        {{{"COUNT", "0.5"}}, "value '0.5' of 'COUNT' is outside its range: from 1 to 8"},
        {{{"COUNT", "two"}}, "value 'two' of 'COUNT' is outside its range: from 1 to 8"},
        {{{"MODE", "FAST"}, {"MODE", "FAST"}}, "argument 'MODE' of OP takes a single value; it was given 2 times"},
    };
    for (const Case& c : cases) {
        // Stays empty when check does not throw, which is how a taken case is recognised below.
        std::string refusal;
        int status = 0;
        try {
            // A copy for check to work on, so the table's own list stays as written.
            std::vector<NameValue> given = c.given;
            Client::Arguments::check(described, given, "OP");
        } catch (const Client::CommandError& e) {
            refusal = e.what();
            status = e.exitStatus();
        }
        if (c.refusal == nullptr) {
            EXPECT_EQ(refusal, "");
            continue;
        }
        // rfind from position 0 can match only at the start, so this compares the beginning of the
        // message and lets more text follow.
        EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
        EXPECT_EQ(status, Client::EXIT_STATUS_USAGE);
    }
}

// Text output turns constants into words through one table.
TEST(Words, ConstantsBecomeWords)
{
    using namespace Client::Words;
    EXPECT_EQ(typeWord("ATTR_VALUE_TYPE_ARRAY_CONTROLLER"), "controller");
    EXPECT_EQ(typeWord("ATTR_VALUE_TYPE_STORAGE_ENCLOSURE"), "enclosure");
    // Has no row in the table, so the words come from the constant itself.
    EXPECT_EQ(typeWord("ATTR_VALUE_TYPE_SOMETHING_NEW"), "something new");
    EXPECT_EQ(typeWord("not a constant"), "not a constant");
    EXPECT_EQ(label("ATTR_NAME_PCI_BUS"), "PCI bus");
    // The derived label would be "Serial number"; the expected "Serial" shows that the table is
    // asked first.
    EXPECT_EQ(label("ATTR_NAME_SERIAL_NUMBER"), "Serial");
    EXPECT_EQ(label("OTHER"), "OTHER");
    // "STATUS" repeats the attribute's name and is dropped along with the prefix.
    EXPECT_EQ(valueWord("ATTR_NAME_STATUS", "ATTR_VALUE_STATUS_MISSING_NODE"), "missing node");
    EXPECT_EQ(valueWord("ATTR_NAME_MEDIA_TYPE", "ATTR_VALUE_MEDIA_TYPE_SSD"), "SSD");
    // The value does not repeat BUS_TYPE, so both of its words are kept.
    EXPECT_EQ(valueWord("ATTR_NAME_BUS_TYPE", "ATTR_VALUE_OTHER_THING"), "other thing");
    EXPECT_EQ(valueWord("ATTR_NAME_MODEL", "Disk 1"), "Disk 1");
    // Cutting the prefix would leave just "true"; the row in the table has to win over that.
    EXPECT_EQ(valueWord("ATTR_NAME_NOT_ANSWERING", "ATTR_VALUE_NOT_ANSWERING_TRUE"),
              "did not answer this look; values from an earlier look");
    EXPECT_EQ(eventWord("ATTR_VALUE_EVENT_QUALIFIER_DELETED_DEVICE"), "removed");
}

}  // namespace
