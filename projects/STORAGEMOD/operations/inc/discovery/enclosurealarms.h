#ifndef VORN_OPERATIONS_ENCLOSUREALARMS_H
#define VORN_OPERATIONS_ENCLOSUREALARMS_H

// The fan, power-supply and temperature states that a box's
// sense-bus-parameters reply reports, and the overall status they roll up
// to. Enclosure discovery and the enclosure read both take them from here,
// so a box reads the same on either route.

#include <string>

#include "replyreader.h"

namespace Operations {

struct EnclosureAlarms {
    // Each an enclosure value name, or empty when the box does not report it.
    std::string fan;
    std::string power;
    std::string temperature;

    // The states of the alarm bytes of a sense-bus-parameters reply.
    static EnclosureAlarms of(const Common::ReplyReader& busParameters);

    // CRITICAL for a failed fan or a critical temperature, whatever else is
    // degraded; else DEGRADED for a degraded fan, a degraded redundant power
    // supply or a temperature warning; else OK.
    static std::string statusOf(const std::string& fan, const std::string& power, const std::string& temperature);
    std::string status() const { return statusOf(fan, power, temperature); }
};

}  // namespace Operations

#endif
