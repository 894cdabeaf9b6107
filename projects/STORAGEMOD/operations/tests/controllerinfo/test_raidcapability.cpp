// The RAID level and strip-size capability of the controller information
// read, and the minimum strip sizes it reads.
#include <gtest/gtest.h>

#include "capability.h"
#include "controllerinfobuilders.h"
#include "vornmodnames.h"

using namespace ControllerInfoTest;

namespace {

namespace LD = Interface::StorageMod::LogicalDrive;
namespace Caps = Interface::VORNMod::Capability;

// "LEVEL:n,n*,...|kib,kib*,..." per level, "*" marking the default, levels
// separated by blanks.
std::string describe(const Common::shared_ptr<Core::Capability>& root)
{
    // Walks the tree from RAID levels over size classes to sizes and flattens it, so that a test
    // can compare a whole tree as one string. A level with sizes 16 and 32, the second being the
    // default, reads "5:16,32*|8,16*"; the part after the bar is in KiB, half the number before
    // it.
    std::string text;
    for (auto raid = root->beginChild(); raid != root->endChild(); ++raid) {
        for (auto level = (*raid)->beginChild(); level != (*raid)->endChild(); ++level) {
            if (!text.empty())
                text += " ";
            std::string name = (*level)->getValueFor(LD::ATTR_NAME_RAID);
            text += name.substr(std::string("ATTR_VALUE_RAID_").size()) + ":";
            // Slot 0 collects the strip sizes, slot 1 the KiB sizes. Sorting by class name makes
            // the text independent of the order of the two classes in the tree.
            std::string sizes[2];
            const char* classes[2] = {LD::ATTR_NAME_STRIPE_SIZE, LD::ATTR_NAME_STRIPE_SIZE_KB};
            int found = 0;
            for (auto cls = (*level)->beginChild(); cls != (*level)->endChild(); ++cls, ++found) {
                const int k = (*cls)->getValueFor(Caps::ATTR_NAME_ATTRIBUTE_NAME) == classes[0] ? 0 : 1;
                for (auto n = (*cls)->beginChild(); n != (*cls)->endChild(); ++n) {
                    if (!sizes[k].empty())
                        sizes[k] += ",";
                    // The default is recognised by the presence of the attribute; its value is not
                    // looked at.
                    sizes[k] += (*n)->getValueFor(classes[k]) + ((*n)->hasAttribute(Caps::ATTR_NAME_DEFAULT_VALUE) ? "*" : "");
                }
            }
            // Tells a level that has both classes but no sizes, which reads "|", from a level that
            // lacks a class.
            text += sizes[0] + "|" + sizes[1] + (found == 2 ? "" : "<classes missing>");
        }
    }
    return text;
}

// A controller prepared with just the attributes that a test names. The setters return the object
// so that calls can be chained, and tree() builds the capability afresh from the attributes held
// at that moment.
struct Controller {
    Common::shared_ptr<Core::Device> device = newController();
    // Refers to the object owned by device, which therefore has to be declared first: members are
    // initialised in order of declaration.
    Schema::ArrayController& c = asController(device);
    // nway: feature byte 5 bit 1; raid56: YetMore bit 0 clear.
    Controller(const char* name, const char* family, bool nway = false, bool raid56 = true)
    {
        c.InitializeSupport(*IdentifyBuilder().feature(5, nway ? 0x02 : 0).yetMore(raid56 ? 0 : 1).get(),
                            *Info::SenseFeature(), false);
        text(AC::ATTR_NAME_CONTROLLER_NAME, name);
        text(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, family);
    }
    Controller& text(const char* name, const std::string& value)
    {
        c.Receive(Core::Attribute(name, Core::AttributeValue(value)));
        return *this;
    }
    // Stores a real unsigned short, not text. The type matters, because the strip minimums are
    // ignored as numbers when they arrive as a string.
    Controller& word(const char* name, unsigned short value)
    {
        c.Receive(Core::Attribute(name, Core::AttributeValue(value)));
        return *this;
    }
    // Switches on the three flags that add levels 6, 50 and 60. Level 5 does not depend on them.
    Controller& levels()
    {
        text(AC::ATTR_NAME_IS_QELD_SUPPORTED, TRUE_(AC::ATTR_NAME_IS_QELD_SUPPORTED));
        text(AC::ATTR_NAME_RAID_50_SUPPORTED, TRUE_(AC::ATTR_NAME_RAID_50_SUPPORTED));
        return text(AC::ATTR_NAME_RAID_60_SUPPORTED, TRUE_(AC::ATTR_NAME_RAID_60_SUPPORTED));
    }
    std::string tree() { return describe(Info::getRaidCapabilityPtr(device)); }
};

// Sizes for the mirror levels and RAID 0 when nothing limits or shifts them: doubling from 16 to
// 512 with 256 as the default, then the same in KiB.
const char* const MIRROR_16_512 = "16,32,64,128,256*,512|8,16,32,64,128*,256";

}  // namespace

TEST(RaidCapability, OtherControllerWithoutStripReports)
{
    Controller k("SOME NAME", "SOME FAMILY");
    const std::string m = MIRROR_16_512;
    // levels() was not called, so 6, 50 and 60 are missing, and level 5 ends at 128 with 32 as its
    // default.
    EXPECT_EQ(k.tree(), "0:" + m + " 1:" + m + " 10:" + m + " 5:16,32*,64,128|8,16*,32,64");
}

TEST(RaidCapability, DefaultTableRows)
{
    // r01, r45 and r6 are the largest strip sizes the controller reports. In the row 4 case 4096
    // is cut to 2048, level 50 ends at 256 like level 5, and level 60 ends at 128 like level 6. A
    // report of 0 empties the parity lists in the row 3 case, yet the row 1 case still lists sizes
    // up to 512.
    struct Case {
        const char* label;
        const char* name;
        const char* family;
        unsigned short r01, r45, r6;
        std::string expected;
    } cases[] = {
        {"row 4 limits mirrors to 2048", "N", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, 4096, 256, 128,
         "0:16,32,64,128,256,512*,1024,2048|8,16,32,64,128,256*,512,1024 "
         "1:16,32,64,128,256,512*,1024,2048|8,16,32,64,128,256*,512,1024 "
         "10:16,32,64,128,256,512*,1024,2048|8,16,32,64,128,256*,512,1024 "
         "5:16,32,64,128,256|8,16,32,64,128 6:16,32,64,128|8,16,32,64 50:16,32,64,128,256|8,16,32,64,128 "
         "60:16,32,64,128|8,16,32,64"},
        {"row 3 limits mirrors to 512", "N", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VOLDRISK, 4096, 0, 0,
         "0:16,32,64,128,256,512*|8,16,32,64,128,256* 1:16,32,64,128,256,512*|8,16,32,64,128,256* "
         "10:16,32,64,128,256,512*|8,16,32,64,128,256* 5:| 6:| 50:| 60:|"},
        {"row 1 without reports", AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_306, "F", 0, 0, 0,
         "0:16,32,64,128,256*,512|8,16,32,64,128*,256 1:16,32,64,128,256*,512|8,16,32,64,128*,256 "
         "10:16,32,64,128,256*,512|8,16,32,64,128*,256 5:16,32,64,128*,256,512|8,16,32,64*,128,256 "
         "6:16,32*,64,128,256,512|8,16*,32,64,128,256 50:16,32*,64,128,256,512|8,16*,32,64,128,256 "
         "60:16,32*,64,128,256,512|8,16*,32,64,128,256"},
    };
    for (const Case& k : cases) {
        Controller c(k.name, k.family);
        // A report of 0 is stored as an attribute with that value, which is not the same as the
        // missing attributes of the test above.
        c.levels().word(AC::ATTR_NAME_RAID_01_STRIPE_SIZE, k.r01).word(AC::ATTR_NAME_RAID_45_STRIPE_SIZE, k.r45)
            .word(AC::ATTR_NAME_RAID_6_STRIPE_SIZE, k.r6);
        EXPECT_EQ(c.tree(), k.expected) << k.label;
    }
}

TEST(RaidCapability, MinimumsAndSwitches)
{
    {
        // Minimum 24: 24, 48, 96, 192; the default "512" marks nothing.
        Controller c("N", AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VOLDRISK);
        // Doubling stops at the reported maximum: after 192 comes 384, which is more than 256.
        c.text(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, TRUE_(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED))
            .word(AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE, 24)
            .word(AC::ATTR_NAME_RAID_01_STRIPE_SIZE, 256);
        // The first 30 characters reach just into level 1, enough to show that its list starts
        // with a 2 as well.
        EXPECT_EQ(c.tree().substr(0, 30), "0:24,48,96,192|12,24,48,96 1:2");
    }
    {
        // A minimum of 0 lists the level with its classes and no size; the
        // parity minimum, missing, is 16.
        Controller c("N", "F");
        // Zero needs its own treatment, since doubling it would never reach a maximum.
        c.text(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, TRUE_(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED))
            .word(AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE, 0);
        EXPECT_EQ(c.tree(), "0:| 1:| 10:| 5:16,32*,64,128|8,16*,32,64");
    }
    {
        // Minimums of another type count as 0; without the support flag they
        // are not read at all.
        Controller c("N", "F");
        // text() stores a string here where the code expects a number; the flag is still unset, so
        // the list starts at the usual 16.
        c.text(AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE, "64");
        EXPECT_EQ(c.tree().substr(0, 5), "0:16,");
        c.text(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED, TRUE_(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED));
        // With the flag set the same string is now looked at, counts as 0 and empties the list.
        EXPECT_EQ(c.tree().substr(0, 5), "0:| 1");
    }
    {
        Controller c("N", "F", true, true);
        const std::string m = MIRROR_16_512;
        // The nway bit adds two levels, each right after the one it extends and with the same
        // sizes.
        EXPECT_EQ(c.tree(), "0:" + m + " 1:" + m + " 1ZELM:" + m + " 10:" + m + " 10ZELM:" + m +
                                " 5:16,32*,64,128|8,16*,32,64");
    }
    {
        Controller c("N", "F", false, false);
        c.levels();
        const std::string m = MIRROR_16_512;
        // The cleared parity support outweighs the flags set by levels(): 5, 6, 50 and 60 are all
        // gone.
        EXPECT_EQ(c.tree(), "0:" + m + " 1:" + m + " 10:" + m);
    }
}

TEST(RaidCapability, ReadReturnsTheTreeInRaidModeOnly)
{
    Operations::ReadArrayControllerInfo read;
    Controller raid("N", "F");
    // The tree is requested without a preceding visit(), so it depends on the stored state of the
    // device alone.
    EXPECT_EQ(describe(read.getCapabilityPtr(raid.device)).substr(0, 2), "0:");
    Common::shared_ptr<Core::Device> hba = newController(false);
    // Outside RAID mode the call must still return a root object, since it is dereferenced here;
    // it merely has no children.
    EXPECT_EQ(read.getCapabilityPtr(hba)->size(), 0u);
}

TEST(RaidCapability, MinimumStripSizesFromIdentify)
{
    Common::shared_ptr<Core::Device> device = newController();
    Schema::ArrayController& c = asController(device);
    const Info::Identify identify = IdentifyBuilder().set(0, 0, 1).get();
    Common::copy_ptr<_IDENTIFY_CONTROLLER> withMinimums = identify;
    // Writes the two-byte field at its offset in the structure, so the test follows the layout if
    // that changes.
    put(withMinimums, offsetof(_IDENTIFY_CONTROLLER, wMinRAID01StripSize), 32, 2);
    put(withMinimums, offsetof(_IDENTIFY_CONTROLLER, wMinParityStripSize), 64, 2);
    // Puts in a value that differs from the 32 in the identify data, so an unwanted overwrite or
    // removal would be seen.
    c.Receive(Core::Attribute(AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE, Core::AttributeValue(static_cast<unsigned short>(8))));
    Info::publishMinStripSize(c, withMinimums);
    EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE), "8");
    // The second call differs from the first in this flag alone, which shows that the flag decides
    // whether the minimums are published.
    c.Receive(Core::Attribute(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED,
                              Core::AttributeValue(TRUE_(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED))));
    Info::publishMinStripSize(c, withMinimums);
    EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE), "32");
    EXPECT_EQ(c.getValueFor(AC::ATTR_NAME_MIN_PARITY_STRIP_SIZE), "64");
    // The text "64" would look the same for another integer type. The type is checked because the
    // capability code counts a minimum of another type as 0.
    EXPECT_TRUE(Common::Any::sameType(c.getPublicValueFor(AC::ATTR_NAME_MIN_PARITY_STRIP_SIZE).getAny().type(),
                                      typeid(unsigned short)));
}
