/*
 * Checks how a controller's marketing name is chosen from its attributes. A name found in the
 * table gives the table's text, even an empty one; an unlisted name falls back to vendor, family
 * and product joined by blanks, and "Veldra" stands in when nothing usable is left. Most cases go
 * through a helper that fills an attribute source from plain texts, while the last test passes a
 * device and a null device pointer.
 */
#include <gtest/gtest.h>

#include <string>

#include "arraycontrollermarketingnamefor.h"
#include "arraycontrollernames.h"
#include "attributesource.h"
#include "device.h"
#include "operationreturn.h"
#include "visitordevice.h"
#include "sharedptr.h"

namespace AC = Interface::StorageMod::ArrayController;
using Operations::ArrayControllerMarketingNameFor;

namespace {

// A controller's attributes; a null value leaves the attribute out.
struct Controller {
    const char* name;
    const char* vendor;
    const char* family;
    const char* product;
};

// Only non-null fields are published, so a row can tell a missing attribute from a blank one. The
// difference matters for the vendor: with a family present, a missing vendor becomes "Veldra", but
// a blank one simply drops out and leaves "Fam".
std::string marketingNameOf(const Controller& c)
{
    Core::AttributeSource attributes;
    const std::pair<const char*, const char*> given[] = {
        {AC::ATTR_NAME_CONTROLLER_NAME, c.name},
        {AC::ATTR_NAME_CONTROLLER_VENDOR_ID, c.vendor},
        {AC::ATTR_NAME_FAMILY_ID, c.family},
        {AC::ATTR_NAME_CONTROLLER_PRODUCT_ID, c.product},
    };
    for (const auto& a : given)
        if (a.second != nullptr)
            attributes.Receive(Core::Attribute(a.first, Core::AttributeValue(std::string(a.second))));
    return ArrayControllerMarketingNameFor(attributes);
}

} // namespace

TEST(ArrayControllerMarketingName, TableTextsAndFallbacks)
{
    // A valid controller name that has no row in the table, which makes the rows using it take the
    // fallback.
    const char* unlisted = AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_101;
    struct Case {
        const char* what;
        Controller controller;
        std::string expected;
    } cases[] = {
        {"no controller name, whatever else", {nullptr, "Vnd", "Fam", "Prod"}, "Veldra"},
        {"generic controller", {AC::ATTR_VALUE_CONTROLLER_NAME_GENERIC, "Vnd", "Fam", "Prod"}, "Karnovel/HBA Controller"},
        {"listed with an empty text: no fallback", {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_324, "Vnd", "Fam", "Prod"}, ""},
        {"listed simulated controller", {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_234, "Vnd", "Fam", "Prod"},
         "VORN Sim Veldra S100i"},
        {"unlisted: vendor family product, trimmed", {unlisted, "  Vnd \t", " Fam ", "Prod  "}, "Vnd Fam Prod"},
        {"unlisted without vendor", {unlisted, nullptr, "Fam", "Prod"}, "Veldra Fam Prod"},
        {"unlisted, blank vendor and family only", {unlisted, "   ", "Fam", nullptr}, "Fam"},
        {"unlisted, blank vendor only", {unlisted, "   ", nullptr, nullptr}, "Veldra"},
        {"unlisted, none of the three", {unlisted, nullptr, nullptr, nullptr}, "Veldra"},
        {"unlisted, all three blank", {unlisted, " ", " ", " "}, "Veldra"},
        {"names compare exactly", {"attr_value_controller_name_generic", nullptr, nullptr, nullptr}, "Veldra"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(marketingNameOf(c.controller), c.expected) << c.what;
}

TEST(ArrayControllerMarketingName, NulPaddingOfIdentityTextsIsTrimmed)
{
    Core::AttributeSource attributes;
    attributes.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME, Core::AttributeValue(std::string("unlisted"))));
    // The explicit lengths keep the NULs in the strings; built from the literal alone, the text
    // would end at the first NUL. The product has a NUL in front and a blank plus a NUL behind, so
    // both kinds of padding must go. The missing family leaves no double blank in "Vnd Prod".
    attributes.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_VENDOR_ID, Core::AttributeValue(std::string("Vnd\0\0", 5))));
    attributes.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_PRODUCT_ID, Core::AttributeValue(std::string("\0Prod \0", 7))));
    EXPECT_EQ(ArrayControllerMarketingNameFor(attributes), "Vnd Prod");
}

TEST(ArrayControllerMarketingName, RepeatedCallsGiveTheSameText)
{
    const Controller c = {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_257, nullptr, nullptr, nullptr};
    const std::string first = marketingNameOf(c);
    EXPECT_EQ(first, "VORN Sim Veldra S300p");
    EXPECT_EQ(marketingNameOf(c), first);
}

namespace {

// The smallest concrete device: it implements the required overrides and adds no attributes, so
// the attribute count below reflects only what the test itself publishes.
class ControllerDevice : public Core::Device {
public:
    std::string toStringImpl() const override { return "controller"; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }
    Common::shared_ptr<Core::Device> cloneImpl() const override
    {
        return Common::shared_ptr<Core::Device>(new ControllerDevice(*this));
    }
};

} // namespace

TEST(ArrayControllerMarketingName, ReadsTheControllerDevicesAttributes)
{
    ControllerDevice controller;
    // No controller name has been published yet, so the default text is expected.
    EXPECT_EQ(ArrayControllerMarketingNameFor(&controller), "Veldra");
    controller.Receive(Core::Attribute(AC::ATTR_NAME_CONTROLLER_NAME,
                                       Core::AttributeValue(AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_325)));
    EXPECT_EQ(ArrayControllerMarketingNameFor(&controller), "VORN Sim Veldra S900a");
    EXPECT_EQ(controller.attributeCount(), 1u) << "nothing is published on the device";
    // A null device is accepted and gives the same text as a device without a controller name. The
    // cast states which pointer type is meant.
    EXPECT_EQ(ArrayControllerMarketingNameFor(static_cast<Core::Device*>(nullptr)), "Veldra");
}
