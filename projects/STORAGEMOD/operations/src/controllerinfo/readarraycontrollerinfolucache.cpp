// Logical-unit cache support and the cache page of the controller
// information read.
#include "readarraycontrollerinfo.h"

#include <iterator>

#include "arraycontroller.h"
#include "controllerfeaturenames.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "featurepagereader.h"
#include "replyreader.h"
#include "globalcapabilitymask.h"
#include "operationreturn.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
using ControllerInfo::bit;
using ControllerInfo::featureByte;
using ControllerInfo::receive;
using ControllerInfo::receiveBool;

// Gives a member's byte offset in the cache RAM reply. The reply is read by offset through a
// ReplyReader, so the structure serves only as a map of the layout.
#define RAM(member) offsetof(_LU_CACHE_RAM_INFO, member)
// A member of an algorithm entry, from the entry's start (entry 0 names them).
#define RAM_ENTRY(member) (RAM(member) - RAM(bAlgo0Type))
// The algorithm entries are spelled out as separately numbered members, so the start of entry 0
// and the distance from entry 0 to entry 1 are enough to reach each of them. This holds only while
// all entries share one layout.
const std::size_t RAM_INFO_FIRST_ENTRY = RAM(bAlgo0Type);
const std::size_t RAM_INFO_ENTRY_SIZE = RAM(bAlgo1Type) - RAM(bAlgo0Type);

}  // namespace

// Reads two separate pages, one for the cache flags and one for the override flag, or else two
// bits of the identify data. The identify path knows nothing of backup status or override support,
// so both are published as false there.
void ReadArrayControllerInfo::publishCacheInfo(Schema::ArrayController& controller, Identify const& identify,
                                               SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    bool split = false, readAllocationError = false, backupStatus = false, overrideSupported = false;
    if (senseFeatureSupported) {
        const FeaturePage cache(senseFeature, true, 0x01, 1);
        if (cache.present()) {
            const unsigned char flags = cache.byte(offsetof(CacheFeaturePage, bFlags));
            split = bit(flags, 1);
            // The error bit means something only on a split cache: flags of 0x03 report the error,
            // while 0x01 reports neither split cache nor error.
            readAllocationError = split && bit(flags, 0);
            backupStatus = bit(flags, 4);
        }
        // Looked up independently of the first page, so override support can be reported even when
        // the cache flags page is absent.
        const FeaturePage overrides(senseFeature, true, 0x01, 3);
        if (overrides.present())
            overrideSupported = bit(overrides.byte(offsetof(CacheOverrideFeaturePage, bFlags)), 0);
    } else if (isEvenMoreControllerFlagsValid(identify) && bit(identify->dwEvenMoreControllerFlags, 13)) {
        // Bit 13 was already tested in the condition, after the validity check, so bit 26 is read
        // only for a controller with a valid field and a split cache.
        split = true;
        readAllocationError = bit(identify->dwEvenMoreControllerFlags, 26);
    }
    // Only the error is reported; a controller that no longer reports it
    // loses the attribute.
    if (readAllocationError)
        receiveBool(controller, {AC::ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR, AC::ATTR_VALUE_SPLITCACHE_READ_ALLOCATION_ERROR_TRUE, AC::ATTR_VALUE_SPLITCACHE_READ_ALLOCATION_ERROR_FALSE}, true);
    else
        controller.Clear(AC::ATTR_NAME_SPLITCACHE_READ_ALLOCATION_ERROR);
    // Whether the cache is split is published only in Veldra mode, whereas the allocation error
    // above and the two flags below do not depend on the mode.
    if (controller.isVeldraMode())
        receiveBool(controller, {AC::ATTR_NAME_HAS_SPLITCACHE, AC::ATTR_VALUE_HAS_SPLITCACHE_TRUE, AC::ATTR_VALUE_HAS_SPLITCACHE_FALSE}, split);
    receiveBool(controller, {AC::ATTR_NAME_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED, AC::ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_TRUE, AC::ATTR_VALUE_BACKUP_POWER_AND_GREEN_BACKUP_STATUS_SUPPORTED_FALSE}, backupStatus);
    receiveBool(controller, {AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED, AC::ATTR_VALUE_CACHE_READ_WRITE_OVERRIDE_SUPPORTED_TRUE, AC::ATTR_VALUE_CACHE_READ_WRITE_OVERRIDE_SUPPORTED_FALSE}, overrideSupported);
}

// Works in two phases: it first gathers all settings into locals from the identify bytes or the
// page, then publishes them. Keeping the phases apart lets both sources share one set of defaults
// and one publishing sequence.
void ReadArrayControllerInfo::publishLUCacheSupport(Schema::ArrayController& controller, Identify const& identify,
                                                    SenseFeature const& senseFeature, bool senseFeatureSupported)
{
    // Outside Veldra mode nothing is published and the cache RAM command further down is not sent
    // either.
    if (!controller.isVeldraMode())
        return;
    bool supported = false, enabled = false, raid1 = false, raid5 = false, raid6 = false, raid5WriteBack = false;
    // A 64 KB line is the starting assumption and is dropped only if the page lists its line
    // sizes. The strip sizes have no default here; stripFromPage records whether they were read.
    bool lineSelectable = false, line64 = true, line128 = false, line256 = false, stripFromPage = false;
    unsigned char version = 0;
    unsigned int maxStrip = 0, minStrip = 0, maxStripe = 0, minStripe = 0;
    if (!senseFeatureSupported) {
        const unsigned char f = featureByte(identify, 6);
        // Enabled and supported are separate bits, 7 and 0, so a byte of 0x80 reports caching as
        // enabled but not supported.
        enabled = bit(f, 7);
        if (bit(f, 0)) {
            supported = true;
            version = featureByte(identify, 7);
            // The RAID bits count only from version 2 up. With version 1, even a byte of 0x1F
            // leaves the three RAID flags and RAID 5 write-back false.
            if (version > 1) {
                raid1 = bit(f, 1);
                raid5 = bit(f, 2);
                raid6 = bit(f, 3);
                raid5WriteBack = bit(f, 4);
            }
        }
    } else {
        const FeaturePage page(senseFeature, true, 0x01, 2);
        if (page.present()) {
            // On this path enabled follows from the page length, not from a flag bit, and it is
            // set before the support bit is looked at.
            enabled = page.length() >= 2;
            const unsigned char flags = page.byte(offsetof(LUCacheFeaturePage, bFlags));
            // Support is bit 5 in the page, but bit 0 in the identify byte. The RAID bits 1 to 4
            // have the same positions in both.
            if (bit(flags, 5)) {
                supported = true;
                raid1 = bit(flags, 1);
                raid5 = bit(flags, 2);
                raid6 = bit(flags, 3);
                raid5WriteBack = bit(flags, 4);
                // A page shorter than 3 leaves the version at 0, which is then published as it is.
                if (page.length() >= 3)
                    version = page.byte(offsetof(LUCacheFeaturePage, bLUCacheVersion));
                // The four sizes are taken together or not at all. A page of length 15 leaves
                // stripFromPage false, and the fixed sizes further down are published instead.
                if (page.length() >= 16) {
                    stripFromPage = true;
                    maxStrip = page.dword(offsetof(LUCacheFeaturePage, dwMaxStripSize));
                    minStrip = page.dword(offsetof(LUCacheFeaturePage, dwMinStripSize));
                    maxStripe = page.dword(offsetof(LUCacheFeaturePage, dwMaxStripeSize));
                    minStripe = page.dword(offsetof(LUCacheFeaturePage, dwMinStripeSize));
                }
                // With this bit set the page's list replaces the 64 KB assumption: a list byte of
                // 0x06 means 128 KB and 256 KB lines but no 64 KB line.
                if (bit(flags, 7)) {
                    lineSelectable = true;
                    const unsigned char lines = page.byte(offsetof(LUCacheFeaturePage, bSupportedCacheLineSizes));
                    line64 = bit(lines, 0);
                    line128 = bit(lines, 1);
                    line256 = bit(lines, 2);
                }
            }
        }
    }

    // The global mask can hide the feature. The enabled attribute below is not masked, so it can
    // be true while support is published as false.
    const bool reported = supported && Interface::StorageMod::GlobalCapabilityMaskClass::m_ZintrelSupport;
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_SUPPORTED, AC::ATTR_VALUE_SSD_CACHING_SUPPORTED_TRUE, AC::ATTR_VALUE_SSD_CACHING_SUPPORTED_FALSE}, reported);
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_ENABLED, AC::ATTR_VALUE_SSD_CACHING_ENABLED_TRUE, AC::ATTR_VALUE_SSD_CACHING_ENABLED_FALSE}, enabled);
    if (!reported)
        return;

    receive(controller, AC::ATTR_NAME_SSD_CACHING_VERSION, Core::AttributeValue(version));
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_RAID1_RAID10_ENABLED, AC::ATTR_VALUE_SSD_CACHING_RAID1_RAID10_ENABLED_TRUE, AC::ATTR_VALUE_SSD_CACHING_RAID1_RAID10_ENABLED_FALSE}, raid1);
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_RAID5_RAID50_ENABLED, AC::ATTR_VALUE_SSD_CACHING_RAID5_RAID50_ENABLED_TRUE, AC::ATTR_VALUE_SSD_CACHING_RAID5_RAID50_ENABLED_FALSE}, raid5);
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_RAID6_RAID60_ENABLED, AC::ATTR_VALUE_SSD_CACHING_RAID6_RAID60_ENABLED_TRUE, AC::ATTR_VALUE_SSD_CACHING_RAID6_RAID60_ENABLED_FALSE}, raid6);
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_RAID5_WRITEBACK_ENABLED, AC::ATTR_VALUE_SSD_CACHING_RAID5_WRITEBACK_ENABLED_TRUE, AC::ATTR_VALUE_SSD_CACHING_RAID5_WRITEBACK_ENABLED_FALSE}, raid5WriteBack);
    // The two 4K volume attributes are fixed at false; neither source is consulted for them.
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_4K_DATA_VOLS_SUPPORTED, AC::ATTR_VALUE_SSD_CACHING_4K_DATA_VOLS_SUPPORTED_TRUE, AC::ATTR_VALUE_SSD_CACHING_4K_DATA_VOLS_SUPPORTED_FALSE}, false);
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_4K_CACHE_VOLS_SUPPORTED, AC::ATTR_VALUE_SSD_CACHING_4K_CACHE_VOLS_SUPPORTED_TRUE, AC::ATTR_VALUE_SSD_CACHING_4K_CACHE_VOLS_SUPPORTED_FALSE}, false);

    // Cache memory and caching algorithms; a failure reaches no result of
    // the read.
    SenseControllerCacheRamInfo ramInfo;
    // If the command fails, the memory and algorithm attributes are skipped and the method carries
    // on with the strip sizes.
    if (ControllerInfo::runSense(ramInfo, controller)) {
        const Common::ReplyReader r(ramInfo.m_buffer);
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE,
                Core::AttributeValue(r.u32(RAM(dwMemoryAvailableForLUCacheBytes))));
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MEMORY_USED,
                Core::AttributeValue(r.u32(RAM(dwMemoryUsedForLUCacheBytes))));
        const unsigned int valid = r.u16(RAM(wValidDataLength));
        // Nine bytes of the valid length precede the entries and each entry takes seven: 23 gives
        // two entries, 22 gives one. The test against 9 keeps the unsigned subtraction from
        // wrapping round to a huge count on a short reply.
        const unsigned int entries = valid >= 9 ? (valid - 9) / 7 : 0;
        // Bounded twice: by what the reply holds and by the number of attribute name sets. Entries
        // beyond the table are ignored.
        for (unsigned int k = 0; k < entries && k < std::size(AC::SSD_CACHING_ALGORITHMS); ++k) {
            // The start of entry k; adding a RAM_ENTRY offset then reaches the wanted member, so
            // entry 0's member names serve for each entry.
            const std::size_t e = RAM_INFO_FIRST_ENTRY + k * RAM_INFO_ENTRY_SIZE;
            const AC::SSDCachingAlgorithmNames& names = AC::SSD_CACHING_ALGORITHMS[k];
            receive(controller, names.type, Core::AttributeValue(r.u8(e + RAM_ENTRY(bAlgo0Type))));
            receive(controller, names.bytesPerCacheLine, Core::AttributeValue(r.u8(e + RAM_ENTRY(bAlgo0BytesPerCacheLine))));
            receive(controller, names.fixedHeaderSize,
                    Core::AttributeValue(static_cast<unsigned short>(r.u16(e + RAM_ENTRY(wAlgo0FixedHeaderSizeBytes)))));
            receive(controller, names.dataVolumesPerCacheVolume,
                    Core::AttributeValue(r.u8(e + RAM_ENTRY(bAlgo0DataVolumesPerCacheVolume))));
            receive(controller, names.maxCacheVolumeBits,
                    Core::AttributeValue(r.u8(e + RAM_ENTRY(bAlgo0MaxCacheVolumeSizeBits))));
            receive(controller, names.maxDataVolumeBits,
                    Core::AttributeValue(r.u8(e + RAM_ENTRY(bAlgo0MaxDataVolumeSizeBits))));
        }
    }

    if (stripFromPage) {
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, Core::AttributeValue(maxStrip));
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB, Core::AttributeValue(minStrip));
        // When the cache line size is selectable, the page's stripe sizes are read but not
        // published; only the strip sizes are.
        if (!lineSelectable) {
            receive(controller, AC::ATTR_NAME_SSD_CACHING_MAX_STRIPE_SIZE_KB, Core::AttributeValue(maxStripe));
            receive(controller, AC::ATTR_NAME_SSD_CACHING_MIN_STRIPE_SIZE_KB, Core::AttributeValue(minStripe));
        }
    } else {
        // Fixed sizes for a controller whose page gave none, including one read through the
        // identify data: strips from 8 to 64 KB and a stripe of exactly 64 KB.
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, Core::AttributeValue(64));
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MIN_STRIP_SIZE_KB, Core::AttributeValue(8));
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MAX_STRIPE_SIZE_KB, Core::AttributeValue(64));
        receive(controller, AC::ATTR_NAME_SSD_CACHING_MIN_STRIPE_SIZE_KB, Core::AttributeValue(64));
    }
    // Without selectable lines the four values are false, true, false, false, which describes a
    // fixed 64 KB line.
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_CONFIG_CACHE_LINE_SUPPORTED, AC::ATTR_VALUE_SSD_CACHING_CONFIG_CACHE_LINE_SUPPORTED_TRUE, AC::ATTR_VALUE_SSD_CACHING_CONFIG_CACHE_LINE_SUPPORTED_FALSE}, lineSelectable);
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED, AC::ATTR_VALUE_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED_TRUE, AC::ATTR_VALUE_SSD_CACHING_64KB_CACHE_LINE_SUPPORTED_FALSE}, line64);
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED, AC::ATTR_VALUE_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED_TRUE, AC::ATTR_VALUE_SSD_CACHING_128KB_CACHE_LINE_SUPPORTED_FALSE}, line128);
    receiveBool(controller, {AC::ATTR_NAME_SSD_CACHING_256KB_CACHE_LINE_SUPPORTED, AC::ATTR_VALUE_SSD_CACHING_256KB_CACHE_LINE_SUPPORTED_TRUE, AC::ATTR_VALUE_SSD_CACHING_256KB_CACHE_LINE_SUPPORTED_FALSE}, line256);
}

}  // namespace Operations
