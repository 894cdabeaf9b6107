// The one rule that tells whether the device answering at a place is the one
// discovered there, and the table of kinds it applies to.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

#include "deviceidentity.h"
#include "nonveldraphysicaldrive.h"

namespace {

using Operations::DeviceIdentity::Check;
using Operations::DeviceIdentity::Fields;

Fields Of(const char* serial, const char* wwid)
{
    Fields fields;
    if (serial != nullptr) {
        fields.serialRead = true;
        fields.serial = serial;
    }
    if (wwid != nullptr) {
        fields.wwidRead = true;
        fields.wwid = wwid;
    }
    return fields;
}

TEST(DeviceIdentity, EveryPublishedFieldIsComparedByOneRule)
{
    struct Case {
        const char* name;
        Fields before;
        Fields now;
        Check::Outcome outcome;
        const char* words;  // part of the words, or null
    } cases[] = {
        {"same", Of("S1", "5000C500A0000001"), Of("S1 ", "5000c500a0000001"), Check::SAME, nullptr},
        {"another serial behind the same identifier", Of("S1", "5000C500A0000001"), Of("S2", "5000C500A0000001"),
         Check::OTHER, "serial number S2 (discovered: S1)"},
        {"one field now empty", Of("S1", "5000C500A0000001"), Of("S1", ""), Check::OTHER,
         "world wide id none (discovered: 5000C500A0000001)"},
        {"every field empty: nothing answers", Of("S1", "5000C500A0000001"), Of("", ""), Check::GONE,
         "serial number none"},
        {"a field read but never published", Of(nullptr, "5000C500A0000001"), Of("S9", "5000C500A0000001"),
         Check::SAME, nullptr},
        {"nothing recorded", Of(nullptr, nullptr), Of("S9", "5000C500A0000009"), Check::NOT_CHECKED, nullptr},
        // A device that answered nothing at its discovery: one that answers
        // something now is another; one that still answers nothing is not
        // told from another.
        {"recorded empty, now answering", Of("", ""), Of("CSEP17", ""), Check::OTHER, "serial number CSEP17"},
        {"recorded empty, still empty", Of("", ""), Of("", ""), Check::NOT_CHECKED, nullptr},
        {"a field recorded empty beside one that tells", Of("S1", ""), Of("S1", "5000C500A0000009"), Check::SAME,
         nullptr},
        {"nothing read", Of("S1", "5000C500A0000001"), Of(nullptr, nullptr), Check::NOT_CHECKED, nullptr},
    };
    for (const Case& c : cases) {
        const Check check = Operations::DeviceIdentity::Compare(c.before, c.now);
        EXPECT_EQ(check.outcome, c.outcome) << c.name << ": " << check.words;
        if (c.words != nullptr) {
            EXPECT_NE(check.words.find(c.words), std::string::npos) << c.name << ": " << check.words;
        }
    }
}

// A processor flashed may come back at another address where its product
// does so: the move its product makes, with the serial number it was
// discovered with, is the processor; any other move, another serial, a
// serial never recorded or a kind that does not move is another device.
TEST(DeviceIdentity, AProcessorBackAtTheAddressItsProductMovesToIsTheOneFlashed)
{
    const Operations::DeviceIdentity::Kind* processor = nullptr;
    const Operations::DeviceIdentity::Kind* drive = nullptr;
    for (const Operations::DeviceIdentity::Kind& kind : Operations::DeviceIdentity::Kinds()) {
        if (std::string(kind.type) == "ATTR_VALUE_TYPE_SEP")
            processor = &kind;
        if (std::string(kind.type) == "ATTR_VALUE_TYPE_PHYSICAL_DRIVE")
            drive = &kind;
    }
    ASSERT_NE(processor, nullptr);
    ASSERT_NE(drive, nullptr);
    struct Case {
        const char* name;
        const Operations::DeviceIdentity::Kind* kind;
        const char* product;
        float revision;
        Fields before;
        Fields now;
        Check::Outcome outcome;
    } cases[] = {
        {"any address", processor, "ENCPROD-61      ", 1.0f, Of("SEP61", "5000E00000000080"),
         Of("SEP61", "5000e00000000090"), Check::SAME},
        {"any address, ENCPROD-27", processor, "ENCPROD-27", 1.0f, Of("SEP27", "5000E00000000080"),
         Of("SEP27", "5000E000000000F0"), Check::SAME},
        {"any address, another serial", processor, "ENCPROD-61", 1.0f, Of("SEP61", "5000E00000000080"),
         Of("SEPXX", "5000E00000000090"), Check::OTHER},
        {"any address, no serial recorded", processor, "ENCPROD-61", 1.0f, Of("", "5000E00000000080"),
         Of("", "5000E00000000090"), Check::OTHER},
        {"any address, serial not read now", processor, "ENCPROD-61", 1.0f, Of("SEP61", "5000E00000000080"),
         Of(nullptr, "5000E00000000090"), Check::OTHER},
        {"up by 8 from 1.40", processor, "ENCPROD-11", 1.40f, Of("SEP11", "5000E00000000070"),
         Of("SEP11", "5000E00000000078"), Check::SAME},
        {"up by 8 from 1.42, wrapping", processor, "ENCPROD-11", 1.42f, Of("SEP11", "5000E000000000FC"),
         Of("SEP11", "5000E00000000004"), Check::SAME},
        {"down by 8 from 1.43", processor, "ENCPROD-11", 1.43f, Of("SEP11", "5000E00000000070"),
         Of("SEP11", "5000E00000000068"), Check::SAME},
        {"the wrong way for its revision", processor, "ENCPROD-11", 1.40f, Of("SEP11", "5000E00000000070"),
         Of("SEP11", "5000E00000000068"), Check::OTHER},
        {"by another step", processor, "ENCPROD-11", 1.40f, Of("SEP11", "5000E00000000070"),
         Of("SEP11", "5000E00000000071"), Check::OTHER},
        {"no revision known", processor, "ENCPROD-11", 0.0f, Of("SEP11", "5000E00000000070"),
         Of("SEP11", "5000E00000000078"), Check::OTHER},
        {"a product that stays", processor, "ENCPROD-62", 1.0f, Of("SEP62", "5000E00000000040"),
         Of("SEP62", "5000E00000000050"), Check::OTHER},
        {"not an address", processor, "ENCPROD-61", 1.0f, Of("SEP61", "5000E00000000080"), Of("SEP61", "none"),
         Check::OTHER},
        {"a drive never moves", drive, "ENCPROD-61", 1.0f, Of("D1", "5000C500A0000001"),
         Of("D1", "5000C500A0000009"), Check::OTHER},
        {"where it was", processor, "ENCPROD-11", 1.40f, Of("SEP11", "5000E00000000070"),
         Of("SEP11", "5000E00000000070"), Check::SAME},
    };
    for (const Case& c : cases) {
        const Check check =
            Operations::DeviceIdentity::CompareRestarted(c.before, c.now, c.kind, c.product, c.revision);
        EXPECT_EQ(check.outcome, c.outcome) << c.name << ": " << check.words;
    }
}

// Each kind has one row, and each row either reads the fields it names (a
// controller's serial number is recorded, not published: its row names it
// in words only) or says why the kind is not asked.
TEST(DeviceIdentity, EveryKindIsAskedOrSaysWhyNot)
{
    std::set<std::string> seen;
    for (const Operations::DeviceIdentity::Kind& kind : Operations::DeviceIdentity::Kinds()) {
        EXPECT_TRUE(seen.insert(kind.type).second) << kind.type;
        const bool fields = kind.fieldWords[0] != nullptr || kind.fieldWords[1] != nullptr;
        EXPECT_EQ(kind.read != nullptr, fields) << kind.type;
        EXPECT_NE(kind.read != nullptr, kind.notAsked != nullptr) << kind.type;
        // The row's read is the one the check runs.
        EXPECT_EQ(kind.read != nullptr, kind.ask != nullptr) << kind.type;
    }
}

// One change at a time in a process: while one holds the tree it rests on,
// a change begun on another tree is refused (its devices would not be held,
// and the gate lets a device that is not held through unasked), and the one
// under way holds on as before; once it ended, nothing of it is held, and
// the next holds its own tree.
TEST(DeviceIdentity, AChangeBegunWhileAnotherIsUnderWayIsRefused)
{
    using Operations::DeviceIdentity::Held;
    using Operations::DeviceIdentity::Hold;
    Schema::NonVeldraPhysicalDrive first("no-such-volume", "no-such-adapter");
    Schema::NonVeldraPhysicalDrive second("no-such-volume", "no-such-adapter");
    {
        const Hold underWay(first);
        EXPECT_THROW(Hold{second}, std::logic_error);
        EXPECT_TRUE(Held(first));
        EXPECT_FALSE(Held(second));
    }
    EXPECT_FALSE(Held(first));
    const Hold next(second);
    EXPECT_TRUE(Held(second));
    EXPECT_FALSE(Held(first));
}

}  // namespace
