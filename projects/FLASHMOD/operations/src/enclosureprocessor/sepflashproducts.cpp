/*
 * Holds the table of enclosure processor products that can be flashed and answers questions about
 * it: which product id applies, how to flash it, whether its firmware is recent enough and whether
 * it may be reset. A device is first turned into a product id, with an optional fallback to a
 * generic entry, and that id is the key into two maps built together from one list of rows.
 * canPerformReset then combines a product's entry with the outcome of a flash to decide whether a
 * reset may follow.
 */
#include "sepflashproducts.h"

#include <cstdlib>
#include <map>

#include "attributevalue.h"
#include "flashmodnames.h"
#include "globalcapabilitymask.h"
#include "sepnames.h"
#include "vornmodnames.h"

// The ids are padded with spaces to 16 characters, the width of the product field in SCSI inquiry
// data. They are compared whole, so "ENCPROD-01" without its six spaces would not be found.
const char PRODUCT_ID_ENCPROD_01[] = "ENCPROD-01      ";
const char PRODUCT_ID_ENCPROD_05[] = "ENCPROD-05      ";
const char PRODUCT_ID_ENCPROD_06[] = "ENCPROD-06      ";
const char PRODUCT_ID_ENCPROD_07[] = "ENCPROD-07      ";
const char PRODUCT_ID_ENCPROD_08[] = "ENCPROD-08      ";
const char PRODUCT_ID_ENCPROD_09[] = "ENCPROD-09      ";
const char PRODUCT_ID_ENCPROD_10[] = "ENCPROD-10      ";
const char PRODUCT_ID_ENCPROD_11[] = "ENCPROD-11      ";
const char PRODUCT_ID_ENCPROD_18[] = "ENCPROD-18      ";
const char PRODUCT_ID_ENCPROD_19[] = "ENCPROD-19      ";
const char PRODUCT_ID_ENCPROD_27[] = "ENCPROD-27      ";
const char PRODUCT_ID_ENCPROD_30[] = "ENCPROD-30      ";
const char PRODUCT_ID_ENCPROD_31[] = "ENCPROD-31      ";
const char PRODUCT_ID_ENCPROD_32[] = "ENCPROD-32      ";
const char PRODUCT_ID_ENCPROD_49[] = "ENCPROD-49      ";
const char PRODUCT_ID_ENCPROD_50[] = "ENCPROD-50      ";
const char PRODUCT_ID_ENCPROD_51[] = "ENCPROD-51      ";
const char PRODUCT_ID_ENCPROD_52[] = "ENCPROD-52      ";
const char PRODUCT_ID_ENCPROD_53[] = "ENCPROD-53      ";
const char PRODUCT_ID_ENCPROD_54[] = "ENCPROD-54      ";
const char PRODUCT_ID_ENCPROD_55[] = "ENCPROD-55      ";
const char PRODUCT_ID_ENCPROD_56[] = "ENCPROD-56      ";
const char PRODUCT_ID_ENCPROD_57[] = "ENCPROD-57      ";
const char PRODUCT_ID_ENCPROD_58[] = "ENCPROD-58      ";
const char PRODUCT_ID_ENCPROD_59[] = "ENCPROD-59      ";
const char PRODUCT_ID_ENCPROD_60[] = "ENCPROD-60      ";
const char PRODUCT_ID_ENCPROD_61[] = "ENCPROD-61      ";
const char PRODUCT_ID_ENCPROD_62[] = "ENCPROD-62      ";
const char PRODUCT_ID_GENERIC_SEP[] = "GENERIC SEP     ";

namespace Operations {

namespace {

// One product as written in the list. hasMinimum keeps "no minimum recorded" apart from a minimum
// of 0.0, though checkSEPFWVersion accepts any revision in both cases.
struct ProductRow {
    const char* productId;
    FlashProductInfo info;
    bool hasMinimum;
    float minimumRevision;
};

// Builds an entry from positional numbers, in the order mode, chunk size, wait in milliseconds,
// reset on flash error, sort flag. A wait of 135000 is therefore 135 seconds. The arguments are
// all plain integers, so the compiler will not notice two that are swapped.
FlashProductInfo Row(std::uint8_t mode, std::uint32_t chunk, std::uint32_t wait, std::uint8_t onError,
                     std::uint8_t sort)
{
    FlashProductInfo info;
    info.flashMode = mode;
    info.chunkSize = chunk;
    info.resetWaitMs = wait;
    info.resetOnFlashError = onError;
    info.sortFlag = sort;
    return info;
}

// Both tables, filled on first use (a function-local static: the first
// fill is safe even from several threads).
struct Tables {
    std::map<std::string, FlashProductInfo> products;
    std::map<std::string, float> minimumRevisions;
};

const Tables& tables()
{
    static const Tables filled = [] {
        // In these rows a chunk size is given only with mode 0x0E, and a reset wait only with mode
        // 0xEF, the one mode that canPerformReset lets through. A new row should keep to that
        // pattern.
        const ProductRow rows[] = {
            {PRODUCT_ID_ENCPROD_62, Row(0x07, 0, 0, 0, 1), true, 1.0f},
            {PRODUCT_ID_ENCPROD_57, Row(0x0E, 4096, 0, 0, 1), true, 0.02f},
            {PRODUCT_ID_ENCPROD_18, Row(0xEF, 0, 135000, 0, 255), true, 1.2f},
            {PRODUCT_ID_ENCPROD_19, Row(0xEF, 0, 135000, 0, 255), true, 1.2f},
            {PRODUCT_ID_ENCPROD_27, Row(0xEF, 0, 135000, 1, 1), true, 0.02f},
            {PRODUCT_ID_ENCPROD_61, Row(0xEF, 0, 135000, 1, 1), true, 0.02f},
            {PRODUCT_ID_ENCPROD_60, Row(0xEF, 0, 255000, 1, 1), true, 0.02f},
            {PRODUCT_ID_ENCPROD_59, Row(0xEF, 0, 135000, 1, 1), true, 0.02f},
            {PRODUCT_ID_ENCPROD_58, Row(0xEF, 0, 135000, 1, 1), true, 1.2f},
            {PRODUCT_ID_ENCPROD_10, Row(0xEF, 0, 135000, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_11, Row(0xEF, 0, 375000, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_06, Row(0x0E, 256, 0, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_31, Row(0x0E, 4096, 0, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_32, Row(0x0E, 4096, 0, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_09, Row(0xEF, 0, 135000, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_08, Row(0xEF, 0, 135000, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_48, Row(0xEF, 0, 135000, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_47, Row(0xEF, 0, 135000, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_56, Row(0xEF, 0, 135000, 1, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_55, Row(0xEF, 0, 135000, 1, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_54, Row(0xEF, 0, 135000, 1, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_53, Row(0xEF, 0, 135000, 1, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_52, Row(0xEF, 0, 135000, 1, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_51, Row(0xEF, 0, 135000, 1, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_50, Row(0xEF, 0, 135000, 1, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_25, Row(0xEF, 0, 135000, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_26, Row(0xEF, 0, 135000, 0, 255), true, 0.02f},
            {PRODUCT_ID_ENCPROD_24, Row(0xEF, 0, 135000, 0, 255), true, 0.0f},
            {PRODUCT_ID_ENCPROD_07, Row(0xEF, 0, 135000, 0, 255), true, 0.01f},
            {PRODUCT_ID_ENCPROD_49, Row(0xEF, 0, 135000, 0, 255), true, 0.01f},
            {PRODUCT_ID_ENCPROD_05, Row(0xEF, 0, 135000, 0, 255), true, 0.01f},
            {PRODUCT_ID_ENCPROD_01, Row(0xEF, 0, 135000, 1, 255), true, 0.01f},
            {PRODUCT_ID_ENCPROD_46, Row(0xEF, 0, 135000, 0, 255), true, 0.01f},
            {PRODUCT_ID_GENERIC_SEP, Row(0xEF, 0, 135000, 0, 255), false, 0.0f},
        };
        Tables t;
        for (const ProductRow& row : rows) {
            // Indexing by the id converts it to a string, so lookups compare text and not
            // addresses. A second row with the same id would silently replace the first.
            t.products[row.productId] = row.info;
            if (row.hasMinimum)
                t.minimumRevisions[row.productId] = row.minimumRevision;
        }
        return t;
    }();
    return filled;
}

// True only when the status is exactly the device flash error; other failures do not count, which
// canPerformReset relies on.
bool IsFlashError(const Core::OperationReturn& result)
{
    return result.getValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS) ==
           Interface::FlashMod::OperationReturn::ATTR_VALUE_STATUS_DEVICE_FLASH_ERROR;
}

} // namespace

namespace SEPFlashProducts {

// Returns the device's own product id, or the generic one when the id is not in the table and the
// global setting allows any processor. With the setting off, an unknown id comes back unchanged
// and later lookups miss. The other functions that take a device go through here, so they agree on
// the id.
std::string getFlashProductID(Common::shared_ptr<Core::Device> device)
{
    const std::string productId = SepUtils::getProductId(device);
    if (tables().products.count(productId) == 0 && Interface::StorageMod::GlobalCapabilityMaskClass::m_EnableAnySEPFlash)
        return PRODUCT_ID_GENERIC_SEP;
    return productId;
}

// With the global setting on, this holds for every device, because an unknown id becomes the
// generic one, which has a row.
bool checkIsSEPModelRegisteredForFlashing(Common::shared_ptr<Core::Device> device)
{
    return tables().products.count(getFlashProductID(device)) != 0;
}

// On a miss info is left untouched, so the return value must be checked before its fields are
// used.
bool lookupFlashInfo(const std::string& productId, FlashProductInfo& info)
{
    auto row = tables().products.find(productId);
    if (row == tables().products.end())
        return false;
    info = row->second;
    return true;
}

// This form drops the return value. A caller must set info beforehand or know that the product is
// registered, since an unknown product leaves it as it was.
void lookupFlashInfo(Common::shared_ptr<Core::Device> device, FlashProductInfo& info)
{
    lookupFlashInfo(getFlashProductID(device), info);
}

// Compares the device's revision with the product's minimum. An id without a minimum passes, and
// that includes unregistered ids, so this check alone does not show that a product can be flashed;
// isFlashable pairs it with the registration check.
bool checkSEPFWVersion(Common::shared_ptr<Core::Device> device)
{
    auto minimum = tables().minimumRevisions.find(getFlashProductID(device));
    if (minimum == tables().minimumRevisions.end())
        return true;
    // A missing revision counts as 0.0 and fails any minimum above zero. ENCPROD_62 needs 1.0, so
    // both "0.98" and no revision at all are refused, while ENCPROD_24 with its minimum of 0.0
    // passes.
    float revision = 0.0f;
    if (device && device->hasAttribute(Interface::StorageMod::SEP::ATTR_NAME_FIRMWARE_REVISION))
        revision = static_cast<float>(
            std::strtod(device->getValueFor(Interface::StorageMod::SEP::ATTR_NAME_FIRMWARE_REVISION).c_str(), nullptr));
    return minimum->second == 0.0f || !(revision < minimum->second);
}

// Asks for everything isFlashable does and also for mode 0xEF. The lookup comes before the mode
// test because info holds no table values until it succeeds.
bool checkIsSEPModelResetable(Common::shared_ptr<Core::Device> device)
{
    if (!checkIsSEPModelRegisteredForFlashing(device) || !checkSEPFWVersion(device))
        return false;
    FlashProductInfo info;
    return lookupFlashInfo(getFlashProductID(device), info) && info.flashMode == 0xEF;
}

bool isFlashable(Common::shared_ptr<Core::Device> device)
{
    return checkIsSEPModelRegisteredForFlashing(device) && checkSEPFWVersion(device);
}

} // namespace SEPFlashProducts

// Decides from the flash outcome whether the reset may follow. A success is enough for a product
// of mode 0xEF; after a failure the product must also permit it, and the failure must be a flash
// error.
bool canPerformReset(const FlashProductInfo& info, const Core::OperationReturn& result)
{
    if (info.flashMode != 0xEF)
        return false;
    if (static_cast<bool>(result))
        return true;
    if (info.resetOnFlashError == 0)
        return false;
    // A result with a list of outcomes is judged by its entries instead of its own status. Each
    // one must be a flash error: a single entry with another status, even a success, refuses the
    // reset. An empty list passes.
    if (result.hasAttribute(Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_RETURN_LIST)) {
        const Core::AttributeValue value =
            result.getPublicValueFor(Interface::VORNMod::OperationReturn::ATTR_NAME_OPERATION_RETURN_LIST);
        const Core::OperationReturnList list = value.value<Core::OperationReturnList>();
        for (const Core::OperationReturn& entry : list)
            if (!IsFlashError(entry))
                return false;
        return true;
    }
    return IsFlashError(result);
}

} // namespace Operations
