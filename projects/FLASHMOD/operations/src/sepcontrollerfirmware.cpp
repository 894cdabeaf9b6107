/*
 * Decides whether the array controller found below a storage system has firmware recent enough for
 * a flash or for a reset. The controller's version, name and family are read from its attributes
 * and held against the table the caller picks. One rule that fits in both identity and version is
 * enough; no controller, or no such rule, means refusal.
 */
#include "sepcontrollerfirmware.h"

#include <cstdlib>
#include <string>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "devicefinder.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

VORN_NAME(ATTR_NAME_FIRMWARE_VERSION);
VORN_NAME(ATTR_NAME_CONTROLLER_NAME);
VORN_NAME(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);

struct Rule {
    bool byName;  // else by family
    const char* value;
    float minimum; // 0: any version
};

// The prefix is joined to the argument by literal concatenation, so the argument has to be a
// string literal: "MODEL_316" becomes "ATTR_VALUE_CONTROLLER_NAME_MODEL_316", which is compared
// whole.
#define NAME_RULE(model, minimum) {true, "ATTR_VALUE_CONTROLLER_NAME_" model, minimum}
#define FAMILY_RULE(family, minimum) {false, "ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_" family, minimum}

// Rows are alternatives, so their order does not affect the answer. A MODEL_316 of family VOLDRISK
// at version 1.60 misses its name rule (1.72) but passes by its family rule (1.54).
const Rule kFlashRules[] = {
    NAME_RULE("MODEL_316", 1.72f),       FAMILY_RULE("QUENTARIX", 1.94f), FAMILY_RULE("VOLDRISK", 1.54f),
    NAME_RULE("MODEL_317", 2.49f),       FAMILY_RULE("KRV_TROVANDE", 1.54f), FAMILY_RULE("CRESTOVIK", 0.02f),
    FAMILY_RULE("MIRVOSK", 0.01f),       FAMILY_RULE("GRUVELT", 0.0f),    FAMILY_RULE("TEMBRIX", 0.0f),
    FAMILY_RULE("OEM1", 0.0f),           FAMILY_RULE("GRENDAVO", 0.0f),
};

// Kept apart from the flash table because the two differ: QUENTARIX and VOLDRISK are families for
// flashing only, MODEL_338 is listed for reset only.
const Rule kResetRules[] = {
    NAME_RULE("MODEL_338", 1.94f), NAME_RULE("MODEL_316", 1.72f), NAME_RULE("MODEL_313", 1.94f),
    NAME_RULE("MODEL_309", 1.94f), NAME_RULE("MODEL_307", 1.94f), NAME_RULE("MODEL_322", 1.94f),
    NAME_RULE("MODEL_304", 1.54f), NAME_RULE("MODEL_319", 1.54f), NAME_RULE("MODEL_320", 1.54f),
    NAME_RULE("MODEL_312", 1.54f), NAME_RULE("MODEL_317", 2.49f), NAME_RULE("MODEL_321", 1.54f),
    NAME_RULE("MODEL_333", 1.54f), FAMILY_RULE("KRV_TROVANDE", 1.54f), FAMILY_RULE("CRESTOVIK", 0.02f),
    FAMILY_RULE("MIRVOSK", 0.01f), FAMILY_RULE("GRUVELT", 0.0f), FAMILY_RULE("TEMBRIX", 0.0f),
    FAMILY_RULE("OEM1", 0.0f),     FAMILY_RULE("GRENDAVO", 0.0f),
};

} // namespace

bool SepControllerFirmwareAccepted(Common::shared_ptr<Core::Device> storageSystem, SepControllerTable table)
{
    if (!storageSystem)
        return false;
    Core::DeviceFinder finder(storageSystem);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(std::string(Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
    Common::shared_ptr<Core::Device> controller = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
    if (!controller)
        return false;
    const bool hasVersion = controller->hasAttribute(ATTR_NAME_FIRMWARE_VERSION);
    // strtod takes the leading number and gives 0 when there is none, so a missing or unreadable
    // version passes only rules whose minimum is 0. The cast to float matters at the boundary:
    // 1.72 as a double is slightly less than 1.72f and would be refused, while as a float it is
    // equal and passes.
    const float version =
        hasVersion ? static_cast<float>(std::strtod(controller->getValueFor(ATTR_NAME_FIRMWARE_VERSION).c_str(), nullptr))
                   : 0.0f;
    const std::string name = controller->getValueFor(ATTR_NAME_CONTROLLER_NAME);
    const std::string family = controller->getValueFor(ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);
    // Any table value other than the flash one selects the reset rules.
    const Rule* begin = table == SEP_CONTROLLER_TABLE_FLASH ? kFlashRules : kResetRules;
    const Rule* end = table == SEP_CONTROLLER_TABLE_FLASH ? kFlashRules + sizeof kFlashRules / sizeof *kFlashRules
                                                          : kResetRules + sizeof kResetRules / sizeof *kResetRules;
    for (const Rule* rule = begin; rule != end; ++rule) {
        const bool matches = rule->byName ? name == rule->value : family == rule->value;
        if (matches && (rule->minimum == 0.0f || !(version < rule->minimum)))
            return true;
    }
    return false;
}

} // namespace Operations
