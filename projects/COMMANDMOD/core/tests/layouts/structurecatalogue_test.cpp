/*
 * Checks the two process-wide tables that hold layout rows and member rows, where a member refers
 * to its layout by row index. The first tests compare the rows the initialiser registers with the
 * entries of bufferlayouts.def and with hand-written counts per family. The later ones append rows
 * through AddStructure, AddStructureMember and SetStructureSize to pin down what happens to
 * unknown, repeated, overlong and surplus names. Each test starts with a CatalogueRowsGuard, so
 * the built-in rows are present before anything is looked up and both row counts return to their
 * earlier values at the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bufferlayouts.h"
#include "debuglogger.h"
#include "outputstreamtobuffer.h"
#include "catalogueguard.h"
#include "interfacecommandmod.h"
#include "structurecatalogue.h"
#include "structureproxy.h"

namespace {

// Finds a layout by exact name and returns the lowest matching row. The result is signed so that
// -1 can mean absent; callers check it before casting to the unsigned index that member rows use.
long long structureRow(const char* name)
{
    for (unsigned long long i = 0; i < structureInstanceCount; ++i)
        if (std::strcmp(structureInstances[i].name, name) == 0)
            return static_cast<long long>(i);
    return -1;
}

// Scans the whole member table instead of relying on a layout's members lying next to each other,
// so members appended later are counted too. A layout without members gives 0.
unsigned long long memberRowsOf(unsigned long long structure)
{
    unsigned long long count = 0;
    for (unsigned long long i = 0; i < memberInstanceCount; ++i)
        if (memberInstances[i].structureIndex == structure)
            ++count;
    return count;
}

// The stored form of a type text: "VL_" texts lose their first three
// characters.
std::string storedType(const std::string& typeText)
{
    // "VL_DWORD" becomes "DWORD" and "VL_BYTE []" becomes "BYTE []", while a text without the
    // marker is returned whole.
    return typeText.find("VL_") == std::string::npos ? typeText : typeText.substr(3);
}

}  // namespace

TEST(StructureCatalogue, InitialiserRegistersEveryLayoutAndMemberOnce)
{
    CatalogueRowsGuard guard;
    EXPECT_EQ(structureInstanceCount, 199u);
    EXPECT_EQ(memberInstanceCount, 1826u);
    EXPECT_EQ(BufferLayouts::layoutCount, 199u);
    EXPECT_EQ(BufferLayouts::memberCount, 1826u);
    EXPECT_FALSE(Interface::CommandMod::profilingEnabled());

    // The guard has already initialised the catalogue once, so these are repeat calls. They must
    // add no rows, and passing true must not switch profiling on, because the value of the first
    // call stays in force.
    for (bool profiling : {true, false}) {
        Interface::CommandMod::InitializeModule(profiling);
        EXPECT_EQ(structureInstanceCount, 199u);
        EXPECT_EQ(memberInstanceCount, 1826u);
        EXPECT_FALSE(Interface::CommandMod::profilingEnabled());
    }
}

// Every catalogue row against the buffer table it was registered from:
// layouts in number order, members in table order at the running sum of the
// sizes before them, stored type texts, and each layout's size equal to the
// sum of its members and to its packed structure.
TEST(StructureCatalogue, RowsFollowTheBufferTable)
{
    CatalogueRowsGuard guard;
    // One entry of the .def file in flat form. For a layout entry, member and type are null and
    // structureSize is the size of the packed structure; for a member entry, name is the owning
    // layout and structureSize is the size of that one field.
    struct Expected
    {
        bool layout;
        const char* name;
        const char* member;
        unsigned long size;
        const char* type;
        unsigned long structureSize;
    };
    // Including the .def file inside the braces turns each entry into one initialiser, so the
    // array keeps the file's order. Names and sizeof operands come from the same macro arguments,
    // so an entry naming a layout or field that the packed structures lack does not compile.
    const Expected table[] = {
#define VL_LAYOUT(number, name, totalSize) {true, #name, nullptr, (totalSize), nullptr, sizeof(::_##name)},
#define VL_MEMBER(layout, member, size, typeText, elementType, shape) \
    {false, #layout, #member, (size), typeText, sizeof(::_##layout::member)},
#include "bufferlayouts.def"
    };

    // The first two counters run across the whole table and give the next expected row. The offset
    // restarts at each layout, and current stays -1 until the first layout entry has been seen.
    unsigned long long structure = 0;
    unsigned long long memberRow = 0;
    unsigned long long offset = 0;
    long long current = -1;
    for (const Expected& row : table) {
        if (row.layout) {
            // A new layout entry closes the one before it, whose member sizes are now summed in
            // offset. For DROVANEL_DDFF_FIXED that is 48 + 44 + 112 = 204. The first entry has no
            // predecessor to close.
            if (current >= 0) {
                EXPECT_EQ(offset, structureInstances[current].size) << structureInstances[current].name;
            }
            // This has to stop the test instead of merely recording a failure, since the next
            // lines index the table with this value.
            ASSERT_LT(structure, structureInstanceCount);
            EXPECT_STREQ(structureInstances[structure].name, row.name);
            EXPECT_EQ(structureInstances[structure].size, row.size) << row.name;
            EXPECT_EQ(row.structureSize, row.size) << row.name;
            // The post-increment leaves current on this layout's row for the member checks that
            // follow, while structure moves on to the next expected row.
            current = static_cast<long long>(structure++);
            offset = 0;
            continue;
        }
        ASSERT_LT(memberRow, memberInstanceCount);
        const MemberInstance& stored = memberInstances[memberRow++];
        std::string where = std::string(row.name) + "." + row.member;
        EXPECT_EQ(stored.structureIndex, static_cast<unsigned long long>(current)) << where;
        EXPECT_STREQ(stored.name, row.member) << where;
        EXPECT_EQ(stored.offset, offset) << where;
        EXPECT_EQ(stored.size, row.size) << where;
        EXPECT_EQ(row.structureSize, row.size) << where;
        EXPECT_EQ(std::string(stored.type), storedType(row.type)) << where;
        // Advancing only after the checks means each member is compared with the sum of the sizes
        // before it, not including its own.
        offset += stored.size;
    }
    // No further layout entry follows the last layout, so its sum is checked here. The two row
    // counts then show that the catalogue holds no rows beyond those in the .def file.
    EXPECT_EQ(offset, structureInstances[current].size);
    EXPECT_EQ(structure, structureInstanceCount);
    EXPECT_EQ(memberRow, memberInstanceCount);
}

// Layouts and members per family, as the family descriptions count them.
TEST(StructureCatalogue, FamiliesHaveTheirLayoutAndMemberCounts)
{
    CatalogueRowsGuard guard;
    // The two counts are expected totals. The first is compared with the length of the name list,
    // the second with the member rows found for those names.
    struct Family
    {
        const char* name;
        unsigned long long layouts;
        unsigned long long members;
        std::vector<const char*> layoutNames;
    };
    // The families together must cover the catalogue: their layout counts add up to 199 and their
    // member counts to 1826, the totals the first test expects. Adding a layout or member
    // therefore means changing its family here as well as those totals.
    const Family families[] = {
        {"controller identity and feature pages", 32, 238,
        {
         "IDENTIFY_CONTROLLER", "SENSE_FEATURE_STARTING_HEADER", "SENSE_FEATURE_PAGE_HEADER",
         "SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_1", "SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_2_LU_CACHE",
         "SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_3", "SENSE_FEATURE_PAGE_2_RAID_SUB_PAGE_1",
         "SENSE_FEATURE_PAGE_3_BACKUP_SUB_PAGE_1", "SENSE_FEATURE_PAGE_4_BACKGROUND_SUB_PAGE_1",
         "SENSE_FEATURE_PAGE_4_BACKGROUND_SUB_PAGE_2_ERASE", "SENSE_FEATURE_PAGE_5_CONNECTIVITY_SUB_PAGE_1",
         "SENSE_FEATURE_PAGE_6_DRIVE_SUB_PAGE_1", "SENSE_FEATURE_PAGE_7_ENCRYPTION_SUB_PAGE_1",
         "SENSE_FEATURE_PAGE_8_IO_SUB_PAGE_1", "SENSE_FEATURE_PAGE_8_AIO_SUB_PAGE_2",
         "SENSE_FEATURE_PAGE_9_POWER_MANAGEMENT_SUB_PAGE_1", "SENSE_FEATURE_PAGE_A_SOFTWARE_RAID_SUB_PAGE_1",
         "SENSE_FEATURE_PAGE_B_WENDRAXO_SUB_PAGE_1", "SENSE_FEATURE_PAGE_C_MISC_SUB_PAGE_1",
         "SENSE_FEATURE_PAGE_D_NVME_SUB_PAGE_1",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_2_PERFORM_DEVICE_MGMT", "SENSE_FEATURE",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_3_OOB_COMMAND",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_4_ID_CONTROLLER",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_5_CONTROLLER_PARAMETERS",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_6_OFA",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_7_BP_DISCOVERY_PROTOCOL",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_8_MANUFACTURING_DATA",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_0D_SPDM",
         "SENSE_FEATURE_PAGE_E_COMMAND_SUB_PAGE_F_ID_PHYS_DRIVE_COMMAND",
         "SENSE_FEATURE_PAGE_10_PLDM_SUB_PAGE_1", "SENSE_FEATURE_PAGE_11_COMMAND_SUB_PAGE_1_MANAGED_SED"
        }},
        {"controller parameters, cache, power and management", 23, 282,
        {
         "CLEAR_CONTROLLER_CONFIG", "REDUNDANT_CONTROLLER_PARAMETERS", "FLUSH_DISABLE_CACHE",
         "CONTROLLER_PARAMETERS", "CACHE_CONFIG_STATUS", "LU_CACHE_SENSE", "LU_CACHE_CREATE",
         "LU_CACHE_STATS", "LU_CACHE_RAM_INFO", "SENSOR_INFO", "I2C_INFO", "MCTP_INFO",
         "OOB_MESSAGE_INTERFACE", "TOTAL_BOARD_POWER", "GET_POWER_MODE", "GET_DEFAULT_POWER_MODE",
         "SET_POWER_MODE", "SET_SURVIVAL_MODE", "MANUFACTURING_DATA", "OFA_RESPONSE_DATA",
         "OFA_INITIATE_STATUS_DATA", "OFA_ABORT_DATA", "OFA_INITIATE_DATA"
        }},
        {"logical drives", 12, 224,
        {
         "MIRROR_DRIVE_PAIR_INFO", "LABEL_LOGICAL_DRIVE", "REORDER_LOGICAL_DRIVES", "SURFACE_STATUS",
         "SURFACE_DELAY", "DRIVE_PARAM_TABLE", "LOGICAL_DRIVE_CONFIG", "IDENTIFY_LOGICAL_DRIVE",
         "LOGICAL_DRIVE_STATUS", "VOLUME_PROFILE_DATA", "VOLUME_PROFILE_DATA_TOTAL",
         "SENSE_EXPANSION_ABILITY"
        }},
        {"physical drives", 19, 297,
        {
         "ERASE_STATE", "PHYSICAL_DRIVE_ERROR_LOG_ENTRY", "PARALLEL_SCSI_PHYSICAL_DRIVE_ERROR_LOG",
         "SERIAL_SCSI_PHYSICAL_DRIVE_ERROR_LOG", "SENSE_MNP_STATISTICS", "SENSE_MNP_THRESHOLDS",
         "SENSE_MNP_VIOLATIONS", "MNP_PARAMETER_CONTROL", "INJECT_FAULT", "MARK_BAD_SECTOR", "MNP_DELAY",
         "MNP_STATUS", "DRIVE_PARAMETERS", "PHYSICAL_DRIVE_STATUS", "MAINTENANCE_OPERATION",
         "FAIL_PHYSICAL_DRIVE_OPERATION", "RESET_SCSI_DEVICE_OPERATION", "EXTENDED_DRIVE_DATA",
         "PERFORM_DEVICE_MANAGEMENT_BUFFER"
        }},
        {"encryption", 31, 150,
        {
         "HARDWARE_SECURITY_UPDATE_BUFFER", "ENCRYPTION_SET_MODE", "ENCRYPTION_RETURN_TO_FACTORY",
         "ENCRYPTION_LOCK_FIRMWARE", "ENCRYPTION_PASSWORD", "ENCRYPTION_VERIFY_PASSWORD",
         "ENCRYPTION_LOCAL_KEK", "ENCRYPTION_IKEK", "ENCRYPTION_REKEY", "ENCRYPTION_PASSWORD_RECOVERY",
         "ENCRYPTION_GET_KEY", "ENCRYPTION_GET_SERVER", "ENCRYPTION_PASSWORD_RECOVERY_PARAMS",
         "ENCRYPTION_PASSWORD_RECOVERY_PARAMS_CHECK", "ENCRYPTION_SERVER_NAME", "ENCRYPTION_RESCAN_KEYS",
         "ENCRYPTION_BOOT_PASSWORD", "ENCRYPTION_UNLOCK_VOLUMES", "ENCRYPTION_FOREIGN_LOCAL_KEY_IMPORT",
         "ENCRYPTION_BOOT_PASSWORD_STATUS", "ENCRYPTION_BOOT_STATUS", "ENCRYPTION_PASSWORD_STATUS",
         "ENCRYPTION_KEY_MANAGER_STATUS", "ENCRYPTION_IKEK_STATUS", "ENCRYPTION_LOCAL_KEK_CACHE_ATTRIBUTES",
         "ENCRYPTION_LOCAL_KEK_CACHE", "ENCRYPTION_ROLE_SERVICES", "ENCRYPTION_ROLE_SERVICES_RESET",
         "ENCRYPTION_DRIVE_FEATURES", "ENCRYPTION_ROLE_ATTRIBUTES", "ENCRYPTION_AVAILABLE_FEATURES"
        }},
        {"managed self-encrypting drives and device attestation", 32, 88,
        {
         "SPDM_CERT_BUFFER_PAYLOAD", "SPDM_INVALIDATE_SLOT", "SPDM_IMPORT_SECURITY_CERT",
         "SPDM_GET_SLOT_INFO", "SPDM_GET_CERT_CHAIN", "SPDM_GET_AUTHORITY_KEY_ID",
         "SPDM_GET_CONTROLLER_INFO", "MANAGED_SED_ENABLE", "MANAGED_SED_CONTROLLER_PASSWORD",
         "MANAGED_SED_MASTER_KEY_AND_IDENTIFIER", "MANAGED_SED_DISABLE", "MANAGED_SED_UNLOCK_ADAPTER",
         "MANAGED_SED_REVERT", "MANAGED_SED_REVERT_WITH_PSID", "MANAGED_SED_TAKE_OWNERSHIP",
         "MANAGED_SED_SECURE_VOLUME", "MANAGED_SED_IMPORT_FOREIGN_DRIVE", "MANAGED_SED_KMS_INFO",
         "MANAGED_SED_POST_MASTER_KEY", "MANAGED_SED_SET_MASTER_KEY_EXTENDED",
         "MANAGED_SED_POST_FOREIGN_KEY_EXTENDED", "MANAGED_SED_POST_MASTER_KEY_EXTENDED",
         "MANAGED_SED_ENABLE_RKM", "SED_CONTROLLER_PASSWORD_STATUS", "SED_MANAGEMENT_STATUS",
         "SED_FOREIGN_KEY_IDENTIFIER", "SED_MASTER_KEY_IDENTIFIER", "SED_FOREIGN_KEY_BITMAP",
         "SED_KMS_ACTION", "SED_FOREIGN_KEY_IDENTIFIER_EXTENDED", "SED_MASTER_KEY_IDENTIFIER_EXTENDED",
         "REFRESH_SED_STATUS"
        }},
        {"firmware flash and drive-firmware staging", 10, 75,
        {
         "FLASH_FBWC_PAYLOAD", "DDFF_HEADER", "DDFF_STATUS", "DDFF_REQUEST", "DDFF_CTRL_INST",
         "DDFF_SCSI_INST", "DROVANEL_DDFF_FIXED", "DROVANEL_DDFF_CHUNK", "SENSE_DEFERRED_UPDATE_STATUS",
         "FLASH_DRIVE_KESTRUNE_PAYLOAD"
        }},
        {"backplanes, enclosures and ports", 15, 193,
        {
         "UBM_DESCRIPTOR", "BACKPLANE_INFO", "PHYSICAL_PORT_INFO", "ADDITIONAL_PHYSICAL_PORT_INFO",
         "MANAGED_CABLE_INFO", "LONG_CONNECTOR_NAME", "SUBSYSTEM_PARAMETERS", "BOX_INQUIRY_DATA",
         "ALARM_STRUCTURE", "KOVRITH_BACKPLANE_INFO", "UBM_BACKPLANE_INFO", "SENSE_BUS_PARAMETERS",
         "EXTERNAL_BOX_PARAMETERS", "CONNECTOR_STRUCTURE", "BP_DISCOVERY_PROTOCOL_DATA"
        }},
        {"raw buffers, pass-through, SCSI inquiry and NVMe logs", 16, 128,
        {
         "NO_PAYLOAD", "DUMMY_PAYLOAD", "CHAR_PAYLOAD", "CLP_PASS_THROUGH_BUFFER", "READ_WRITE_BUFFER",
         "READ_WRITE_BUFFER_512", "READ_WRITE_BUFFER_4K", "COLLECT_BUFFER_PAYLOAD",
         "NVRAM_PASS_THROUGH_PAYLOAD", "MESSAGE", "NVME_LOG_PAGE", "TRANSFER_DATA",
         "SCSI_STANDARD_INQUIRY_DATA", "SCSI_DEVICE_INFORMATION", "SCSI_VENDOR_INQUIRY_DATA",
         "PASS_THROUGH_SPECIAL_INQUIRY"
        }},
        {"controller events, NVRAM and performance statistics", 9, 151,
        {
         "NOTIFY_ON_EVENT", "CONTROLLER_PERSISTENT_EVENT", "LOCAL_NVRAM_ERROR", "PRULVEN_LOCAL_NVRAM",
         "VOLDRISK_LOCAL_NVRAM", "TEMBRIX_LOCAL_NVRAM", "PMS_RECORD", "PMS_VOLUME_DATA", "PMS_PHYSICAL_DATA"
        }},
    };

    // Shared by all families, so a name listed in two of them, or twice in one, makes insert
    // report false.
    std::set<std::string> seen;
    for (const Family& family : families) {
        unsigned long long members = 0;
        for (const char* name : family.layoutNames) {
            long long row = structureRow(name);
            // A missing name gives -1, which the cast below would turn into a huge row index that
            // matches no member, so the test stops here with the name instead of reporting a wrong
            // total later.
            ASSERT_GE(row, 0) << name;
            EXPECT_TRUE(seen.insert(name).second) << name << " in two families";
            members += memberRowsOf(static_cast<unsigned long long>(row));
        }
        EXPECT_EQ(family.layoutNames.size(), family.layouts) << family.name;
        EXPECT_EQ(members, family.members) << family.name;
    }
    // With 199 different names, each found in the catalogue, no registered layout is left without
    // a family.
    EXPECT_EQ(seen.size(), 199u);
}

// The cases cover plain types, arrays, a nested layout and texts of mixed case, to show that
// everything after the prefix, including the trailing " []", is stored as it was written.
TEST(StructureCatalogue, StoredTypeTextsDropTheirVLPrefix)
{
    CatalogueRowsGuard guard;
    const struct
    {
        const char* layout;
        const char* member;
        const char* type;
    } cases[] = {
        {"NO_PAYLOAD", "EMPTY", "BYTE []"},
        {"ERASE_STATE", "wOffsetToPhysicalDriveEraseState", "DWORD"},
        {"ERASE_STATE", "reserved", "RESERVED []"},
        {"CHAR_PAYLOAD", "sDatax", "char []"},
        {"DROVANEL_DDFF_FIXED", "DDFFHeader", "DDFF_HEADER"},
        {"PHYSICAL_DRIVE_STATUS", "bMultiPathPort", "portName []"},
    };
    for (const auto& c : cases) {
        long long structure = structureRow(c.layout);
        ASSERT_GE(structure, 0) << c.layout;
        // Without this flag a layout that lacks the member would pass unnoticed, as the type
        // comparison would not run at all.
        bool found = false;
        for (unsigned long long i = 0; i < memberInstanceCount; ++i) {
            const MemberInstance& row = memberInstances[i];
            // Both the layout and the member name must match, because member names such as
            // "reserved" occur in more than one layout.
            if (row.structureIndex == static_cast<unsigned long long>(structure) &&
                std::strcmp(row.name, c.member) == 0) {
                EXPECT_STREQ(row.type, c.type) << c.layout << "." << c.member;
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.layout << "." << c.member;
    }
}

TEST(StructureCatalogue, MembersAndSizesOfUnknownLayoutsAreIgnored)
{
    CatalogueRowsGuard guard;
    unsigned long long structures = structureInstanceCount;
    unsigned long long members = memberInstanceCount;
    // Nothing registers NOT_A_LAYOUT, so the member and the size have no row to attach to and are
    // dropped instead of creating one. A null layout name or a null member name likewise adds no
    // row.
    AddStructureMember("NOT_A_LAYOUT", "bValue", 0, 1, "VL_BYTE");
    SetStructureSize("NOT_A_LAYOUT", 1);
    AddStructure(nullptr);
    AddStructureMember("NO_PAYLOAD", nullptr, 0, 1, "VL_BYTE");
    EXPECT_EQ(structureInstanceCount, structures);
    EXPECT_EQ(memberInstanceCount, members);
}

TEST(StructureCatalogue, ALayoutRegisteredTwiceIsServedByItsFirstRow)
{
    CatalogueRowsGuard guard;
    // The count is also the index of the next free row, so the two TWICE rows land at first and
    // first + 1.
    unsigned long long first = structureInstanceCount;
    AddStructure("TWICE");
    AddStructure("TWICE");
    // Registration finds the layout by name and takes the first match, so both the member and the
    // size go to row first.
    AddStructureMember("TWICE", "bValue", 0, 1, "VL_BYTE");
    SetStructureSize("TWICE", 1);
    ASSERT_EQ(structureInstanceCount, first + 2);
    EXPECT_EQ(structureInstances[first].size, 1u);
    // The duplicate must start at size 0 even where an earlier test used the same row, since the
    // guard lowers only the counts and leaves the row contents behind.
    EXPECT_EQ(structureInstances[first + 1].size, 0u);
    EXPECT_EQ(memberInstances[memberInstanceCount - 1].structureIndex, first);

    // The proxy must resolve the name to the same first row; through the duplicate it would find
    // size 0 and no member.
    unsigned char buffer[1] = {0x5A};
    StructureProxy proxy("TWICE", buffer);
    EXPECT_EQ(proxy.getStructureSize(), 1u);
    EXPECT_EQ(proxy.read("bValue"), "0x5A");
}

TEST(StructureCatalogue, NamesLongerThan63CharactersAreCutAndNoLongerMatch)
{
    CatalogueRowsGuard guard;
    // Of these 70 characters the first 63 are stored. Looking up the full name compares 70
    // characters with 63 and fails, so the first member below is dropped; the 63-character form
    // matches and its member is attached.
    const std::string longName(70, 'L');
    unsigned long long row = structureInstanceCount;
    AddStructure(longName.c_str());
    EXPECT_EQ(std::strlen(structureInstances[row].name), 63u);
    AddStructureMember(longName.c_str(), "bValue", 0, 1, "VL_BYTE");
    EXPECT_EQ(memberRowsOf(row), 0u);
    AddStructureMember(longName.substr(0, 63).c_str(), "bValue", 0, 1, "VL_BYTE");
    EXPECT_EQ(memberRowsOf(row), 1u);
}

// A full table refuses further rows instead of writing past its end.
TEST(StructureCatalogue, RegistrationBeyondTheCapacitiesIsRefused)
{
    CatalogueRowsGuard guard;
    // The raw pointer is kept for reading the text later, while the shared pointer passed on the
    // next line owns the stream. It must not be used once that owner may have released it.
    Common::OutputStreamToBuffer* log = new Common::OutputStreamToBuffer();
    Common::DebugLogger::RegisterDebugOutputStream(~0, Common::shared_ptr<Common::OutputStream>(log));

    // Each call has to append one row for this loop to end. Repeated names do not get in the way,
    // as a duplicate still takes a row of its own.
    while (structureInstanceCount < kStructureInstanceCapacity)
        AddStructure("FILLER");
    AddStructure("ONE_TOO_MANY");
    EXPECT_EQ(structureInstanceCount, kStructureInstanceCapacity);
    EXPECT_LT(structureRow("ONE_TOO_MANY"), 0);
    unsigned char buffer[4] = {};
    // The refused name has no row, so a proxy for it behaves as for an unknown layout and reports
    // size 0.
    EXPECT_EQ(StructureProxy("ONE_TOO_MANY", buffer).getStructureSize(), 0u);

    while (memberInstanceCount < kMemberInstanceCapacity)
        AddStructureMember("FILLER", "bFiller", 0, 1, "VL_BYTE");
    // The layout named here exists, so a full member table is the only reason for the refusal.
    AddStructureMember("NO_PAYLOAD", "bOneTooMany", 0, 1, "VL_BYTE");
    EXPECT_EQ(memberInstanceCount, kMemberInstanceCapacity);
    StructureProxy proxy("NO_PAYLOAD", buffer);
    // NO_PAYLOAD has the single member EMPTY, so a list of one shows that the refused member was
    // not attached.
    EXPECT_EQ(proxy.memberNameList().size(), 1u);

    // The text is copied before the streams are unregistered, because that may destroy the log
    // object.
    std::string logged = log->buffer();
    Common::DebugLogger::UnRegisterAllDebugOutputStreams();
    EXPECT_NE(logged.find("ONE_TOO_MANY not added"), std::string::npos) << logged;
    EXPECT_NE(logged.find("NO_PAYLOAD.bOneTooMany not added"), std::string::npos) << logged;
    // Filling the tables up to their capacity must log nothing; only the two refusals leave a
    // message.
    EXPECT_EQ(logged.find("FILLER"), std::string::npos);
}
