/*
 * Decodes the alarm bytes of a sense-bus-parameters reply into fan, power supply and temperature
 * states, and folds three such states into one overall status. In the decoding, a bit of the valid
 * byte says whether the matching alarm bits mean anything. statusOf compares the texts that the
 * decoding yields and needs no reply.
 */
#include "enclosurealarms.h"

#include <cstddef>

#include "bufferlayouts.h"
#include "storageenclosurenames.h"

namespace Operations {

namespace {

namespace SE = Interface::StorageMod::StorageEnclosure;

// Members of the sense-bus-parameters reply, from the layout table.
#define SBP(member) offsetof(_SENSE_BUS_PARAMETERS, member)

}  // namespace

EnclosureAlarms EnclosureAlarms::of(const Common::ReplyReader& reply)
{
    const unsigned char alarm = reply.u8(SBP(alarmData.bAlarmStatus));
    const unsigned char temperature = reply.u8(SBP(alarmData.bTempStatus));
    const unsigned char valid = reply.u8(SBP(alarmData.bValidAlarmBits));
    EnclosureAlarms alarms;
    // A box reporting both fan bits is degraded, not failed.
    if (valid & 0x01)
        alarms.fan = (alarm & 0x10)   ? SE::ATTR_VALUE_FAN_STATUS_DEGRADED
                     : (alarm & 0x01) ? SE::ATTR_VALUE_FAN_STATUS_FAILURE
                                      : SE::ATTR_VALUE_FAN_STATUS_OK;
    // Valid bit 0x08 also stands for redundancy: with it set, alarm bit 0x08 chooses between
    // degraded and redundant. With it clear, device type 3 is reported as not redundant, and
    // another type leaves power as constructed.
    if (valid & 0x08)
        alarms.power = (alarm & 0x08) ? SE::ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED
                                      : SE::ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT;
    else if (reply.u8(SBP(bSEPDeviceTypes)) == 3)
        alarms.power = SE::ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT;
    // Likewise a warning bit wins over the critical one.
    if (valid & 0x02)
        alarms.temperature = (temperature & 0x01)   ? SE::ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION
                             : (temperature & 0x02) ? SE::ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION
                                                    : SE::ATTR_VALUE_TEMPERATURE_STATUS_OK;
    return alarms;
}

std::string EnclosureAlarms::statusOf(const std::string& fan, const std::string& power, const std::string& temperature)
{
    // The critical cases are tested first, so a failed fan outweighs a degraded power supply. The
    // power state alone gives degraded at worst.
    if (fan == SE::ATTR_VALUE_FAN_STATUS_FAILURE || temperature == SE::ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION)
        return SE::ATTR_VALUE_STATUS_CRITICAL;
    if (fan == SE::ATTR_VALUE_FAN_STATUS_DEGRADED || power == SE::ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED ||
        temperature == SE::ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION)
        return SE::ATTR_VALUE_STATUS_DEGRADED;
    // A state named in neither test counts as OK, a power supply that is not redundant among them.
    return SE::ATTR_VALUE_STATUS_OK;
}

}  // namespace Operations
