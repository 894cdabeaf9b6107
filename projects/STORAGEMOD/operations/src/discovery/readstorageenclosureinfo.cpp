#include "readstorageenclosureinfo.h"

#include "attributevalue.h"
#include "device.h"
#include "map.h"
#include "pair.h"
#include "seputils.h"

namespace Operations {

namespace {

const char* const ATTR_NAME_PRODUCT_ID = "ATTR_NAME_PRODUCT_ID";
const char* const ATTR_NAME_MARKETING_NAME = "ATTR_NAME_MARKETING_NAME";
const char* const DEFAULT_MARKETING_NAME = "Storage Enclosure";

Common::map<std::string, std::string> s_EnclosureMarketingNames;

void fillMarketingNames()
{
    // Keys are the whole 16-character product id field; one row has no
    // trailing blanks.
    static const char* const rows[][2] = {
        {"ENCPROD-15      ", "ENCMODEL-01"},
        {"ENCPROD-16      ", "ENCMODEL-02"},
        {"ENCPROD-17      ", "ENCMODEL-03"},
        {"ENCPROD-18      ", "ENCMODEL-04"},
        {"ENCPROD-19      ", "ENCMODEL-05"},
        {"ENCPROD-09      ", "ENCMODEL-06"},
        {"ENCPROD-20      ", "ENCMODEL-07"},
        {"ENCPROD-21      ", "ENCMODEL-08"},
        {"ENCPROD-22      ", "ENCMODEL-07"},
        {"ENCPROD-23      ", "ENCMODEL-08"},
        {"ENCPROD-24      ", "ENCMODEL-09"},
        {"ENCPROD-06      ", "ENCMODEL-10"},
        {"ENCPROD-25      ", "ENCMODEL-11"},
        {"ENCPROD-08      ", "ENCMODEL-12"},
        {"ENCPROD-26", "ENCMODEL-13"},
        {"ENCPROD-27      ", "ENCMODEL-14"},
        {"ENCPROD-28      ", "ENCMODEL-15"},
        {"ENCPROD-29      ", "ENCMODEL-16"},
        {"ENCPROD-01      ", "ENCMODEL-17"},
        {"ENCPROD-30      ", "ENCMODEL-18"},
    };
    for (const auto& row : rows)
        s_EnclosureMarketingNames[row[0]] = row[1];
}

}  // namespace

void ReadStorageEnclosureInfo::publishMarketingName(Common::shared_ptr<Core::Device> enclosure)
{
    if (s_EnclosureMarketingNames.empty())
        fillMarketingNames();
    std::string name = DEFAULT_MARKETING_NAME;
    if (enclosure->hasAttribute(ATTR_NAME_PRODUCT_ID)) {
        Common::map<std::string, std::string>::const_iterator found =
            s_EnclosureMarketingNames.find(enclosure->getValueFor(ATTR_NAME_PRODUCT_ID));
        if (found == s_EnclosureMarketingNames.end())
            found = s_EnclosureMarketingNames.find(SepUtils::getProductId(enclosure));
        if (found != s_EnclosureMarketingNames.end())
            name = found->second;
    }
    enclosure->Receive(
        Common::pair<std::string, Core::AttributeValue>(ATTR_NAME_MARKETING_NAME, Core::AttributeValue(name)));
}

}  // namespace Operations
