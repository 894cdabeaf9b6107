#ifndef VORN_OPERATIONS_READSTORAGEENCLOSUREINFO_H
#define VORN_OPERATIONS_READSTORAGEENCLOSUREINFO_H

#include <string>

#include "sharedptr.h"

namespace Core {
class Device;
}

namespace Operations {

// The enclosure publishers shared by enclosure discovery and the enclosure
// information read.
class ReadStorageEnclosureInfo {
public:
    // ATTR_NAME_MARKETING_NAME from the enclosure's product id (16
    // characters, blanks included) through the enclosure table, else through
    // the normalised enclosure-processor product id; "Storage Enclosure"
    // otherwise. Set directly, never dropped.
    static void publishMarketingName(Common::shared_ptr<Core::Device> enclosure);
};

}  // namespace Operations

#endif
