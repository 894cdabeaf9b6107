/*
 * Checks the value holder Common::Any and the cloning base Common::CloneableInherit. Most of the
 * Any tests run a table of cases through one loop: each row holds ready-made holders or type
 * identities with the expected answer, so a new case is a new row. The rules tested build on each
 * other: type identity decides whether two holders can be equal and whether value() hands back
 * what is held, and equality of held lists rests on equality of their items. The cloning test at
 * the end uses a small device hierarchy with a count of live objects, which must be back at zero
 * once the pointers are gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <typeinfo>

#include "any.h"
#include "cloneableinherit.h"
#include "convertible.h"
#include "list.h"
#include "map.h"
#include "sharedptr.h"

namespace
{
    // An item whose own text is that of Convertible (empty), compared by a
    // number, as attribute values are.
    struct Item : Common::Convertible
    {
        int n;
        // The list builds an element by default and then assigns the value to it, so an item type
        // needs a default constructor.
        Item() : n(0) {}
        explicit Item(int x) : n(x) {}
        // List equality relies on this operator: two items with the same number count as the same
        // item, wherever they stand in their lists.
        bool operator==(Item const& o) const { return n == o.n; }
    };

    // Pushes the values in the given order and keeps repeats, so {1, 2, 2} gives a list of three
    // items.
    Common::list<Item> itemList(std::initializer_list<int> values)
    {
        Common::list<Item> l;
        for (int v : values)
        {
            l.push_back(Item(v));
        }
        return l;
    }
}

TEST(Any, TextOfHeldValues)
{
    // Held as a char pointer that is null. The expected text is empty, so the conversion must not
    // read through the pointer.
    char const* nullText = nullptr;
    struct Case
    {
        Common::Any holder;
        std::string text;
    };
    // The type of each argument picks the conversion under test, hence the casts and suffixes. An
    // unsigned char of 200 is written as the number "200", not as a character, and 1.5 gets six
    // decimals. The list row shows the joining rule: three items with empty text and one space
    // between neighbours give 0 + 1 + 0 + 1 + 0 characters, which is two spaces.
    const Case cases[] = {
        {Common::Any(), ""},
        {Common::Any(0ULL), "0"},
        {Common::Any(18446744073709551615ULL), "18446744073709551615"},
        {Common::Any(-1), "-1"},
        {Common::Any(5u), "5"},
        {Common::Any(static_cast<unsigned char>(200)), "200"},
        {Common::Any(static_cast<unsigned short>(65535)), "65535"},
        {Common::Any(4000000000UL), "4000000000"},
        {Common::Any(1.5), "1.500000"},
        {Common::Any(std::string("text")), "text"},
        {Common::Any("literal"), "literal"},
        {Common::Any(nullText), ""},
        {Common::Any(itemList({1, 2, 3})), "  "},
        {Common::Any(Common::map<std::string, int>()), ""},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(c.holder.toString(), c.text);
    }

    int object = 0;
    int* address = &object;
    // A pointer to something other than characters is written as its address, as a decimal number.
    EXPECT_EQ(Common::Any(address).toString(),
              std::to_string(static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address))));
}

TEST(Any, EqualityByTypeNameAndValue)
{
    // Two separate arrays with equal contents, so their addresses differ. Holders of char const*
    // compare the pointers: first against second is unequal although both read "same", while
    // std::string holders compare the characters.
    static char const first[] = "same";
    static char const second[] = "same";
    double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        Common::Any a;
        Common::Any b;
        bool equal;
    };
    // Lists are equal when their sizes match and each item on the left is found on the right. {1,
    // 1} against {1, 2} passes, as both 1s are found and the 2 is not asked for; {1, 3} against
    // {1, 2} fails on the 3, and {1, 2} against {1, 2, 2} fails on the size. NaN differs from
    // itself, so its holders differ too.
    const Case cases[] = {
        {Common::Any(), Common::Any(), false},                   // two empty holders
        {Common::Any(5u), Common::Any(), false},
        {Common::Any(5u), Common::Any(5), false},                // unsigned int and int
        {Common::Any(5u), Common::Any(5u), true},
        {Common::Any(std::string("x")), Common::Any(std::string("x")), true},
        {Common::Any(std::string("x")), Common::Any(std::string("xy")), false},
        {Common::Any(static_cast<char const*>(first)), Common::Any(static_cast<char const*>(second)), false},
        {Common::Any(static_cast<char const*>(first)), Common::Any(static_cast<char const*>(first)), true},
        {Common::Any(nan), Common::Any(nan), false},
        {Common::Any(2.0), Common::Any(2.0), true},
        {Common::Any(itemList({1, 1})), Common::Any(itemList({1, 2})), true}, // order and repeats ignored
        {Common::Any(itemList({1, 2})), Common::Any(itemList({2, 1})), true},
        {Common::Any(itemList({1, 2})), Common::Any(itemList({1, 2, 2})), false},
        {Common::Any(itemList({1, 3})), Common::Any(itemList({1, 2})), false},
    };
    // Counts rows from 0, to name the failing one in the message.
    int row = 0;
    for (Case const& c : cases)
    {
        EXPECT_EQ(c.a == c.b, c.equal) << "row " << row;
        // Inequality must be the exact opposite in each row, including those with empty holders.
        EXPECT_EQ(c.a != c.b, !c.equal) << "row " << row;
        ++row;
    }
}

TEST(Any, ListOfHoldersWithAnEmptyOneEqualsNothing)
{
    Common::list<Common::Any> withEmpty;
    withEmpty.push_back(Common::Any(std::string("a")));
    withEmpty.push_back(Common::Any());
    Common::Any holder(withEmpty);
    // The copy has the same two items, yet the lists differ: the empty holder in one finds no
    // equal in the other, because two empty holders are not equal.
    Common::Any copy(holder);
    EXPECT_FALSE(holder == copy);
}

TEST(Any, MapValuesCompareByEntries)
{
    typedef Common::map<std::string, int> Map;
    Map a;
    a["x"] = 1;
    a["y"] = 2;
    Map b(a);
    EXPECT_TRUE(Common::Any(a) == Common::Any(b));
    // Size and keys still match here; the value under "y", 3 against 2, is enough to make the maps
    // differ.
    b["y"] = 3;
    EXPECT_FALSE(Common::Any(a) == Common::Any(b));
}

TEST(Any, ValueOfWrongTypeOrEmptyIsDefault)
{
    // value() asks for the exact held type and does not convert: an int of 7 read as unsigned int
    // gives 0, not 7. A caller that must tell a held zero from a wrong type has to look at type().
    Common::Any number(7);
    EXPECT_EQ(number.value<int>(), 7);
    EXPECT_EQ(number.value<std::string>(), "");
    EXPECT_EQ(number.value<unsigned int>(), 0u);
    EXPECT_EQ(number.value<int*>(), nullptr);

    Common::Any empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.value<int>(), 0);
    EXPECT_TRUE(empty.value<Common::list<int> >().empty());
    // An empty holder reports void as its type, which no held value can have.
    EXPECT_TRUE(empty.type() == typeid(void));
    EXPECT_TRUE(number.type() == typeid(int));
}

TEST(Any, CopiesAreIndependentClones)
{
    Common::Any a(std::string("one"));
    Common::Any b(a);
    // Replaces the value in a after b was copied from it. If the two shared one value object, b
    // would now read "two".
    a = std::string("two");
    EXPECT_EQ(b.toString(), "one");
    EXPECT_EQ(a.toString(), "two");
    b = a;
    EXPECT_EQ(b.toString(), "two");
    b = Common::Any();
    EXPECT_TRUE(b.empty());

    char const* text = "pointer";
    a = text;
    // Compares addresses, not characters: a holder given a char const* keeps that pointer and
    // makes no string of it.
    EXPECT_EQ(a.value<char const*>(), text);
}

// Self-assignment clones before the old value object is destroyed (under
// AddressSanitizer a use after free would abort the test).
TEST(Any, SelfAssignmentKeepsValue)
{
    Common::Any a(std::string("kept"));
    Common::Any& same = a;
    a = same;
    EXPECT_EQ(a.toString(), "kept");

    Common::Any list(itemList({4, 5}));
    // The same with a held list, whose two items must both survive the assignment.
    list = static_cast<Common::Any const&>(list);
    EXPECT_EQ(list.value<Common::list<Item> >().size(), 2u);
}

namespace
{
    // A type identity with a name text of its own, as another module
    // (the client library) may hold for the same type.
    struct ForeignTypeInfo : std::type_info
    {
        // The std::type_info constructor that takes a name is protected, so a derived type is
        // needed to reach it. It keeps the pointer and does not copy the text, so the string
        // passed in must outlive this object.
        explicit ForeignTypeInfo(char const* name) : std::type_info(name) {}
    };
}

// Types are told apart by name text, not by the address of their identity:
// the same name at another address is the same type; a name marked with a
// leading '*' (a type local to one module) matches only its own text in
// memory, on either side of the comparison.
TEST(Any, TypeIdentityByNameText)
{
    const std::string intName = typeid(int).name();
    const std::string stringName = typeid(std::string).name();
    const std::string markedInt = "*" + intName;
    ForeignTypeInfo foreignInt(intName.c_str());
    ForeignTypeInfo foreignString(stringName.c_str());
    ForeignTypeInfo markedForeignInt(markedInt.c_str());
    // Precondition for the table: if both names were at one address, the rows about another
    // address would prove nothing.
    ASSERT_NE(static_cast<void const*>(foreignInt.name()), static_cast<void const*>(typeid(int).name()));

    // The identities are held by reference because std::type_info cannot be copied. Pairs appear
    // in both orders since the comparison has to give the same answer from either side.
    struct Case
    {
        char const* what;
        std::type_info const& a;
        std::type_info const& b;
        bool same;
    } cases[] = {
        {"one identity", typeid(int), typeid(int), true},
        {"different types", typeid(int), typeid(unsigned int), false},
        {"same name at another address", foreignInt, typeid(int), true},
        {"same name at another address, reversed", typeid(int), foreignInt, true},
        {"class name at another address", foreignString, typeid(std::string), true},
        {"other name at another address", foreignString, typeid(int), false},
        {"marked name first", markedForeignInt, typeid(int), false},
        {"marked name second", typeid(int), markedForeignInt, false},
        {"marked name, itself", markedForeignInt, markedForeignInt, true},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(Common::Any::sameType(c.a, c.b), c.same) << c.what;
    }
}

// ---------------------------------------------------------------- cloning

namespace
{
    // Declared ahead so that DevicePtr can be named inside Device, which holds a list of such
    // pointers.
    struct Device;
    typedef Common::shared_ptr<Device> DevicePtr;

    struct Device
    {
        // Goes up in both constructors and down in the destructor, so a leaked clone leaves it
        // above zero and a double delete below.
        static int alive;
        Common::list<DevicePtr> children;
        Device() { ++alive; }
        Device(Device const&) : children() { ++alive; } // a copy starts without children
        virtual ~Device() { --alive; }
        // Not virtual itself: it passes on to cloneImpl(), which the most derived class answers,
        // so a clone made through a Device pointer is still a full copy.
        DevicePtr clone() const { return cloneImpl(); }

    protected:
        virtual DevicePtr cloneImpl() const = 0;
    };
    int Device::alive = 0;

    // Names itself as the last template argument, which lets the base supply cloneImpl() for
    // Drive; no clone code is written here.
    struct Drive : Common::CloneableInherit<Device, DevicePtr, Drive>
    {
        std::string serial;
        unsigned int size = 0;
    };
}

TEST(CloneableInherit, CloneIsNewMostDerivedCopyWithoutChildren)
{
    Device::alive = 0;
    {
        Drive original;
        original.serial = "SN1";
        original.size = 512;
        // Gives the original a child, so that an empty child list in the clone shows the copy
        // constructor at work.
        original.children.push_back(DevicePtr(new Drive));

        DevicePtr copy = original.clone();
        ASSERT_TRUE(copy);
        EXPECT_TRUE(typeid(*copy) == typeid(Drive));
        EXPECT_NE(copy.get(), static_cast<Device*>(&original));
        // The returned pointer is the sole owner, so the clone goes away with it.
        EXPECT_EQ(copy.use_count(), 1u);
        Drive* drive = dynamic_cast<Drive*>(copy.get());
        EXPECT_EQ(drive->serial, "SN1");
        EXPECT_EQ(drive->size, 512u);
        EXPECT_TRUE(copy->children.empty());
        EXPECT_EQ(original.children.size(), 1u);
        EXPECT_EQ(original.serial, "SN1");
    }
    // Three devices lived in the block: the original, its child and the clone. All must be gone by
    // now.
    EXPECT_EQ(Device::alive, 0);
}
