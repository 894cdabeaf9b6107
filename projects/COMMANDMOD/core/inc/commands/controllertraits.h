// The controller command catalogue: one trait per controller command of the
// system (opcode, buffer structure, default transfer size, the reply-length
// field where the command has one, and the buffer hook), plus the traits
// that exist only for their buffer hook. Every buffer structure is a layout
// of bufferlayouts.def; the default transfer size is its size, and every
// reply-length offset is checked against the layout's member.
#ifndef VORN_COMMANDMOD_CONTROLLERTRAITS_H
#define VORN_COMMANDMOD_CONTROLLERTRAITS_H

#include "bufferlayouts.h"
#include "sysmodrequests.h"

#include <cstddef>

// Two buffers the layout table does not describe; commands that would send
// them are not built, only their hooks exist.
struct _LOGGED_IN_DEVICES_BUFFER
{
    // The struct is an opaque block with no named fields, so code that reads it has to work by
    // byte position. Its sizeof becomes DefaultTransferSize of GetLoggedInDvces, and the hook
    // macro asserts no size, so a new element count here changes that constant without a build
    // error.
    VL_BYTE bytes[512];
};
// This is a type of its own although its content matches _LOGGED_IN_DEVICES_BUFFER. The hook of
// ReadServerNameTrait therefore takes a different pointer type, and a buffer of one kind cannot be
// passed to the hook of the other without a cast.
struct _CONNECTION_NAME_INTIATORID_ENTRIES
{
    // This array alone sets DefaultTransferSize of ReadServerNameTrait, which is sizeof the whole
    // struct. A field added beside the array would enlarge that constant too.
    VL_BYTE bytes[512];
};

// Members shared by the command traits. Everything is static, so a command template reads it
// through the trait's type and needs no trait object. The size comes from sizeof and is never
// typed in: IdentifyLogicalDriveTrait below gets Opcode 0x10 and DefaultTransferSize 512 from its
// layout. Opcode is an unsigned char, so a value above 0xFF would be cut to its low byte. The
// empty ProcessBuffer lets generic code call the hook on each of these traits; it leaves the
// buffer as it is. The helper macros are undefined at the end of the header, so new traits must go
// above that point.
#define VORN_TRAIT_BODY(opcode, Buffer)                                                          \
    typedef Buffer BufferType;                                                                   \
    static constexpr unsigned char Opcode = (opcode);                                             \
    static constexpr unsigned int DefaultTransferSize = sizeof(Buffer);                          \
    static void ProcessBuffer(BufferType*, Interface::SysMod::Command::EnTransferType) {}

// A trait of a command.
#define VORN_CONTROLLER_TRAIT(Name, opcode, Buffer, bytes)                                       \
    struct Name                                                                                  \
    {                                                                                            \
        VORN_TRAIT_BODY(opcode, Buffer)                                                          \
    };                                                                                           \
    static_assert(sizeof(Buffer) == (bytes), #Name ": buffer size");

// A trait whose reply reports its full length in a 32-bit field.
#define VORN_CONTROLLER_TRAIT_REPLY(Name, opcode, Buffer, bytes, replyOffset, member)           \
    struct Name                                                                                  \
    {                                                                                            \
        VORN_TRAIT_BODY(opcode, Buffer)                                                          \
        static constexpr unsigned int ReplyLengthOffset = (replyOffset);                          \
    };                                                                                           \
    static_assert(sizeof(Buffer) == (bytes), #Name ": buffer size");                             \
    static_assert(offsetof(Buffer, member) == (replyOffset), #Name ": reply-length offset");     \
    static_assert(sizeof(((Buffer*)nullptr)->member) == 4, #Name ": reply-length width");

// A trait that only carries a buffer hook (no opcode is sent).
#define VORN_HOOK_TRAIT(Name, Buffer)                                                            \
    struct Name                                                                                  \
    {                                                                                            \
        typedef Buffer BufferType;                                                               \
        static constexpr unsigned int DefaultTransferSize = sizeof(Buffer);                      \
        static void ProcessBuffer(BufferType*, Interface::SysMod::Command::EnTransferType) {}    \
    };

// Each row expands to a struct plus its checks and ends in its own semicolon, so none is written
// here. A layout that changes size stops the build with the trait's name in the message. In a
// REPLY row the number after the size is the byte offset of the length field: for
// IdentifyControllerTrait it fills bytes 196 to 199 of 1024. The eight 0x1E rows differ in layout
// but not in opcode, so the trait alone does not select the sub-command; that value must come from
// the command's parameter and has to match the layout.
VORN_CONTROLLER_TRAIT(IdentifyLogicalDriveTrait, 0x10, _IDENTIFY_LOGICAL_DRIVE, 512)
VORN_CONTROLLER_TRAIT_REPLY(IdentifyControllerTrait, 0x11, _IDENTIFY_CONTROLLER, 1024, 196, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT_REPLY(SenseLogicalDriveStatusTrait, 0x12, _LOGICAL_DRIVE_STATUS, 3584, 1020, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(IdentifyPhysicalDriveTrait, 0x15, _PHYSICAL_DRIVE_STATUS, 3072)
VORN_CONTROLLER_TRAIT_REPLY(SetMaintenanceTrait, 0x16, _MAINTENANCE_OPERATION, 512, 268, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT_REPLY(SenseMaintenanceTrait, 0x17, _MAINTENANCE_OPERATION, 512, 268, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(SenseEncryptionLocalKEKCacheAttributesTrait, 0x1E, _ENCRYPTION_LOCAL_KEK_CACHE_ATTRIBUTES, 512)
VORN_CONTROLLER_TRAIT(SetEncryptionRecoveryParamsTrait, 0x1E, _ENCRYPTION_PASSWORD_RECOVERY_PARAMS, 512)
VORN_CONTROLLER_TRAIT(SenseEncryptionBootPasswordStatusTrait, 0x1E, _ENCRYPTION_BOOT_PASSWORD_STATUS, 512)
VORN_CONTROLLER_TRAIT(SenseEncryptionIKEKStatusTrait, 0x1E, _ENCRYPTION_IKEK_STATUS, 512)
VORN_CONTROLLER_TRAIT(SenseEncryptionBootStatusTrait, 0x1E, _ENCRYPTION_BOOT_STATUS, 512)
VORN_CONTROLLER_TRAIT(SenseEncryptionPasswordStatusTrait, 0x1E, _ENCRYPTION_PASSWORD_STATUS, 512)
VORN_CONTROLLER_TRAIT(SenseEncryptionKeyManagerStatusTrait, 0x1E, _ENCRYPTION_KEY_MANAGER_STATUS, 512)
VORN_CONTROLLER_TRAIT(SenseEncryptionFeaturesAttributesTrait, 0x1E, _ENCRYPTION_AVAILABLE_FEATURES, 512)

// Block read and write of a logical drive, over a 512-byte or 4 KiB buffer.
template <class Buffer>
struct ReadLogicalDriveTrait
{
    // Buffer is the template parameter here, so the members are worked out for each instantiation:
    // with _READ_WRITE_BUFFER_512 DefaultTransferSize is 512, with _READ_WRITE_BUFFER_4K it is
    // 4096, and Opcode is 0x20 in both. VORN_CONTROLLER_TRAIT does not fit this case, because it
    // declares a plain struct and asserts one fixed size on the spot, before Buffer is known.
    VORN_TRAIT_BODY(0x20, Buffer)
};
// A read and a write trait over the same Buffer share one BufferType, so the same buffer object
// suits both hooks. The traits themselves are unrelated types. Because their members have the same
// names and types, a command template given the wrong one still compiles and differs only in the
// opcode it sees.
template <class Buffer>
struct WriteLogicalDriveTrait
{
    // Only the opcode sets this body apart from the read trait, 0x30 against 0x20. Neither defines
    // ReplyLengthOffset, so code that uses that member cannot be instantiated with them; the
    // amount of data is known from the buffer, not from a field in the reply.
    VORN_TRAIT_BODY(0x30, Buffer)
};
// The two templates accept any buffer type and check nothing themselves, so the sizes are pinned
// here, once for both directions. The larger buffer is eight times the smaller one, 8 * 512 =
// 4096. If either layout gained or lost a byte, DefaultTransferSize of the matching read and write
// traits would shift with it; this assertion stops the build instead.
static_assert(sizeof(_READ_WRITE_BUFFER_512) == 512 && sizeof(_READ_WRITE_BUFFER_4K) == 4096,
              "logical-drive block buffers");

// Some rows hold only for layouts without natural padding: the 32-bit length field of
// _SURFACE_STATUS lies at 1422, which is not a multiple of 4, and _SENSE_BUS_PARAMETERS is 1537
// bytes long. Restoring default alignment would break these assertions. Rows may share an opcode
// and still differ in size, as the 0xE8 rows do with 64 and 640 bytes, so layout and sub-command
// must be changed together. Rows over _NO_PAYLOAD still have DefaultTransferSize 512; whether data
// moves is decided by the command template, not by the trait.
VORN_CONTROLLER_TRAIT(SenseDeferredUpdateStatusTrait, 0x27, _SENSE_DEFERRED_UPDATE_STATUS, 156)
VORN_CONTROLLER_TRAIT(WriteDeferredUpdateTrait, 0x36, _DROVANEL_DDFF_FIXED, 204)
VORN_CONTROLLER_TRAIT(SetDeferredUpdateStatusTrait, 0x37, VL_DWORD, 4)
VORN_CONTROLLER_TRAIT(SoftResetControllerTrait, 0x40, _NO_PAYLOAD, 512)
VORN_CONTROLLER_TRAIT(NVRAMPassThroughTrait, 0x46, _NVRAM_PASS_THROUGH_PAYLOAD, 256)
VORN_CONTROLLER_TRAIT_REPLY(SenseLogicalDriveConfigurationTrait, 0x50, _LOGICAL_DRIVE_CONFIG, 1024, 256, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT_REPLY(SetLogicalDriveConfigurationTrait, 0x51, _LOGICAL_DRIVE_CONFIG, 1024, 256, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT_REPLY(SenseOriginalLogicalDriveConfigurationTrait, 0x55, _LOGICAL_DRIVE_CONFIG, 1024, 256, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT_REPLY(SenseExpansionAbilityTrait, 0x59, _SENSE_EXPANSION_ABILITY, 512, 44, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(BackplaneInfoTrait, 0x5C, _BACKPLANE_INFO, 4096)
VORN_CONTROLLER_TRAIT_REPLY(MirrorDrivePairInfoTrait, 0x5D, _MIRROR_DRIVE_PAIR_INFO, 1536, 516, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(SenseFeaturePagesTrait, 0x61, _SENSE_FEATURE, 1024)
VORN_CONTROLLER_TRAIT(SetControllerParametersTrait, 0x63, _CONTROLLER_PARAMETERS, 512)
VORN_CONTROLLER_TRAIT(SenseControllerParametersTrait, 0x64, _CONTROLLER_PARAMETERS, 512)
VORN_CONTROLLER_TRAIT_REPLY(SenseBusParametersTrait, 0x65, _SENSE_BUS_PARAMETERS, 1537, 412, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT_REPLY(SenseSubsystemInformationTrait, 0x66, _SUBSYSTEM_PARAMETERS, 2048, 704, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(FlashDriveKestruneTrait, 0x6C, _FLASH_DRIVE_KESTRUNE_PAYLOAD, 32768)
VORN_CONTROLLER_TRAIT(FlashFBWCTrait, 0x6C, _FLASH_FBWC_PAYLOAD, 49152)
VORN_CONTROLLER_TRAIT(FlashKovrithBackplaneTrait, 0x6C, _READ_WRITE_BUFFER, 512)
VORN_CONTROLLER_TRAIT(FlashKovrithBackplaneTraitNoTransfer, 0x6C, _NO_PAYLOAD, 512)
VORN_CONTROLLER_TRAIT_REPLY(SenseSurfaceStatusTrait, 0x70, _SURFACE_STATUS, 7168, 1422, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(SenseMNPStatusTrait, 0x72, _MNP_STATUS, 16)
VORN_CONTROLLER_TRAIT(SenseSensorInfoTrait, 0x78, _SENSOR_INFO, 1516)
VORN_CONTROLLER_TRAIT(SenseI2CInfoTrait, 0x80, _I2C_INFO, 256)
VORN_CONTROLLER_TRAIT(SenseMCTPInfoTrait, 0x80, _MCTP_INFO, 256)
VORN_CONTROLLER_TRAIT(SenseOOBMessageInterfaceTrait, 0x80, _OOB_MESSAGE_INTERFACE, 256)
VORN_CONTROLLER_TRAIT(SenseBPDiscoveryProtocolGetCurrentTrait, 0x83, _BP_DISCOVERY_PROTOCOL_DATA, 98)
VORN_CONTROLLER_TRAIT(ExtendedDriveDataTrait, 0x84, _EXTENDED_DRIVE_DATA, 26)
VORN_CONTROLLER_TRAIT(PassThroughSpecialInquiryTrait, 0x92, _PASS_THROUGH_SPECIAL_INQUIRY, 802)
VORN_CONTROLLER_TRAIT(PauseBackgroundActivityTrait, 0x98, _NO_PAYLOAD, 512)
VORN_CONTROLLER_TRAIT(ResumeBackgroundActivityTrait, 0x99, _NO_PAYLOAD, 512)
VORN_CONTROLLER_TRAIT(PerformDeviceManagementTrait, 0x9A, _PERFORM_DEVICE_MANAGEMENT_BUFFER, 8)
VORN_CONTROLLER_TRAIT(SenseMNPStatisticsTrait, 0xA0, _SENSE_MNP_STATISTICS, 512)
VORN_CONTROLLER_TRAIT(ReadNVMELogPagesTrait, 0xAA, _NVME_LOG_PAGE, 1024)
VORN_CONTROLLER_TRAIT_REPLY(SetControllerCacheConfigStatusTrait, 0xC0, _CACHE_CONFIG_STATUS, 512, 16, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(SetSSDCacheLUNTrait, 0xC0, _LU_CACHE_CREATE, 512)
VORN_CONTROLLER_TRAIT_REPLY(SenseControllerCacheConfigStatusTrait, 0xC1, _CACHE_CONFIG_STATUS, 512, 16, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(SenseSSDCacheLUNTrait, 0xC1, _LU_CACHE_SENSE, 512)
VORN_CONTROLLER_TRAIT(CollectBufferTrait, 0xD2, _COLLECT_BUFFER_PAYLOAD, 16384)
VORN_CONTROLLER_TRAIT(FreeCollectedBufferTrait, 0xD3, _NO_PAYLOAD, 512)
VORN_CONTROLLER_TRAIT(SenseOFAValidateTrait, 0xD4, _OFA_RESPONSE_DATA, 16)
VORN_CONTROLLER_TRAIT(SetOFAInitiateTrait, 0xD4, _OFA_INITIATE_DATA, 16)
VORN_CONTROLLER_TRAIT(SenseOFAInitiateStatusTrait, 0xD4, _OFA_INITIATE_STATUS_DATA, 16)
VORN_CONTROLLER_TRAIT(SetOFAAbortTrait, 0xD4, _OFA_ABORT_DATA, 16)
VORN_CONTROLLER_TRAIT(SetOFASoftResetTrait, 0xD4, _OFA_RESPONSE_DATA, 16)
VORN_CONTROLLER_TRAIT(HardwareSecurityUpdateTrait, 0xE3, _HARDWARE_SECURITY_UPDATE_BUFFER, 128)
VORN_CONTROLLER_TRAIT_REPLY(EraseDriveTrait, 0xE4, _ERASE_STATE, 1024, 12, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT_REPLY(SenseDriveEraseProgressTrait, 0xE5, _ERASE_STATE, 1024, 12, dwTotalStructureLength)
VORN_CONTROLLER_TRAIT(SenseManagedSEDControllerPasswordTrait, 0xE8, _SED_CONTROLLER_PASSWORD_STATUS, 64)
VORN_CONTROLLER_TRAIT(SenseManagedSEDManagedmentStatusTrait, 0xE8, _SED_MANAGEMENT_STATUS, 64)
VORN_CONTROLLER_TRAIT(SenseManagedSEDForeignKeyIdentifierTrait, 0xE8, _SED_FOREIGN_KEY_IDENTIFIER, 64)
VORN_CONTROLLER_TRAIT(SenseManagedSEDMasterKeyIdentifierTrait, 0xE8, _SED_MASTER_KEY_IDENTIFIER, 64)
VORN_CONTROLLER_TRAIT(SenseManagedSEDKMSActionTrait, 0xE8, _SED_KMS_ACTION, 64)
VORN_CONTROLLER_TRAIT(SenseManagedSEDForeignKeyIdentifierExtendedTrait, 0xE8, _SED_FOREIGN_KEY_IDENTIFIER_EXTENDED, 640)
VORN_CONTROLLER_TRAIT(SenseManagedSEDMasterKeyIdentifierExtendedTrait, 0xE8, _SED_MASTER_KEY_IDENTIFIER_EXTENDED, 640)
VORN_CONTROLLER_TRAIT(GetTotalBoardPowerTrait, 0xED, _TOTAL_BOARD_POWER, 4)
VORN_CONTROLLER_TRAIT(GetDefaultPowerModeTrait, 0xEE, _GET_DEFAULT_POWER_MODE, 1)
VORN_CONTROLLER_TRAIT(GetPowerModeTrait, 0xEE, _GET_POWER_MODE, 17)
VORN_CONTROLLER_TRAIT(FlashControllerFirmwareTrait, 0xF7, _NO_PAYLOAD, 512)
VORN_CONTROLLER_TRAIT(ToggleActiveRomTrait, 0xFC, _NO_PAYLOAD, 512)

// Traits that exist only for their buffer hook.
VORN_HOOK_TRAIT(CLPPassThroughTrait, _CLP_PASS_THROUGH_BUFFER)
VORN_HOOK_TRAIT(CLIPassThroughTrait, _READ_WRITE_BUFFER)
VORN_HOOK_TRAIT(FailPhysicalDriveTrait, _FAIL_PHYSICAL_DRIVE_OPERATION)
VORN_HOOK_TRAIT(FlushDisableCacheTrait, _FLUSH_DISABLE_CACHE)
VORN_HOOK_TRAIT(GetLoggedInDvces, _LOGGED_IN_DEVICES_BUFFER)
VORN_HOOK_TRAIT(GetSerialSCSIPhysicalDriveErrorLogTrait, _SERIAL_SCSI_PHYSICAL_DRIVE_ERROR_LOG)
VORN_HOOK_TRAIT(NotifyOnEventTrait, _NOTIFY_ON_EVENT)
VORN_HOOK_TRAIT(ClearControllerConfigTrait, _CLEAR_CONTROLLER_CONFIG)
VORN_HOOK_TRAIT(PrulvenLocalNVRAMTrait, _PRULVEN_LOCAL_NVRAM)
VORN_HOOK_TRAIT(VoldriskLocalNVRAMTrait, _VOLDRISK_LOCAL_NVRAM)
VORN_HOOK_TRAIT(TembrixLocalNVRAMTrait, _TEMBRIX_LOCAL_NVRAM)
VORN_HOOK_TRAIT(SetDriveParametersTrait, _DRIVE_PARAMETERS)
VORN_HOOK_TRAIT(MNPParameterControlTrait, _MNP_PARAMETER_CONTROL)
VORN_HOOK_TRAIT(SetMNPStatisticsTrait, _SENSE_MNP_STATISTICS)
VORN_HOOK_TRAIT(SenseMNPThresholdsTrait, _SENSE_MNP_THRESHOLDS)
VORN_HOOK_TRAIT(SenseRedundantParameterTrait, _REDUNDANT_CONTROLLER_PARAMETERS)
VORN_HOOK_TRAIT(SetRedundantParameterTrait, _REDUNDANT_CONTROLLER_PARAMETERS)
VORN_HOOK_TRAIT(ManufacturingDataTrait, _MANUFACTURING_DATA)
VORN_HOOK_TRAIT(SetMNPDelayTrait, _MNP_DELAY)
VORN_HOOK_TRAIT(SetSurfaceAnalysisDelayTrait, _SURFACE_DELAY)
VORN_HOOK_TRAIT(SetSurfaceStatusTrait, _SURFACE_STATUS)
VORN_HOOK_TRAIT(ReadServerNameTrait, _CONNECTION_NAME_INTIATORID_ENTRIES)
VORN_HOOK_TRAIT(ChangeLogicalDriveConfigurationTrait, _LOGICAL_DRIVE_CONFIG)
VORN_HOOK_TRAIT(JoinSplitLogicalDriveTrait, _LOGICAL_DRIVE_CONFIG)
VORN_HOOK_TRAIT(SenseOriginalLogicalDriveStatusTrait, _LOGICAL_DRIVE_STATUS)
VORN_HOOK_TRAIT(SetI2CInfoTrait, _I2C_INFO)
VORN_HOOK_TRAIT(SetMCTPInfoTrait, _MCTP_INFO)
VORN_HOOK_TRAIT(SetOOBMessageInterfaceTrait, _OOB_MESSAGE_INTERFACE)
VORN_HOOK_TRAIT(SetBPDiscoveryProtocolTrait, _BP_DISCOVERY_PROTOCOL_DATA)

// The performance-monitor sample: its hook is a layout routine that tells
// where the entries of a record lie, by the record's structure version.
struct SamplePMSDataTrait
{
    // The typedef is not const, while the hook takes a const record: the layout routine only reads
    // the record and hands its results back through the six reference parameters. It returns void,
    // so the return value cannot tell a caller that a record was not understood.
    typedef _PMS_RECORD BufferType;
    // This covers sizeof the declared structure only, so it must not be taken as the length of a
    // record with all its entries; where those lie is what the hook works out. The trait has no
    // Opcode, and its ProcessBuffer takes a different parameter list from the other hooks, so
    // generic code that calls the hook with a buffer and a transfer type does not compile with it.
    static constexpr unsigned int DefaultTransferSize = sizeof(_PMS_RECORD);
    // The first 16-bit value is not used; the second is the entry index.
    static void ProcessBuffer(const _PMS_RECORD* record, bool useRecordOffsets, unsigned short unused,
                              unsigned short index, unsigned int& entrySize, unsigned int& fixedSize,
                              unsigned int& thirdValue, unsigned int& fourthValue, unsigned int& firstEntryOffset,
                              unsigned int& entryOffset);
};

#undef VORN_CONTROLLER_TRAIT
#undef VORN_CONTROLLER_TRAIT_REPLY
#undef VORN_HOOK_TRAIT
#undef VORN_TRAIT_BODY

#endif
