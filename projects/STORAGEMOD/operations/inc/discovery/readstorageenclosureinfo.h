#ifndef VORN_OPERATIONS_READSTORAGEENCLOSUREINFO_H
#define VORN_OPERATIONS_READSTORAGEENCLOSUREINFO_H

#include <string>

#include "copyptr.h"
#include "sharedptr.h"

namespace Core {
class Device;
}
namespace Schema {
class StorageEnclosure;
}
struct _SENSE_BUS_PARAMETERS;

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

    // The enclosure processors' count and reported backplane type and the
    // backplane microcontroller's state, from the box's sense-bus-parameters
    // reply; the UBM version and programming capabilities only when the
    // controller (may be empty) says it reports them. At most 16 processor
    // types are looked at whatever count the reply gives.
    static void publishBackplaneInfo(Schema::StorageEnclosure& enclosure,
                                     Common::copy_ptr<_SENSE_BUS_PARAMETERS> busParameters,
                                     Common::shared_ptr<Core::Device> controller);
};

}  // namespace Operations

#endif
