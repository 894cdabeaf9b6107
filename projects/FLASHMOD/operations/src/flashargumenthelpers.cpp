/*
 * Handles the arguments of flash operations that take an image from memory the client has lent,
 * given as an address and a size in decimal text. One half checks that the arguments are present,
 * parses them and finds the matching client buffer, recording any problem in the operation's
 * result. The other half builds the capability trees that tell a client which arguments exist and
 * what values they take. The two halves must agree on names and limits, or a client could be
 * offered a value that is later refused.
 */
#include "flashargumenthelpers.h"

#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "capabilitypublisher.h"
#include "clientbuffers.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "vornmodnames.h"


namespace Operations {
namespace FlashArguments {

namespace {
namespace Status = Interface::VORNMod::OperationReturn;
namespace Cap = Interface::VORNMod::Capability;
} // namespace

void Problem(Core::OperationReturn& result, const char* status, const char* argumentName)
{
    DeviceCommandReturn::ArgumentProblem(status, argumentName, result);
}

// Both names are checked before returning, so a client that left out both hears about both. The
// answer is the state of result, so a result that already holds a failure on entry gives false
// even when both arguments are present.
bool HaveImageArguments(const Core::DeviceOperation& operation, const char* addressName, const char* sizeName,
                        Core::OperationReturn& result)
{
    if (!operation.hasArgument(addressName))
        Problem(result, Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, addressName);
    if (!operation.hasArgument(sizeName))
        Problem(result, Status::ATTR_VALUE_STATUS_ARGUMENT_MISSING, sizeName);
    return static_cast<bool>(result);
}

// Both texts are parsed whatever the outcome of the first, so the caller can tell which argument
// to blame. A size of "0" is refused just like text that does not parse or a number above
// maximumSize.
LentBytes FindLentBytes(const std::string& addressText, const std::string& sizeText, std::uint64_t maximumSize,
                        bool writable)
{
    LentBytes found;
    std::uint64_t address = 0;
    found.sizeValid = Conversion::parseDecimal(sizeText, maximumSize, found.size) && found.size != 0;
    // A refused size reads as zero, so no caller can pick up a length that failed the check.
    if (!found.sizeValid)
        found.size = 0;
    found.addressValid = Conversion::parseDecimal(addressText, UINT64_MAX, address);
    // The buffer lookup needs both numbers, so it is skipped unless both were accepted.
    if (found.sizeValid && found.addressValid)
        found.bytes = FindClientBuffer(address, found.size, writable);
    return found;
}

// The size is blamed before the address when both are wrong, and size is written only on success.
// The length is narrowed to 32 bits at the end, so maximumSize must not exceed 0xFFFFFFFF: a
// length of 0x100000000 would come out as 0.
unsigned char* LentImage(const Core::DeviceOperation& operation, const char* addressName,
                               const char* sizeName, std::uint64_t maximumSize, std::uint32_t& size,
                               Core::OperationReturn& result)
{
    const LentBytes lent =
        FindLentBytes(operation.getArgValue(addressName), operation.getArgValue(sizeName), maximumSize, false);
    if (!lent.sizeValid) {
        Problem(result, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, sizeName);
        return nullptr;
    }
    // Covers both an address that does not parse and one for which no client buffer of that length
    // was found.
    if (lent.bytes == nullptr) {
        Problem(result, Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, addressName);
        return nullptr;
    }
    size = static_cast<std::uint32_t>(lent.size);
    return lent.bytes;
}

// The constructor takes cardinality before range, the reverse of this function's parameters. All
// are plain strings, so a swap would still compile.
Common::shared_ptr<Core::Capability> ClassNode(const char* name, const char* instanceType, const char* range,
                                               const char* cardinality)
{
    return Common::shared_ptr<Core::Capability>(
        new CapabilityClass(name, instanceType, cardinality, Cap::ATTR_VALUE_ACTION_ABSOLUTE, range));
}

Common::shared_ptr<Core::Capability> InstanceNode(const Core::AttributeValue& value, bool isDefault, bool isCurrent)
{
    return Common::shared_ptr<Core::Capability>(new CapabilityInstance(value, isDefault, isCurrent));
}

void AddInstance(Core::Capability& parent, const Core::AttributeValue& value, bool isDefault, bool isCurrent)
{
    Core::CapabilityPublisher::Publish(parent, InstanceNode(value, isDefault, isCurrent));
}

// An open range with a single empty instance describes a number the client must supply, with no
// value suggested.
Common::shared_ptr<Core::Capability> EmptyNumericNode(const char* name)
{
    Common::shared_ptr<Core::Capability> node =
        ClassNode(name, Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    AddInstance(*node, Core::AttributeValue(std::string()));
    return node;
}

// The default is matched by its text, not by pointer. With values "a" and "b" and default "b",
// only the second instance is marked; a null default, or one that is not in the list, marks none.
Common::shared_ptr<Core::Capability> ChoiceNode(const char* name, std::initializer_list<const char*> values,
                                                const char* defaultValue)
{
    Common::shared_ptr<Core::Capability> node =
        ClassNode(name, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    for (const char* value : values)
        AddInstance(*node, Core::AttributeValue(std::string(value)),
                    defaultValue != nullptr && std::string(value) == defaultValue);
    return node;
}

// Both nodes receive the same starting value and are published address first.
void AddBufferArguments(Core::Capability& root, const char* addressName, const char* sizeName,
                        const Core::AttributeValue& value)
{
    for (const char* name : {addressName, sizeName}) {
        Common::shared_ptr<Core::Capability> node =
            ClassNode(name, Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
        AddInstance(*node, value);
        Core::CapabilityPublisher::Publish(root, node);
    }
}

void SetMaximum(Core::Capability& node, std::uint64_t maximum)
{
    Core::AttributePublisher::Publish(node, Cap::ATTR_NAME_MAXIMUM_VALUE, std::to_string(maximum));
}

// The minimum of 1 mirrors FindLentBytes, which refuses a zero size. Pass the same maximumSize
// here as to LentImage, so that the advertised limit is the one enforced.
Common::shared_ptr<Core::Capability> ImageArgumentsTree(const char* addressName, const char* sizeName,
                                                        std::uint64_t maximumSize)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Core::CapabilityPublisher::Publish(*root, EmptyNumericNode(addressName));
    Common::shared_ptr<Core::Capability> size =
        ClassNode(sizeName, Cap::ATTR_VALUE_INSTANCE_TYPE_NUMERIC, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN);
    Core::AttributePublisher::Publish(*size, Cap::ATTR_NAME_MINIMUM_VALUE, "1");
    SetMaximum(*size, maximumSize);
    AddInstance(*size, Core::AttributeValue(std::string()));
    Core::CapabilityPublisher::Publish(*root, size);
    return root;
}

} // namespace FlashArguments
} // namespace Operations
