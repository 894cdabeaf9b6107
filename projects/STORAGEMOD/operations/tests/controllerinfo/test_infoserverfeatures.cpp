// The feature, cache, backup, surface and activation publishers through a
// whole information read of the simulated info server: info-a with feature
// pages, info-b with the identify flags only.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "capability.h"
#include "controllerfeaturenames.h"
#include "infoservertest.h"
#include "logicaldrivenames.h"
#include "readofastatus.h"
#include "vornmodnames.h"

namespace AC = Interface::StorageMod::ArrayController;
namespace Status = Interface::VORNMod::OperationReturn;
using ControllerInfoTest::InfoServer;

namespace {

// Skips the first ten characters, the length of "ATTR_NAME_", and puts the value prefix and suffix
// around the rest: "ATTR_NAME_VOD_SUPPORTED" becomes "ATTR_VALUE_VOD_SUPPORTED_TRUE". The argument
// must be at least ten characters long, and the result fits just those attributes whose values
// follow this naming pattern.
std::string T(const char* name) { return std::string("ATTR_VALUE_") + (name + 10) + "_TRUE"; }
std::string F(const char* name) { return std::string("ATTR_VALUE_") + (name + 10) + "_FALSE"; }

// Compares attributes of the device with a table of name to value. The text "<absent>" in the
// table demands that the attribute does not exist, so a missing attribute and one that holds FALSE
// stay distinguishable.
void expectAll(const Core::Device& device, const std::map<std::string, std::string>& expected)
{
    // EXPECT lets the loop go on after a mismatch, and the streamed name tells which attribute
    // failed. The table is a std::map, so when two rows carry the same name the first one counts
    // and the second is silently dropped.
    for (const auto& e : expected)
        EXPECT_EQ(device.hasAttribute(e.first) ? device.getValueFor(e.first) : "<absent>", e.second) << e.first;
}

} // namespace

TEST_F(InfoServer, FeaturePagesCacheAndActivationOfInfoA)
{
    Schema::ArrayController& a = controller("info-a");
    Core::OperationReturn result = read(a);
    // ASSERT ends the test here, because the attributes below are the product of this read; on
    // failure the status text is printed with it.
    ASSERT_TRUE(static_cast<bool>(result)) << result.getValueFor(Status::ATTR_NAME_STATUS);
    // The flags go through T() and F(); numbers and named states are spelled out. The two cache
    // sizes differ, 4096 against 3072, and the not-fully-backed flag is expected TRUE beside them.
    // The second SSD caching algorithm is expected absent, which guards against publishing more
    // entries than the simulated reply holds.
    expectAll(a, {
        {AC::ATTR_NAME_CACHE_OPERATIONS_SUPPORTED, T(AC::ATTR_NAME_CACHE_OPERATIONS_SUPPORTED)},
        {AC::ATTR_NAME_HAS_SPLITCACHE, F(AC::ATTR_NAME_HAS_SPLITCACHE)},
        {AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED, T(AC::ATTR_NAME_CACHE_READ_WRITE_OVERRIDE_SUPPORTED)},
        {AC::ATTR_NAME_IS_SOFTWARE_RAID, F(AC::ATTR_NAME_IS_SOFTWARE_RAID)},
        {AC::ATTR_NAME_MPG_SUPPORTED, T(AC::ATTR_NAME_MPG_SUPPORTED)},
        {AC::ATTR_NAME_IS_QELD_SUPPORTED, T(AC::ATTR_NAME_IS_QELD_SUPPORTED)},
        {AC::ATTR_NAME_NWAY_MIRRORING_SUPPORTED, T(AC::ATTR_NAME_NWAY_MIRRORING_SUPPORTED)},
        {AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE, T(AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE)},
        {AC::ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED, T(AC::ATTR_NAME_ENABLE_DISABLE_RIGHT_PHYS_SUPPORTED)},
        {AC::ATTR_NAME_MPS_MRRS_SUPPORTED, T(AC::ATTR_NAME_MPS_MRRS_SUPPORTED)},
        {AC::ATTR_NAME_NCQ_SUPPORTED, T(AC::ATTR_NAME_NCQ_SUPPORTED)},
        {AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT, T(AC::ATTR_NAME_DRIVE_LONG_PRODUCT_ID_SUPPORT)},
        {AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED, T(AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED)},
        {AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED, T(AC::ATTR_NAME_SANITIZE_LOCK_FREEZE_SUPPORTED)},
        {AC::ATTR_NAME_VOD_SUPPORTED, T(AC::ATTR_NAME_VOD_SUPPORTED)},
        {AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED, T(AC::ATTR_NAME_REQUERY_COMMAND_SUPPORTED)},
        {AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION, T(AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION)},
        {AC::ATTR_NAME_NVME_MAX_STRIPSIZE_KB, "512"},
        {AC::ATTR_NAME_CONTROLLER_MANUFACTURING_DATA_FORMAT, AC::ATTR_VALUE_CONTROLLER_MANUFACTURING_DATA_FORMAT_OEM1},
        {AC::ATTR_NAME_SPDM_GET_CERT_CHAIN_SUPPORTED, T(AC::ATTR_NAME_SPDM_GET_CERT_CHAIN_SUPPORTED)},
        {AC::ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED, T(AC::ATTR_NAME_ID_PHYS_DRIVE_INFO_SUPPORTED)},
        {AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG,
         T(AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CONFIG)},
        // Cache, ratio, batteries and backup from the C1h reply.
        {AC::ATTR_NAME_CACHE_STATUS, AC::ATTR_VALUE_CACHE_STATUS_OK},
        {AC::ATTR_NAME_CACHE_SIZE_TOTAL_KB, "4096"},
        {AC::ATTR_NAME_CACHE_SIZE_TOTAL_BBBWC_KB, "3072"},
        {AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED, T(AC::ATTR_NAME_CACHE_MEMORY_NOT_FULLY_BATTERY_BACKED)},
        {AC::ATTR_NAME_DEFAULT_CACHE_RATIO, "ATTR_VALUE_CACHE_RATIO_25_75"},
        {AC::ATTR_NAME_CACHE_RATIO, "ATTR_VALUE_CACHE_RATIO_25_75"},
        {AC::ATTR_NAME_BATTERY_STATUS, AC::ATTR_VALUE_BATTERY_STATUS_OK},
        {AC::ATTR_NAME_WAIT_FOR_CACHE_ROOM, T(AC::ATTR_NAME_WAIT_FOR_CACHE_ROOM)},
        {AC::ATTR_NAME_BACKUP_POWER_STATUS, AC::ATTR_VALUE_BACKUP_POWER_STATUS_CHARGED},
        {AC::ATTR_NAME_TOTAL_NUMBER_OF_BACKUPS, "5"},
        // SSD caching, and the cacheable volume sizes the read publishes
        // once it is enabled.
        {AC::ATTR_NAME_SSD_CACHING_ENABLED, T(AC::ATTR_NAME_SSD_CACHING_ENABLED)},
        {AC::ATTR_NAME_SSD_CACHING_VERSION, "2"},
        {AC::ATTR_NAME_SSD_CACHING_MEMORY_AVAILABLE, "4194304"},
        {AC::ATTR_NAME_SSD_CACHING_ALGO0_BYTES_PER_CACHE_LINE, "64"},
        {AC::ATTR_NAME_SSD_CACHING_ALGO1_TYPE, "<absent>"},
        {AC::ATTR_NAME_SSD_CACHING_MAX_STRIP_SIZE_KB, "1024"},
        {AC::ATTR_NAME_SSD_CACHING_MIN_CACHEABLE_DATA_VOLUME_SIZE_KB, "16777216"},
        // Surface scan and MNP.
        {AC::ATTR_NAME_SURFACE_ANALYSIS_DELAY_EXTENDED, "3"},
        {AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED, T(AC::ATTR_NAME_PARALLEL_SURFACE_SCAN_SUPPORTED)},
        {AC::ATTR_NAME_MAX_PARALLEL_SURFACE_SCAN_COUNT, "4"},
        {AC::ATTR_NAME_MNP_DELAY, "30"},
        // Activation: supported and enabled, the status read at step 17.
        {AC::ATTR_NAME_CONTROLLER_OFA_VERSION, "1"},
        {AC::ATTR_NAME_OFA_STATUS, AC::ATTR_VALUE_OFA_STATUS_INITIATE_DELAYING},
        {AC::ATTR_NAME_OFA_STATUS_PERCENT_COMPLETE, "40"},
        {AC::ATTR_NAME_OFA_DELAY_TIME_SET, "10"},
        {AC::ATTR_NAME_OFA_DELAY_TIME_REMAINING, "4"},
    });
    // Presence is enough for this test; the size itself is not pinned, unlike the minimum of
    // 16777216 in the table.
    EXPECT_TRUE(a.hasAttribute(AC::ATTR_NAME_SSD_CACHING_MAX_CACHEABLE_DATA_VOLUME_SIZE_KB));

    // The activation status command went out once, as sub-command 3.
    unsigned int ofa = 0;
    // The loop alone would pass with no record at all, so the count after it is what proves that
    // the command was sent.
    for (const Sim::CommandRecord& record : records("info-a", 0xD4)) {
        ++ofa;
        // Byte 5 is the last of the four parameter bytes (CDB bytes 2 to 5), so a parameter of 3
        // shows up here.
        EXPECT_EQ(record.cdb[5], 3);
    }
    EXPECT_EQ(ofa, 1u);

    // The RAID tree: row 4 (GRUVELT), no strip reports, default "512".
    Operations::ReadArrayControllerInfo op;
    // The capability call takes a shared pointer, not the reference held in a. The test relies on
    // the last entry of devices being the controller just read, so fetching another controller
    // before this line needs care.
    Common::shared_ptr<Core::Device> device = devices.back();
    Common::shared_ptr<Core::Capability> root = op.getCapabilityPtr(device);
    // Has to be an ASSERT: the next line dereferences the first child, which an empty root does
    // not have.
    ASSERT_EQ(root->size(), 1u);
    Common::shared_ptr<Core::Capability> raid = *root->beginChild();
    std::string levels;
    // Collects the level names in tree order. substr(16) cuts "ATTR_VALUE_RAID_", so
    // "ATTR_VALUE_RAID_50" leaves "50"; a value shorter than 16 characters would make substr
    // throw.
    for (auto level = raid->beginChild(); level != raid->endChild(); ++level)
        levels += (*level)->getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_RAID).substr(16) + " ";
    // The order of the levels is part of the expectation, and so is the trailing blank that the
    // loop adds after the last one.
    EXPECT_EQ(levels, "0 1 1ZELM 10 10ZELM 5 6 50 60 ");
    // Looks at the first level, RAID 0, as a sample for the strip sizes.
    Common::shared_ptr<Core::Capability> strips =
        (*raid->beginChild())->findChildCapabilityClass(Interface::StorageMod::LogicalDrive::ATTR_NAME_STRIPE_SIZE, false);
    // Stops before the null pointer would be dereferenced if the level has no strip size class.
    ASSERT_TRUE(strips);
    EXPECT_EQ(strips->size(), 6u);
    // The default is asked for by attribute name and compared as text. The count above and this
    // value do not name the other sizes.
    EXPECT_EQ(strips->getDefaultInstanceChild(Interface::StorageMod::LogicalDrive::ATTR_NAME_STRIPE_SIZE), "512");
}

TEST_F(InfoServer, IdentifyFlagsOfInfoBWithoutPages)
{
    Schema::ArrayController& b = controller("info-b");
    Core::OperationReturn result = read(b);
    ASSERT_TRUE(static_cast<bool>(result)) << result.getValueFor(Status::ATTR_NAME_STATUS);
    const std::vector<unsigned int> opcodes = sent("info-b");
    // No command with opcode 0x61 may reach info-b, so the attributes checked below cannot have
    // come from a reply to it.
    EXPECT_TRUE(std::find(opcodes.begin(), opcodes.end(), 0x61u) == opcodes.end());
    // The last rows keep two outcomes apart: the signed firmware attribute must not be published
    // at all, while the activation and NVMe support attributes must exist and say FALSE.
    expectAll(b, {
        {AC::ATTR_NAME_MPG_SUPPORTED, T(AC::ATTR_NAME_MPG_SUPPORTED)},
        {AC::ATTR_NAME_FIRMWARE_SUPPORTS_REORDER_COMMAND, T(AC::ATTR_NAME_FIRMWARE_SUPPORTS_REORDER_COMMAND)},
        {AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED, T(AC::ATTR_NAME_SPLIT_MIRROR_SUPPORTED)},
        {AC::ATTR_NAME_IS_QELD_SUPPORTED, T(AC::ATTR_NAME_IS_QELD_SUPPORTED)},
        {AC::ATTR_NAME_RAID_50_SUPPORTED, T(AC::ATTR_NAME_RAID_50_SUPPORTED)},
        {AC::ATTR_NAME_RAID_60_SUPPORTED, T(AC::ATTR_NAME_RAID_60_SUPPORTED)},
        {AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED, T(AC::ATTR_NAME_DUAL_DOMAIN_SUPPORTED)},
        {AC::ATTR_NAME_MULTI_PATH_SUPPORTED, T(AC::ATTR_NAME_MULTI_PATH_SUPPORTED)},
        {AC::ATTR_NAME_NCQ_SUPPORTED, T(AC::ATTR_NAME_NCQ_SUPPORTED)},
        {AC::ATTR_NAME_VOD_SUPPORTED, T(AC::ATTR_NAME_VOD_SUPPORTED)},
        {AC::ATTR_NAME_VOD_ENABLED, T(AC::ATTR_NAME_VOD_ENABLED)},
        {AC::ATTR_NAME_DRIVE_ERASE_SUPPORTED, T(AC::ATTR_NAME_DRIVE_ERASE_SUPPORTED)},
        {AC::ATTR_NAME_DRIVE_ERASE_ON_RAID, T(AC::ATTR_NAME_DRIVE_ERASE_ON_RAID)},
        {AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE, T(AC::ATTR_NAME_FIRMWARE_SUPPORTS_NOBATTERY_WRITE_CACHE)},
        {AC::ATTR_NAME_SIGNED_FIRMWARE_REQUIRED, "<absent>"},
        {AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED, F(AC::ATTR_NAME_CONTROLLER_OFA_SUPPORTED)},
        {AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME, F(AC::ATTR_NAME_CONTROLLER_SUPPORTS_NVME)},
    });
}
