/*
 * Translates numeric codes for logical drives into attribute strings and works out drive counts
 * and stripe multipliers per RAID level. The functions keep no state: they read their arguments
 * and two constant tables indexed by code. Codes without a meaning of their own end in a fallback
 * string or an empty one, not in an error. The three multipliers answer different questions:
 * drives per parity group with parity included, data drives per parity group, and data drives over
 * all groups. The last one is taken from the drive count check.
 */
#include "logicaldriverules.h"

#include "logicaldrivenames.h"

namespace Schema {
namespace LogicalDriveRules {

namespace LD = Interface::StorageMod::LogicalDrive;

namespace {

// The position is the status code, 0 to 31, so entries must not be reordered or dropped. The two
// UNKNOWN entries hold places 16 and 17; without them RPI_IN_PROGRESS would move away from 18 and
// all later codes would be misread.
const char* const kStatus[] = {
    LD::ATTR_VALUE_STATUS_OK,
    LD::ATTR_VALUE_STATUS_FAILED,
    LD::ATTR_VALUE_STATUS_NOT_CONFIGURED,
    LD::ATTR_VALUE_STATUS_INTERIM_RECOVERY,
    LD::ATTR_VALUE_STATUS_READY_FOR_RECOVERY,
    LD::ATTR_VALUE_STATUS_RECOVERING,
    LD::ATTR_VALUE_STATUS_WRONG_DRIVE_REPLACED,
    LD::ATTR_VALUE_STATUS_DRIVE_IMPROPERLY_CONNECTED,
    LD::ATTR_VALUE_STATUS_HARDWARE_IS_OVERHEATING,
    LD::ATTR_VALUE_STATUS_HARDWARE_HAS_OVERHEATED,
    LD::ATTR_VALUE_STATUS_EXPANDING,
    LD::ATTR_VALUE_STATUS_NOT_YET_AVAILABLE,
    LD::ATTR_VALUE_STATUS_QUEUED_FOR_EXPANSION,
    LD::ATTR_VALUE_STATUS_DISABLED_FROM_SCSI_ID_CONFLICT,
    LD::ATTR_VALUE_STATUS_EJECTED,
    LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS,
    LD::ATTR_VALUE_STATUS_UNKNOWN,
    LD::ATTR_VALUE_STATUS_UNKNOWN,
    LD::ATTR_VALUE_STATUS_RPI_IN_PROGRESS,
    LD::ATTR_VALUE_STATUS_RPI_QUEUED,
    LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_WITHOUT_KEY,
    LD::ATTR_VALUE_STATUS_PLAINTEXT_VOLUME_REJECTED_IN_ENCRYPTING_MODE,
    LD::ATTR_VALUE_STATUS_ENCRYPTION_MIGRATION,
    LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEYING,
    LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_ENCRYPTION_OFF,
    LD::ATTR_VALUE_STATUS_VOLUME_ENCODE_REQUESTED,
    LD::ATTR_VALUE_STATUS_ENCRYPTED_VOLUME_REKEY_REQUESTED,
    LD::ATTR_VALUE_STATUS_UNSUPPORTED_ON_THIS_CONTROLLER,
    LD::ATTR_VALUE_STATUS_SED_LOCKED,
    LD::ATTR_VALUE_STATUS_SED_QUAL_IN_PROGRESS,
    LD::ATTR_VALUE_STATUS_SED_QUAL_FAILED,
    LD::ATTR_VALUE_STATUS_MANAGED_SED_LOCKED,
};

// Indexed by code, 0 to 10. The UNKNOWN entries at 8 and 9 keep the last mapping at 10.
const char* const kDistribution[] = {
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_OS_MAPPING,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_DIRECT_MAPPING,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_MULTIPLE_BLOCK_INTERLEAVE_MAPPING,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_BLOCK_INTERLEAVE_MAPPING,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_DUAL_PARITY_BLOCK_INTERLEAVE_MAPPING,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_DUAL_PARITY_MULTI_BLOCK_INTERLEAVE_MAPPING,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_MIXED_DRIVE_CAPACITY_MAPPING,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_MULTIPLE_PARITY_GROUP_MAPPING,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_UNKNOWN,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_UNKNOWN,
    LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_DUAL_PARITY_GROUP_INTERLEAVE_MAPPING,
};

// a - b, or 0 where b is larger: a drive count never wraps.
unsigned short lessOrZero(unsigned int a, unsigned int b)
{
    // Without the test, 1 - 2 in unsigned arithmetic would end up as 65535 drives after the cast.
    return static_cast<unsigned short>(a > b ? a - b : 0);
}

} // namespace

// The erase flag 0x80 counts only for a unit whose status is OK: status 0 with the flag reads as
// erase in progress, while status 1 with the flag stays failed. Codes of 32 and above give
// UNKNOWN.
std::string volumeStatus(unsigned char unitStatus, unsigned char unitFlags)
{
    std::string status = unitStatus < sizeof kStatus / sizeof kStatus[0] ? kStatus[unitStatus]
                                                                          : LD::ATTR_VALUE_STATUS_UNKNOWN;
    if (status == LD::ATTR_VALUE_STATUS_OK && (unitFlags & 0x80) != 0)
        status = LD::ATTR_VALUE_STATUS_ERASE_IN_PROGRESS;
    return status;
}

// The mode alone does not always settle the level, so the mapping mode or the number of drives
// given up for redundancy decides between a simple level and its grouped form. An empty string
// means that no level fits the codes.
std::string faultTolerance(unsigned char faultToleranceMode, unsigned char dataDistributionMode,
                           unsigned short drivesConsumedForFaultTolerance)
{
    switch (faultToleranceMode) {
    case 0:
        return LD::ATTR_VALUE_RAID_0;
    case 1:
        return LD::ATTR_VALUE_RAID_4;
    case 2:
        // One redundant drive means a single mirrored pair; with four the volume is RAID 10.
        return drivesConsumedForFaultTolerance == 1 ? LD::ATTR_VALUE_RAID_1 : LD::ATTR_VALUE_RAID_10;
    case 3:
        return dataDistributionMode == 2 ? LD::ATTR_VALUE_RAID_5 : LD::ATTR_VALUE_RAID_50;
    case 4:
        return LD::ATTR_VALUE_RAID_51;
    case 5:
        return dataDistributionMode == 2 ? LD::ATTR_VALUE_RAID_6 : LD::ATTR_VALUE_RAID_60;
    case 6:
        if (dataDistributionMode != 2)
            return std::string();
        // Three copies of one drive use up two drives, which is RAID 1RIR. Six drives holding
        // three copies use up four, which is RAID 10RIR.
        return drivesConsumedForFaultTolerance <= 2 ? LD::ATTR_VALUE_RAID_1RIR : LD::ATTR_VALUE_RAID_10RIR;
    default:
        return std::string();
    }
}

std::string dataDistributionMode(unsigned char code)
{
    // The bound comes from the table itself, so an added entry is picked up without a change here.
    if (code < sizeof kDistribution / sizeof kDistribution[0])
        return kDistribution[code];
    return LD::ATTR_VALUE_DATA_DISTRIBUTION_MODE_UNKNOWN;
}

std::string expandFailureReason(unsigned char code)
{
    switch (code) {
    case 0x00:
        return LD::ATTR_VALUE_EXPAND_FAILURE_REASON_SUCCESS;
    case 0x81:
        return LD::ATTR_VALUE_EXPAND_FAILURE_REASON_CACHE_BOARD_MISSING;
    case 0x82:
        return LD::ATTR_VALUE_EXPAND_FAILURE_REASON_PROGRESS_DATA_INVALID;
    case 0x83:
        return LD::ATTR_VALUE_EXPAND_FAILURE_REASON_FATAL_ERROR;
    case 0x84:
        return LD::ATTR_VALUE_EXPAND_FAILURE_REASON_SET_CONFIG_ISSUED;
    case 0x85:
        return LD::ATTR_VALUE_EXPAND_FAILURE_REASON_FATAL_CACHE_ERROR;
    // Codes not listed, such as 0x01 or 0x86, share the general reason; only 0x00 counts as
    // success.
    default:
        return LD::ATTR_VALUE_EXPAND_FAILURE_REASON_ANY;
    }
}

std::string transformationCapabilityStatus(unsigned char code)
{
    switch (code) {
    case 1:
        return LD::ATTR_VALUE_TRANSFORMATION_CAPABILITY_STATUS_DRIVE_NOT_CONFIGURED;
    case 2:
        return LD::ATTR_VALUE_TRANSFORMATION_CAPABILITY_STATUS_DRIVE_FAILED;
    case 3:
        return LD::ATTR_VALUE_TRANSFORMATION_CAPABILITY_STATUS_NO_RESERVED_SECTORS;
    // Everything but 1, 2 and 3 reads as OK, including 0 and codes above 3.
    default:
        return LD::ATTR_VALUE_TRANSFORMATION_CAPABILITY_STATUS_OK;
    }
}

// Tells whether the level can be built from this many drives and sets dataDrives to those left for
// data. The count may be set even when the answer is false: RAID 6 with 3 drives returns false
// with dataDrives at 1. RAID 50 and 60 set it only when valid, and RAID 1E or an unknown level
// never does, so the caller must initialise it.
bool isDriveCountValidFor(const std::string& raid, unsigned short drives, unsigned short parityGroups,
                          unsigned short& dataDrives)
{
    const unsigned int n = drives;
    const unsigned int groups = parityGroups;
    if (raid == LD::ATTR_VALUE_RAID_61) {
        // Each mirror half is a RAID 6 set of its own: 8 drives make halves of 4, with 2 for data.
        dataDrives = lessOrZero(n / 2, 2);
        return n > 7 && n % 2 == 0;
    }
    if (raid == LD::ATTR_VALUE_RAID_60) {
        // groups > 1 is tested before the remainder and the division, which keeps a group count of
        // 0 from dividing by zero. With 12 drives, 2 groups have 6 each and leave 8 for data; 4
        // groups would have only 3 each and are refused.
        const bool valid = n > 7 && groups > 1 && n % groups == 0 && n / groups > 3;
        if (valid)
            dataDrives = static_cast<unsigned short>(n - 2 * groups);
        return valid;
    }
    if (raid == LD::ATTR_VALUE_RAID_6) {
        dataDrives = lessOrZero(n, 2);
        return n > 3;
    }
    if (raid == LD::ATTR_VALUE_RAID_51) {
        // Six drives make two RAID 5 halves of 3, each with 2 for data.
        dataDrives = lessOrZero(n / 2, 1);
        return n > 5 && n % 2 == 0;
    }
    if (raid == LD::ATTR_VALUE_RAID_50) {
        // Same order of tests as for RAID 60, with one parity drive per group: 9 drives in 3
        // groups leave 6 for data.
        const bool valid = n > 5 && groups > 1 && n % groups == 0 && n / groups > 2;
        if (valid)
            dataDrives = static_cast<unsigned short>(n - groups);
        return valid;
    }
    if (raid == LD::ATTR_VALUE_RAID_5 || raid == LD::ATTR_VALUE_RAID_4) {
        dataDrives = lessOrZero(n, 1);
        return n > 2;
    }
    if (raid == LD::ATTR_VALUE_RAID_1E)
        return false;
    if (raid == LD::ATTR_VALUE_RAID_10) {
        dataDrives = static_cast<unsigned short>(n / 2);
        // Two drives are refused here because a single pair is RAID 1.
        return n > 3 && n % 2 == 0;
    }
    if (raid == LD::ATTR_VALUE_RAID_10RIR) {
        dataDrives = static_cast<unsigned short>(n / 3);
        return n > 5 && n % 3 == 0;
    }
    if (raid == LD::ATTR_VALUE_RAID_1) {
        dataDrives = static_cast<unsigned short>(n / 2);
        return n == 2;
    }
    if (raid == LD::ATTR_VALUE_RAID_1RIR) {
        dataDrives = static_cast<unsigned short>(n / 3);
        return n == 3;
    }
    if (raid == LD::ATTR_VALUE_RAID_0) {
        dataDrives = drives;
        return n > 0;
    }
    return false;
}

// Counts the drives one full stripe covers in a parity group, parity included: RAID 60 with 12
// drives in 2 groups gives 6. Mirrored levels count each set of copies once.
unsigned short CalcFullStripeMultiplier(unsigned short drives, const std::string& raid,
                                        unsigned short parityGroups)
{
    if (drives == 0)
        return 0;
    if (raid == LD::ATTR_VALUE_RAID_1 || raid == LD::ATTR_VALUE_RAID_10)
        return static_cast<unsigned short>(drives / 2);
    if (raid == LD::ATTR_VALUE_RAID_1RIR || raid == LD::ATTR_VALUE_RAID_10RIR)
        return static_cast<unsigned short>(drives / 3);
    if (raid == LD::ATTR_VALUE_RAID_0)
        return drives;
    // Keeps the division below from dividing by zero. RAID 50 and 60 have no answer without a
    // group count and give 0, while other levels are taken as one group of all drives.
    if (parityGroups == 0) {
        if (raid == LD::ATTR_VALUE_RAID_50 || raid == LD::ATTR_VALUE_RAID_60)
            return 0;
        return drives;
    }
    return static_cast<unsigned short>(drives / parityGroups);
}

// Counts only the data drives of one parity group: RAID 60 with 12 drives in 2 groups gives (12 -
// 4) / 2 = 4. The arithmetic is signed, so too few drives give a negative number instead of
// wrapping: RAID 6 with 1 drive gives -1. Levels not named here, such as RAID 51, give 0.
long long CalcUserFullStripeMultiplier(unsigned short drives, const std::string& raid,
                                       unsigned short parityGroups)
{
    const long long n = drives;
    const long long groups = parityGroups;
    if (raid == LD::ATTR_VALUE_RAID_0)
        return n;
    if (raid == LD::ATTR_VALUE_RAID_1 || raid == LD::ATTR_VALUE_RAID_10)
        return n / 2;
    if (raid == LD::ATTR_VALUE_RAID_5)
        return n - 1;
    if (raid == LD::ATTR_VALUE_RAID_50)
        return groups > 0 ? (n - groups) / groups : 0;
    if (raid == LD::ATTR_VALUE_RAID_6)
        return n - 2;
    if (raid == LD::ATTR_VALUE_RAID_60)
        return groups > 0 ? (n - 2 * groups) / groups : 0;
    if (raid == LD::ATTR_VALUE_RAID_1RIR || raid == LD::ATTR_VALUE_RAID_10RIR)
        return n / 3;
    return 0;
}

unsigned short CalcTransformationStripeMultiplier(unsigned short drives, const std::string& raid,
                                                  unsigned short parityGroups)
{
    // The start value matters because the check leaves it alone for some inputs, and 0 is then the
    // answer. The verdict itself is not used: RAID 5 with 2 drives is not valid, yet gives 1. For
    // RAID 60 with 12 drives in 2 groups the result is 8, the data drives of both groups.
    unsigned short dataDrives = 0;
    isDriveCountValidFor(raid, drives, parityGroups, dataDrives);
    return dataDrives;
}

} // namespace LogicalDriveRules
} // namespace Schema
