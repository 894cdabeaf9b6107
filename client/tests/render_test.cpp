// Text and JSON forms of what the command line prints.
#include <gtest/gtest.h>

#include <string>

#include "attributevalue.h"
#include "operationreturn.h"
#include "pair.h"
#include "render.h"
#include "sharedptr.h"
#include "testdevice.h"

namespace {

using Client::Render::attributesJson;
using Client::Render::attributesText;
using Client::Render::dump;
using Client::Render::resultJson;
using Client::Render::resultText;
using Client::Render::treeJson;
using Client::Render::treeText;

// Feeds small device trees, attribute sources and operation results to the Render functions and
// compares what comes back. Text forms are mostly compared as whole strings, so order, indentation
// and line ends are all fixed here, and a change of layout has to be made in these expectations
// too. JSON forms are checked by key, and values that are not printable are followed through both
// forms. Attribute sources are filled through put, device trees come from Tree.
void put(Core::AttributeSource& to, const std::string& name, const Core::AttributeValue& value)
{
    to.Receive(Common::pair<std::string, Core::AttributeValue>(name, value));
}

// A root with two children, the first with a child of its own.
struct Tree {
    // The members are initialized before the constructor body runs, so the body only has to link
    // them. Holding each device by its own pointer lets a test render a subtree directly, as with
    // t.second.
    Common::shared_ptr<Core::Device> root = TestSupport::makeDevice("ATTR_VALUE_TYPE_A", "0");
    Common::shared_ptr<Core::Device> first = TestSupport::makeDevice("ATTR_VALUE_TYPE_B", "1");
    Common::shared_ptr<Core::Device> second = TestSupport::makeDevice("ATTR_VALUE_TYPE_B", "2");
    Common::shared_ptr<Core::Device> grandchild = TestSupport::makeDevice("ATTR_VALUE_TYPE_C", "3");

    Tree()
    {
        put(*root, "ATTR_NAME_UNIQUE_ID", Core::AttributeValue("ATTR_VALUE_TYPE_A:0"));
        root->receive(first);
        root->receive(second);
        // Linked after first has already joined the root; it still shows up below the root because
        // the tree shares the device itself.
        first->receive(grandchild);
    }
};

TEST(Render, TreeTextIndentsChildrenInOrder)
{
    Tree t;
    // Depth first: the grandchild is printed under its parent, before the second child, with two
    // more spaces for each level.
    EXPECT_EQ(treeText(*t.root, false),
              "ATTR_VALUE_TYPE_A:0  ATTR_VALUE_TYPE_A\n"
              "  ATTR_VALUE_TYPE_B:1  ATTR_VALUE_TYPE_B\n"
              "    ATTR_VALUE_TYPE_C:3  ATTR_VALUE_TYPE_C\n"
              "  ATTR_VALUE_TYPE_B:2  ATTR_VALUE_TYPE_B\n");

    // The device passed in counts as the top, so its line has no indentation although it is a
    // child in the tree. Its attributes are indented by four spaces, which sets them apart from
    // child devices at two.
    const std::string withAttributes = treeText(*t.second, true);
    EXPECT_EQ(withAttributes,
              "ATTR_VALUE_TYPE_B:2  ATTR_VALUE_TYPE_B\n"
              "    ATTR_NAME_TYPE = ATTR_VALUE_TYPE_B\n"
              "    ATTR_NAME_UNIQUE_ID = ATTR_VALUE_TYPE_B:2\n");
}

TEST(Render, TreeJsonNestsChildren)
{
    Tree t;
    nlohmann::json j = treeJson(*t.root, true);
    EXPECT_EQ(j["id"], "ATTR_VALUE_TYPE_A:0");
    ASSERT_EQ(j["children"].size(), 2u);
    EXPECT_EQ(j["children"][0]["id"], "ATTR_VALUE_TYPE_B:1");
    EXPECT_EQ(j["children"][0]["children"][0]["type"], "ATTR_VALUE_TYPE_C");
    EXPECT_EQ(j["children"][1]["attributes"]["ATTR_NAME_UNIQUE_ID"], "ATTR_VALUE_TYPE_B:2");
    // On a non-const json, operator[] turns an absent key into null, which also counts as empty,
    // so a leaf passes with an empty array or with no key.
    EXPECT_TRUE(j["children"][1]["children"].empty());
    // Without attributes the key is left out altogether, not written as an empty object.
    EXPECT_FALSE(treeJson(*t.root, false).contains("attributes"));
}

TEST(Render, ValuesKeepTheirShape)
{
    Core::AttributeSource s;
    Core::AttributeValueList list;
    list.push_back(Core::AttributeValue("a"));
    // Stored as a number but expected as the string "7" in JSON, just as 42 becomes "42": a reader
    // of the JSON has to convert numbers itself.
    list.push_back(Core::AttributeValue(7u));
    Core::AttributeValueMap map;
    map["x"] = Core::AttributeValue("1");
    put(s, "LIST", Core::AttributeValue(list));
    put(s, "MAP", Core::AttributeValue(map));
    put(s, "NUMBER", Core::AttributeValue(42u));

    EXPECT_EQ(attributesText(s, ""), "LIST = [a, 7]\nMAP = {x: 1}\nNUMBER = 42\n");
    nlohmann::json j = attributesJson(s);
    EXPECT_EQ(j["LIST"], nlohmann::json::array({"a", "7"}));
    EXPECT_EQ(j["MAP"]["x"], "1");
    EXPECT_EQ(j["NUMBER"], "42");
}

// Device-reported texts reach a terminal and a JSON parser unharmed.
TEST(Render, UntrustedTextIsMadeSafe)
{
    Core::AttributeSource s;
    // The length 8 counts A, escape, [, 2, J, newline, B and the byte FF.
    put(s, "MODEL", Core::AttributeValue(std::string("A\x1B[2J\nB\xFF", 8)));
    // The newline is escaped as well, so a value cannot break out of its line.
    EXPECT_EQ(attributesText(s, ""), "MODEL = A\\x1B[2J\\x0AB\\xFF\n");
    std::string text;
    // The JSON library's own dump throws by default on bytes that are not UTF-8. Here the byte FF
    // has to come out as U+FFFD, which is EF BF BD in UTF-8.
    ASSERT_NO_THROW(text = dump(attributesJson(s)));
    EXPECT_NE(nlohmann::json::parse(text)["MODEL"].get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
}

// C1 controls in UTF-8 (U+009B starts an escape sequence on a terminal) and
// bytes that are not UTF-8 (cut-off, overlong or surrogate sequences) are
// shown as bytes; other characters beyond ASCII stay.
TEST(Render, PrintableEscapesC1Controls)
{
    struct Case {
        // Literals such as "\x9B" "2JB" are split because a hex escape takes in every hex digit
        // that follows, and the 2 would become part of it.
        std::string in;
        // In "\xC2\xC2\x85" the first C2 has no continuation byte and is escaped alone; the next
        // two bytes form U+0085, a C1 control, and are escaped too. U+00A0 lies just past the C1
        // range and stays. F4 90 80 80 would be U+110000, beyond the last Unicode character.
        std::string out;
    } cases[] = {
        {"A\xC2\x9B" "2JB", "A\\xC2\\x9B" "2JB"},
        {"\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
        {"caf\xC3\xA9 \xC2\xA0\xC2\xB5", "caf\xC3\xA9 \xC2\xA0\xC2\xB5"},
        {"end\xC2", "end\\xC2"},
        {"\xC2\xC2\x85", "\\xC2\\xC2\\x85"},
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80", "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
        {"\xF0\x9F\x98\x80 \xE2\x82\xAC", "\xF0\x9F\x98\x80 \xE2\x82\xAC"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Client::Render::printable(c.in), c.out) << c.in;
}

TEST(Render, GroupedResultShowsItsParts)
{
    Core::OperationReturnList parts;
    // A default-constructed result counts as a success.
    parts.push_back(Core::OperationReturn());
    parts.push_back(Core::OperationReturn("ATTR_VALUE_STATUS_FAILURE"));
    Core::OperationReturn group = Core::MakeOperationReturnList(parts);

    nlohmann::json j = resultJson(group);
    // False although the first part succeeded.
    EXPECT_EQ(j["success"], false);
    EXPECT_EQ(j["status"], "ATTR_VALUE_STATUS_OPERATION_RETURN_LIST");
    const nlohmann::json& list = j["attributes"]["ATTR_NAME_OPERATION_RETURN_LIST"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["success"], true);
    EXPECT_EQ(list[1]["status"], "ATTR_VALUE_STATUS_FAILURE");

    // Parts are numbered from 1 in text, while the JSON array starts at 0. They come before the
    // group's own status.
    EXPECT_EQ(resultText(group),
              "ATTR_NAME_OPERATION_RETURN_LIST:\n"
              "  [1]\n"
              "    ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS\n"
              "    Status: success\n"
              "  [2]\n"
              "    ATTR_NAME_STATUS = ATTR_VALUE_STATUS_FAILURE\n"
              "    Status: failure\n"
              "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_OPERATION_RETURN_LIST\n"
              "Status: operation return list\n");
    // The error line names the failed part (the succeeded one says nothing).
    EXPECT_EQ(Client::Render::outcomeWords(group), "operation return list; failure");
}

}  // namespace

namespace {

// Input repeated in a message is cut after 200 characters (not bytes: a
// character of several bytes is never split) and made printable.
TEST(Render, EchoCutsUserInputAfter200Characters)
{
    EXPECT_EQ(Client::Render::echo("short\x1B"), "short\\x1B");
    EXPECT_EQ(Client::Render::echo(std::string(200, 'A')), std::string(200, 'A'));
    // The dots are added after the 200 kept characters, so the result is 203 long; exactly 200
    // characters get none.
    EXPECT_EQ(Client::Render::echo(std::string(100000, 'A')), std::string(200, 'A') + "...");
    std::string wide;
    // 201 characters of two bytes each are 402 bytes; a cut by bytes would keep only 100 of them.
    for (int i = 0; i < 201; ++i)
        wide += "\xC3\xA9";
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(Client::Render::echo(wide), expected + "...");
}

}  // namespace
