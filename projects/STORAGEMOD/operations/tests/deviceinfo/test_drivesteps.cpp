// The steps of the physical drive read that decode the identify reply,
// run on a drive of their own with a reply written by member name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivetestsupport.h"
#include "arraycontroller.h"
#include "physicaldrive.h"
#include "readphysicaldriveinfo.h"

namespace {

using Operations::ReadPhysicalDriveInfo;
using DriveTest::IdentifyReply;

// Runs single steps of the physical drive read without sending a command. A test writes the
// members it needs into an identify reply, points the context at it, calls the static step and
// looks at the attributes the step left on the drive. Steps also read attributes of the controller
// and of the drive itself, so these are set beforehand. The drive keeps its attributes between
// calls, which is why the table tests clear it before each case: a value left by the previous case
// would hide a missing one.
class DriveSteps : public ::testing::Test {
protected:
    DriveSteps()
        : drivePtr(new Schema::PhysicalDrive("", 3, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)),
          controller(new Schema::PhysicalDrive("", 0, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0)),
          drive(static_cast<Schema::PhysicalDrive&>(*drivePtr)), c(drive)
    {
        // The steps only look up attributes on the controller, so a second physical drive object
        // stands in for it here.
        c.controller = controller;
        // No identify is sent in these tests, so the context is told that it succeeded.
        c.identifySucceeded = true;
    }
    // Called again after each change to the reply, so that no test depends on a pointer taken
    // earlier staying good.
    void useReply() { c.reply = reply.get(); }
    std::string value(const char* name) const { return drive.getValueFor(name); }
    bool has(const char* name) const { return drive.hasAttribute(name); }
    // Gives the controller an attribute that a step looks up there.
    void control(const char* name, const char* value)
    {
        controller->Receive(Core::Attribute(name, Core::AttributeValue(value)));
    }

    // Members are initialised in the order declared here, whatever the constructor's list says:
    // drive refers to the object that drivePtr owns, and c is built from drive. Moving either one
    // above what it needs would bind it to something not yet built.
    Common::shared_ptr<Core::Device> drivePtr, controller;
    Schema::PhysicalDrive& drive;
    IdentifyReply reply;
    ReadPhysicalDriveInfo::Context c;
};

// A count of 1 is published as the LUN count but does not make the drive a multi-actuator one, so
// the separate multi-actuator count must be absent.
TEST_F(DriveSteps, LunCountsOfOneAndTwoUnits)
{
    PUT_MEMBER(reply, bDeviceType, 2);
    PUT_MEMBER(reply, bMultiLUNDeviceLUNCount, 1);
    useReply();
    ReadPhysicalDriveInfo::publishInterfaceAndMedia(c);
    EXPECT_EQ(value("ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE"), "ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_FALSE");
    EXPECT_EQ(value("ATTR_NAME_LUN_COUNT"), "1");
    EXPECT_FALSE(has("ATTR_NAME_MULTI_ACTUATOR_LUN_COUNT"));

    // The drive is not cleared in between, so this also shows that a second run replaces the
    // values of the first, turning FALSE into TRUE.
    PUT_MEMBER(reply, bMultiLUNDeviceLUNCount, 2);
    useReply();
    ReadPhysicalDriveInfo::publishInterfaceAndMedia(c);
    EXPECT_EQ(value("ATTR_NAME_LUN_COUNT"), "2");
    EXPECT_EQ(value("ATTR_NAME_MULTI_ACTUATOR_LUN_COUNT"), "2");
    EXPECT_EQ(value("ATTR_NAME_IS_MULTI_ACTUATOR_DRIVE"), "ATTR_VALUE_IS_MULTI_ACTUATOR_DRIVE_TRUE");
}

// No member is put into the reply, so the device type is the one a fresh reply holds, which names
// no known interface. Such a drive must be kept out of arrays.
TEST_F(DriveSteps, UnknownInterfaceMarksTheDriveUnsupportedForRaid)
{
    useReply();
    ReadPhysicalDriveInfo::publishInterfaceAndMedia(c);
    EXPECT_EQ(value("ATTR_NAME_INTERFACE"), "ATTR_VALUE_INTERFACE_UNKNOWN");
    EXPECT_EQ(value("ATTR_NAME_DRIVE_TYPE"), "ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID");
}

// The identifier has 16 bytes, and the long attribute always shows them all in these cases. The
// short one shows the first 8 for a SAS or SATA drive with one unit, but all 16 where 8 would not
// tell units or drives apart: with two units, or on NVMe when the second half is not zero.
TEST_F(DriveSteps, UniqueIdentifiers)
{
    const std::vector<unsigned char> eight = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    struct Case {
        unsigned char kind, luns;
        bool secondHalf;
        const char* id;
        const char* longId;
    } cases[] = {
        // An NVMe drive whose identifier ends in 8 zero bytes.
        {9, 1, false, "1122334455667788", "11223344556677880000000000000000"},
        {9, 1, true, "112233445566778811223344556677AA", "112233445566778811223344556677AA"},
        {2, 1, true, "1122334455667788", "112233445566778811223344556677AA"},
        // A dual-actuator drive reports the long form in both.
        {2, 2, true, "112233445566778811223344556677AA", "112233445566778811223344556677AA"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.id);
        drive.Clear();
        IdentifyReply r;
        PUT_MEMBER(r, bDeviceType, k.kind);
        PUT_MEMBER(r, bDeviceFlags, 1);
        PUT_MEMBER(r, bMultiLUNDeviceLUNCount, k.luns);
        std::vector<unsigned char> id = eight;
        std::vector<unsigned char> second = k.secondHalf ? std::vector<unsigned char>{0x11, 0x22, 0x33, 0x44, 0x55,
                                                                                       0x66, 0x77, 0xAA}
                                                         : std::vector<unsigned char>(8, 0);
        // Both halves are joined before they are written, since the reply member is one run of 16
        // bytes.
        id.insert(id.end(), second.begin(), second.end());
        r.bytes(offsetof(_PHYSICAL_DRIVE_STATUS, bDeviceUniqueID), id);
        c.reply = r.get();
        // Runs first because it handles the interface and the number of units, the two things
        // besides the bytes that the cases vary.
        ReadPhysicalDriveInfo::publishInterfaceAndMedia(c);
        ReadPhysicalDriveInfo::publishUniqueIdentifiers(c);
        EXPECT_EQ(value("ATTR_NAME_DRIVE_UNIQUE_ID"), k.id);
        EXPECT_EQ(value("ATTR_NAME_DRIVE_UNIQUE_ID_LONG"), k.longId);
    }
    drive.Clear();
    // A reply without an identifier publishes neither attribute, so that drives lacking one do not
    // all seem to share the same zeros.
    IdentifyReply zero;
    c.reply = zero.get();
    ReadPhysicalDriveInfo::publishUniqueIdentifiers(c);
    EXPECT_FALSE(has("ATTR_NAME_DRIVE_UNIQUE_ID"));
    EXPECT_FALSE(has("ATTR_NAME_DRIVE_UNIQUE_ID_LONG"));
}

// Rounding adds 50 and drops the last two digits: 7249 gives 7299 and so 7200, while 7250 gives
// 7300. A reported speed of 1 means a medium that does not rotate, and type 9 is NVMe; neither
// gets a speed. For FFFFFFFFh the sum is 4294967345, which needs more than 32 bits; wrapped, it
// would be 49 and the speed 0.
TEST_F(DriveSteps, RotationalSpeedRoundsToTheNearestHundred)
{
    struct Case {
        unsigned int rpm;
        unsigned char kind;
        const char* speed;
    } cases[] = {{7199, 2, "7200"}, {7249, 2, "7200"}, {7250, 2, "7300"}, {15049, 1, "15000"},
                 {1, 2, nullptr},  {7200, 9, nullptr},
                 // Rounded without wrapping around.
                 {0xFFFFFFFFu, 2, "4294967300"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rpm);
        drive.Clear();
        IdentifyReply r;
        PUT_MEMBER(r, dwRPM, k.rpm);
        PUT_MEMBER(r, bDeviceType, k.kind);
        c.reply = r.get();
        ReadPhysicalDriveInfo::publishFurtherIdentity(c);
        if (k.speed)
            EXPECT_EQ(value("ATTR_NAME_ROTATIONAL_SPEED"), k.speed);
        else
            EXPECT_FALSE(has("ATTR_NAME_ROTATIONAL_SPEED"));
    }
}

// The advice and the serial number comparison both need the serial number from the VPD page.
// Without it, the third case, nothing is published, not even FALSE. QVG2 is older than QVG6 and
// needs the update; QVG7 does not, and then no minimum is named.
TEST_F(DriveSteps, FirmwareAdviceForTheDriveWithoutAMinimumRevision)
{
    struct Case {
        const char* firmware;
        bool hasVpdSerial;
        const char* minimum;
        const char* update;
    } cases[] = {{"QVG2", true, "QVG6", "ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_TRUE"},
                 {"QVG7", true, nullptr, "ATTR_VALUE_DRIVE_REQUIRES_FW_UPDATE_FALSE"},
                 {"QVG2", false, nullptr, nullptr}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.firmware);
        drive.Clear();
        IdentifyReply r;
        // The vendor takes the first 8 characters, padded with blanks, and the product follows;
        // the blanks must stay for the product to start in its place.
        PUT_TEXT(r, sDriveModel, "ATA     ZQ9999VXKRT");
        PUT_TEXT(r, sDriveFirmwareRevision, k.firmware);
        c.reply = r.get();
        // S1 and S2 differ on purpose, so the mismatch is expected wherever both serial numbers
        // are present.
        drive.Receive(Core::Attribute("ATTR_NAME_SERIAL_NUMBER", Core::AttributeValue("S1")));
        if (k.hasVpdSerial)
            drive.Receive(Core::Attribute("ATTR_NAME_VPD80_SERIAL_NUMBER", Core::AttributeValue("S2")));
        ReadPhysicalDriveInfo::crossCheckSerialAndFirmware(c);
        if (k.minimum)
            EXPECT_EQ(value("ATTR_NAME_MIN_GOOD_FIRMWARE_REVISION"), k.minimum);
        else
            EXPECT_FALSE(has("ATTR_NAME_MIN_GOOD_FIRMWARE_REVISION"));
        if (k.update) {
            EXPECT_EQ(value("ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE"), k.update);
            EXPECT_EQ(value("ATTR_NAME_SERIAL_NUMBER_MISMATCH"), "ATTR_VALUE_SERIAL_NUMBER_MISMATCH_TRUE");
        } else {
            EXPECT_FALSE(has("ATTR_NAME_DRIVE_REQUIRES_FW_UPDATE"));
            EXPECT_FALSE(has("ATTR_NAME_SERIAL_NUMBER_MISMATCH"));
        }
    }
}

// Each row changes few values, so that one rule decides it. Reason 55 is told apart from other
// failure reasons such as 54. The flags 05h leave the drive OK and 07h, with bit 1 added, predict
// a failure. A support code of 3 makes the drive unsupported, while 6 leaves its status OK.
TEST_F(DriveSteps, StateRules)
{
    struct Case {
        unsigned char deviceFlags;
        unsigned int extraFlags;
        unsigned char moreFlags, k, failure;
        unsigned int blocks;
        const char* status;
        const char* krv;
    } cases[] = {
        {0x00, 0x0000, 0x00, 0, 55, 100, "ATTR_VALUE_STATUS_FAILED_DUE_TO_PSA", nullptr},
        {0x00, 0x0000, 0x00, 0, 54, 100, "ATTR_VALUE_STATUS_FAILED", nullptr},
        {0x01, 0x0600, 0x00, 0, 0, 100, "ATTR_VALUE_STATUS_PREDICTIVE_FAILURE", nullptr},
        {0x01, 0x0000, 0x05, 0, 0, 100, "ATTR_VALUE_STATUS_OK", nullptr},
        {0x01, 0x0000, 0x07, 0, 0, 100, "ATTR_VALUE_STATUS_PREDICTIVE_FAILURE", nullptr},
        {0x02, 0x0000, 0x0D, 0, 0, 100, "ATTR_VALUE_STATUS_PREDICTIVE_FAILURE", nullptr},
        {0x01, 0x0000, 0x00, 3, 0, 100, "ATTR_VALUE_STATUS_NOT_SUPPORTED",
         "ATTR_VALUE_KRV_SUPPORT_SMALLER_CAPACITY_DRIVE_NOT_SUPPORTED"},
        {0x01, 0x0000, 0x00, 6, 0, 100, "ATTR_VALUE_STATUS_OK", nullptr},
        {0x01, 0x0000, 0x00, 0, 0, 0, "ATTR_VALUE_STATUS_SIZE_NOT_VALID", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.status);
        drive.Clear();
        IdentifyReply r;
        PUT_MEMBER(r, bDeviceFlags, k.deviceFlags);
        PUT_MEMBER(r, wExtraDeviceFlags, k.extraFlags);
        PUT_MEMBER(r, bMoreDeviceFlags, k.moreFlags);
        PUT_MEMBER(r, bKRVSupport, k.k);
        PUT_MEMBER(r, bLastFailureReason, k.failure);
        // Every row but the last has 100 blocks, since a size of 0 is a status of its own and
        // would otherwise decide the result.
        PUT_MEMBER(r, dwTotalBlocks, k.blocks);
        c.reply = r.get();
        ReadPhysicalDriveInfo::publishDriveState(c);
        EXPECT_EQ(value("ATTR_NAME_STATUS"), k.status);
        // Code 6 expects no support text from this step; publishSupportCode, tested below, is the
        // one that publishes it.
        if (k.krv)
            EXPECT_EQ(value("ATTR_NAME_KRV_SUPPORT"), k.krv);
        else
            EXPECT_FALSE(has("ATTR_NAME_KRV_SUPPORT"));
    }
}

// The reply describes a working drive of valid size. The mark already on the drive has to win over
// it, so it is received before the step runs.
TEST_F(DriveSteps, TransientDataDriveKeepsItsState)
{
    PUT_MEMBER(reply, bDeviceFlags, 1);
    PUT_MEMBER(reply, dwTotalBlocks, 100);
    useReply();
    drive.Receive(Core::Attribute("ATTR_NAME_TRANSIENT_DATA_DRIVE", Core::AttributeValue("ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE")));
    ReadPhysicalDriveInfo::publishDriveState(c);
    EXPECT_EQ(value("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_TRANSIENT_DATA_DRIVE");
}

TEST_F(DriveSteps, SupportCodesSixAndSevenMarkTheDriveUnsupportedForRaid)
{
    // Both codes go through the same checks, with the drive cleared so that the type left by code
    // 6 cannot satisfy the check for code 7.
    for (unsigned char k : {6, 7}) {
        drive.Clear();
        IdentifyReply r;
        PUT_MEMBER(r, bKRVSupport, k);
        c.reply = r.get();
        ReadPhysicalDriveInfo::publishSupportCode(c);
        EXPECT_EQ(value("ATTR_NAME_DRIVE_TYPE"), "ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID");
        // The expected text comes from the array controller's own function, so the two cannot
        // drift apart.
        EXPECT_EQ(value("ATTR_NAME_KRV_SUPPORT"), Schema::ArrayController::krvSupport(k));
    }
}

// The 64-bit count is used only when the controller supports large drives and the 32-bit count is
// at its maximum: 1000 blocks stay 1000 even with that support. The native size is the logical
// size shifted left by the exponent, so 512 with 3 gives 4096 and with 15 gives 16777216; from 16
// on it is left out.
TEST_F(DriveSteps, CapacityAndNativeBlockSize)
{
    struct Case {
        bool large;
        unsigned int small;
        unsigned char exponent;
        const char* total;
        const char* native;
    } cases[] = {
        {false, 0xFFFFFFFFu, 3, "4294967295", "4096"},
        {true, 0xFFFFFFFFu, 0, "8589934592", "512"},
        {true, 1000, 15, "1000", "16777216"},
        // A shift of 32 or more has no value: not published.
        {false, 1000, 16, "1000", nullptr},
        {false, 1000, 200, "1000", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.total);
        drive.Clear();
        IdentifyReply r;
        PUT_MEMBER(r, wLogicalBlockSize, 512);
        PUT_MEMBER(r, dwTotalBlocks, k.small);
        PUT_MEMBER(r, qwBIGTotalBlockCount, 8589934592ULL);
        PUT_MEMBER(r, bLogicalBlocksPerPhysicalBlockExponent, k.exponent);
        // Three blocks of 512 bytes are 1536 bytes, published as 1 KB: the part below a full KB is
        // dropped.
        PUT_MEMBER(r, dwReservedBlocks, 3);
        c.reply = r.get();
        // Support for large drives comes from the context and not from the reply, so it is set for
        // each case.
        c.largeDriveSupport = k.large;
        ReadPhysicalDriveInfo::publishCapacity(c);
        EXPECT_EQ(value("ATTR_NAME_TOTAL_BLOCKS"), k.total);
        EXPECT_EQ(value("ATTR_NAME_BLOCK_SIZE"), "512");
        EXPECT_EQ(value("ATTR_NAME_RIS_KB"), "1");
        if (k.native)
            EXPECT_EQ(value("ATTR_NAME_NATIVE_BLOCK_SIZE"), k.native);
        else
            EXPECT_FALSE(has("ATTR_NAME_NATIVE_BLOCK_SIZE"));
    }
}

// The value 0021h has bits 0 and 5 set, and each set bit adds one entry: one is a known reason,
// the other is listed as unknown and not dropped. Comparing whole vectors checks the order and the
// number of entries too.
TEST_F(DriveSteps, UnsupportedReasons)
{
    PUT_MEMBER(reply, wDriveUnsupportedReason, 0x0021);
    PUT_MEMBER(reply, bKRVSupport, 2);
    useReply();
    ReadPhysicalDriveInfo::publishUnsupportedReasons(c);
    const Core::AttributeValueList list =
        drive.getPublicValueFor("ATTR_NAME_DRIVE_UNSUPPORTED_REASON").value<Core::AttributeValueList>();
    std::vector<std::string> texts;
    for (const Core::AttributeValue& v : list)
        texts.push_back(v.getText());
    EXPECT_EQ(texts, (std::vector<std::string>{"ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_FORMAT",
                                               "ATTR_VALUE_DRIVE_UNSUPPORTED_REASON_UNKNOWN"}));
    drive.Clear();
    // Only the support code changes; the reason bits are still 0021h. With code 0 they are ignored
    // and no list is published.
    PUT_MEMBER(reply, bKRVSupport, 0);
    useReply();
    ReadPhysicalDriveInfo::publishUnsupportedReasons(c);
    EXPECT_FALSE(has("ATTR_NAME_DRIVE_UNSUPPORTED_REASON"));
}

// Whether the operating system sees a drive depends on the controller's mode and its mixed-mode
// support, on the connector's mode, on bits 7, 8 and 14 of the flags and on the drive's role. With
// bit 14 supported in mode 2, for example, 4080h is exposed although bit 7 is set, and 0100h is
// not although bit 8 is.
TEST_F(DriveSteps, ExposureToTheOperatingSystem)
{
    struct Case {
        const char* mixed;
        const char* mode;
        unsigned char connectorMode;
        unsigned int misc;
        bool bit14Support;
        bool exposed;
    } cases[] = {
        // HBA mode without mixed-mode support: exposed exactly when bit 7 is clear.
        {nullptr, "ATTR_VALUE_CONTROLLER_MODE_HBA", 0, 0x0000, false, true},
        {nullptr, "ATTR_VALUE_CONTROLLER_MODE_HBA", 0, 0x0080, false, false},
        // Mode 0 with bit 8 alone is exposed even when bit 14 is supported and clear.
        {nullptr, nullptr, 0, 0x0100, true, true},
        {nullptr, nullptr, 0, 0x4000, true, true},
        {nullptr, nullptr, 0, 0x4000, false, false},
        // Mode 2 with bit 14 supported follows bit 14 alone.
        {"ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE", nullptr, 2, 0x0100, true, false},
        {"ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE", nullptr, 2, 0x4080, true, true},
        // Mode 2 otherwise: a drive in an array role (this one holds data)
        // without bit 7, or bit 8 without bit 7.
        {"ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE", nullptr, 2, 0x0000, false, true},
        {"ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE", nullptr, 2, 0x0080, false, false},
        {"ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE", nullptr, 3, 0x0100, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.misc);
        drive.Clear();
        // The controller's attributes differ from case to case as well, so it is cleared along
        // with the drive; a mode left from an earlier row would change the rule applied.
        controller->Clear();
        if (k.mixed)
            control("ATTR_NAME_HBA_MIXED_MODE_SUPPORTED", k.mixed);
        if (k.mode)
            control("ATTR_NAME_CONTROLLER_MODE", k.mode);
        control("ATTR_NAME_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT",
                k.bit14Support ? "ATTR_VALUE_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT_TRUE"
                               : "ATTR_VALUE_BIT14_MISCFLAGS_ID_PHYS_DRIVE_SUPPORT_FALSE");
        IdentifyReply r;
        PUT_MEMBER(r, bConnectorMode, k.connectorMode);
        PUT_MEMBER(r, dwMiscDriveFlags, k.misc);
        ReadPhysicalDriveInfo::PublishDriveExposureToOS(r.get(), controller, drive);
        // An HBA-mode drive is in no array role.
        Schema::PhysicalDrive hbaDrive("", 5, Schema::PhysicalDrive::DRIVE_TYPE_HBA_MODE, 0);
        ReadPhysicalDriveInfo::PublishDriveExposureToOS(r.get(), controller, hbaDrive);
        // In this one row the data drive is exposed through its array role alone, as no flag is
        // set. The same reply must therefore give the opposite answer for a drive without such a
        // role. The other rows do not compare the two.
        if (k.connectorMode == 2 && !k.bit14Support && k.misc == 0) {
            EXPECT_EQ(hbaDrive.getValueFor("ATTR_NAME_DRIVE_EXPOSED_TO_OS"), "ATTR_VALUE_DRIVE_EXPOSED_TO_OS_FALSE");
        }
        EXPECT_EQ(value("ATTR_NAME_DRIVE_EXPOSED_TO_OS"),
                  k.exposed ? "ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE" : "ATTR_VALUE_DRIVE_EXPOSED_TO_OS_FALSE");
        // This attribute follows bit 7 alone, whatever the modes and the exposure are.
        EXPECT_EQ(value("ATTR_NAME_MASKED_FROM_HBA_HAS_RIS"), (k.misc & 0x80) ? "ATTR_VALUE_MASKED_FROM_HBA_HAS_RIS_TRUE"
                                                                             : "ATTR_VALUE_MASKED_FROM_HBA_HAS_RIS_FALSE");
    }
}

// Numbers below 500 are sent as they are. From 500 on, the whole thousands give the physical
// drive: 500 goes to drive 0, 1501 to drive 1, and both 9500 and 9501 to drive 9. The cases 499
// and 500 hold the boundary.
TEST_F(DriveSteps, CommandsOfALogicalActuatorAddressItsPhysicalDrive)
{
    struct Case {
        unsigned int number;
        unsigned short physical;
    } cases[] = {{499, 499}, {500, 0}, {1501, 1}, {9500, 9}, {9501, 9}};
    for (const Case& k : cases) {
        Schema::PhysicalDrive unit("", k.number, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0);
        EXPECT_EQ(ReadPhysicalDriveInfo::commandNumber(unit), k.physical) << k.number;
        // Only the number used in commands is translated; the unit keeps its own.
        EXPECT_EQ(unit.physicalDriveNumber(), k.number);
    }
}

// A shingled drive (0800h) is kept out of arrays, and so are 4K and NVMe drives unless the
// controller has the matching feature. The last case is shingled too, but its device flags are 2
// and not 1, and the step leaves its type alone.
TEST_F(DriveSteps, RaidSupportOfShingledFourKAndNvmeDrives)
{
    struct Case {
        const char* what;
        unsigned char kind, flags;
        unsigned int misc, blockSize, rpm;
        const char* controllerFeature;
        bool unsupported;
    } cases[] = {
        {"plain", 2, 1, 0, 512, 7200, nullptr, false},
        {"shingled", 2, 1, 0x0800, 512, 7200, nullptr, true},
        {"4K", 2, 1, 0, 4096, 7200, nullptr, true},
        {"4K on a 4K controller", 2, 1, 0, 4096, 7200, "ATTR_NAME_4K_RAID_SUPPORTED", false},
        {"NVMe", 9, 1, 0, 512, 1, nullptr, true},
        {"NVMe on an NVMe controller", 9, 1, 0, 512, 1, "ATTR_NAME_CONTROLLER_SUPPORTS_NVME_CONFIGURATION", false},
        {"not usable", 2, 2, 0x0800, 512, 7200, nullptr, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        drive.Clear();
        controller->Clear();
        if (k.controllerFeature)
            control(k.controllerFeature, (std::string("ATTR_VALUE_") + (k.controllerFeature + 10) + "_TRUE").c_str());
        IdentifyReply r;
        PUT_MEMBER(r, bDeviceType, k.kind);
        PUT_MEMBER(r, bDeviceFlags, k.flags);
        PUT_MEMBER(r, dwMiscDriveFlags, k.misc);
        PUT_MEMBER(r, wLogicalBlockSize, k.blockSize);
        PUT_MEMBER(r, dwRPM, k.rpm);
        c.reply = r.get();
        ReadPhysicalDriveInfo::publishInterfaceAndMedia(c);
        // The step before can mark the type as unsupported itself. Clearing it here makes sure
        // that a mark found below was set by publishRaidSupport.
        drive.Clear("ATTR_NAME_DRIVE_TYPE");
        ReadPhysicalDriveInfo::publishRaidSupport(c);
        EXPECT_EQ(value("ATTR_NAME_DRIVE_TYPE") == "ATTR_VALUE_DRIVE_TYPE_UNSUPPORTED_FOR_RAID", k.unsupported);
    }
}

// The flags 4040h have bits 6 and 14 set, serving both steps with one reply.
TEST_F(DriveSteps, ConfigurationMemberAndRapidParityInitialization)
{
    PUT_MEMBER(reply, wExtraDeviceFlags, 0x4040);
    useReply();
    ReadPhysicalDriveInfo::publishConfigurationMember(c);
    ReadPhysicalDriveInfo::publishRapidParityInitialization(c);
    EXPECT_EQ(value("ATTR_NAME_UNSUPPORTED_CONFIG_MEMBER"), "ATTR_VALUE_UNSUPPORTED_CONFIG_MEMBER_TRUE");
    // The drive's own bit is not enough: the capability stays unpublished until the controller
    // supports it too, which the second run below shows with the same reply.
    EXPECT_FALSE(has("ATTR_NAME_RPI_CAPABLE"));
    control("ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED", "ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE");
    ReadPhysicalDriveInfo::publishRapidParityInitialization(c);
    EXPECT_EQ(value("ATTR_NAME_RPI_CAPABLE"), "ATTR_VALUE_RPI_CAPABLE_TRUE");
}

// The flags 24h have bits 2 and 5 set, and two of the four modes are expected from them. A mode
// whose bit is clear is left out and not published as FALSE.
TEST_F(DriveSteps, WriteBufferModesFollowTheirBits)
{
    PUT_MEMBER(reply, dwMiscDriveFlags, 0x24);
    useReply();
    // Mode E is put on the drive beforehand as if left by an earlier read. Its bit is clear now,
    // so the step has to take the attribute away and not merely refrain from setting it.
    drive.Receive(Core::Attribute("ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E",
                                  Core::AttributeValue("ATTR_VALUE_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E_TRUE")));
    ReadPhysicalDriveInfo::publishWriteBufferModes(c);
    EXPECT_TRUE(drive.hasAttributeAndIsTrue("ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_D"));
    EXPECT_FALSE(has("ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_E"));
    EXPECT_FALSE(has("ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_7"));
    EXPECT_TRUE(drive.hasAttributeAndIsTrue("ATTR_NAME_DRIVE_SUPPORTS_WRITE_BUFFER_MODE_5"));
}

}  // namespace
