// Marketing capacity and the location hint of a physical drive.
#include <gtest/gtest.h>

#include "arraycontrollernames.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "storagepresphysicaldrive.h"
#include "testdevice.h"

namespace {

using TestSupport::TestDevice;

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

// A total found in the table gives the row's text; others are computed. For 1000000000 blocks of
// 512 bytes, dividing by 1000 three times gives 512.0; 512 * 2^30 bytes are 1073741824 blocks, and
// the expected text is the next multiple of ten, 1073741830. The same step up turns a total of 0
// into "10".
TEST(MarketingBlocks, TableRowsAndComputedCapacities)
{
    struct Case {
        const char* total;
        const char* blockSize;  // null: no attribute
        const char* expected;
    } cases[] = {
        {"1953525168", nullptr, "2147483648"},  // table row
        {"1000000000", nullptr, "1073741830"},  // 512.0 after three steps
        {"12345", nullptr, "12910"},            // 6.3 after two steps
        {"976754646", "4096", "1073741830"},    // 4.0 after four steps
        {"0", nullptr, "10"},
        {"01953525168", nullptr, "2147483650"}, // no row: keys compare as text
        {"1000", "0", ""},                      // a block size of 0 gives nothing
        {"1000", "abc", ""},                    // no digits reads as 0
        {"inf", nullptr, ""},
        {"-5", nullptr, ""},
    };
    for (const Case& c : cases) {
        // A fresh device per row keeps a block size published for one row from reaching the next.
        TestDevice drive("PD", "1");
        Core::AttributePublisher::Publish(drive, PD::ATTR_NAME_TOTAL_BLOCKS, c.total);
        if (c.blockSize)
            Core::AttributePublisher::Publish(drive, PD::ATTR_NAME_BLOCK_SIZE, c.blockSize);
        EXPECT_EQ(c.expected, StoragePres::PhysicalDrive::marketingBlocksFor(drive)) << c.total << " " << (c.blockSize ? c.blockSize : "-");
    }
    // Pins the number of table rows, so adding or removing a row means changing this count as
    // well.
    EXPECT_EQ(33u, StoragePres::PhysicalDrive::s_MarketingBlockList.size());
}

// A missing total is not read as zero: it gives empty text, while the total "0" above gives "10".
TEST(MarketingBlocks, DriveWithoutTotalBlocksGivesEmptyText)
{
    TestDevice drive("PD", "1");
    Core::AttributePublisher::Publish(drive, PD::ATTR_NAME_BLOCK_SIZE, "512");
    EXPECT_EQ("", StoragePres::PhysicalDrive::marketingBlocksFor(drive));
}

// After the two matching rows, each row spoils one condition: the bay, the box, the presence of
// the box, or the controller name. A drive without a box attribute is therefore not treated as
// being in box 0.
TEST(LocationHint, OnlyTheFixedLayoutModelsBoxZeroBaysSixAndSeven)
{
    Common::shared_ptr<Core::Device> model(new TestDevice("AC", "1"));
    Core::AttributePublisher::Publish(*model, AC::ATTR_NAME_CONTROLLER_NAME, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_333);
    Common::shared_ptr<Core::Device> other(new TestDevice("AC", "2"));
    Core::AttributePublisher::Publish(*other, AC::ATTR_NAME_CONTROLLER_NAME, "ATTR_VALUE_CONTROLLER_NAME_OTHER");
    struct Case {
        Common::shared_ptr<Core::Device> controller;
        const char* box;
        const char* bay;
        const char* expected;
    } cases[] = {
        {model, "0", "6", PD::ATTR_VALUE_LOCATION_HINT_FARTHEST_FROM_MEMORY},
        {model, "0", "7", PD::ATTR_VALUE_LOCATION_HINT_CLOSEST_TO_MEMORY},
        {model, "0", "5", PD::ATTR_VALUE_LOCATION_HINT_NONE},
        {model, "1", "6", PD::ATTR_VALUE_LOCATION_HINT_NONE},
        {model, nullptr, "6", PD::ATTR_VALUE_LOCATION_HINT_NONE},
        {other, "0", "6", PD::ATTR_VALUE_LOCATION_HINT_NONE},
    };
    for (const Case& c : cases) {
        // The drive is not placed below any controller; the hint depends on the controller passed
        // beside it.
        Schema::PhysicalDrive drive("", 4, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0);
        if (c.box)
            Core::AttributePublisher::Publish(drive, PD::ATTR_NAME_BOX, c.box);
        Core::AttributePublisher::Publish(drive, PD::ATTR_NAME_BAY, c.bay);
        EXPECT_EQ(c.expected, StoragePres::PhysicalDrive::locationHintFor(c.controller, drive)) << (c.box ? c.box : "-") << c.bay;
    }
}

} // namespace
