/*
 * Pins down the attribute layer from three sides: how a value holds, prints and compares its data,
 * how a store keeps values by name, and how the publisher decides whether a value reaches the
 * store. Most cases fill a local store through Receive or a publisher call and read it back
 * through the text, number, boolean or typed getters. The name text itself is shared between
 * stores, so some checks compare addresses instead of contents, and one fills several stores from
 * parallel threads. Typed equality, text equality and emptiness are separate notions here, and
 * many expectations exist to keep them apart.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <thread>
#include <vector>

#include "attributepublisher.h"
#include "attributesource.h"
#include "attributevalue.h"
#include "operationreturn.h"

using Core::Attribute;
using Core::AttributePublisher;
using Core::AttributeSource;
using Core::AttributeValue;
using Core::AttributeValueList;
using Core::AttributeValueMap;

namespace {

// Returns the names in the order the iterator gives them, so a single comparison checks both which
// names are held and how they are sorted.
std::vector<std::string> names(const AttributeSource& store)
{
    std::vector<std::string> result;
    for (AttributeSource::const_iterator it = store.beginAttribute(); it != store.endAttribute(); ++it)
        result.push_back(it->first);
    return result;
}

} // namespace

TEST(AttributeSource, IteratesInNameOrderAndReplacesOnReceive)
{
    AttributeSource store;
    // The names arrive as B, AB, A, so the sorted result can't come from arrival order. AB sorts
    // after A, its own prefix, and before B.
    store.Receive(Attribute("B", AttributeValue("1")));
    store.Receive(Attribute("AB", AttributeValue("2")));
    store.Receive(Attribute("A", AttributeValue("3")));
    EXPECT_EQ((std::vector<std::string>{"A", "AB", "B"}), names(store));

    // Receiving a held name swaps its value in place: there are still three names, not a second
    // AB.
    store.Receive(Attribute("AB", AttributeValue("new")));
    EXPECT_EQ((std::vector<std::string>{"A", "AB", "B"}), names(store));
    EXPECT_EQ("new", store.getValueFor("AB"));

    store.Clear("AB");
    EXPECT_FALSE(store.hasAttribute("AB"));
    store.Clear("AB");  // a missing name changes nothing
    EXPECT_EQ(2u, store.attributeCount());
    // A cleared name leaves nothing behind that would stop it from being filled again.
    store.Receive(Attribute("AB", AttributeValue("again")));
    EXPECT_TRUE(store.hasAttributeAndIs("AB", "again"));

    // Receiving a whole store adds and replaces; other names stay.
    AttributeSource other;
    other.Receive(Attribute("A", AttributeValue("replaced")));
    other.Receive(Attribute("C", AttributeValue("added")));
    // The store holds A, AB and B, the other holds A and C: A takes the incoming value, C is new,
    // and B keeps its "1".
    store.Receive(other);
    EXPECT_EQ((std::vector<std::string>{"A", "AB", "B", "C"}), names(store));
    EXPECT_EQ("replaced", store.getValueFor("A"));
    EXPECT_EQ("1", store.getValueFor("B"));
}

// A text received again unchanged is left where it is held (a look that
// finds a device as it was rewrites nothing); a changed text, the same text
// as another type, and every other value replace it.
TEST(AttributeSource, AnEqualTextReceivedAgainIsKeptWhereItIsHeld)
{
    // Whether received (copied in) or stored as an attribute about to go
    // (moved in), the rule is the same.
    struct Store : AttributeSource {
        using AttributeSource::store;
    };
    // Both ways into the store run through the same expectations, each with a fresh store, so
    // nothing carries over from one round to the next.
    for (const bool moved : {false, true}) {
        SCOPED_TRACE(moved ? "moved in" : "received");
        Store store;
        // The attribute is taken by value so that the moving branch has an object of its own to
        // give away.
        const auto receive = [&store, moved](Attribute attribute) {
            if (moved)
                store.store(std::move(attribute));
            else
                store.Receive(attribute);
        };
        receive(Attribute("T", AttributeValue(std::string("a text long enough to be allocated"))));
        receive(Attribute("N", AttributeValue(5u)));
        // The address of the held string is the witness: a text rewritten with equal characters
        // would pass a comparison of contents, but not necessarily one of addresses. The pointer
        // belongs to the store's entry and is used only until that entry is replaced.
        const std::string* const text = store.findValue("T")->getAny().valuePointer<std::string>();
        ASSERT_NE(text, nullptr);

        receive(Attribute("T", AttributeValue(std::string("a text long enough to be allocated"))));
        // For the number only type and value are checked, not its address, because the promise to
        // stay in place covers texts alone.
        receive(Attribute("N", AttributeValue(5u)));
        EXPECT_EQ(store.findValue("T")->getAny().valuePointer<std::string>(), text);
        EXPECT_NE(store.findValue("N")->getAny().valuePointer<unsigned int>(), nullptr);
        EXPECT_EQ(5u, store.getPublicValueFor("N").value<unsigned int>());

        receive(Attribute("T", AttributeValue(std::string("another text, long enough to be allocated"))));
        EXPECT_EQ("another text, long enough to be allocated", store.getValueFor("T"));
        // The text "5" prints just like the number 5 held before it. Asking for an unsigned int
        // must now give null and asking for a string must not, which shows that the type was
        // replaced as well.
        receive(Attribute("N", AttributeValue(std::string("5"))));
        EXPECT_EQ(store.findValue("N")->getAny().valuePointer<unsigned int>(), nullptr);
        ASSERT_NE(store.findValue("N")->getAny().valuePointer<std::string>(), nullptr);
        EXPECT_EQ("5", store.getValueFor("N"));
        receive(Attribute("N", AttributeValue(6u)));
        EXPECT_EQ(6u, store.getPublicValueFor("N").value<unsigned int>());

        // Lists compare without order and count: a list received in another
        // order, or with another value repeated, is taken as sent.
        const auto listOf = [](std::initializer_list<const char*> texts) {
            AttributeValueList list;
            for (const char* text : texts)
                list.push_back(AttributeValue(text));
            return list;
        };
        // Reads the list back out of the store as texts in their held order, since comparing the
        // lists themselves would hide a difference in order.
        const auto textsOf = [&store]() {
            std::vector<std::string> texts;
            for (const AttributeValue& value : store.getPublicValueFor("L").value<AttributeValueList>())
                texts.push_back(value.getText());
            return texts;
        };
        receive(Attribute("L", AttributeValue(listOf({"a", "a", "b"}))));
        // {a, a, b} and {b, a, a} are equal as lists, so a store that skipped equal values would
        // keep the old order. The same goes for {a, b, b} below: it has the same length and the
        // same distinct items, but another repetition.
        receive(Attribute("L", AttributeValue(listOf({"b", "a", "a"}))));
        EXPECT_EQ((std::vector<std::string>{"b", "a", "a"}), textsOf());
        receive(Attribute("L", AttributeValue(listOf({"a", "b", "b"}))));
        EXPECT_EQ((std::vector<std::string>{"a", "b", "b"}), textsOf());
    }
}

TEST(AttributeSource, ReceivingOneOfItsOwnEntriesKeepsIt)
{
    // The entry handed in is the one Receive replaces: it must be read
    // before the old entry goes.
    AttributeSource store;
    store.Receive(Attribute("A", AttributeValue("a")));
    store.Receive(Attribute("B", AttributeValue(7u)));
    // The argument refers to the store's own entry for A, so freeing the old value before reading
    // the new one would leave a dangling reference.
    store.Receive(*store.beginAttribute());
    // The publisher's two paths must stand the same aliasing. Here A is handed back to its own
    // store, and below it is B.
    AttributePublisher::PublishOrPerish(store, *store.beginAttribute(), true);
    AttributeSource::const_iterator second = store.beginAttribute();
    ++second;
    // The false flag lets Publish drop empty values, but 7 is not empty, so this call does reach
    // the store.
    AttributePublisher::Publish(store, *second, false);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), names(store));
    EXPECT_EQ("a", store.getValueFor("A"));
    EXPECT_EQ(7u, store.getPublicValueFor("B").value<unsigned int>());
}

TEST(AttributeSource, MissingNameReadsEmptyZeroAndFalse)
{
    AttributeSource store;
    // A lookup that finds nothing is an ordinary answer, not an error: texts come back empty and
    // numbers as zero. A caller that must tell a missing name from a held zero has to ask
    // hasAttribute.
    EXPECT_EQ("", store.getValueFor("ATTR_NAME_X"));
    EXPECT_EQ(0u, store.getDWordValueFor("ATTR_NAME_X"));
    EXPECT_EQ(0u, store.getQWordValueFor("ATTR_NAME_X"));
    EXPECT_FALSE(store.hasAttributeAndIsTrue("ATTR_NAME_X"));
    // A missing name is neither true nor false, so a negative answer from one query must not be
    // read as a positive answer from the other.
    EXPECT_FALSE(store.hasAttributeAndIsFalse("ATTR_NAME_X"));
    EXPECT_EQ("", store.getPublicValueFor("ATTR_NAME_X").getText());
    // getValueFor returns the empty text for this name, yet the comparison with the empty text
    // fails, because the name has to be held first. A name that holds an empty text does match.
    EXPECT_FALSE(store.hasAttributeAndIs("ATTR_NAME_X", ""));
}

TEST(AttributeSource, NumberGettersReadDecimalOnly)
{
    // Reading skips leading blanks, accepts a sign and stops at the first character that is not a
    // decimal digit: " 42abc" gives 42, and "0x1F" gives 0 because it stops at the x. In each row
    // the dword equals the low 32 bits of the qword: 4294967296 is 2 to the power 32 and leaves 0,
    // while -1 wraps to all bits set in both widths.
    struct Case {
        const char* text;
        unsigned int dword;
        unsigned long long qword;
    } cases[] = {
        {" 42abc", 42u, 42ull},
        {"-1", 4294967295u, 18446744073709551615ull},
        {"0x1F", 0u, 0ull},
        {"1F", 1u, 1ull},
        {"4294967296", 0u, 4294967296ull},
        {"+7", 7u, 7ull},
        {"", 0u, 0ull},
    };
    for (const Case& c : cases) {
        AttributeSource store;
        store.Receive(Attribute("N", AttributeValue(c.text)));
        EXPECT_EQ(c.dword, store.getDWordValueFor("N")) << c.text;
        EXPECT_EQ(c.qword, store.getQWordValueFor("N")) << c.text;
    }
    AttributeSource numbers;
    // A value held as a number goes through the same getter. 513 is 2 * 256 + 1, so a getter that
    // kept only the low byte would answer 1.
    numbers.Receive(Attribute("N", AttributeValue(static_cast<unsigned short>(513))));
    EXPECT_EQ(513u, numbers.getDWordValueFor("N"));
}

TEST(AttributeSource, BooleanQueriesUseTheSuffixAfterTheName)
{
    // The name has 31 characters. ATTR_VALUE_ is one longer than ATTR_NAME_, so in a matching
    // value the suffix starts at index 32, the name's length plus one. The suffix must also end
    // the text, which is why a trailing blank makes both answers false. The last row is exactly 32
    // characters long and therefore has an empty suffix.
    const std::string name = "ATTR_NAME_BACKPLANE_PIC_PRESENT";
    struct Case {
        AttributeValue value;
        bool isTrue;
        bool isFalse;
    } cases[] = {
        {AttributeValue("ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE"), true, false},
        {AttributeValue("ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE"), false, true},
        // Only the position of the suffix counts, not what precedes it.
        {AttributeValue("ATTR_VALUE_XXXXXXXXXXXXXXXXXXXXX_TRUE"), true, false},
        {AttributeValue("ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE "), false, false},
        // Values shorter than the name: false, never a failure.
        {AttributeValue("X"), false, false},
        {AttributeValue(""), false, false},
        {AttributeValue(static_cast<unsigned int>(5)), false, false},
        {AttributeValue(std::string(name.size() + 1, 'x')), false, false},
    };
    for (const Case& c : cases) {
        AttributeSource store;
        // The name stays the same in each round and only the value varies, so the position where
        // the suffix is looked for is fixed.
        store.Receive(Attribute(name, c.value));
        EXPECT_EQ(c.isTrue, store.hasAttributeAndIsTrue(name)) << c.value.getText();
        EXPECT_EQ(c.isFalse, store.hasAttributeAndIsFalse(name)) << c.value.getText();
    }
}

TEST(AttributeSource, CopiesAreIndependent)
{
    AttributeSource store;
    store.Receive(Attribute("A", AttributeValue("1")));
    AttributeSource copy(store);
    // Writing to the copy must not show in the source, which is read again at the end.
    copy.Receive(Attribute("A", AttributeValue("2")));
    AttributeSource assigned;
    assigned = store;
    // The assigned store is emptied while the source still has to answer "1". The self-assignment
    // that follows must leave the store usable and still empty.
    assigned.Clear();
    assigned = assigned;
    EXPECT_EQ("1", store.getValueFor("A"));
    EXPECT_EQ("2", copy.getValueFor("A"));
    EXPECT_EQ(0u, assigned.attributeCount());
}

TEST(AttributeSource, HasAttributeAndHasValueLooksIntoTextLists)
{
    AttributeValueList values;
    values.push_back(AttributeValue("a"));
    // The list mixes a text and a number on purpose: the search looks only at items held as text,
    // so the 7 can't be found through "7".
    values.push_back(AttributeValue(static_cast<unsigned int>(7)));
    AttributeSource store;
    store.Receive(Attribute("L", AttributeValue(values)));
    store.Receive(Attribute("T", AttributeValue("a")));
    EXPECT_TRUE(store.hasAttributeAndHasValue("L", "a"));
    EXPECT_FALSE(store.hasAttributeAndHasValue("L", "7"));  // a number, not a text
    EXPECT_FALSE(store.hasAttributeAndHasValue("T", "a"));  // not a list
    EXPECT_FALSE(store.hasAttributeAndHasValue("M", "a"));
}

TEST(AttributeValue, TextsAndTypedEquality)
{
    EXPECT_EQ("", AttributeValue().getText());
    // An unsigned char prints as a number, not as the character with code 5.
    EXPECT_EQ("5", AttributeValue(static_cast<unsigned char>(5)).getText());
    EXPECT_EQ("-1", AttributeValue(-1).getText());
    // This is the largest 64-bit unsigned value. Going through a signed type would print -1.
    EXPECT_EQ("18446744073709551615", AttributeValue(18446744073709551615ull).getText());
    // Floating-point values print with six decimals, so any text compared with one has to include
    // the zeros.
    EXPECT_EQ("2.000000", AttributeValue(2.0).getText());
    EXPECT_EQ("", AttributeValue("x").toString());  // the Convertible text

    // Two values are equal only when type and content both agree: 5u, 5 and "5" print alike but
    // are three different values.
    EXPECT_EQ(AttributeValue(5u), AttributeValue(5u));
    EXPECT_NE(AttributeValue(5u), AttributeValue(5));  // another type
    EXPECT_NE(AttributeValue("5"), AttributeValue(5u));
    // Comparison with a C text goes by the printed text instead, so the number 5 matches "5" but
    // not "05".
    EXPECT_TRUE(AttributeValue(5u) == "5");
    EXPECT_TRUE(AttributeValue(5u) != "05");

    // Assigning a C text keeps the pointer: equal only to the same address.
    static const char first[] = "same";
    // Two named arrays are distinct objects with distinct addresses, whereas two equal string
    // literals might share one. Being static, they also outlive the values that keep their
    // addresses.
    static const char second[] = "same";
    AttributeValue a;
    AttributeValue b;
    AttributeValue c;
    // The cast to const char* selects the assignment that stores the address. The same text from a
    // writable buffer is copied instead.
    a = static_cast<const char*>(first);
    b = static_cast<const char*>(first);
    c = static_cast<const char*>(second);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Here the characters are read, so the address no longer matters.
    EXPECT_TRUE(c == "same");
}

// Text from a buffer that is not constant (a device reply) is copied: the
// value keeps the text after the buffer is overwritten or freed.
TEST(AttributeValue, TextFromAWritableBufferIsCopied)
{
    // Each buffer is longer than its text and zero-filled behind it, so the text ends at the first
    // zero.
    char serial[16] = "SN-0001";
    unsigned char model[16] = "MODEL-A";
    signed char vendor[16] = "VENDOR";
    const unsigned char firmware[] = "FW-1";
    // Arrays and pointers, plain, signed and unsigned characters, construction and assignment are
    // all tried, because each combination may pick a different overload and each has to end in a
    // copy.
    const AttributeValue fromChars(serial);
    const AttributeValue fromCharPointer(static_cast<char*>(serial));
    const AttributeValue fromBytes(model);
    const AttributeValue fromBytePointer(static_cast<unsigned char*>(model));
    const AttributeValue fromSigned(static_cast<signed char*>(vendor));
    const AttributeValue fromConstBytes(firmware);
    AttributeValue assigned;
    assigned = static_cast<char*>(serial);
    AttributeValue assignedBytes;
    assignedBytes = static_cast<unsigned char*>(model);

    // The last byte is left out so that it stays zero and the buffer remains a terminated text. A
    // value that had kept the address would then read back fifteen X characters instead of running
    // past the end.
    std::memset(serial, 'X', sizeof(serial) - 1);
    std::memset(model, 'Y', sizeof(model) - 1);
    std::memset(vendor, 'Z', sizeof(vendor) - 1);

    for (const AttributeValue* value : std::vector<const AttributeValue*>{&fromChars, &fromCharPointer, &assigned})
        EXPECT_EQ("SN-0001", value->getText());
    for (const AttributeValue* value : std::vector<const AttributeValue*>{&fromBytes, &fromBytePointer, &assignedBytes})
        EXPECT_EQ("MODEL-A", value->getText());
    EXPECT_EQ("VENDOR", fromSigned.getText());
    EXPECT_EQ("FW-1", fromConstBytes.getText());
    // Held as text, so equal to the same text from elsewhere.
    EXPECT_EQ(AttributeValue(std::string("SN-0001")), fromCharPointer);
    // Equality between values is typed, so this holds only if the bytes were stored as a
    // std::string rather than as a pointer or a byte array.
    EXPECT_EQ(AttributeValue(std::string("MODEL-A")), fromBytePointer);

    // An empty buffer is an empty value, and a null one holds nothing.
    char blank[4] = "";
    EXPECT_TRUE(AttributeValue(static_cast<char*>(blank)).isEmpty());
    // A null pointer is accepted and gives an empty value, so a caller need not check for null
    // before wrapping an optional text.
    EXPECT_TRUE(AttributeValue(static_cast<unsigned char*>(nullptr)).isEmpty());
    EXPECT_EQ("", AttributeValue(static_cast<char*>(nullptr)).getText());
}

TEST(AttributeValue, NullTextHoldsNothingAndEqualsNothing)
{
    const AttributeValue none(static_cast<const char*>(nullptr));
    EXPECT_EQ("", none.getText());
    // Against a C text the value compares through its printed text, which is empty. Against
    // another value it is never equal, itself included, so a search by equality can't find such a
    // value.
    EXPECT_TRUE(none == "");
    EXPECT_FALSE(none == none);
    EXPECT_FALSE(none == AttributeValue(""));
    EXPECT_TRUE(none.isEmpty());

    // Comparing with a null text is false, never a crash.
    EXPECT_FALSE(AttributeValue("x") == static_cast<const char*>(nullptr));
    // The inequality is the exact opposite of the equality even for null, so one of the two always
    // holds.
    EXPECT_TRUE(AttributeValue("x") != static_cast<const char*>(nullptr));
    EXPECT_FALSE(none == static_cast<const char*>(nullptr));
}

TEST(AttributeValue, ListsAndMapsCompareWithoutOrder)
{
    AttributeValueList xy;
    xy.push_back(AttributeValue("x"));
    xy.push_back(AttributeValue("y"));
    AttributeValueList yx;
    yx.push_back(AttributeValue("y"));
    yx.push_back(AttributeValue("x"));
    AttributeValueList xx;
    xx.push_back(AttributeValue("x"));
    xx.push_back(AttributeValue("x"));
    AttributeValueList x;
    x.push_back(AttributeValue("x"));
    AttributeValueList neverUsed;

    // Equality asks for the same number of items and ignores their order.
    EXPECT_TRUE(xy == yx);
    // {x, x} equals {x, y} although y has no partner on the left, while {x} does not, because the
    // lengths differ. Code that needs an exact comparison of lists can't rely on this operator.
    EXPECT_TRUE(xx == xy);  // repetitions are not counted
    EXPECT_FALSE(x == xy);
    EXPECT_TRUE(neverUsed == AttributeValueList());
    EXPECT_EQ(AttributeValue(xy), AttributeValue(yx));
    // Two items that read as empty texts joined by one blank give a single blank. A list of one
    // item therefore reads as the empty text, so the text can't tell whether a list is empty.
    EXPECT_EQ(" ", AttributeValue(xy).getText());  // items read as empty texts

    AttributeValueMap m1;
    m1.insert(Attribute("a", AttributeValue("1")));
    m1.insert(Attribute("b", AttributeValue(2u)));
    AttributeValueMap m2;
    m2.insert(Attribute("b", AttributeValue(2u)));
    m2.insert(Attribute("a", AttributeValue("1")));
    AttributeValueMap m3;
    m3.insert(Attribute("a", AttributeValue("1")));
    // The text "2" stands where the other maps hold the number 2. Maps compare their values by
    // type too, so m3 differs.
    m3.insert(Attribute("b", AttributeValue("2")));
    EXPECT_TRUE(m1 == m2);
    EXPECT_FALSE(m1 == m3);
    EXPECT_EQ(AttributeValue(m1), AttributeValue(m2));
    EXPECT_EQ("", AttributeValue(m1).getText());

    // An item that holds nothing equals nothing, so such a list equals no
    // list, not even a copy of itself.
    AttributeValueList withNothing;
    withNothing.push_back(AttributeValue(static_cast<const char*>(nullptr)));
    // Copying is not at fault here: the null item fails to equal its own copy, and that makes the
    // whole list unequal.
    EXPECT_FALSE(withNothing == AttributeValueList(withNothing));

    // The typed value comes back out.
    EXPECT_EQ(2u, AttributeValue(xy).value<AttributeValueList>().size());
    // Asking for a type the value does not hold gives an empty list instead of a failure, so the
    // result alone can't tell a wrong type from an empty list.
    EXPECT_EQ(0u, AttributeValue("text").value<AttributeValueList>().size());
}

TEST(AttributePublisher, PublishDropsOnlyValuesThatCarryNothing)
{
    AttributeValueList one;
    one.push_back(AttributeValue("only"));
    AttributeValueMap map;
    map.insert(Attribute("k", AttributeValue("v")));

    // The last column says whether the value gets through when the publisher may drop empty ones.
    // Zero does, since it is a number and not an absence.
    struct Case {
        const char* what;
        AttributeValue value;
        bool published;
    } cases[] = {
        {"empty text", AttributeValue(""), false},
        {"null text", AttributeValue(static_cast<const char*>(nullptr)), false},
        {"empty list", AttributeValue(AttributeValueList()), false},
        {"empty map", AttributeValue(AttributeValueMap()), false},
        {"text", AttributeValue("x"), true},
        {"zero", AttributeValue(0u), true},
        // A one-item list and a map read as the empty text but carry data.
        {"one-item list", AttributeValue(one), true},
        {"map", AttributeValue(map), true},
    };
    for (const Case& c : cases) {
        AttributeSource store;
        // An older value is put in first, so that a dropped publish shows as that value still
        // standing.
        store.Receive(Attribute("A", AttributeValue("older")));
        AttributePublisher::Publish(store, Attribute("A", c.value), false);
        EXPECT_EQ(c.published, !(store.getPublicValueFor("A") == AttributeValue("older"))) << c.what;

        AttributeSource kept;
        kept.Receive(Attribute("A", AttributeValue("older")));
        // With the flag true even an empty value is written, so the older one has to disappear in
        // every row.
        AttributePublisher::Publish(kept, Attribute("A", c.value), true);
        EXPECT_FALSE(kept.getPublicValueFor("A") == AttributeValue("older")) << c.what;
    }

    AttributeSource store;
    // The store starts empty here, so the single item found afterwards can only have come from
    // this call.
    AttributePublisher::Publish(store, Attribute("L", AttributeValue(one)), false);
    EXPECT_EQ(1u, store.getPublicValueFor("L").value<AttributeValueList>().size());
}

TEST(AttributePublisher, TextPublishAndPublishOrPerish)
{
    AttributeSource store;
    store.Receive(Attribute("A", AttributeValue("older")));
    // This overload takes no flag and behaves like the true case: the empty text overwrites
    // "older" instead of being dropped.
    AttributePublisher::Publish(store, std::string("A"), std::string(""));
    EXPECT_TRUE(store.hasAttributeAndIs("A", ""));

    AttributePublisher::PublishOrPerish(store, Attribute("B", AttributeValue("b")), true);
    EXPECT_TRUE(store.hasAttributeAndIs("B", "b"));
    // The flag decides what happens to the name: true stores the value, false removes the entry
    // and ignores the value handed in.
    AttributePublisher::PublishOrPerish(store, Attribute("B", AttributeValue("ignored")), false);
    EXPECT_FALSE(store.hasAttribute("B"));
    // Removing a name that was never held adds nothing and harms nothing. Only A is left, hence a
    // count of one.
    AttributePublisher::PublishOrPerish(store, Attribute("missing", AttributeValue("x")), false);
    EXPECT_EQ(1u, store.attributeCount());
}

// The text queries answer as a comparison of getValueFor's text would, for
// every kind of value a store holds: texts, constant texts kept by pointer,
// numbers, lists and maps.
TEST(AttributeSource, TextQueriesAnswerAsTheValueTextWould)
{
    static const char constant[] = "ATTR_VALUE_X_TRUE";
    AttributeValue pointer;
    // Assigned rather than constructed, so that the value keeps the address and the pointer form
    // is covered next to the std::string form.
    pointer = static_cast<const char*>(constant);
    AttributeValueList list;
    list.push_back(AttributeValue(std::string("a")));
    list.push_back(AttributeValue(std::string("b")));
    AttributeValueMap map;
    map["k"] = AttributeValue(std::string("v"));
    // The last value is 19 characters long: the 17 of ATTR_VALUE_X_TRUE, a zero character and a z.
    // Its length is passed explicitly because a C text would end at the zero.
    const AttributeValue values[] = {AttributeValue(std::string("ATTR_VALUE_X_TRUE")), pointer, AttributeValue(42u),
                                     AttributeValue(-7), AttributeValue(list), AttributeValue(map),
                                     AttributeValue(std::string()), AttributeValue(std::string("ATTR_VALUE_X_TRUE\0z", 19))};
    const std::string texts[] = {"ATTR_VALUE_X_TRUE", "ATTR_VALUE_X_TRU", "42", "-7", "a b", "", "x",
                                 std::string("ATTR_VALUE_X_TRUE\0z", 19)};
    for (std::size_t v = 0; v < sizeof values / sizeof values[0]; ++v) {
        AttributeSource store;
        store.Receive(Attribute("ATTR_NAME_X", values[v]));
        // This text serves as the reference: each query below has to agree with a plain
        // std::string comparison against it, however the value is stored.
        const std::string held = store.getValueFor("ATTR_NAME_X");
        for (const std::string& text : texts) {
            SCOPED_TRACE("value " + std::to_string(v) + " text '" + text + "'");
            // Compares whole strings, zeros included, so the 19-character value matches only the
            // 19-character text and not its 17-character beginning.
            EXPECT_EQ(store.hasAttributeAndIs("ATTR_NAME_X", text), held == text);
            // Taking c_str() cuts the candidate at its first zero. The 19-character value then
            // equals none of the candidates, not even the one it was made from.
            EXPECT_EQ(values[v] == text.c_str(), held == text.c_str());
        }
        // ATTR_NAME_X has 11 characters, so the suffix starts at index 12. The size check comes
        // first because compare throws when the start lies beyond the end, as it would for "42".
        EXPECT_EQ(store.hasAttributeAndIsTrue("ATTR_NAME_X"), held.size() > 12 && held.compare(12, std::string::npos, "_TRUE") == 0);
    }
}

// Every store keeps one shared copy of a name, whichever text handed it in.
TEST(AttributeSource, StoresShareOneCopyOfEachName)
{
    AttributeSource first;
    AttributeSource second;
    first.Receive(Attribute("ATTR_NAME_SHARED_BY_STORES", AttributeValue(std::string("1"))));
    // The name is put together at run time, so it can't share the literal used above. Equal
    // addresses below then mean that names are matched by content.
    second.Receive(Attribute(std::string("ATTR_NAME_SHARED_BY_") + "STORES", AttributeValue(std::string("2"))));
    ASSERT_EQ(first.attributeCount(), 1u);
    ASSERT_EQ(second.attributeCount(), 1u);
    EXPECT_EQ(&first.beginAttribute()->first, &second.beginAttribute()->first);
    // Looking the name up directly yields the very object that the stores refer to, so it can be
    // compared by address.
    EXPECT_EQ(&Core::AttributeName("ATTR_NAME_SHARED_BY_STORES"), &first.beginAttribute()->first);
    // A store copied, cleared and refilled still reads its own values.
    AttributeSource copy(first);
    // Emptying one store must not take the shared name or the values away from the others that
    // still use it.
    first.Clear();
    EXPECT_EQ(copy.getValueFor("ATTR_NAME_SHARED_BY_STORES"), "1");
    EXPECT_EQ(second.getValueFor("ATTR_NAME_SHARED_BY_STORES"), "2");
}

// Stores of different threads share the names: filling them at the same
// time keeps every value where it was put.
TEST(AttributeSource, StoresOfDifferentThreadsFillAtTheSameTime)
{
    const int kThreads = 4;
    const int kNames = 200;
    // All stores exist before the first thread starts. The vector never grows afterwards, so the
    // references the threads use stay valid, and each thread writes only to its own element.
    std::vector<AttributeSource> stores(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop variable goes on changing while the
        // threads run.
        threads.emplace_back([t, &stores] {
            for (int n = 0; n < kNames; ++n) {
                // All four threads ask for the same 200 names at about the same time, so they meet
                // where a shared name is first created. The value is the thread's number, which
                // would reveal a mix-up between stores.
                stores[t].Receive(Attribute("ATTR_NAME_COMMON_" + std::to_string(n), AttributeValue(std::to_string(t))));
                // These names belong to one thread alone, so new names are also being added while
                // other threads look theirs up.
                stores[t].Receive(Attribute("ATTR_NAME_THREAD_" + std::to_string(t) + "_" + std::to_string(n),
                                            AttributeValue(std::to_string(n))));
            }
        });
    }
    // Joining comes before any reading, so the checks see finished stores. A thread still joinable
    // when destroyed would end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // 200 common names plus 200 of the thread's own make 400.
        EXPECT_EQ(stores[t].attributeCount(), 2u * kNames);
        for (int n = 0; n < kNames; ++n) {
            EXPECT_EQ(stores[t].getValueFor("ATTR_NAME_COMMON_" + std::to_string(n)), std::to_string(t));
            EXPECT_EQ(stores[t].getValueFor("ATTR_NAME_THREAD_" + std::to_string(t) + "_" + std::to_string(n)),
                      std::to_string(n));
        }
        // COMMON sorts before THREAD, so the first entry in each store is ATTR_NAME_COMMON_0. Its
        // address has to be the same everywhere, even though different threads raced to create it.
        EXPECT_EQ(&stores[t].beginAttribute()->first, &stores[0].beginAttribute()->first);
    }
}
