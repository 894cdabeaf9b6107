// The enclosure-processor flash tables: which products are registered,
// their parameters, the revision minimums read as single-precision
// numbers, the generic product of the any-SEP switch, and when the
// processors of a finished flash may be reset.
#include <gtest/gtest.h>

#include <string>

#include "flashmodnames.h"
#include "globalcapabilitymask.h"
#include "sepflashproducts.h"
#include "sepnames.h"
#include "testdevice.h"
#include "vornmodnames.h"

namespace {

using namespace Operations;
using namespace Operations::SEPFlashProducts;
// Checks which enclosure-processor products the flash tables accept and what they answer for each.
// Every test builds a bare simulated device, publishes a product ID and perhaps a revision on it,
// and asks the table functions about it or looks a row up directly by product text. The any-SEP
// switch is process-wide state, so tests whose answers depend on it pin it with a scoped guard
// first. The later tests feed finished flash results into the reset decision and compare
// controller names, families and versions with the separate flash and reset tables.
typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace Return = Interface::VORNMod::OperationReturn;
const char FLASH_ERROR[] = "ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR";

// A null revision leaves the attribute unpublished, which is a different case from publishing
// "0.00": the tables can tell a processor with no revision from one with a low revision.
DevicePtr sep(const std::string& product, const char* revision)
{
    DevicePtr device(new TestSupport::TestDevice("SEP", product));
    Core::AttributePublisher::Publish(*device, Interface::StorageMod::SEP::ATTR_NAME_PRODUCT_ID, product);
    if (revision != nullptr)
        Core::AttributePublisher::Publish(*device, Interface::StorageMod::SEP::ATTR_NAME_FIRMWARE_REVISION, revision);
    return device;
}

// Sets the process-wide switch for one scope and puts the earlier value back on destruction, so a
// failed ASSERT that returns early still cannot leak the setting into later tests.
struct AnySepSwitch {
    explicit AnySepSwitch(bool on) : was(Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableAnySEPFlash)
    {
        Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableAnySEPFlash = on;
    }
    ~AnySepSwitch() { Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableAnySEPFlash = was; }
    bool was;
};

TEST(SepFlashProducts, RevisionMinimumsAreSinglePrecisionAndZeroMeansNone)
{
    AnySepSwitch off(false);
    // Revisions compare as numbers, not as dotted parts: for ENCPROD_18 "1.10" is 1.1 and falls
    // short where "1.2" passes, although 10 is greater than 2. Text without a number, or no
    // revision at all, fails a product that has a minimum, while ENCPROD_24 and an unlisted
    // product pass even at zero.
    struct Case {
        const char* product;
        const char* revision;
        bool passes;
    } cases[] = {
        {PRODUCT_ID_ENCPROD_62, "0.99", false}, {PRODUCT_ID_ENCPROD_62, "1.00", true},
        {PRODUCT_ID_ENCPROD_18, "1.10", false}, {PRODUCT_ID_ENCPROD_18, "1.2", true},
        {PRODUCT_ID_ENCPROD_48, "0.45", true},  {PRODUCT_ID_ENCPROD_48, "abc", false},
        {PRODUCT_ID_ENCPROD_48, nullptr, false}, {PRODUCT_ID_ENCPROD_24, "0.00", true},
        {PRODUCT_ID_ENCPROD_24, nullptr, true},  {"UNLISTED        ", "0.00", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkSEPFWVersion(sep(c.product, c.revision)), c.passes) << c.product << " " << (c.revision ? c.revision : "-");
}

TEST(SepFlashProducts, UnlistedProductIsGenericOnlyWithTheSwitch)
{
    DevicePtr unlisted = sep("SOMEONE ELSE    ", "0.00");
    FlashProductInfo info;
    {
        // The inner block ends before the switch is turned on below, so the two guards never
        // overlap and each saves and restores the value that was there before the test.
        AnySepSwitch off(false);
        EXPECT_FALSE(checkIsSEPModelRegisteredForFlashing(unlisted));
        EXPECT_EQ(getFlashProductID(unlisted), "SOMEONE ELSE    ");
        // The lookup finds no row here and must leave the structure untouched; 20 is the value a
        // default-constructed FlashProductInfo starts with.
        lookupFlashInfo(unlisted, info);
        EXPECT_EQ(info.resetWaitMs, 20u); // the callers' default stays
    }
    AnySepSwitch on(true);
    EXPECT_EQ(getFlashProductID(unlisted), PRODUCT_ID_GENERIC_SEP);
    EXPECT_TRUE(checkIsSEPModelRegisteredForFlashing(unlisted));
    EXPECT_TRUE(checkSEPFWVersion(unlisted));
    EXPECT_TRUE(checkIsSEPModelResetable(unlisted));
    // The same structure is filled again, so the generic row has to overwrite the defaults checked
    // above: the wait goes from 20 to 135000.
    lookupFlashInfo(unlisted, info);
    EXPECT_EQ(info.flashMode, 0xEF);
    EXPECT_EQ(info.resetWaitMs, 135000u);
}

TEST(SepFlashProducts, RowsGiveModeChunkWaitAndOrdering)
{
    AnySepSwitch off(false);
    FlashProductInfo info;
    // One structure serves all lookups in this test. ASSERT stops at a missed row, since the
    // checks after it would otherwise read values left by the previous row.
    ASSERT_TRUE(lookupFlashInfo(PRODUCT_ID_ENCPROD_06, info));
    EXPECT_EQ(info.flashMode, 0x0E);
    EXPECT_EQ(info.chunkSize, 256u);
    ASSERT_TRUE(lookupFlashInfo(PRODUCT_ID_ENCPROD_60, info));
    EXPECT_EQ(info.resetWaitMs, 255000u);
    EXPECT_EQ(info.resetOnFlashError, 1);
    EXPECT_EQ(info.sortFlag, 1);
    ASSERT_TRUE(lookupFlashInfo(PRODUCT_ID_ENCPROD_11, info));
    EXPECT_EQ(info.resetWaitMs, 375000u);
    // ENCPROD-26 is kept unpadded: the padded text is another product.
    EXPECT_TRUE(lookupFlashInfo(PRODUCT_ID_ENCPROD_26, info));
    EXPECT_FALSE(lookupFlashInfo("ENCPROD-26      ", info));
    // Only two-step products are resettable.
    EXPECT_FALSE(checkIsSEPModelResetable(sep(PRODUCT_ID_ENCPROD_62, "1.00")));
    EXPECT_FALSE(checkIsSEPModelResetable(sep(PRODUCT_ID_ENCPROD_57, "1.00")));
    EXPECT_TRUE(checkIsSEPModelResetable(sep(PRODUCT_ID_ENCPROD_48, "1.00")));
    EXPECT_FALSE(checkIsSEPModelResetable(sep(PRODUCT_ID_ENCPROD_18, "1.00")));
}

// Packs one entry per status into a single list result, the shape a flash of several devices hands
// to the reset decision.
Core::OperationReturn listOf(std::initializer_list<const char*> statuses)
{
    Core::OperationReturnList entries;
    for (const char* status : statuses)
        entries.push_back(Core::OperationReturn(status));
    return Core::MakeOperationReturnList(entries);
}

TEST(SepFlashProducts, ResetAfterAFlashOnlyInTwoStepModeAndAfterFlashErrorsWhenAllowed)
{
    // Left at its defaults, which count as two-step mode with no reset after flash errors. The
    // next object differs only in that flag, so differing answers between the two come from the
    // flag alone.
    FlashProductInfo twoStep;
    FlashProductInfo forgiving;
    forgiving.resetOnFlashError = 1;
    FlashProductInfo mode7;
    mode7.flashMode = 0x07;
    FlashProductInfo modeE;
    modeE.flashMode = 0x0E;
    const Core::OperationReturn success;
    EXPECT_FALSE(canPerformReset(mode7, success));
    EXPECT_FALSE(canPerformReset(modeE, success));
    EXPECT_TRUE(canPerformReset(twoStep, success));
    EXPECT_FALSE(canPerformReset(twoStep, Core::OperationReturn(FLASH_ERROR)));
    EXPECT_TRUE(canPerformReset(forgiving, Core::OperationReturn(FLASH_ERROR)));
    EXPECT_FALSE(canPerformReset(forgiving, Core::OperationReturn(Return::ATTR_VALUE_STATUS_FAILURE)));
    EXPECT_TRUE(canPerformReset(forgiving, listOf({FLASH_ERROR, FLASH_ERROR})));
    // Every entry has to be a flash error for the allowance to hold; one plain failure in the list
    // blocks the reset.
    EXPECT_FALSE(canPerformReset(forgiving, listOf({FLASH_ERROR, Return::ATTR_VALUE_STATUS_FAILURE})));
    // A list attribute holding something else counts as an empty list.
    Core::OperationReturn odd(Return::ATTR_VALUE_STATUS_OPERATION_RETURN_LIST);
    Core::AttributePublisher::Publish(odd, Return::ATTR_NAME_OPERATION_RETURN_LIST, "text");
    EXPECT_TRUE(canPerformReset(forgiving, odd));
}

} // namespace

#include "sepcontrollerfirmware.h"

namespace {

// The controller firmware the enclosure-processor flash and reset need,
// compared in single precision.
TEST(SepControllerFirmware, NameOrFamilyWithItsLowestVersion)
{
    // An empty family or a null version means the attribute is not published. The flash and reset
    // tables are separate: QUENTARIX at 2.00 passes only for flash, MODEL_338 at 1.94 only for
    // reset. GRUVELT passes with no version, so it has no minimum, while CRESTOVIK needs one. A
    // high version such as 9.99 does not help a controller that matches neither by name nor by
    // family.
    struct Case {
        const char* name;
        const char* family;
        const char* version;
        bool flash;
        bool reset;
    } cases[] = {
        {"ATTR_VALUE_CONTROLLER_NAME_MODEL_316", "", "1.72", true, true},
        {"ATTR_VALUE_CONTROLLER_NAME_MODEL_316", "", "1.71", false, false},
        {"C", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QUENTARIX", "2.00", true, false},
        {"ATTR_VALUE_CONTROLLER_NAME_MODEL_338", "", "1.94", false, true},
        {"C", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT", nullptr, true, true},
        {"C", "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK", nullptr, false, false},
        {"C", "", "9.99", false, false},
    };
    for (const Case& c : cases) {
        DevicePtr controller(new TestSupport::TestDevice("CTRL", c.name));
        Core::AttributePublisher::Publish(*controller, Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                          "ATTR_VALUE_TYPE_ARRAY_CONTROLLER");
        Core::AttributePublisher::Publish(*controller, "ATTR_NAME_CONTROLLER_NAME", c.name);
        if (*c.family)
            Core::AttributePublisher::Publish(*controller, "ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY", c.family);
        if (c.version != nullptr)
            Core::AttributePublisher::Publish(*controller, "ATTR_NAME_FIRMWARE_VERSION", c.version);
        EXPECT_EQ(SepControllerFirmwareAccepted(controller, SEP_CONTROLLER_TABLE_FLASH), c.flash) << c.name << c.family;
        EXPECT_EQ(SepControllerFirmwareAccepted(controller, SEP_CONTROLLER_TABLE_RESET), c.reset) << c.name << c.family;
    }
}

} // namespace
