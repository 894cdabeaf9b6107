#ifndef VORN_OPERATIONS_SEPUTILS_H
#define VORN_OPERATIONS_SEPUTILS_H

#include <string>

#include "processmutex.h"
#include "sharedptr.h"

namespace Core {
class Device;
}

// Canonical product identifications of enclosure processors and
// enclosures: the 16-character INQUIRY product field, blank-padded
// (ENCPROD-26 excepted, which is kept unpadded as it always was).
extern const char PRODUCT_ID_ENCPROD_48[];
extern const char PRODUCT_ID_ENCPROD_47[];
extern const char PRODUCT_ID_ENCPROD_25[];
extern const char PRODUCT_ID_ENCPROD_26[];
extern const char PRODUCT_ID_ENCPROD_24[];
extern const char PRODUCT_ID_ENCPROD_46[];
extern const char PRODUCT_ID_ENCPROD_28[];
extern const char PRODUCT_ID_ENCPROD_29[];

// Serialises SepUtils::getProductId across the process. Plain lock: never
// taken twice by one thread.
Common::Synchronization::ProcessMutex& GPIDmutex();

class SepUtils {
public:
    // The product identification under which the system knows the device:
    // hardware variants map to one canonical text, internal ("IE ") and
    // external ("EE ") expanders under a KRV_TROVANDE controller to the
    // expander boards' ids; any other text comes back unchanged, and a
    // device without a product id gives "". Changes nothing.
    static std::string getProductId(Common::shared_ptr<Core::Device> device);
};

#endif
