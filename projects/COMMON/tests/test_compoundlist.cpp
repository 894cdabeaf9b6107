/*
 * Checks Common::CompoundList, a list of strings that can be written as one text with a delimiter
 * between the items and read back from it. Whether repeats are kept is set when a list is made,
 * and Add, Merge and parsing follow that setting. The tests build lists through listOf() and
 * compare their contents as plain vectors through items(), so order and repeats count in those
 * checks. The list's own == is looser and has a test to itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compoundlist.h"

using Common::CompoundList;

namespace {

// Copies the items out in list order, so that a comparison does not go through the looser
// operator== of the list.
std::vector<std::string> items(const CompoundList& list)
{
    return std::vector<std::string>(list.begin(), list.end());
}

// Goes through Add, so with allowDuplicates false the result can be shorter than the values given.
CompoundList listOf(const std::vector<std::string>& values, bool allowDuplicates)
{
    CompoundList list(allowDuplicates);
    for (const std::string& v : values)
        list.Add(v);
    return list;
}

} // namespace

TEST(CompoundList, DuplicateRuleAndExactComparison)
{
    CompoundList unique(false);
    unique.Add("x");
    unique.Add("x");
    EXPECT_EQ(1u, unique.size());
    CompoundList many(true);
    many.Add("x");
    many.Add("x");
    EXPECT_EQ(2u, many.size());
    EXPECT_TRUE(unique.contains("x"));
    // Items match by exact characters; upper and lower case are different items.
    EXPECT_FALSE(unique.contains("X"));

    CompoundList empty(true);
    EXPECT_EQ(0u, empty.size());
    empty.Clear();
    EXPECT_EQ(0u, empty.size());
    many.Clear();
    EXPECT_EQ(0u, many.size());
    EXPECT_FALSE(many.contains("x"));
}

TEST(CompoundList, ParsesTextForm)
{
    const std::string d = COMPOUND_ATTRIBUTE_VALUE_DELIMITER;
    // The cases below spell the delimiter out, so a changed constant should fail here first.
    EXPECT_EQ("*-*", d);
    // A delimiter always separates two items, even empty ones: a lone "*-*" reads as two empty
    // items, and as one where repeats are dropped. Text without a full delimiter, such as "a*-b",
    // stays a single item.
    struct Case {
        std::string text;
        bool allowDuplicates;
        std::vector<std::string> expected;
    } cases[] = {
        {"a*-*b", false, {"a", "b"}},
        {"a*-*b*-*", false, {"a", "b", ""}},
        {"a*-**-*b", false, {"a", "", "b"}},
        {"*-*", false, {""}},
        {"*-*", true, {"", ""}},
        {"*-*a", true, {"", "a"}},
        {"plain", true, {"plain"}},
        {"", true, {}},
        {"a*-*a", false, {"a"}},
        {"a*-*a", true, {"a", "a"}},
        {"a*-b", true, {"a*-b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, items(CompoundList(c.text, c.allowDuplicates))) << c.text;
}

TEST(CompoundList, TextFormRoundTrips)
{
    // Repeats are allowed in this test; otherwise {"a", "a", "b"} and the pair of empty items
    // would shrink before they were written.
    const std::vector<std::vector<std::string>> lists = {
        {"a", "b", ""}, {"a", "", "b"}, {"only"}, {"", "x"}, {"a", "a", "b"}, {"", ""},
    };
    for (const auto& values : lists) {
        const CompoundList list = listOf(values, true);
        const std::string text = list.toString("");
        EXPECT_EQ(values, items(CompoundList(text, true))) << text;
    }
    EXPECT_EQ("a*-*b*-*", listOf({"a", "b", ""}, true).toString(""));
    EXPECT_EQ("a*-*b", listOf({"a", "b"}, true).toString());
    EXPECT_EQ("a, b", listOf({"a", "b"}, true).toString(", "));
    EXPECT_EQ("", CompoundList(true).toString(""));
    // One empty item renders as the empty text, which reads back as no item.
    EXPECT_EQ("", listOf({""}, true).toString(""));
}

TEST(CompoundList, RemoveAndMerge)
{
    CompoundList list = listOf({"x", "y", "x"}, true);
    // Removes all items equal to one in the argument, so a single "x" takes out both of them.
    list.Remove(listOf({"x"}, false));
    EXPECT_EQ(std::vector<std::string>{"y"}, items(list));
    list.Remove("absent");
    EXPECT_EQ(std::vector<std::string>{"y"}, items(list));
    // A text argument is split like the constructor's: "y" goes, and "q", which is absent, is
    // passed over.
    list.Remove("y*-*q");
    EXPECT_TRUE(items(list).empty());

    CompoundList unique = listOf({"a"}, false);
    // The receiving list's own rule decides. Its "a" keeps its place, the second "a" is dropped,
    // and new items go to the end in the order they arrive.
    unique.Merge(listOf({"b", "a", "c"}, true));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), items(unique));
    unique.Merge("c*-*d*-*d");
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), items(unique));

    CompoundList dup = listOf({"a"}, true);
    dup.Merge("a*-*b");
    EXPECT_EQ((std::vector<std::string>{"a", "a", "b"}), items(dup));
}

TEST(CompoundList, MergeAndRemoveWithItself)
{
    CompoundList dup = listOf({"a", "b"}, true);
    // The list is source and target at once. Only the two items present at the start are added,
    // giving four; a walk that also followed the new items would not end.
    dup.Merge(dup);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "a", "b"}), items(dup));

    CompoundList unique = listOf({"a", "b"}, false);
    unique.Merge(unique);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), items(unique));

    CompoundList removing = listOf({"a", "b", "a"}, true);
    // Here the argument shrinks while it is being used, and still no item may be left over.
    removing.Remove(removing);
    EXPECT_TRUE(items(removing).empty());
    EXPECT_EQ(0u, removing.size());
}

TEST(CompoundList, EqualityIgnoresOrderAndComparesContainment)
{
    // Equal means the same size and each item on the left found on the right. {"a", "a"} therefore
    // equals {"a", "b"}, while {"a", "c"} fails on "c". The duplicate rule takes no part, as the
    // last line shows with two empty lists.
    EXPECT_TRUE(listOf({"a", "b"}, true) == listOf({"b", "a"}, true));
    EXPECT_TRUE(listOf({"a", "a"}, true) == listOf({"a", "b"}, true));
    EXPECT_FALSE(listOf({"a"}, true) == listOf({"a", "b"}, true));
    EXPECT_FALSE(listOf({"a", "c"}, true) == listOf({"a", "b"}, true));
    EXPECT_TRUE(CompoundList(true) == CompoundList(false));
}

TEST(CompoundList, CopiesAreIndependent)
{
    CompoundList original = listOf({"a"}, false);
    CompoundList copy(original);
    copy.Add("b");
    // The copy takes over the rule against repeats, so this second "a" is dropped.
    copy.Add("a");
    EXPECT_EQ(std::vector<std::string>{"a"}, items(original));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), items(copy));
}
