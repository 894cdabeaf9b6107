// Helpers shared by the component flash operations (drive carrier, tape
// drive, cache module): the image lent by the client, named by a buffer
// address and size argument, and the capability nodes that describe the
// arguments.
#ifndef VORN_FLASH_FLASHARGUMENTHELPERS_H
#define VORN_FLASH_FLASHARGUMENTHELPERS_H

#include "capability.h"
#include "deviceoperation.h"
#include "operationreturn.h"
#include "sharedptr.h"
#include "vornmodnames.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace Operations {
namespace FlashArguments {

// Records the status and the argument it names.
void Problem(Core::OperationReturn& result, const char* status, const char* argumentName);

// Both arguments must be present: a missing address is recorded first and
// a missing size after it, so the result names the size when both lack.
// False (and the result no longer a success) when one is missing.
bool HaveImageArguments(const Core::DeviceOperation& operation, const char* addressName, const char* sizeName,
                        Core::OperationReturn& result);

// What a look-up of lent bytes found from an address text and a size text.
struct LentBytes {
    // The registered bytes, or null.
    unsigned char* bytes = nullptr;
    // The size read (0 when its text was refused).
    std::uint64_t size = 0;
    // The size text is a whole decimal number from 1 to the maximum.
    bool sizeValid = false;
    // The address text is a whole decimal number.
    bool addressValid = false;
};

// The bytes the client lent at the address, `size` of them, inside one
// registered buffer (a writable one when asked). They are looked for only
// when both texts are valid.
LentBytes FindLentBytes(const std::string& addressText, const std::string& sizeText, std::uint64_t maximumSize,
                        bool writable);

// The lent image: a size of 1 to `maximumSize` bytes and an address whose
// bytes lie inside one registered client buffer. Otherwise the result is
// ARGUMENT_INVALID naming the size (not a number, 0 or too large) or the
// address, and null is returned.
unsigned char* LentImage(const Core::DeviceOperation& operation, const char* addressName,
                               const char* sizeName, std::uint64_t maximumSize, std::uint32_t& size,
                               Core::OperationReturn& result);

// A class node of one argument: absolute action, single cardinality unless
// another is given.
Common::shared_ptr<Core::Capability> ClassNode(
    const char* name, const char* instanceType, const char* range,
    const char* cardinality = Interface::VORNMod::Capability::ATTR_VALUE_CARDINALITY_SINGLE);
// An instance node, for a caller that hangs classes below it first.
Common::shared_ptr<Core::Capability> InstanceNode(const Core::AttributeValue& value, bool isDefault = false,
                                                  bool isCurrent = false);
// An instance node under `parent`.
void AddInstance(Core::Capability& parent, const Core::AttributeValue& value, bool isDefault = false,
                 bool isCurrent = false);
// A numeric open class with one empty instance.
Common::shared_ptr<Core::Capability> EmptyNumericNode(const char* name);
// A closed single class of text values, one instance each in the order
// given; the one equal to `defaultValue` (none when null) is the default.
Common::shared_ptr<Core::Capability> ChoiceNode(const char* name, std::initializer_list<const char*> values,
                                                const char* defaultValue);
// Under `root`: the numeric class of the lent buffer's address, then that
// of its size, each open and with one instance holding `value`.
void AddBufferArguments(Core::Capability& root, const char* addressName, const char* sizeName,
                        const Core::AttributeValue& value);
// Sets ATTR_NAME_MAXIMUM_VALUE of a class node to `maximum` in decimal.
void SetMaximum(Core::Capability& node, std::uint64_t maximum);
// The argument tree of an operation that takes only a lent image: the
// address class, then the size class (1 to `maximumSize`), each with one
// empty instance.
Common::shared_ptr<Core::Capability> ImageArgumentsTree(const char* addressName, const char* sizeName,
                                                        std::uint64_t maximumSize);

} // namespace FlashArguments
} // namespace Operations

#endif
