// Cache size and read/write ratio of the controller information read.
//
// Every size member of the cache reply is shifted left by the reply's shift
// factor to give KiB; the shift is done in 64 bits, so a large module never
// wraps, and the backed share is 0 when the reply claims more unbacked memory
// than memory. The largest write percentage and the default ratio come from
// these sizes, not from the published total (a split cache publishes none).
#include "readarraycontrollerinfo.h"

#include <algorithm>

#include "arraycontroller.h"
#include "attributepublisher.h"
#include "controllerfeaturenames.h"
#include "conversion.h"
#include "featurepagereader.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
using ControllerInfo::bit;
using ControllerInfo::publishBool;
using ControllerInfo::publishText;

// All sizes of one cache reply in KiB. It is a plain snapshot, built anew by each method that
// needs it, so the methods share no size state.
struct CacheSizes {
    unsigned long long total;
    unsigned long long read;
    unsigned long long write;
    unsigned long long nonBacked;
    unsigned long long backed;
    explicit CacheSizes(const _CACHE_CONFIG_STATUS& cache)
    {
        // The remainder keeps the shift at 31 or less, where shifting a 64-bit value is defined; a
        // factor of 33 acts as 1. A total of 1024 with factor 10 becomes 1048576 KiB, which is 1
        // GiB.
        const unsigned int shift = cache.bMemorySizeShiftFactor % 32u;
        total = static_cast<unsigned long long>(cache.wTotalMemorySize) << shift;
        read = static_cast<unsigned long long>(cache.wReadCacheSize) << shift;
        write = static_cast<unsigned long long>(cache.wWriteCacheSize) << shift;
        nonBacked = static_cast<unsigned long long>(cache.wNonBatteryBackedMemorySize) << shift;
        // The comparison guards an unsigned subtraction that would otherwise wrap to a huge size.
        // A total of 1024 with 256 unbacked leaves 768.
        backed = total > nonBacked ? total - nonBacked : 0;
    }
};

// The battery-backed share of the memory in percent, rounded down to a
// multiple of 5; 0 without memory or with more unbacked memory than memory.
double maxWritePercent(const CacheSizes& sizes)
{
    // Also keeps the division below from dividing by zero.
    if (sizes.total == 0 || sizes.nonBacked > sizes.total)
        return 0.0;
    // The share is counted in steps of 5 percent so that the cast below can drop the fraction: 768
    // of 1024 is 75 percent or 15 steps, giving 75. 900 of 1024 is 87.9 percent or 17.6 steps,
    // giving 85.
    const double share = static_cast<double>(sizes.backed) / static_cast<double>(sizes.total) * 100.0 / 5.0;
    return 5.0 * static_cast<double>(static_cast<unsigned int>(share));
}

// Ratio names exist for write shares of 0 to 100 in steps of 5, the read
// share being the rest; each table is indexed by the write share's step.
const char* const sRatios[] = {
    AC::ATTR_VALUE_CACHE_RATIO_100_0, AC::ATTR_VALUE_CACHE_RATIO_95_5, AC::ATTR_VALUE_CACHE_RATIO_90_10,
    AC::ATTR_VALUE_CACHE_RATIO_85_15, AC::ATTR_VALUE_CACHE_RATIO_80_20, AC::ATTR_VALUE_CACHE_RATIO_75_25,
    AC::ATTR_VALUE_CACHE_RATIO_70_30, AC::ATTR_VALUE_CACHE_RATIO_65_35, AC::ATTR_VALUE_CACHE_RATIO_60_40,
    AC::ATTR_VALUE_CACHE_RATIO_55_45, AC::ATTR_VALUE_CACHE_RATIO_50_50, AC::ATTR_VALUE_CACHE_RATIO_45_55,
    AC::ATTR_VALUE_CACHE_RATIO_40_60, AC::ATTR_VALUE_CACHE_RATIO_35_65, AC::ATTR_VALUE_CACHE_RATIO_30_70,
    AC::ATTR_VALUE_CACHE_RATIO_25_75, AC::ATTR_VALUE_CACHE_RATIO_20_80, AC::ATTR_VALUE_CACHE_RATIO_15_85,
    AC::ATTR_VALUE_CACHE_RATIO_10_90, AC::ATTR_VALUE_CACHE_RATIO_5_95, AC::ATTR_VALUE_CACHE_RATIO_0_100,
};
// Has to keep the same order as sRatios, because ratio() indexes both tables in the same way.
const char* const sOverriddenRatios[] = {
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_100_0, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_95_5,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_90_10, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_85_15,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_80_20, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_75_25,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_70_30, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_65_35,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_60_40, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_55_45,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_50_50, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_45_55,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_40_60, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_35_65,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_30_70, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_25_75,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_20_80, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_15_85,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_10_90, AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_5_95,
    AC::ATTR_VALUE_CACHE_RATIO_OVERRIDDEN_0_100,
};

// The write share is kept within 100 and rounded down to a step.
std::string ratio(const char* const (&names)[21], unsigned int writePercent)
{
    // The array reference fixes the table length at 21, and the limit of 100 keeps the index at 20
    // or below. 73 gives index 14, the 30_70 entry; 250 is taken as 100 and gives 0_100.
    return names[std::min(writePercent, 100u) / 5u];
}

// A percentage byte above 100 is no percentage: it counts as absent (0).
unsigned int percentOrAbsent(unsigned char value) { return value <= 100 ? value : 0; }

// Publishes one size under two names: in 512-byte units, two per KiB, and in KiB. 1024 KiB appears
// as "2048" and "1024".
void publishSize(Core::Device& device, const char* name, const char* nameKB, unsigned long long kib)
{
    publishText(device, name, std::to_string(2ull * kib));
    publishText(device, nameKB, std::to_string(kib));
}

// A controller name and a firmware version below which surface analysis
// needs a firmware update.
struct SurfaceAnalysisRow {
    const char* name;
    // Exclusive limit: a controller running exactly this version needs no update.
    float below;
};
// The limits are float like the parsed version they are compared with. A double limit could make
// an equal version appear lower through rounding.
const SurfaceAnalysisRow sSurfaceAnalysisRows[] = {
    {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_308, 1.74f}, {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_314, 1.74f},
    {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_322, 5.18f}, {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_309, 5.18f},
    {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_338, 5.18f}, {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_316, 2.02f},
    {AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_313, 5.18f},
};

// Tells publishCacheRatioInfo whether the current split is worth reading, or whether the default
// ratio stands for it.
bool hasLogicalDrives(const ReadArrayControllerInfo::Identify& identify)
{
    const unsigned int configured = identify->bConfiguredLogicalDrives;
    // 0xFF in the byte is not a count but refers to the extended one. 5 gives true; 0xFF gives
    // true with an extended count of 300 and false with 0.
    return configured == 0xFF ? identify->wExtendedLogicalUnitCount != 0 : configured != 0;
}

}  // namespace

// Finds the current split from the best source at hand: the reply's own percentages if they are
// consistent, else the sizes, else all read. The cache reply must not be null.
void ReadArrayControllerInfo::GetReadWriteCachePercent(Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus,
                                                       unsigned char& readPercent, unsigned char& writePercent)
{
    const _CACHE_CONFIG_STATUS& cache = *cacheConfigStatus;
    // Only a pair that adds up to exactly 100, such as 25 and 75, is taken over unchanged.
    if (static_cast<unsigned int>(cache.bPercentReadCache) + cache.bPercentWriteCache == 100) {
        readPercent = cache.bPercentReadCache;
        writePercent = cache.bPercentWriteCache;
        return;
    }
    const CacheSizes sizes(cache);
    // With neither size known the cache counts as entirely for reading.
    if (sizes.read == 0 && sizes.write == 0) {
        readPercent = 100;
        writePercent = 0;
        return;
    }
    // A size above the total is kept to 100 percent.
    const unsigned long long read = sizes.total == 0 ? 0 : std::min(sizes.read * 100 / sizes.total, 100ull);
    // Multiplying before dividing keeps the integer result from collapsing to 0: 768 of 1024 gives
    // 75. A zero total yields 0 instead of a division by zero. The limit of 100 is applied before
    // the cast to a byte, which would turn 300 into 44.
    const unsigned long long write = sizes.total == 0 ? 0 : std::min(sizes.write * 100 / sizes.total, 100ull);
    // Each share is rounded down on its own, so the two needn't add up to 100: 100 and 200 of 300
    // give 33 and 66.
    readPercent = Conversion::clampPercentage(static_cast<unsigned char>(read));
    writePercent = Conversion::clampPercentage(static_cast<unsigned char>(write));
}

// Publishes sizes, transformation cache and ratios. It reads back attributes that
// publishAcceleratorInfo sets first, above all the battery status, and publishes the partly backed
// flag before publishCacheRatioInfo looks at it. Keep that order when moving statements.
void ReadArrayControllerInfo::publishCacheSizeInfo(Schema::ArrayController& controller,
                                                   Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus,
                                                   Identify const& identify, SenseFeature const& senseFeature,
                                                   bool senseFeatureSupported, bool splitCache)
{
    // Outside Veldra mode the work goes on only with both transformation memory and powerless
    // transformation support. Otherwise nothing at all is published here.
    if (!controller.isVeldraMode() &&
        (!controller.hasTransformationMemory() || !controller.getPowerlessTransformSupport()))
        return;
    const _CACHE_CONFIG_STATUS& cache = *cacheConfigStatus;
    const CacheSizes sizes(cache);

    // Kept in a variable because it is needed again for the large transformation cache below.
    const bool cacheOperations =
        controller.hasAttributeAndIs(AC::ATTR_NAME_CACHE_OPERATIONS_SUPPORTED, AC::ATTR_VALUE_CACHE_OPERATIONS_SUPPORTED_TRUE);
    // The same condition as the caller's cache path, so the parity errors are left out when the
    // call was made only because of a split cache.
    if (cacheOperations &&
        (controller.hasAttributeAndIs(AC::ATTR_NAME_IS_SOFTWARE_RAID, AC::ATTR_VALUE_IS_SOFTWARE_RAID_FALSE) ||
         controller.hasAttributeAndIs(AC::ATTR_NAME_CACHE_BOARD_PRESENT, AC::ATTR_VALUE_CACHE_BOARD_PRESENT_TRUE))) {
        publishText(controller, AC::ATTR_NAME_CACHE_PARITY_READ_ERRORS,
                std::to_string(static_cast<unsigned int>(cache.wParityReadErrors)));
        publishText(controller, AC::ATTR_NAME_CACHE_PARITY_WRITE_ERRORS,
                std::to_string(static_cast<unsigned int>(cache.wParityWriteErrors)));
    }

    // A split cache always reports both sizes. Otherwise the percentages must add up to 98 or less
    // and one size must be non-zero: 25 and 75 suppress the sizes, 0 and 0 with a write size of
    // 512 show them.
    const bool readWrite = splitCache || (static_cast<unsigned int>(cache.bPercentReadCache) + cache.bPercentWriteCache <= 98 &&
                                          (sizes.read != 0 || sizes.write != 0));
    if (!splitCache)
        publishSize(controller, AC::ATTR_NAME_CACHE_SIZE_TOTAL, AC::ATTR_NAME_CACHE_SIZE_TOTAL_KB, sizes.total);
    if (readWrite) {
        publishSize(controller, AC::ATTR_NAME_CACHE_SIZE_READ, AC::ATTR_NAME_CACHE_SIZE_READ_KB, sizes.read);
        publishSize(controller, AC::ATTR_NAME_CACHE_SIZE_WRITE, AC::ATTR_NAME_CACHE_SIZE_WRITE_KB, sizes.write);
    }
    publishSize(controller, AC::ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC, AC::ATTR_NAME_CACHE_SIZE_TOTAL_NON_BBBWC_KB,
                sizes.nonBacked);
    publishSize(controller, AC::ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC, AC::ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC_KB, sizes.backed);
    // Part, but not all, of the memory is backed (a reply claiming more
    // unbacked memory than memory backs nothing).
    const bool partlyBacked = sizes.nonBacked != 0 && sizes.nonBacked < sizes.total;
    // publishCacheRatioInfo reads this attribute back to choose the default ratio, so it must be
    // set before that call. With a total of 1024, 256 unbacked gives true, while 0 or 1024 gives
    // false.
    publishBool(controller, {AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED, AC::ATTR_VALUE_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED_TRUE, AC::ATTR_VALUE_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED_FALSE}, partlyBacked);

    // Transformation memory.
    unsigned long long transformation = 0;
    // Without batteries, memory counts only if the controller can transform without power. With
    // batteries their status must be OK. In the remaining cases the amount stays 0 and is
    // published as 0.
    if (cache.wBatteryCount == 0) {
        if (controller.getPowerlessTransformSupport())
            transformation = controller.getTransformationMemorySize();
    } else if (controller.hasAttributeAndIs(AC::ATTR_NAME_BATTERY_STATUS, AC::ATTR_VALUE_BATTERY_STATUS_OK)) {
        // A controller without separate transformation memory uses the backed part of the cache
        // instead.
        transformation = controller.hasTransformationMemory() ? controller.getTransformationMemorySize() : sizes.backed;
    }

    // Large transformation cache and the surface-analysis update.
    bool large = false;
    bool surfaceUpdate = false;
    // Both attributes are needed for the comparisons. If one is missing, no update is reported and
    // the size limit below applies.
    if (controller.hasAttribute(AC::ATTR_NAME_FIRMWARE_VERSION) && controller.hasAttribute(AC::ATTR_NAME_CONTROLLER_NAME)) {
        const float version = ControllerInfo::versionNumber(controller.getValueFor(AC::ATTR_NAME_FIRMWARE_VERSION));
        const std::string name = controller.getValueFor(AC::ATTR_NAME_CONTROLLER_NAME);
        // Without sense feature support a controller flag decides, together with cache operations
        // or powerless support, and one model is excluded below version 1.22. With support the
        // feature page decides alone, and a page that is not present means no large cache.
        if (!senseFeatureSupported) {
            if (bit(identify->bControllerFlags, 2))
                large = cacheOperations || controller.getPowerlessTransformSupport();
            if (name == AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_316 && version < 1.22f)
                large = false;
        } else {
            const FeaturePage page(senseFeature, true, 0x0C, 1);
            large = page.present() && bit(page.byte(offsetof(MiscFeaturePage, bFlags1)), 1);
        }
        // Runs whichever way the large cache was decided. MODEL_316 at version 1.50 is below 2.02
        // and needs the update, yet is past the 1.22 limit above.
        for (const SurfaceAnalysisRow& row : sSurfaceAnalysisRows)
            if (name == row.name && version < row.below)
                surfaceUpdate = true;
    }
    publishBool(controller, {AC::ATTR_NAME_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE, AC::ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_TRUE, AC::ATTR_VALUE_SURFACE_ANALYSIS_REQUIRES_FW_UPDATE_FALSE}, surfaceUpdate);

    unsigned long long size = 2 * transformation;
    // Without large cache support the size is held to 65535 units of 512 bytes. 40000 KiB is 80000
    // units, so 65535 is published, and 32767 as the KiB value.
    if (!large && size > 65535)
        size = 65535;
    publishText(controller, AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE, std::to_string(size));
    // Derived from the limited size, so that both attributes describe the same amount.
    publishText(controller, AC::ATTR_NAME_TRANSFORMATION_CACHE_SIZE_KB, std::to_string(size / 2));

    publishBool(controller, {AC::ATTR_NAME_CACHE_HAS_BBWC, AC::ATTR_VALUE_CACHE_HAS_BBWC_TRUE, AC::ATTR_VALUE_CACHE_HAS_BBWC_FALSE}, sizes.backed != 0);

    const std::string name = controller.getValueFor(AC::ATTR_NAME_CONTROLLER_NAME);
    // For these two models no ratios are published, so the ratio cleared by publishAcceleratorInfo
    // stays absent.
    if (name != AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_303 && name != AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_302)
        publishCacheRatioInfo(controller, identify, cacheConfigStatus);

    // A limit on the write share is given only when part of the memory is backed. The flag and
    // this value follow the same variable and so agree.
    if (partlyBacked)
        Core::AttributePublisher::Publish(
            controller, Core::Attribute(AC::ATTR_NAME_CACHE_RATIO_MAX_WRITE_PERCENT, Core::AttributeValue(maxWritePercent(sizes))),
            false);
}

// Chooses the default ratio first, since the current ratio falls back to it. The partly backed
// attribute must already be on the device.
void ReadArrayControllerInfo::publishCacheRatioInfo(Core::Device& device, Identify const& identify,
                                                    Common::copy_ptr<_CACHE_CONFIG_STATUS> const& cacheConfigStatus)
{
    const _CACHE_CONFIG_STATUS& cache = *cacheConfigStatus;
    const CacheSizes sizes(cache);

    // Default ratio.
    std::string defaultRatio = AC::ATTR_VALUE_CACHE_RATIO_50_50;
    // The first match wins. Partly backed memory limits writing to the backed share: 85 percent
    // gives 15_85. If nothing is backed, or there is no memory, everything goes to reading. After
    // that the reply's default percentages count, and 50_50 remains if both are absent.
    if (device.hasAttributeAndIsTrue(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED)) {
        defaultRatio = ratio(sRatios, static_cast<unsigned int>(maxWritePercent(sizes)));
    } else if (sizes.nonBacked >= sizes.total) {
        defaultRatio = AC::ATTR_VALUE_CACHE_RATIO_100_0;
    } else if (percentOrAbsent(cache.bDefaultPercentReadCache) != 0 ||
               percentOrAbsent(cache.bDefaultPercentWriteCache) != 0) {
        // Only the write percentage selects the entry: 75 gives 25_75. A valid read percentage
        // with an absent write one gives 100_0.
        defaultRatio = ratio(sRatios, percentOrAbsent(cache.bDefaultPercentWriteCache));
    }
    publishText(device, AC::ATTR_NAME_DEFAULT_CACHE_RATIO, defaultRatio);

    // Current ratio.
    std::string current = defaultRatio;
    // Without logical drives the configured split is not read, and the default is shown as
    // current.
    if (hasLogicalDrives(identify)) {
        unsigned char readPercent = 0, writePercent = 0;
        GetReadWriteCachePercent(cacheConfigStatus, readPercent, writePercent);
        // The read percentage is not needed, as the name implies it. A write share of 66 is
        // rounded down to 65 and gives 35_65.
        current = ratio(sRatios, writePercent);
    }
    publishText(device, AC::ATTR_NAME_CACHE_RATIO, current);

    // Overridden ratio.
    device.Clear(AC::ATTR_NAME_CACHE_RATIO_OVERRIDDEN);
    const unsigned int overriddenRead = cache.wOverriddenPostedReadMemoryMiB;
    const unsigned int overriddenWrite = cache.wOverriddenPostedWriteMemoryMiB;
    const unsigned int sum = overriddenRead + overriddenWrite;
    // The sum must not be zero because it is the divisor below. With both overrides at 0 the
    // attribute stays cleared, even though the override bit is set.
    if (bit(cache.dwStatus, 31) && sum != 0) {
        // The write part never exceeds the sum, so the result is 100 at most and fits the byte.
        // 256 read and 768 write give 75, the 25_75 entry of the overridden table.
        const unsigned char wp = Conversion::clampPercentage(static_cast<unsigned char>(overriddenWrite * 100 / sum));
        publishText(device, AC::ATTR_NAME_CACHE_RATIO_OVERRIDDEN, ratio(sOverriddenRatios, wp));
    }
}

}  // namespace Operations
