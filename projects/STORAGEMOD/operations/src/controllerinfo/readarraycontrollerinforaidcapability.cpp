// RAID level and strip-size capability of the controller information read:
// the levels a new logical drive may use on the controller and, under each,
// the strip sizes (in 512-byte blocks and in KiB) with the default marked.
#include "readarraycontrollerinfo.h"

#include "any.h"
#include "arraycontroller.h"
#include "capability.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "controllerfeaturenames.h"
#include "devicefinder.h"
#include "featurepagereader.h"
#include "logicaldrivenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace LD = Interface::StorageMod::LogicalDrive;
namespace Cap = Interface::VORNMod::Capability;

// Default strip sizes of the levels and the two switches, by controller name
// or firmware family; the first matching row holds.
struct StripDefaults {
    const char* mirror;  // RAID 0, 1, 10
    const char* raid5;
    const char* raid6;
    const char* raid5060;
    bool wideMirrorLimit;
    bool largeParityFallback;
};

struct StripDefaultRow {
    const char* const* names;     // controller names, null-ended
    const char* const* families;  // firmware families, null-ended
    StripDefaults defaults;
};

const char* const sRow1Names[] = {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_306, nullptr};
const char* const sRow2Families[] = {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH,
                                     AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK, nullptr};
const char* const sRow3Families[] = {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VOLDRISK, nullptr};
const char* const sRow4Families[] = {
    AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK,
    AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT,   AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX,
    AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1,      AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO,
    nullptr};
const char* const sRow5Families[] = {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QUENTARIX,
                                     AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE,
                                     AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_FALQUIN, nullptr};
const char* const sRow5Names[] = {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_316, nullptr};
const char* const sNone[] = {nullptr};

const StripDefaultRow sStripDefaults[] = {
    {sRow1Names, sNone, {"256", "128", "32", "32", false, true}},
    {sNone, sRow2Families, {"512", "128", "128", "32", false, true}},
    {sNone, sRow3Families, {"512", "512", "512", "512", false, true}},
    {sNone, sRow4Families, {"512", "512", "512", "512", true, true}},
    {sRow5Names, sRow5Families, {"256", "128", "32", "32", false, true}},
};
const StripDefaults sOtherController = {"256", "32", "32", "32", false, false};

bool listed(const char* const* list, const std::string& text)
{
    for (; *list != nullptr; ++list)
        if (text == *list)
            return true;
    return false;
}

const StripDefaults& stripDefaultsFor(const std::string& name, const std::string& family)
{
    for (const StripDefaultRow& row : sStripDefaults)
        if (listed(row.names, name) || listed(row.families, family))
            return row.defaults;
    return sOtherController;
}

Common::shared_ptr<Core::Capability> newClass(const char* attribute)
{
    return Common::shared_ptr<Core::Capability>(
        new CapabilityClass(Core::AttributeValue(attribute), Core::AttributeValue(Cap::ATTR_VALUE_INSTANCE_TYPE_STRING),
                            Core::AttributeValue(Cap::ATTR_VALUE_CARDINALITY_SINGLE),
                            Core::AttributeValue(Cap::ATTR_VALUE_ACTION_NONE),
                            Core::AttributeValue(Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED)));
}

// An unsigned 16-bit attribute value; 0 when missing or of another type.
unsigned short wordAttribute(const Core::Device& device, const char* name)
{
    if (!device.hasAttribute(name))
        return 0;
    const Core::AttributeValue value = device.getPublicValueFor(name);
    if (!Common::Any::sameType(value.getAny().type(), typeid(unsigned short)))
        return 0;
    return value.value<unsigned short>();
}

}  // namespace

Common::shared_ptr<Core::Capability> ReadArrayControllerInfo::getRaidCapabilityPtr(Common::shared_ptr<Core::Device> device)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Device> system = storageSystemFinder(device);
    if (!system)
        return root;
    Core::DeviceFinder finder(system);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                        Core::AttributeValue(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)));
    Common::shared_ptr<Core::Device> found = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(found.get());
    if (controller == nullptr)
        return root;

    const std::string name = controller->getValueFor(AC::ATTR_NAME_CONTROLLER_NAME);
    const std::string family = controller->getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    const StripDefaults& defaults = stripDefaultsFor(name, family);

    const unsigned short r01 = wordAttribute(*controller, AC::ATTR_NAME_RAID_01_STRIPE_SIZE);
    const unsigned short r45 = wordAttribute(*controller, AC::ATTR_NAME_RAID_45_STRIPE_SIZE);
    const unsigned short r6 = wordAttribute(*controller, AC::ATTR_NAME_RAID_6_STRIPE_SIZE);
    unsigned short mirrorMax, parityMax, dualParityMax;
    if (r01 != 0) {
        const unsigned short mirrorLimit = defaults.wideMirrorLimit ? 2048 : 512;
        mirrorMax = r01 < mirrorLimit ? r01 : mirrorLimit;
        parityMax = r45 < 2048 ? r45 : 2048;
        dualParityMax = r6 < 2048 ? r6 : 2048;
    } else {
        mirrorMax = 512;
        parityMax = dualParityMax = defaults.largeParityFallback ? 512 : 128;
    }

    unsigned short mirrorMin = 16, parityMin = 16;
    if (controller->hasAttributeAndIsTrue(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED)) {
        mirrorMin = controller->hasAttribute(AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE)
                        ? wordAttribute(*controller, AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE)
                        : static_cast<unsigned short>(16);
        parityMin = controller->hasAttribute(AC::ATTR_NAME_MIN_PARITY_STRIP_SIZE)
                        ? wordAttribute(*controller, AC::ATTR_NAME_MIN_PARITY_STRIP_SIZE)
                        : static_cast<unsigned short>(16);
    }

    Common::shared_ptr<Core::Capability> raidClass = newClass(LD::ATTR_NAME_RAID);
    root->Subscribe(raidClass);
    const bool raid56 = controller->allowRAID56();
    const bool nway = controller->allowNWayMirror();
    publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_0, mirrorMin, mirrorMax, defaults.mirror);
    publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_1, mirrorMin, mirrorMax, defaults.mirror);
    if (nway)
        publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_1ZELM, mirrorMin, mirrorMax, defaults.mirror);
    publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_10, mirrorMin, mirrorMax, defaults.mirror);
    if (nway)
        publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_10ZELM, mirrorMin, mirrorMax, defaults.mirror);
    if (raid56 && controller->RAID5Supported())
        publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_5, parityMin, parityMax, defaults.raid5);
    if (raid56 && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_IS_QELD_SUPPORTED))
        publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_6, parityMin, dualParityMax, defaults.raid6);
    if (raid56 && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_RAID_50_SUPPORTED))
        publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_50, parityMin, parityMax, defaults.raid5060);
    if (raid56 && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_RAID_60_SUPPORTED))
        publishStripInfo(raidClass, LD::ATTR_VALUE_RAID_60, parityMin, dualParityMax, defaults.raid5060);
    return root;
}

void ReadArrayControllerInfo::publishStripInfo(Common::shared_ptr<Core::Capability>& raidClass, char const* level,
                                               unsigned short minimum, unsigned short maximum,
                                               std::string const& defaultText)
{
    Common::shared_ptr<Core::Capability> levelInstance(
        new CapabilityInstance(Core::AttributeValue(level), false, false));
    raidClass->Subscribe(levelInstance);
    Common::shared_ptr<Core::Capability> blocks = newClass(LD::ATTR_NAME_STRIPE_SIZE);
    Common::shared_ptr<Core::Capability> kib = newClass(LD::ATTR_NAME_STRIPE_SIZE_KB);
    levelInstance->Subscribe(blocks);
    levelInstance->Subscribe(kib);
    // A minimum of 0 would never double past the maximum: such a level is
    // listed without strip sizes, as one whose minimum exceeds its maximum.
    if (minimum == 0 || minimum > maximum)
        return;
    for (unsigned long long n = minimum; n <= maximum; n *= 2) {
        const bool isDefault = std::to_string(n) == defaultText;
        blocks->Subscribe(Common::shared_ptr<Core::Capability>(
            new CapabilityInstance(Core::AttributeValue(static_cast<unsigned long long>(n)), isDefault, false)));
        kib->Subscribe(Common::shared_ptr<Core::Capability>(
            new CapabilityInstance(Core::AttributeValue(static_cast<unsigned long long>(n / 2)), isDefault, false)));
    }
}

void ReadArrayControllerInfo::publishMinStripSize(Schema::ArrayController& controller, Identify const& identify)
{
    if (!controller.hasAttributeAndIsTrue(AC::ATTR_NAME_MIN_STRIP_SIZE_SUPPORTED))
        return;
    ControllerInfo::receive(controller, AC::ATTR_NAME_MIN_RAID_0_1_STRIP_SIZE,
                            Core::AttributeValue(static_cast<unsigned short>(identify->wMinRAID01StripSize)));
    ControllerInfo::receive(controller, AC::ATTR_NAME_MIN_PARITY_STRIP_SIZE,
                            Core::AttributeValue(static_cast<unsigned short>(identify->wMinParityStripSize)));
}

}  // namespace Operations
