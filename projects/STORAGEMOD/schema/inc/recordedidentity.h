// Who a device was found to be by the reads of the discovery that built it,
// kept with the device: what the discovery publishes and what it read but
// does not publish (a processor's serial number, a disk's INQUIRY strings
// and page-80h serial number where it gave no identifier). A change asks
// the device again and compares with this (deviceidentity.h).
#ifndef VORN_SCHEMA_RECORDEDIDENTITY_H
#define VORN_SCHEMA_RECORDEDIDENTITY_H

#include <string>

namespace Schema {

// What a read gave of a device's identity; a field not read stays unread.
// A field read and empty is what the device answered: nothing there.
struct IdentityFields {
    bool serialRead = false;
    std::string serial;
    bool wwidRead = false;
    std::string wwid;  // empty: the device reports none
    // The standard INQUIRY's vendor and product (its revision is what a
    // flash changes, so it tells no device from another).
    bool modelRead = false;
    std::string model;
};

class RecordedIdentity {
public:
    virtual ~RecordedIdentity();
    // The discovery's record (replacing an earlier one).
    void recordIdentity(const IdentityFields& fields);
    // False when nothing was recorded.
    bool recordedIdentity(IdentityFields& fields) const;
    // A kept device updated with what a fresh look found takes its record.
    // A change resting on an earlier look holds what that look knew
    // (DeviceIdentity::Hold), whatever the record says since.
    void takeRecordedIdentity(const RecordedIdentity& fresh);

private:
    bool m_recorded = false;
    IdentityFields m_fields;
};

}  // namespace Schema

#endif
