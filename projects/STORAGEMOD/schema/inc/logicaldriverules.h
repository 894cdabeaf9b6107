// The logical-drive rules that need no device: the mappers from the
// controller's logical-drive codes to attribute values and the stripe rules
// per RAID level. Schema::LogicalDrive publishes them as its static
// operations; the rules themselves keep no state.
#ifndef VORN_SCHEMA_LOGICALDRIVERULES_H
#define VORN_SCHEMA_LOGICALDRIVERULES_H

#include <string>

namespace Schema {
namespace LogicalDriveRules {

// bUnitStatus to a status value; bit 7 of bUnitFlags turns an OK drive
// into one whose erase is in progress. Codes without a meaning give
// ATTR_VALUE_STATUS_UNKNOWN.
std::string volumeStatus(unsigned char unitStatus, unsigned char unitFlags);

// The low byte of wFaultToleranceMode, bDataDistributionMode and
// wDrivesConsumedForFaultTolerance to a RAID value; empty text for a
// combination without one.
std::string faultTolerance(unsigned char faultToleranceMode, unsigned char dataDistributionMode,
                           unsigned short drivesConsumedForFaultTolerance);

std::string dataDistributionMode(unsigned char code);
std::string expandFailureReason(unsigned char code);
std::string transformationCapabilityStatus(unsigned char code);

// Whether `drives` drives in `parityGroups` groups make a valid drive of
// that RAID level, and the number of data drives they give. Rows that
// give a count only for a valid answer leave dataDrives unchanged
// otherwise; the count never wraps below 0.
bool isDriveCountValidFor(const std::string& raid, unsigned short drives, unsigned short parityGroups,
                          unsigned short& dataDrives);

// Drives one full stripe spans in one parity group.
unsigned short CalcFullStripeMultiplier(unsigned short drives, const std::string& raid,
                                        unsigned short parityGroups);
// Data drives one full stripe spans (signed: RAID 5 with 0 drives gives -1).
long long CalcUserFullStripeMultiplier(unsigned short drives, const std::string& raid,
                                       unsigned short parityGroups);
// The data-drive count isDriveCountValidFor gives, 0 where it gives none.
unsigned short CalcTransformationStripeMultiplier(unsigned short drives, const std::string& raid,
                                                  unsigned short parityGroups);

} // namespace LogicalDriveRules
} // namespace Schema

#endif
