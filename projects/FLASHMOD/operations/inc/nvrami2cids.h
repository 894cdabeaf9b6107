// The I2C ids of the backplane NVRAMs an array controller can reach: id 1
// for some firmware families, 4 and 5 for buses 0 and 1 when the
// controller reports bays there (SENSE BUS PARAMETERS), and, for a write,
// 8 for some families. Shared by the NVRAM write and read operations.
#ifndef VORN_FLASH_NVRAMI2CIDS_H
#define VORN_FLASH_NVRAMI2CIDS_H

#include <string>
#include <vector>

#include "capability.h"
#include "device.h"
#include "deviceoperation.h"
#include "filterreturn.h"
#include "operationreturn.h"
#include "sharedptr.h"

namespace Operations {
namespace NvramI2CIds {

// The family is one of the ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ values
// listed.
bool FamilyIs(const std::string& family, std::initializer_list<const char*> families);
// The ids in the order offered; `found` tells whether an NVRAM exists.
std::vector<unsigned int> Discover(Common::shared_ptr<Core::Device> controller, bool forWrite, bool& found);
// The argument tree: the classes given, then the I2C id class; without an
// NVRAM the root carries the unavailable reason and no classes.
Common::shared_ptr<Core::Capability> Tree(Common::shared_ptr<Core::Device> controller, bool forWrite);
// The I2C id 1 test: refused unless the family addresses id 1.
bool RefusesIdOne(const std::string& family, const std::string& idText);

// The firmware families whose controllers reach backplane NVRAMs.
bool FamilyReachesNvram(const std::string& family);
// Every argument in `required` must be given (each missing one recorded as
// ARGUMENT_MISSING), then the I2C id must be a whole decimal number that
// fits the command's 8-bit id field, pass the id 1 test and be one of the
// ids the operation offers on the controller (otherwise ARGUMENT_INVALID
// naming the id). False when the result is no longer a success; `id` is
// the id to send.
bool ArgumentsAccepted(const Core::DeviceOperation& operation, std::initializer_list<const char*> required,
                       Core::Device& controller, bool forWrite, unsigned char& id, Core::OperationReturn& result);
// The unavailable reason the argument tree carries (no NVRAM found), set on
// the verdict; the verdict is left as it is when the tree carries none.
void ApplyTreeReason(Common::shared_ptr<Core::Device> controller, bool forWrite, Core::FilterReturn& verdict);

} // namespace NvramI2CIds
} // namespace Operations

#endif
