/*
 * Turns the product id that an enclosure device reports into one canonical id. Ids starting with
 * "IE " or "EE " are decided by the firmware family found further up the device tree; other ids
 * are looked up in a table, and an id without a match is returned unchanged. The whole lookup runs
 * under one process mutex.
 */
#include "seputils.h"

#include "arraycontrollernames.h"
#include "device.h"
#include "sepnames.h"

const char PRODUCT_ID_ENCPROD_48[] = "ENCPROD-48      ";
const char PRODUCT_ID_ENCPROD_47[] = "ENCPROD-47      ";
const char PRODUCT_ID_ENCPROD_25[] = "ENCPROD-25      ";
const char PRODUCT_ID_ENCPROD_26[] = "ENCPROD-26";
const char PRODUCT_ID_ENCPROD_24[] = "ENCPROD-24      ";
const char PRODUCT_ID_ENCPROD_46[] = "ENCPROD-46      ";
const char PRODUCT_ID_ENCPROD_28[] = "ENCPROD-28      ";
const char PRODUCT_ID_ENCPROD_29[] = "ENCPROD-29      ";

namespace {

const char ENCPROD_07[] = "ENCPROD-07      ";

struct Variant {
    const char* reported;
    const char* result;
};

// Reported text (blank-padded to 16) to canonical id; first match wins.
const Variant VARIANTS[] = {
    {"ENCPROD-33      ", PRODUCT_ID_ENCPROD_48}, {"ENCPROD-35      ", PRODUCT_ID_ENCPROD_48},
    {"ENCPROD-36      ", PRODUCT_ID_ENCPROD_47},
    {"ENCPROD-12      ", PRODUCT_ID_ENCPROD_25}, {"ENCPROD-13      ", PRODUCT_ID_ENCPROD_25},
    {"ENCPROD-14      ", PRODUCT_ID_ENCPROD_25},
    {"ENCPROD-44      ", PRODUCT_ID_ENCPROD_26}, {"ENCPROD-42      ", PRODUCT_ID_ENCPROD_26},
    {"ENCPROD-43      ", PRODUCT_ID_ENCPROD_26},
    {"ENCPROD-45      ", PRODUCT_ID_ENCPROD_24}, {"ENCPROD-20      ", PRODUCT_ID_ENCPROD_24},
    {"ENCPROD-21      ", PRODUCT_ID_ENCPROD_24}, {"ENCPROD-22      ", PRODUCT_ID_ENCPROD_24},
    {"ENCPROD-23      ", PRODUCT_ID_ENCPROD_24},
    {PRODUCT_ID_ENCPROD_28, ENCPROD_07}, {PRODUCT_ID_ENCPROD_29, ENCPROD_07},
    {"ENCPROD-38      ", PRODUCT_ID_ENCPROD_46}, {"ENCPROD-39      ", PRODUCT_ID_ENCPROD_46},
    {"ENCPROD-40      ", PRODUCT_ID_ENCPROD_46}, {"ENCPROD-41      ", PRODUCT_ID_ENCPROD_46},
};

// Holds the mutex for the length of a scope, so that every return path and an exception release
// it. Copying is disabled because a copy would unlock a second time.
class Hold {
public:
    explicit Hold(Common::Synchronization::ProcessMutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
    ~Hold() { m_mutex.Unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Common::Synchronization::ProcessMutex& m_mutex;
};

} // namespace

Common::Synchronization::ProcessMutex& GPIDmutex()
{
    // Built on the first call, so it is ready even if another static object's initialization needs
    // it.
    static Common::Synchronization::ProcessMutex mutex;
    return mutex;
}

std::string SepUtils::getProductId(Common::shared_ptr<Core::Device> device)
{
    Hold hold(GPIDmutex());
    if (!device || !device->hasAttribute(Interface::StorageMod::SEP::ATTR_NAME_PRODUCT_ID))
        return "";
    const std::string id = device->getValueFor(Interface::StorageMod::SEP::ATTR_NAME_PRODUCT_ID);

    const std::string prefix = id.substr(0, 3);
    if (prefix == "IE " || prefix == "EE ") {
        namespace AC = Interface::StorageMod::ArrayController;
        Common::shared_ptr<Core::Device> owner = device;
        // Climbs until a device has a controller name, or the top is reached. The owner is
        // replaced only by a non-null parent, so it can be used after the loop without a test.
        while (owner->hasParent() && !owner->hasAttribute(AC::ATTR_NAME_CONTROLLER_NAME)) {
            Common::shared_ptr<Core::Device> parent = owner->pParent();
            if (!parent)
                break;
            owner = parent;
        }
        // On this firmware family "IE " becomes ENCPROD-48 and "EE " becomes ENCPROD-47; on others
        // the reported id stands.
        if (owner->hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY,
                                     AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE))
            return prefix == "IE " ? PRODUCT_ID_ENCPROD_48 : PRODUCT_ID_ENCPROD_47;
        return id;
    }
    for (const Variant& variant : VARIANTS) {
        // Compares the full text including the trailing blanks, so a trimmed "ENCPROD-33" would
        // not match and would come back as it is.
        if (id == variant.reported)
            return variant.result;
    }
    return id;
}
