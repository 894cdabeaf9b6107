// The array read in process on the raid server: array 0 (logical drive 0
// on drives 0-3) with its drives' identify data and its logical drive's
// configuration set by member name; labels, geometry, space map, status.
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "../deviceinfo/drivetestsupport.h"
#include "array.h"
#include "bufferlayouts.h"
#include "readarrayinfo.h"
#include "simbmicentries.h"

namespace {

using DriveTest::DevicePtr;
// Unique id of the controller. Ids of the devices under it are built by appending to it, as in
// ",A:0", ",LD:1" or ",PD:0.0".
const std::string A = "AC:2967214010";
const char READ_ARRAY[] = "OPERATION_READ_ARRAY_INFO";

// Finds the entry by its number member, not by its place in the list, and returns a reference so
// that writes change the description itself. For an unknown number it marks the test as failed and
// returns the whole description, since some reference has to be returned.
nlohmann::json& LogicalDrive(nlohmann::json& description, unsigned int number)
{
    for (nlohmann::json& l : DriveTest::Controller(description)["bmic"]["logical_drives"])
        if (l["number"] == number)
            return l;
    ADD_FAILURE() << "no logical drive " << number;
    return description;
}

// Base for the tests that read a simulated raid server. Changes to description have to come before
// start(), which hands it over to be installed.
class ArrayRead : public DriveTest::MachineTest {
protected:
    void SetUp() override { description = DriveTest::RaidServer(); }
    void start() { ASSERT_NO_FATAL_FAILURE(install(description)); }
    // Uses EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a
    // value.
    DevicePtr array(unsigned int n = 0)
    {
        DevicePtr found = find(A + ",A:" + std::to_string(n));
        EXPECT_TRUE(found) << n;
        return found;
    }
    // Data drives 0-3 of array 0 answer identify with these members.
    void drives(const nlohmann::json& fields)
    {
        // Writes each given member into the identify data of the four drives and leaves the other
        // members as they are; a member set for one drive afterwards overrides it.
        for (unsigned int n = 0; n < 4; ++n)
            for (auto it = fields.begin(); it != fields.end(); ++it)
                DriveTest::Drive(description, n)["identify"][it.key()] = it.value();
    }
    // Looks the array up again on each call, so the value is the one held at that moment.
    std::string at(const char* name) { return array()->getValueFor(name); }

    nlohmann::json description;
};

// The letters count like spreadsheet columns, with no digit for zero: one letter covers 0 to 25,
// two cover 26 to 701. For 65535, 18278 shorter labels come first, which leaves 47257 = 2 × 17576
// + 17 × 676 + 23 × 26 + 15, that is C, R, X, P.
TEST(ArrayLabels, NumbersBecomeLetters)
{
    const std::map<unsigned short, std::string> cases = {{0, "A"},   {25, "Z"},   {26, "AA"},  {27, "AB"},
                                                         {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {65535, "CRXP"}};
    for (const auto& c : cases)
        EXPECT_EQ(Operations::ReadArrayInfo::arrayLabel(c.first), c.second) << c.first;
}

// The label is derived from the text of the number attribute. " +3" is read as 3 and gives D,
// while "-1" wraps to 65535 in 16 bits and gives CRXP, the same as in the test above.
TEST_F(ArrayRead, TheLabelFollowsTheNumberText)
{
    start();
    DevicePtr a = array();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getValueFor("ATTR_NAME_ARRAY_LABEL"), "A");
    const std::map<std::string, std::string> cases = {{" +3", "D"}, {"-1", "CRXP"}, {"26", "AA"}};
    for (const auto& c : cases) {
        set(a, "ATTR_NAME_ARRAY_NUMBER", c.first);
        Operations::ReadArrayInfo::publishArrayNumber(static_cast<Schema::Array&>(*a));
        EXPECT_EQ(a->getValueFor("ATTR_NAME_ARRAY_LABEL"), c.second) << c.first;
    }
}

// Drives 1 and 2 tie at 800000 blocks with different reserved counts, and the expected 2048 is
// that of drive 1, the earlier one. Blocks of 512 bytes make 800000 blocks 400000 KB and 2048
// blocks 1024 KB. The alignment is the physical block, 512 << 3 = 4096 bytes.
TEST_F(ArrayRead, TheSmallestDataDriveDecidesAndTheAlignmentFollowsThePhysicalBlock)
{
    drives({{"wLogicalBlockSize", 512}, {"bLogicalBlocksPerPhysicalBlockExponent", 3}});
    // Drive 0 is larger, so taking the first drive's count instead of the smallest would give
    // 1000000.
    DriveTest::Drive(description, 0)["identify"]["dwTotalBlocks"] = 1000000;
    DriveTest::Drive(description, 1)["identify"]["dwTotalBlocks"] = 800000;
    DriveTest::Drive(description, 1)["identify"]["dwReservedBlocks"] = 2048;
    DriveTest::Drive(description, 2)["identify"]["dwTotalBlocks"] = 800000;
    DriveTest::Drive(description, 2)["identify"]["dwReservedBlocks"] = 4096;
    DriveTest::Drive(description, 3)["identify"]["dwTotalBlocks"] = 900000;
    LogicalDrive(description, 0)["config"]["dwBlocksPerDrive"] = 4000;
    start();
    EXPECT_EQ(at("ATTR_NAME_TOTAL_BLOCKS_PER_PHYSICAL_DRIVE"), "800000");
    EXPECT_EQ(at("ATTR_NAME_TOTAL_KB_PER_PHYSICAL_DRIVE"), "400000");
    EXPECT_EQ(at("ATTR_NAME_RIS_BLOCKS_PER_PHYSICAL_DRIVE"), "2048");
    EXPECT_EQ(at("ATTR_NAME_RIS_KB_PER_PHYSICAL_DRIVE"), "1024");
    EXPECT_EQ(at("ATTR_NAME_PHYSICAL_DRIVE_BLOCK_SIZE"), "512");
    EXPECT_EQ(at("ATTR_NAME_ALIGNMENT_SIZE"), "4096");
    // 4 × (800000 − 2048 − 4000): the logical drive takes 4000 blocks a drive.
    EXPECT_EQ(at("ATTR_NAME_FREE_BLOCKS"), "3175808");
    EXPECT_EQ(at("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
}

// The physical block size has to fit in 16 bits. Exponent 7 gives 512 << 7 = 65536, one more than
// fits, and 16 and 40 go further still, so the logical size of 512 is reported.
TEST_F(ArrayRead, ExponentsBeyondTheWordGiveTheLogicalBlock)
{
    for (int exponent : {7, 16, 40}) {
        SCOPED_TRACE(exponent);
        description = DriveTest::RaidServer();
        drives({{"wLogicalBlockSize", 512}, {"bLogicalBlocksPerPhysicalBlockExponent", exponent}});
        start();
        EXPECT_EQ(at("ATTR_NAME_ALIGNMENT_SIZE"), "512");
        // Ends the machine of this pass before the next start(). The framework calls TearDown once
        // more after the test body, so it must bear being called twice in a row.
        TearDown();
    }
}

// Usable blocks are total minus reserved, here 1000 − 1000 = 0. With nothing to take a share of,
// both percentages are 0 and do not add up to 100.
TEST_F(ArrayRead, ReservedBlocksThatFillTheDriveLeaveNoUsableSpace)
{
    drives({{"dwTotalBlocks", 1000}, {"dwReservedBlocks", 1000}});
    start();
    EXPECT_EQ(at("ATTR_NAME_FREE_BLOCKS"), "0");
    EXPECT_EQ(at("ATTR_NAME_PERCENT_USED"), "0");
    EXPECT_EQ(at("ATTR_NAME_PERCENT_FREE"), "0");
}

// The used share runs from block 0 to the end of the logical drive, gap included: 4096 + 4000 =
// 8096 of 1048576 is 0.77 percent. An alignment of 4096 bytes is 8 blocks, so 1048576 − 32133 =
// 1016443 rounds up to 1016448, which leaves 32128 and counts as full. With 32136 blocks left the
// share stays at 96.94 percent.
TEST_F(ArrayRead, SpaceMapCases)
{
    struct Case {
        unsigned long long offset;
        unsigned long long perDrive;
        const char* gaps;
        const char* next;
        const char* used;
        const char* status;
    } cases[] = {
        // Starts at 0: no gap; 4000 of 1048576 blocks a drive used.
        {0, 4000, "", "4000", "0.38", "ATTR_VALUE_STATUS_OK"},
        // Starts at 4096 with 512-byte alignment: a gap from 0.
        {4096, 4000, "ATTR_VALUE_ARRAY_HAS_GAPS_TRUE", "8096", "0.77", "ATTR_VALUE_STATUS_LOGICAL_DRIVES_NOT_CONTIGUOUS"},
        // Fewer than 32130 blocks a drive left (the used end rounds up to
        // the drives' 4096-byte alignment): the array counts as full.
        {0, 1048576 - 32128, "", "1016448", "100.00", "ATTR_VALUE_STATUS_OK"},
        {0, 1048576 - 32133, "", "1016448", "100.00", "ATTR_VALUE_STATUS_OK"},
        {0, 1048576 - 32136, "", "1016440", "96.94", "ATTR_VALUE_STATUS_OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SCOPED_TRACE(c.perDrive);
        description = DriveTest::RaidServer();
        // Drives of 1048576 blocks: a few thousand blocks are a visible share.
        drives({{"dwTotalBlocks", 1048576}});
        LogicalDrive(description, 0)["config"]["dwDataOffset"] = c.offset;
        LogicalDrive(description, 0)["config"]["dwBlocksPerDrive"] = c.perDrive;
        start();
        EXPECT_EQ(at("ATTR_NAME_ARRAY_HAS_GAPS"), c.gaps);
        EXPECT_EQ(at("ATTR_NAME_NEXT_DATA_OFFSET"), c.next);
        EXPECT_EQ(at("ATTR_NAME_PERCENT_USED"), c.used);
        // Logical drive 0 is the only one of array 0, so it is the answer in each case.
        EXPECT_EQ(at("ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE"), "0");
        EXPECT_EQ(at("ATTR_NAME_STATUS"), c.status);
        TearDown();
    }
}

// A split-mirror array needs its peer: logical drive 1 (array 1) names
// logical drive 0 (array 0, one logical drive each) as its other half, or a
// signature nobody carries. Without the peer a backup turns orphan and a
// primary turns data, on the array and on its logical drive.
TEST_F(ArrayRead, ASplitMirrorArrayWithoutItsPeerLosesItsPairType)
{
    // Holds only the last part of each constant; the loop puts the prefixes before it. DATA needs
    // a branch of its own there, because its constants lack the SPLIT_MIRROR_SET part.
    struct Case {
        const char* type;
        const char* other;
        const char* arrayType;
        const char* driveType;
    } cases[] = {
        {"BACKUP", "0x1A2B3C00", "BACKUP", "BACKUP"},
        {"BACKUP", "0x0BADF00D", "BACKUP_ORPHAN", "BACKUP_ORPHAN"},
        {"PRIMARY", "0x1A2B3C00", "PRIMARY", "PRIMARY"},
        {"PRIMARY", "0x0BADF00D", "DATA", "DATA"},
    };
    start();
    DevicePtr a = array(1), ld0 = find(A + ",LD:0"), ld1 = find(A + ",LD:1");
    ASSERT_TRUE(a && ld0 && ld1);
    // The outcome is checked on the array and on the logical drive together, which makes sense
    // only if ld1 is a child of this array.
    ASSERT_EQ(a.get(), ld1->pParent().get());
    // The machine is started once, so each pass sets the signatures and both types again;
    // publishArrayType may have rewritten the types in the pass before.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " naming " + c.other);
        set(ld0, "ATTR_NAME_SIGNATURE", "0x1A2B3C00");
        set(ld1, "ATTR_NAME_SIGNATURE", "0x5E5E5E5E");
        set(ld1, "ATTR_NAME_SIGNATURE_OTHER", c.other);
        set(ld1, "ATTR_NAME_LOGICAL_DRIVE_TYPE", std::string("ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_") + c.type);
        set(a, "ATTR_NAME_ARRAY_TYPE", "ATTR_VALUE_ARRAY_TYPE_DATA");
        Operations::ReadArrayInfo::publishArrayType(dynamic_cast<Schema::Array&>(*a));
        const std::string arrayType = std::string(c.arrayType) == "DATA"
                                          ? "ATTR_VALUE_ARRAY_TYPE_DATA"
                                          : std::string("ATTR_VALUE_ARRAY_TYPE_SPLIT_MIRROR_SET_") + c.arrayType;
        const std::string driveType = std::string(c.driveType) == "DATA"
                                          ? "ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA"
                                          : std::string("ATTR_VALUE_LOGICAL_DRIVE_TYPE_SPLIT_MIRROR_SET_") + c.driveType;
        EXPECT_EQ(a->getValueFor("ATTR_NAME_ARRAY_TYPE"), arrayType);
        EXPECT_EQ(ld1->getValueFor("ATTR_NAME_LOGICAL_DRIVE_TYPE"), driveType);
    }
}

// The array carries the array-drive text of its first data drive, as the
// drive has it at the time of the read; a drive without one gives nothing.
TEST_F(ArrayRead, TheFirstDataDrivesArrayDriveTextIsCopied)
{
    start();
    DevicePtr a = array(), first = find(A + ",PD:0.0");
    ASSERT_TRUE(a && first);
    // A value, then none, then another value: a text kept from an earlier read would show in the
    // second or third pass.
    const char* const texts[] = {"ATTR_VALUE_ARRAY_DRIVE_TRUE", "", "a later text"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // Both sides are cleared, so a text left over from the pass before cannot be taken for a
        // copied one.
        first->Clear("ATTR_NAME_ARRAY_DRIVE");
        a->Clear("ATTR_NAME_ARRAY_DRIVE");
        // The empty entry stands for a drive without the attribute, so nothing is set for it.
        if (*text)
            set(first, "ATTR_NAME_ARRAY_DRIVE", text);
        EXPECT_TRUE(perform(a, READ_ARRAY));
        if (*text)
            EXPECT_EQ(a->getValueFor("ATTR_NAME_ARRAY_DRIVE"), text);
        else
            EXPECT_FALSE(a->hasAttribute("ATTR_NAME_ARRAY_DRIVE"));
    }
}

TEST_F(ArrayRead, SummaryStatusRows)
{
    start();
    DevicePtr a = array();
    DevicePtr controller = find(A);
    ASSERT_TRUE(a && controller);
    // A failed logical drive in a healthy array: the drive's own status.
    machine->Controller("ciss-a")->Bmic().replies.insert(machine->Controller("ciss-a")->Bmic().replies.begin(),
                                                         Sim::ReadBmicReply({{"opcode", 0x12}, {"logical", 0},
                                                                             {"fields", {{"bUnitStatus", 1}}}}));
    // The added reply stands at the front of the list, ahead of those already there, and the array
    // has to be read again for it to count.
    EXPECT_TRUE(perform(a, READ_ARRAY));
    EXPECT_EQ(a->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_FAILED");
    // A locked controller wins over everything below it.
    set(controller, "ATTR_NAME_ENCRYPTION_CONTROLLER_LOCKED", "ATTR_VALUE_ENCRYPTION_CONTROLLER_LOCKED_TRUE");
    // The reply with the failure is still in place, so the controller's lock has to outrank a
    // failed logical drive here, not a healthy one.
    EXPECT_TRUE(perform(a, READ_ARRAY));
    EXPECT_EQ(a->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_CBE_WAITING_ON_CONTROLLER_PASSWORD");
}

TEST_F(ArrayRead, AFailedLogicalDriveReadKeepsTheValuesReadBefore)
{
    start();
    DevicePtr a = array();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    // Without this check two empty strings would compare as equal at the end and prove nothing.
    ASSERT_TRUE(a->hasAttribute("ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE"));
    const std::string last = a->getValueFor("ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE");
    // The fault is aimed at one opcode and index 0 and added only after the first read, so that
    // read succeeds and leaves values to keep.
    Sim::BmicFaultSpec fault;
    fault.address.opcode = 0x50;
    fault.address.index = 0;
    fault.fault = Sim::Fault::ControllerStatus(1);
    fault.always = true;
    machine->Controller("ciss-a")->Bmic().faults.push_back(fault);
    const Core::OperationReturn result = perform(a, READ_ARRAY);
    // The operation reports the failure although the array still shows its earlier values, status
    // OK included; a caller has to look at the result to notice.
    EXPECT_FALSE(result);
    EXPECT_EQ(a->getValueFor("ATTR_NAME_STATUS"), "ATTR_VALUE_STATUS_OK");
    // The values of the read before stay, not emptied for the failed one.
    EXPECT_EQ(a->getValueFor("ATTR_NAME_LAST_DELETEABLE_LOGICAL_DRIVE"), last);
    EXPECT_EQ(a->getValueFor("ATTR_NAME_ACCELERATION_MODE"), "ATTR_VALUE_ACCELERATION_MODE_INDEPENDENT");
}

// A kind is given when the drives share it: 0x2001 twice gives OPAL, while 0x2001 and 0x0001 have
// only the lowest bit in common and give NONE. When the lowest bit is set on one drive and not on
// the other, the result is MIXED.
TEST(ArraySelfEncryptingKind, FromTheUsableDrivesAndNoneWithoutThem)
{
    struct Case {
        std::vector<unsigned int> features;
        const char* kind;
    } cases[] = {
        {{}, "ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE"},
        {{0x2001, 0x2001}, "ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_OPAL"},
        {{0x4001}, "ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_ENTERPRISE"},
        {{0x2001, 0x0001}, "ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE"},
        {{0x0001, 0x0000}, "ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_MIXED"},
        {{0x0000}, "ATTR_VALUE_ARRAY_MANAGED_SED_TYPE_NONE"},
    };
    // Compares the characters; EXPECT_EQ on two char pointers would compare addresses.
    for (const Case& k : cases)
        EXPECT_STREQ(Operations::ReadArrayInfo::managedSedType(k.features), k.kind) << k.features.size();
}

// One or more fields written into an otherwise zero reply.
struct Write {
    // The offset and the width are in bytes, and their sum must stay within the layout, since
    // replyWith indexes the reply directly.
    std::size_t offset;
    unsigned long long value;
    unsigned int width;
};

// Builds a reply of exactly the layout's size and stores each value low byte first: 0x01020304
// with width 4 becomes 04 03 02 01. Writes are applied in order, and value bits above the width
// are dropped.
template <class Layout>
std::vector<unsigned char> replyWith(const std::vector<Write>& writes)
{
    std::vector<unsigned char> reply(sizeof(Layout), 0);
    for (const Write& w : writes)
        for (unsigned int i = 0; i < w.width; ++i)
            reply[w.offset + i] = static_cast<unsigned char>(w.value >> (8 * i));
    return reply;
}

// A row writes fields into a zero reply; the decoded value must hold what
// the row says (and so change only where those fields say).
template <class Decoded>
struct DecodeRow {
    const char* what;
    std::vector<Write> writes;
    // A plain function pointer, which is enough because the lambdas in the rows capture nothing.
    bool (*holds)(const Decoded&);
    // Rows may leave this out and are then decoded as without large drives. The volume rows have
    // no use for it.
    bool largeDrives = false;
};

// Layout and Decoded have to be named by the caller, as they cannot be deduced from a braced list
// of rows; Decode is deduced from the function or lambda passed.
template <class Layout, class Decoded, class Decode>
void expectRows(const std::vector<DecodeRow<Decoded>>& rows, Decode decode)
{
    for (const DecodeRow<Decoded>& row : rows) {
        // A named vector, so the bytes are still there while the reader made from its pointer is
        // in use.
        const std::vector<unsigned char> reply = replyWith<Layout>(row.writes);
        EXPECT_TRUE(row.holds(decode(Common::ReplyReader(reply.data(), reply.size()), row.largeDrives))) << row.what;
    }
}

// Takes offsets from the structure itself, so the rows follow if a member moves.
#define PDS(member) offsetof(_PHYSICAL_DRIVE_STATUS, member)

// Flags are tested in pairs, once with just the wanted bit and once with the others: 0x01 and 0xFE
// for usable, 0x10 and 0xFFEF for erasing. The 32-bit block count gives way to the 64-bit one only
// when it is all ones and large drives are on; 0xFFFFFFFE is still taken as a count. A physical
// size past 16 bits, such as 512 << 7 = 65536, falls back to the logical size.
TEST(ArrayDecoders, MemberDriveFieldsComeFromTheirOwnBytesAndBits)
{
    using Operations::ArrayMemberDrive;
    using D = const ArrayMemberDrive&;
    expectRows<_PHYSICAL_DRIVE_STATUS, ArrayMemberDrive>(
        {
            {"usable", {{PDS(bDeviceFlags), 0x01, 1}}, [](D d) { return d.usable && !d.erasing && !d.hotPlugFailure; }},
            {"the other device flags", {{PDS(bDeviceFlags), 0xFE, 1}}, [](D d) { return !d.usable; }},
            {"erasing", {{PDS(wExtraDeviceFlags), 0x10, 2}}, [](D d) { return d.erasing && !d.usable; }},
            {"the other extra flags", {{PDS(wExtraDeviceFlags), 0xFFEF, 2}}, [](D d) { return !d.erasing; }},
            {"hot-plug failure", {{PDS(bLastFailureReason), 0x25, 1}}, [](D d) { return d.hotPlugFailure && !d.usable; }},
            {"another failure", {{PDS(bLastFailureReason), 0x24, 1}}, [](D d) { return !d.hotPlugFailure; }},
            {"total blocks", {{PDS(dwTotalBlocks), 0x01020304, 4}},
             [](D d) { return d.totalBlocks == 0x01020304 && d.reservedBlocks == 0; }},
            {"all ones without large drives",
             {{PDS(dwTotalBlocks), 0xFFFFFFFF, 4}, {PDS(qwBIGTotalBlockCount), 0x123456789, 8}},
             [](D d) { return d.totalBlocks == 0xFFFFFFFFull; }},
            {"all ones with large drives",
             {{PDS(dwTotalBlocks), 0xFFFFFFFF, 4}, {PDS(qwBIGTotalBlockCount), 0x123456789, 8}},
             [](D d) { return d.totalBlocks == 0x123456789ull; }, true},
            {"a count below all ones with large drives",
             {{PDS(dwTotalBlocks), 0xFFFFFFFE, 4}, {PDS(qwBIGTotalBlockCount), 7, 8}},
             [](D d) { return d.totalBlocks == 0xFFFFFFFEull; }, true},
            {"reserved blocks", {{PDS(dwReservedBlocks), 0x0A0B0C0D, 4}},
             [](D d) { return d.reservedBlocks == 0x0A0B0C0Du && d.totalBlocks == 0; }},
            {"logical block alone", {{PDS(wLogicalBlockSize), 512, 2}},
             [](D d) { return d.logicalBlockSize == 512 && d.physicalBlockSize == 512; }},
            {"eight logical blocks a physical one",
             {{PDS(wLogicalBlockSize), 512, 2}, {PDS(bLogicalBlocksPerPhysicalBlockExponent), 3, 1}},
             [](D d) { return d.logicalBlockSize == 512 && d.physicalBlockSize == 4096; }},
            {"an exponent beyond 15",
             {{PDS(wLogicalBlockSize), 1, 2}, {PDS(bLogicalBlocksPerPhysicalBlockExponent), 16, 1}},
             [](D d) { return d.physicalBlockSize == 1; }},
            {"a physical size beyond 16 bits",
             {{PDS(wLogicalBlockSize), 512, 2}, {PDS(bLogicalBlocksPerPhysicalBlockExponent), 7, 1}},
             [](D d) { return d.physicalBlockSize == 512; }},
            {"feature flags", {{PDS(dwDriveFeatureFlags), 0x6001, 4}},
             [](D d) { return d.featureFlags == 0x6001 && !d.usable; }},
        },
        Operations::decodeArrayMemberDrive);
    // An empty reply is no usable drive and no size.
    const ArrayMemberDrive empty = Operations::decodeArrayMemberDrive(Common::ReplyReader(nullptr, 0), true);
    // Large drives are on in this call, yet the absent bytes are not taken for an all-ones count.
    EXPECT_FALSE(empty.usable);
    EXPECT_EQ(empty.totalBlocks, 0u);
}

#undef PDS
#define LDC(member) offsetof(_LOGICAL_DRIVE_CONFIG, member)

// The mode 0x0100 has a zero low byte, so a decoder that read one byte would see no fault
// tolerance. The alignment is 512 << exponent; exponent 31 already needs a 64-bit result, and 32
// gives 0. The value 0xF6 holds the unit flags other than 0x01 and 0x08, the two that are decoded.
TEST(ArrayDecoders, VolumeConfigFieldsAndThePathFailureBit)
{
    using Operations::ArrayVolumeConfig;
    using V = const ArrayVolumeConfig&;
    // The lambda at the end accepts the large-drives flag only to fit expectRows and drops it, as
    // decodeArrayVolumeConfig takes the reply alone.
    expectRows<_LOGICAL_DRIVE_CONFIG, ArrayVolumeConfig>(
        {
            {"no fault tolerance", {}, [](V c) { return !c.faultTolerant && c.alignmentBytes == 512; }},
            {"fault tolerance in the high byte", {{LDC(wFaultToleranceMode), 0x0100, 2}},
             [](V c) { return c.faultTolerant; }},
            {"alignment exponent 3", {{LDC(bZUQScratchPadVolumeAlignExponent), 3, 1}},
             [](V c) { return c.alignmentBytes == 4096; }},
            {"alignment exponent 31", {{LDC(bZUQScratchPadVolumeAlignExponent), 31, 1}},
             [](V c) { return c.alignmentBytes == (512ull << 31); }},
            {"alignment exponent beyond 31", {{LDC(bZUQScratchPadVolumeAlignExponent), 32, 1}},
             [](V c) { return c.alignmentBytes == 0; }},
            {"roaming spares", {{LDC(bMoreUnitFlags), 0x01, 1}}, [](V c) { return c.roamingSpares && !c.ioBypass; }},
            {"I/O bypass", {{LDC(bMoreUnitFlags), 0x08, 1}}, [](V c) { return c.ioBypass && !c.roamingSpares; }},
            {"the other unit flags", {{LDC(bMoreUnitFlags), 0xF6, 1}},
             [](V c) { return !c.ioBypass && !c.roamingSpares; }},
        },
        [](const Common::ReplyReader& reply, bool) { return Operations::decodeArrayVolumeConfig(reply); });

    // One bit of this byte decides: 0x02 alone is a path failure, and 0xFD, the other seven bits
    // together, is not.
    const std::size_t cabling = offsetof(_LOGICAL_DRIVE_STATUS, bRedundantCablingFlags);
    for (const std::pair<unsigned long long, bool>& row : {std::make_pair(0x02ull, true), std::make_pair(0xFDull, false)}) {
        const std::vector<unsigned char> status = replyWith<_LOGICAL_DRIVE_STATUS>({{cabling, row.first, 1}});
        EXPECT_EQ(Operations::decodeArrayVolumePathFailure(Common::ReplyReader(status.data(), status.size())), row.second)
            << row.first;
    }
}

#undef LDC

}  // namespace
