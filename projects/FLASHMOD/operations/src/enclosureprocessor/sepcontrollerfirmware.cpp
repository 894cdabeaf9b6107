/*
 * Decides whether the array controller below a storage system has firmware fit for flashing or
 * resetting an enclosure processor. The controller's name, family and version are read once, then
 * tested against a list common to both operations and against a second list chosen by the caller.
 * One matching rule is enough, and no controller or no match means refusal.
 */
#include "sepcontrollerfirmware.h"

#include <cstdlib>
#include <string>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "controllerinfonames.h"
#include "flashfinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

using Interface::StorageMod::ArrayController::ATTR_NAME_FIRMWARE_VERSION;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_NAME;
using Interface::StorageMod::ArrayController::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY;

// One way to be accepted: an exact controller name or firmware family, together with the lowest
// version allowed for it.
struct Rule {
    bool byName;  // else by family
    const char* value;
    float minimum; // 0: any version
};

namespace AC = Interface::StorageMod::ArrayController;

// Accepted for both the flash and the reset.
const Rule kCommonRules[] = {
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_316, 1.72f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_317, 2.49f},
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_KRV_TROVANDE, 1.54f},
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK, 0.02f},
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK, 0.01f},
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, 0.0f},
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX, 0.0f},
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1, 0.0f},
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO, 0.0f},
};

// Accepted for the flash only.
const Rule kFlashRules[] = {
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QUENTARIX, 1.94f},
    {false, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_VOLDRISK, 1.54f},
};

// Accepted for the reset only.
const Rule kResetRules[] = {
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_338, 1.94f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_313, 1.94f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_309, 1.94f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_307, 1.94f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_322, 1.94f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_304, 1.54f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_319, 1.54f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_320, 1.54f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_312, 1.54f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_321, 1.54f},
    {true, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_333, 1.54f},
};

// A rule of the list matches the controller's name or family, with a
// version at or above its lowest one.
template <std::size_t N>
bool Accepts(const Rule (&rules)[N], const std::string& name, const std::string& family, float version)
{
    // A rule that matches but finds the version too low does not end the search. A MODEL_316 at
    // 1.60 fails its name rule (1.72), yet passes if its family is KRV_TROVANDE, whose minimum is
    // 1.54.
    for (const Rule& rule : rules) {
        const bool matches = rule.byName ? name == rule.value : family == rule.value;
        if (matches && (rule.minimum == 0.0f || !(version < rule.minimum)))
            return true;
    }
    return false;
}

} // namespace

bool SepControllerFirmwareAccepted(Common::shared_ptr<Core::Device> storageSystem, SepControllerTable table)
{
    Common::shared_ptr<Core::Device> controller = ArrayControllerBelow(storageSystem);
    if (!controller)
        return false;
    const bool hasVersion = controller->hasAttribute(ATTR_NAME_FIRMWARE_VERSION);
    // The text is narrowed to float because the minimums are floats. As a double, "1.72" would be
    // slightly below 1.72f and a controller exactly at the minimum would be refused. A missing
    // version counts as 0.0, which satisfies only the rules that take any version.
    const float version =
        hasVersion ? static_cast<float>(std::strtod(controller->getValueFor(ATTR_NAME_FIRMWARE_VERSION).c_str(), nullptr))
                   : 0.0f;
    const std::string name = controller->getValueFor(ATTR_NAME_CONTROLLER_NAME);
    const std::string family = controller->getValueFor(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    // Any matching rule accepts: the order of the rules does not matter.
    if (Accepts(kCommonRules, name, family, version))
        return true;
    // Every table value other than the flash one selects the reset list. The family QUENTARIX at
    // 1.94 is thus accepted for a flash, while a reset needs one of the listed model names or a
    // common rule.
    return table == SEP_CONTROLLER_TABLE_FLASH ? Accepts(kFlashRules, name, family, version)
                                               : Accepts(kResetRules, name, family, version);
}

} // namespace Operations
