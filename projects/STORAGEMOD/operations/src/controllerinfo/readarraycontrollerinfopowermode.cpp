// Power mode of the controller information read: the power modes the
// controller supports, its board power, configured, operational and default
// mode, its warnings, and survival mode.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "featurepagereader.h"
#include "vornmodnames.h"

namespace Operations {

namespace AC = Interface::StorageMod::ArrayController;
using namespace ControllerInfo;

// The text of a power-mode code; empty for 3 and every code above 4.
std::string translatePowerMode(unsigned int code)
{
    switch (code) {
    case 0: return AC::ATTR_VALUE_POWER_MODE_INVALID;
    case 1: return AC::ATTR_VALUE_POWER_MODE_LOW;
    case 2: return AC::ATTR_VALUE_POWER_MODE_LOW_AUTOMATED;
    case 4: return AC::ATTR_VALUE_POWER_MODE_PERFORMANT;
    // publishPowerMode takes the empty text as a sign that there is nothing to publish, so an
    // unknown code must not get a placeholder text here.
    default: return std::string();
    }
}

namespace {

// Combines four bits of the warning map into one text. Bit 0 or bit 6 asks for a reboot, bit 6
// makes it a cold one, and bits 4 and 5 give the reason. So 0x50 is a cold reboot for power
// savings, 0x21 a plain reboot for performance, and 0x10 needs no reboot, because a reason alone
// does not ask for one.
const char* rebootWarning(unsigned int map)
{
    const bool needed = bit(map, 0) || bit(map, 6);
    const bool cold = bit(map, 6);
    if (!needed)
        return AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_NOT_REQUIRED;
    // Power savings is tested first and wins if both reason bits are set.
    if (bit(map, 4))
        return cold ? AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_POWER_SAVINGS
                    : AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_POWER_SAVINGS;
    if (bit(map, 5))
        return cold ? AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_PERFORMANCE
                    : AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_PERFORMANCE;
    return cold ? AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_COLD_REQUIRED_NO_REASON
                : AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_REQUIRED_NO_REASON;
}

}  // namespace

// Collects the support flags first, then queries the controller for its modes, and publishes
// survival mode last, because the power mode reply can still change whether it is enabled.
void ReadArrayControllerInfo::publishPowerMode(Schema::ArrayController& controller, Identify const& identify,
                                               SenseFeature const& senseFeature, bool featurePagesSupported)
{
    // All flags start as false, so an absent page or a missing identify reply is published as no
    // support.
    bool perf = false, low = false, lowAuto = false, defaultCommand = false;
    bool survivalSupported = false, survivalEnabled = false, survivalConfigurable = false;
    // Lives outside the page block because the raw flag is needed again once the power mode reply
    // has arrived.
    unsigned int survivalFlag = 0;

    // 1. Support flags.
    if (featurePagesSupported) {
        const FeaturePage page(senseFeature, true, 9, 1);
        if (page.present()) {
            const unsigned int support = page.byte(offsetof(PowerFeaturePage, bPowerModeSupportBitmap));
            // The page may be shorter than the structure. A byte beyond its length is taken as 0,
            // so a page of length 1 gives the power modes but neither survival mode nor the
            // default mode command.
            survivalFlag = page.length() >= 2 ? page.byte(offsetof(PowerFeaturePage, bSurvivalModeFlag)) : 0;
            const unsigned int subCommands =
                page.length() >= 3 ? page.byte(offsetof(PowerFeaturePage, bPowerModeSubCommandSupportBitmap)) : 0;
            perf = bit(support, 0);
            low = bit(support, 1);
            lowAuto = bit(support, 2);
            defaultCommand = bit(subCommands, 3);
            survivalSupported = bit(survivalFlag, 0);
            survivalEnabled = bit(survivalFlag, 2);
            // Configurable needs bit 1 set and bit 2 clear. A flag of 0x03 is supported and
            // configurable, while 0x07 is supported and enabled but not configurable.
            survivalConfigurable = bit(survivalFlag, 1) && !bit(survivalFlag, 2);
        }
    } else if (identify.get() != nullptr) {
        const unsigned int features = identify->pbFeaturesSupported[10];
        perf = bit(features, 0);
        low = bit(features, 1);
        lowAuto = bit(features, 2);
        // Without feature pages one byte stands for everything: any bit set in it reports survival
        // mode as both supported and enabled, and configurable stays false.
        survivalSupported = survivalEnabled = features != 0;
    }

    // 2, 3.
    const bool any = perf || low || lowAuto;
    receiveBool(controller, {AC::ATTR_NAME_POWER_MODE_SUPPORTED, AC::ATTR_VALUE_POWER_MODE_SUPPORTED_TRUE, AC::ATTR_VALUE_POWER_MODE_SUPPORTED_FALSE}, any);
    // With no supported mode the controller is sent none of the commands below, and the function
    // goes straight to survival mode.
    if (any) {
        receiveBool(controller, {AC::ATTR_NAME_POWER_MODE_PERFORMANT_SUPPORTED, AC::ATTR_VALUE_POWER_MODE_PERFORMANT_SUPPORTED_TRUE, AC::ATTR_VALUE_POWER_MODE_PERFORMANT_SUPPORTED_FALSE}, perf);
        receiveBool(controller, {AC::ATTR_NAME_POWER_MODE_LOW_SUPPORTED, AC::ATTR_VALUE_POWER_MODE_LOW_SUPPORTED_TRUE, AC::ATTR_VALUE_POWER_MODE_LOW_SUPPORTED_FALSE}, low);
        receiveBool(controller, {AC::ATTR_NAME_POWER_MODE_LOW_AUTOMATED_SUPPORTED, AC::ATTR_VALUE_POWER_MODE_LOW_AUTOMATED_SUPPORTED_TRUE, AC::ATTR_VALUE_POWER_MODE_LOW_AUTOMATED_SUPPORTED_FALSE}, lowAuto);

        // 4. Board power.
        GetTotalBoardPower boardPower;
        if (runSense(boardPower, controller)) {
            // A reading of all ones is published as 0 watts and not as 4294967295.
            const unsigned int watts = replyOf(boardPower.m_buffer)->dwTotalBoardPower;
            receive(controller, AC::ATTR_NAME_POWER_CONSUMPTION,
                    Core::AttributeValue(static_cast<unsigned int>(watts == 0xFFFFFFFFu ? 0u : watts)));
        }

        // 5, 6. Modes and warnings.
        GetPowerMode powerMode;
        if (runSense(powerMode, controller)) {
            const Common::copy_ptr<_GET_POWER_MODE> reply = replyOf(powerMode.m_buffer);
            // A code without a text, such as 3, skips the attribute, so no empty mode is
            // published.
            const std::string configured = translatePowerMode(reply->dwPowerModeConfigured);
            if (!configured.empty())
                receive(controller, AC::ATTR_NAME_POWER_MODE_CONFIGURED, Core::AttributeValue(configured));
            const std::string operational = translatePowerMode(reply->dwPowerModeOperational);
            if (!operational.empty())
                receive(controller, AC::ATTR_NAME_POWER_MODE_OPERATIONAL, Core::AttributeValue(operational));
            // With feature pages, bit 1 of the thresholds can turn the enabled state on as well.
            // If the power mode command fails, the state read from the page stands.
            if (survivalSupported && featurePagesSupported)
                survivalEnabled = bit(survivalFlag, 2) || bit(reply->dwSurvivalModeThresholds, 1);

            std::string defaultMode;
            // Without the command for the default mode the controller is not asked, and performant
            // is assumed.
            if (!defaultCommand) {
                defaultMode = AC::ATTR_VALUE_POWER_MODE_PERFORMANT;
            } else {
                GetDefaultPowerMode defaultPowerMode;
                // Separates a command that got no answer from one that was answered without a
                // usable mode. Only the second may fall back to the supported modes.
                bool defaultUnanswered = false;
                if (runSense(defaultPowerMode, controller))
                    defaultMode = translatePowerMode(replyOf(defaultPowerMode.m_buffer)->bDefaultPowerMode);
                else
                    defaultUnanswered = !answered(defaultPowerMode);
                // A default the controller did not answer is not read, not
                // taken from the modes it supports.
                if (defaultMode.empty() && !defaultUnanswered) {
                    // Reached, for example, when the controller answers with code 3, which has no
                    // text. The order is a preference: with low automated and performant both
                    // supported, low automated is chosen.
                    if (lowAuto)
                        defaultMode = AC::ATTR_VALUE_POWER_MODE_LOW_AUTOMATED;
                    else if (perf)
                        defaultMode = AC::ATTR_VALUE_POWER_MODE_PERFORMANT;
                    else if (low)
                        defaultMode = AC::ATTR_VALUE_POWER_MODE_LOW;
                }
            }
            if (!defaultMode.empty())
                receive(controller, AC::ATTR_NAME_POWER_MODE_DEFAULT, Core::AttributeValue(defaultMode));

            // One word carries all the warnings. For 0x06 the temperature and changed mode
            // warnings are true, the others false, and no reboot is required.
            const unsigned int map = reply->dwWarningMap;
            receiveBool(controller, {AC::ATTR_NAME_POWER_MODE_WARNING_TEMPERATURE, AC::ATTR_VALUE_POWER_MODE_WARNING_TEMPERATURE_TRUE, AC::ATTR_VALUE_POWER_MODE_WARNING_TEMPERATURE_FALSE}, bit(map, 1));
            receiveBool(controller, {AC::ATTR_NAME_POWER_MODE_WARNING_CHANGED_MODE, AC::ATTR_VALUE_POWER_MODE_WARNING_CHANGED_MODE_TRUE, AC::ATTR_VALUE_POWER_MODE_WARNING_CHANGED_MODE_FALSE}, bit(map, 2));
            receiveBool(controller, {AC::ATTR_NAME_POWER_MODE_WARNING_CHANGED_DRIVE, AC::ATTR_VALUE_POWER_MODE_WARNING_CHANGED_DRIVE_TRUE, AC::ATTR_VALUE_POWER_MODE_WARNING_CHANGED_DRIVE_FALSE}, bit(map, 3));
            receive(controller, AC::ATTR_NAME_POWER_MODE_WARNING_REBOOT, Core::AttributeValue(rebootWarning(map)));
            receiveBool(controller, {AC::ATTR_NAME_POWER_MODE_WARNING_CHANGED_LOW_MODE, AC::ATTR_VALUE_POWER_MODE_WARNING_CHANGED_LOW_MODE_TRUE, AC::ATTR_VALUE_POWER_MODE_WARNING_CHANGED_LOW_MODE_FALSE}, bit(map, 7));
        }
    }

    // 7. Survival mode.
    receiveBool(controller, {AC::ATTR_NAME_SURVIVAL_MODE_SUPPORTED, AC::ATTR_VALUE_SURVIVAL_MODE_SUPPORTED_TRUE, AC::ATTR_VALUE_SURVIVAL_MODE_SUPPORTED_FALSE}, survivalSupported);
    // Stands outside the power mode block, so survival mode is published even if no power mode is
    // supported or a command failed.
    if (survivalSupported) {
        receiveBool(controller, {AC::ATTR_NAME_SURVIVAL_MODE_CONFIGURABLE, AC::ATTR_VALUE_SURVIVAL_MODE_CONFIGURABLE_TRUE, AC::ATTR_VALUE_SURVIVAL_MODE_CONFIGURABLE_FALSE}, survivalConfigurable);
        receiveBool(controller, {AC::ATTR_NAME_SURVIVAL_MODE_ENABLED, AC::ATTR_VALUE_SURVIVAL_MODE_ENABLED_TRUE, AC::ATTR_VALUE_SURVIVAL_MODE_ENABLED_FALSE}, survivalEnabled);
    }
}

}  // namespace Operations
