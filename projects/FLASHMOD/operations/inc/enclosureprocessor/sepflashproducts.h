// Which enclosure processors may be flashed, and how: a table of flash
// parameters by product identification, a table of the lowest firmware
// revision that may be flashed, and the checks built on both. Products are
// known by the canonical product id of SepUtils::getProductId; with the
// any-SEP switch on, an unlisted product is flashed as the generic SEP.
#ifndef VORN_FLASH_SEPFLASHPRODUCTS_H
#define VORN_FLASH_SEPFLASHPRODUCTS_H

#include <cstdint>
#include <string>

#include "device.h"
#include "operationreturn.h"
#include "seputils.h"
#include "sharedptr.h"

// Product identifications of the flash tables not already named by
// enclosure-processor identification: "ENCPROD-" and the number, padded
// with blanks to the 16 characters of the INQUIRY product field.
extern const char PRODUCT_ID_ENCPROD_01[];
extern const char PRODUCT_ID_ENCPROD_05[];
extern const char PRODUCT_ID_ENCPROD_06[];
extern const char PRODUCT_ID_ENCPROD_07[];
extern const char PRODUCT_ID_ENCPROD_08[];
extern const char PRODUCT_ID_ENCPROD_09[];
extern const char PRODUCT_ID_ENCPROD_10[];
extern const char PRODUCT_ID_ENCPROD_11[];
extern const char PRODUCT_ID_ENCPROD_18[];
extern const char PRODUCT_ID_ENCPROD_19[];
extern const char PRODUCT_ID_ENCPROD_27[];
extern const char PRODUCT_ID_ENCPROD_30[];
extern const char PRODUCT_ID_ENCPROD_31[];
extern const char PRODUCT_ID_ENCPROD_32[];
extern const char PRODUCT_ID_ENCPROD_49[];
extern const char PRODUCT_ID_ENCPROD_50[];
extern const char PRODUCT_ID_ENCPROD_51[];
extern const char PRODUCT_ID_ENCPROD_52[];
extern const char PRODUCT_ID_ENCPROD_53[];
extern const char PRODUCT_ID_ENCPROD_54[];
extern const char PRODUCT_ID_ENCPROD_55[];
extern const char PRODUCT_ID_ENCPROD_56[];
extern const char PRODUCT_ID_ENCPROD_57[];
extern const char PRODUCT_ID_ENCPROD_58[];
extern const char PRODUCT_ID_ENCPROD_59[];
extern const char PRODUCT_ID_ENCPROD_60[];
extern const char PRODUCT_ID_ENCPROD_61[];
extern const char PRODUCT_ID_ENCPROD_62[];
extern const char PRODUCT_ID_GENERIC_SEP[];

namespace Operations {

// Flash parameters of one product.
struct FlashProductInfo {
    std::uint8_t flashMode;          // 07h, 0Eh, or EFh (0Eh download then 0Fh activation)
    std::uint32_t chunkSize;         // bytes per command, mode 0Eh only
    std::uint32_t resetWaitMs;       // wait after the resets of a multi-SEP flash
    std::uint8_t resetOnFlashError;  // reset even when every failure is the flash-error status
    std::uint8_t sortFlag;           // above 1: order a multi-SEP selection by location

    // The values callers start from before a product's row is applied.
    FlashProductInfo() : flashMode(0xEF), chunkSize(4096), resetWaitMs(20), resetOnFlashError(0), sortFlag(255) {}
};

namespace SEPFlashProducts {

// The flash product id of an enclosure processor.
std::string getFlashProductID(Common::shared_ptr<Core::Device> device);
// The flash product id has a row in the product table.
bool checkIsSEPModelRegisteredForFlashing(Common::shared_ptr<Core::Device> device);
// Copies the product's row into info; info unchanged without a row.
void lookupFlashInfo(Common::shared_ptr<Core::Device> device, FlashProductInfo& info);
// The row of a flash product id; false (info unchanged) without one.
bool lookupFlashInfo(const std::string& productId, FlashProductInfo& info);
// The firmware revision is not below the product's minimum (true without
// a minimum; a missing or unreadable revision reads 0).
bool checkSEPFWVersion(Common::shared_ptr<Core::Device> device);
// Registered, revision high enough, and the product's mode is EFh.
bool checkIsSEPModelResetable(Common::shared_ptr<Core::Device> device);
// Registered and revision high enough.
bool isFlashable(Common::shared_ptr<Core::Device> device);

} // namespace SEPFlashProducts

// Whether the enclosure processors may be reset after a flash that ended
// with `result`: only in mode EFh; after success; after flash-error
// failures only (every entry of a result list) when the product allows it.
bool canPerformReset(const FlashProductInfo& info, const Core::OperationReturn& result);

} // namespace Operations

#endif
