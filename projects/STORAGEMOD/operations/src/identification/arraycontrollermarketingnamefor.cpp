/*
 * Builds the marketing name of an array controller. A controller name listed in the table gives
 * its fixed text; an unlisted one gets a name put together from vendor, family and product. The
 * table is copied into a map on the first call, and without a controller name attribute the family
 * word is returned.
 */
#include "arraycontrollermarketingnamefor.h"

#include "arraycontrollernames.h"
#include "attributesource.h"
#include "commonstring.h"
#include "device.h"
#include "map.h"
#include "pair.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;

// The array-controller family word: the name of last resort.
const char FAMILY_WORD[] = "Veldra";

typedef Common::map<std::string, std::string> TextMap;

// Controller name to marketing text; filled by the first call.
TextMap s_ControllerMarketingNameList;

struct MarketingRow {
    const char* controllerName;
    const char* marketingText;
};

// Each row of the included list expands to one entry here, and its name must be a constant of the
// ArrayController namespace.
const MarketingRow marketingRows[] = {
#define VORN_CONTROLLER_MARKETING_ROW(name, text) {AC::name, text},
#include "controllermarketingnames.def"
#undef VORN_CONTROLLER_MARKETING_ROW
};

void fillMarketingNames()
{
    for (const MarketingRow& row : marketingRows)
        s_ControllerMarketingNameList.insert(TextMap::value_type(row.controllerName, row.marketingText));
}

// The trimmed text of the attribute, or empty when the controller lacks it.
std::string trimmedValue(const Core::AttributeSource& controller, const char* name)
{
    if (!controller.hasAttribute(name))
        return std::string();
    return Common::Trim(controller.getValueFor(name));
}

}  // namespace

std::string ArrayControllerMarketingNameFor(const Core::AttributeSource& controller)
{
    if (s_ControllerMarketingNameList.empty())
        fillMarketingNames();

    std::string result = FAMILY_WORD;
    if (controller.hasAttribute(AC::ATTR_NAME_CONTROLLER_NAME)) {
        TextMap::iterator entry = s_ControllerMarketingNameList.find(controller.getValueFor(AC::ATTR_NAME_CONTROLLER_NAME));
        if (entry != s_ControllerMarketingNameList.end()) {
            result = entry->second;
        } else {
            // A vendor attribute replaces the family word even when it is blank. Vendor " V ",
            // family "F1" and no product give "V F1"; with no vendor attribute the result is
            // "Veldra F1".
            if (controller.hasAttribute(AC::ATTR_NAME_CONTROLLER_VENDOR_ID))
                result = trimmedValue(controller, AC::ATTR_NAME_CONTROLLER_VENDOR_ID);
            const std::string product = trimmedValue(controller, AC::ATTR_NAME_CONTROLLER_PRODUCT_ID);
            const std::string family = trimmedValue(controller, AC::ATTR_NAME_FAMILY_ID);
            if (!family.empty())
                result += " " + family;
            if (!product.empty())
                result += " " + product;
            // Reached with a blank vendor and neither family nor product, which would otherwise
            // leave an empty name.
            if (Common::Trim(result).empty())
                result = FAMILY_WORD;
        }
    }
    return Common::Trim(result);
}

std::string ArrayControllerMarketingNameFor(Core::Device* device)
{
    if (device == nullptr)
        return FAMILY_WORD;
    // The cast selects the overload that takes an attribute source, which does the real work.
    return ArrayControllerMarketingNameFor(static_cast<const Core::AttributeSource&>(*device));
}

}  // namespace Operations
