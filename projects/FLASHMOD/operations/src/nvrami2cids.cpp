/*
 * Works out which I2C ids can be used to reach a controller's NVRAM and checks requests against
 * them. Discover is the core: it combines ids implied by the firmware family with ids for the
 * buses that report bays. Tree turns that list into the arguments shown to a client,
 * ApplyTreeReason turns an empty list into a refusal, and ArgumentsAccepted runs the discovery
 * again to validate the id a client sends. The forWrite flag must be the same in all these calls
 * for one operation, since reading and writing offer different ids.
 */
#include "nvrami2cids.h"

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "decimalfield.h"
#include "devicecommandreturn.h"
#include "flashargumenthelpers.h"
#include "flashmodnames.h"
#include "replyreader.h"
#include "transportmixins.h"
#include "vornmodnames.h"

#include <algorithm>

namespace Operations {
namespace NvramI2CIds {

namespace {

namespace Names = Interface::FlashMod::NVRAM;
namespace Caps = Interface::VORNMod::Capability;

using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY;
namespace AC = Interface::StorageMod::ArrayController;
// Byte offset of the bay count in the bus parameters reply; a count of zero means the bus
// contributes no id.
const unsigned int BUS_BAY_COUNT = 266;

} // namespace

// The comparison is exact, so an empty or unknown family matches nothing.
bool FamilyIs(const std::string& family, std::initializer_list<const char*> families)
{
    for (const char* name : families)
        if (family == name)
            return true;
    return false;
}

// Ids come out in ascending order, and found is true exactly when the list is not empty. For
// example, a GRUVELT controller with bays on bus 1 only gives 5 and 8 for a write, but just 5 for
// a read.
std::vector<unsigned int> Discover(Common::shared_ptr<Core::Device> controller, bool forWrite, bool& found)
{
    std::vector<unsigned int> ids;
    found = false;
    if (!controller)
        return ids;
    const std::string family = controller->getValueFor(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    if (FamilyIs(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1})) {
        ids.push_back(1);
        found = true;
    }
    // A device without the BMIC interface gives null here, which ends the loop before it starts
    // and leaves only the ids that follow from the family.
    ConcreteBMICDevice* bmic = dynamic_cast<ConcreteBMICDevice*>(controller.get());
    for (unsigned int bus = 0; bmic != nullptr && bus < 2; ++bus) {
        SenseControllerCommand<SenseBusParametersTrait> sense;
        sense.m_parameter = bus;
        // The reply is read only after the command succeeded; a bus whose command fails is passed
        // over without an error.
        if (sense(*bmic) && Common::ReplyReader(sense.m_buffer).u8(BUS_BAY_COUNT) != 0) {
            // Bus 0 becomes id 4 and bus 1 becomes id 5.
            ids.push_back(bus + 4);
            found = true;
        }
    }
    // Id 8 is added for writing only, so a read request that names it is turned down in
    // ArgumentsAccepted.
    if (forWrite && FamilyIs(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1})) {
        ids.push_back(8);
        found = true;
    }
    return ids;
}

// With no id found, the root carries only the unavailable reason and no arguments, and
// ApplyTreeReason depends on that attribute. Building the tree sends commands to the controller,
// through Discover.
Common::shared_ptr<Core::Capability> Tree(Common::shared_ptr<Core::Device> controller, bool forWrite)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    bool found = false;
    const std::vector<unsigned int> ids = Discover(controller, forWrite, found);
    if (!found) {
        Core::AttributePublisher::Publish(*root, Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON,
                                          Interface::FlashMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NVRAM_NOT_FOUND);
        return root;
    }
    // A write takes its data from a client buffer, while a read names a file to put it in; the id
    // choice below is common to both.
    if (forWrite) {
        FlashArguments::AddBufferArguments(*root, Names::ATTR_NAME_BUFFER_ADDRESS, Names::ATTR_NAME_BUFFER_SIZE,
                                           Core::AttributeValue(static_cast<unsigned int>(0)));
    } else {
        Common::shared_ptr<Core::Capability> file = FlashArguments::ClassNode(
            Names::ATTR_NAME_OUTPUT_FILE_NAME, Caps::ATTR_VALUE_INSTANCE_TYPE_STRING, Caps::ATTR_VALUE_INSTANCE_RANGE_OPEN);
        FlashArguments::AddInstance(*file, Core::AttributeValue(std::string()), true);
        root->Subscribe(file);
    }
    Common::shared_ptr<Core::Capability> idClass = FlashArguments::ClassNode(
        Names::ATTR_NAME_BMIC_I2C_ID, Caps::ATTR_VALUE_INSTANCE_TYPE_STRING, Caps::ATTR_VALUE_INSTANCE_RANGE_CLOSED);
    for (unsigned int id : ids)
        FlashArguments::AddInstance(*idClass, Core::AttributeValue(id));
    root->Subscribe(idClass);
    return root;
}

// The three families are the same ones for which Discover offers id 1, and the two lists must
// change together. A CRESTOVIK controller with "1" is refused, while the same controller with "4"
// passes this test.
bool RefusesIdOne(const std::string& family, const std::string& idText)
{
    return !FamilyIs(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1}) && Common::toWord(idText) == 1;
}

// Wider than the family lists in Discover: CRESTOVIK and MIRVOSK pass here, yet they get an id
// only if one of their buses reports bays.
bool FamilyReachesNvram(const std::string& family)
{
    return FamilyIs(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO});
}

// All missing arguments are reported before the function gives up, and a result that already holds
// a failure on entry also stops it. The id is written only when true is returned.
bool ArgumentsAccepted(const Core::DeviceOperation& operation, std::initializer_list<const char*> required,
                       Core::Device& controller, bool forWrite, unsigned char& id, Core::OperationReturn& result)
{
    namespace Return = Interface::VORNMod::OperationReturn;
    for (const char* name : required)
        if (!operation.hasArgument(name))
            DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_MISSING, name, result);
    if (!static_cast<bool>(result))
        return false;
    const std::string family = controller.getValueFor(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    const std::string idText = operation.getArgValue(Names::ATTR_NAME_BMIC_I2C_ID);
    std::uint64_t value = 0;
    // The tests on the text come first, so a malformed id is refused without sending any command
    // to the controller.
    bool accepted = Conversion::parseDecimalField(idText, 8, value) && !RefusesIdOne(family, idText);
    if (accepted) {
        // The command carries the id as it stands: only an id the
        // controller offers is sent.
        bool found = false;
        const std::vector<unsigned int> offered = Discover(controller.getDevicePtr(), forWrite, found);
        accepted = std::find(offered.begin(), offered.end(), static_cast<unsigned int>(value)) != offered.end();
    }
    if (!accepted) {
        DeviceCommandReturn::ArgumentProblem(Return::ATTR_VALUE_STATUS_ARGUMENT_INVALID, Names::ATTR_NAME_BMIC_I2C_ID,
                                             result);
        return false;
    }
    // The value has matched an offered id, and the largest of those is 8, so it fits in a byte.
    id = static_cast<unsigned char>(value);
    return true;
}

// The verdict changes only when the tree carries a reason; otherwise whatever the caller had
// decided stands.
void ApplyTreeReason(Common::shared_ptr<Core::Device> controller, bool forWrite, Core::FilterReturn& verdict)
{
    namespace Reason = Interface::VORNMod::UnavailableOperationReason;
    Common::shared_ptr<Core::Capability> tree = Tree(controller, forWrite);
    if (tree->hasAttribute(Reason::ATTR_NAME_UNAVAILABLE_REASON))
        verdict = tree->getValueFor(Reason::ATTR_NAME_UNAVAILABLE_REASON).c_str();
}

} // namespace NvramI2CIds
} // namespace Operations
