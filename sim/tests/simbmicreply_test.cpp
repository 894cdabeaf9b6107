// Controller (BMIC) replies and faults set by a machine description: the
// CDB addressing, drive maps in both forms, the cut to the transfer length,
// faults by opcode and address.
#include "simbmiclayouts.h"
#include "simbytes.h"
#include "simmachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Sim::BmicLayouts::Offset;

std::unique_ptr<Sim::Machine> Build(const std::string& bmic, std::string* error = nullptr)
{
    const std::string text = R"({"name": "t", "controllers": [{"id": "c", "physical": [], "bmic": )" + bmic + "}]}";
    std::string reason;
    auto machine = Sim::Machine::FromJson(text, &reason);
    if (error)
        *error = reason;
    return machine;
}

// A controller read: opcode, CDB bytes 1-5 and 9, transfer length.
Sim::ScsiReply Read(Sim::ArrayController& c, std::uint8_t opcode, std::uint16_t length, std::uint8_t b1 = 0,
                    std::uint8_t b2 = 0, std::uint8_t b3 = 0, std::uint8_t b4 = 0, std::uint8_t b5 = 0,
                    std::uint8_t b9 = 0, std::uint32_t room = 0xFFFF)
{
    Sim::ScsiCommand command;
    command.cdb = {0x26, b1, b2, b3, b4, b5, opcode, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length), b9};
    command.direction = Sim::ScsiCommand::IN;
    command.dataInLength = room;
    return c.Submit(command, Sim::CommandRecord());
}

TEST(BmicReplies, SixtyFiveIsAddressedByBoxInByteFiveAndSecondIndexInByteFour)
{
    auto m = Build(R"({"replies": [
        {"opcode": "0x65", "box": 2, "second": 5, "fields": {"bBayCount": 12}},
        {"opcode": "0x65", "box": 2, "fields": {"bBayCount": 8}}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    const unsigned bays = Offset("SENSE_BUS_PARAMETERS", "bBayCount");
    Sim::ScsiReply exact = Read(c, 0x65, 1537, 0, 0, 0, 5, 2);
    ASSERT_EQ(exact.dataIn.size(), 1537u);
    EXPECT_EQ(exact.dataIn[bays], 12);
    EXPECT_EQ(Read(c, 0x65, 1537, 0, 0, 0, 0, 2).dataIn[bays], 8);   // any second index
    EXPECT_EQ(Read(c, 0x65, 1537, 0, 0, 0, 2, 5).dataIn[bays], 0);   // bytes swapped: another box
}

TEST(BmicReplies, PhysicalAndLogicalAddressingUseTheirOwnBytes)
{
    auto m = Build(R"({"replies": [
        {"opcode": "0x15", "drive": 300, "lun": 1, "fields": {"wPHYCount": 2}},
        {"opcode": "0x5D", "logical": 258, "fields": {"@0:1": 7}}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    const unsigned phys = Offset("PHYSICAL_DRIVE_STATUS", "wPHYCount");
    // Drive 300 = 12Ch: low byte in CDB byte 2, high in byte 9, LUN in byte 3.
    EXPECT_EQ(Sim::Little16(Read(c, 0x15, 3072, 0, 0x2C, 1, 0, 0, 1).dataIn.data(), phys), 2);
    EXPECT_EQ(Sim::Little16(Read(c, 0x15, 3072, 0, 0x2C, 0, 0, 0, 1).dataIn.data(), phys), 0);
    // Logical drive 258 = 102h: CDB byte 1 low, byte 9 high.
    EXPECT_EQ(Read(c, 0x5D, 1536, 0x02, 0, 0, 0, 0, 1).dataIn[0], 7);
    EXPECT_EQ(Read(c, 0x5D, 1536, 0x02).status, 2);   // no entry for logical drive 2, no answer
}

TEST(BmicReplies, FieldsOfNestedLayoutsListsAndTexts)
{
    auto m = Build(R"({"replies": [{"opcode": "0x66", "fields": {
        "bInternalPortCount": 3,
        "longConnectorNameInternal": ["CN2", "CN10", "CN1"],
        "internalPortInfo[1].sPhysicalPort": "2I",
        "additionalInternalPortInfo": [{"bSASAddress": "hex:5000000000000001", "bConnectionNumber": 2}],
        "boxInquiryData": {"hex": 0}}}]})");
    std::string error;
    EXPECT_FALSE(Build(R"({"replies": [{"opcode": "0x66", "fields": {"bInternalPortCount": 300}}]})", &error));
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
    EXPECT_FALSE(Build(R"({"replies": [{"opcode": "0x66", "fields": {"noSuchMember": 1}}]})", &error));
    EXPECT_NE(error.find("noSuchMember"), std::string::npos) << error;
    // boxInquiryData is no member of the subsystem reply: the whole entry is refused.
    ASSERT_FALSE(m);

    m = Build(R"({"replies": [{"opcode": "0x66", "fields": {
        "bInternalPortCount": 3,
        "longConnectorNameInternal": ["CN2", "CN10", "CN1"],
        "internalPortInfo[1].sPhysicalPort": "2I",
        "additionalInternalPortInfo": [{"bSASAddress": "hex:5000000000000001", "bConnectionNumber": 2}]}}]})");
    ASSERT_TRUE(m);
    Bytes r = Read(*m->Controller("c"), 0x66, 2048).dataIn;
    ASSERT_EQ(r.size(), 2048u);
    EXPECT_EQ(r[Offset("SUBSYSTEM_PARAMETERS", "bInternalPortCount")], 3);
    const unsigned names = Offset("SUBSYSTEM_PARAMETERS", "longConnectorNameInternal");
    EXPECT_EQ(std::string(r.begin() + names + 8, r.begin() + names + 16), "CN10    ");
    EXPECT_EQ(r[Offset("SUBSYSTEM_PARAMETERS", "internalPortInfo") + 12 + 8], '2');
    const unsigned additional = Offset("SUBSYSTEM_PARAMETERS", "additionalInternalPortInfo");
    EXPECT_EQ(r[additional], 0x50);
    EXPECT_EQ(r[additional + 8], 2);
    EXPECT_EQ(Sim::Little32(r.data(), Offset("SUBSYSTEM_PARAMETERS", "dwTotalStructureLength")), 2048u);
}

TEST(BmicReplies, DriveMapsTakeTheFormOfTheUnitLimit)
{
    const std::string replies = R"("replies": [{"opcode": "0x65", "box": 0, "maps": {"pbBigInstalledDriveMap": [1, 9, 140]}},
        {"opcode": "0x12", "logical": 0, "maps": {"pbBigActiveSpareMap": [9], "pbBigSpareToReplaceMap": {"9": 4, "150": 140}}}])";
    // 128 units: 4-byte and 16-byte maps; drive 140 lies beyond them.
    auto small = Build("{" + replies + "}");
    ASSERT_TRUE(small);
    Bytes r = Read(*small->Controller("c"), 0x65, 1537).dataIn;
    ASSERT_EQ(r.size(), 1537u);
    const unsigned big = Offset("SENSE_BUS_PARAMETERS", "pbBigInstalledDriveMap");
    EXPECT_EQ(r[big], 0x02);
    EXPECT_EQ(r[big + 1], 0x02);
    EXPECT_EQ(Sim::Little32(r.data(), Offset("SENSE_BUS_PARAMETERS", "dwInstalledDriveMap")), 0x202u);
    Bytes s = Read(*small->Controller("c"), 0x12, 3584).dataIn;
    EXPECT_EQ(s[Offset("LOGICAL_DRIVE_STATUS", "pbBigActiveSpareMap") + 1], 0x02);
    EXPECT_EQ(s[Offset("LOGICAL_DRIVE_STATUS", "pbBigSpareToReplaceMap") + 9], 4);

    // 1024 units: extended maps appended, found through their offsets.
    auto wide = Build(R"({"max_physical": 1024, )" + replies + "}");
    ASSERT_TRUE(wide);
    r = Read(*wide->Controller("c"), 0x65, 0xFFFF).dataIn;
    const unsigned at = Sim::Little16(r.data(), Offset("SENSE_BUS_PARAMETERS", "wOffsetToExtendedInstalledDriveMap"));
    ASSERT_GE(at, 1537u);
    ASSERT_EQ(r.size(), at + 128u);
    EXPECT_EQ(r[at + 140 / 8], 1u << (140 % 8));
    EXPECT_EQ(r[big], 0);
    EXPECT_EQ(Sim::Little32(r.data(), Offset("SENSE_BUS_PARAMETERS", "dwTotalStructureLength")), r.size());
    s = Read(*wide->Controller("c"), 0x12, 0xFFFF).dataIn;
    const unsigned replace = Sim::Little16(s.data(), Offset("LOGICAL_DRIVE_STATUS", "wOffsetToExtendedSpareToReplaceMap"));
    ASSERT_LE(replace + 2048u, s.size());
    EXPECT_EQ(Sim::Little16(s.data(), replace + 2 * 150), 140);
    EXPECT_EQ(Sim::Little16(s.data(), replace + 2 * 9), 4);
}

TEST(BmicReplies, CutToTheTransferLengthAndTheRoomGiven)
{
    auto m = Build(R"({"replies": [{"opcode": "0x78", "fields": {"@0:1": 1}}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    EXPECT_EQ(Read(c, 0x78, 1516).dataIn.size(), 1516u);
    EXPECT_EQ(Read(c, 0x78, 100).dataIn.size(), 100u);
    EXPECT_EQ(Read(c, 0x78, 1516, 0, 0, 0, 0, 0, 0, 64).dataIn.size(), 64u);
    // A read no entry and no answer covers is refused.
    EXPECT_EQ(Read(c, 0x5C, 4096).status, 2);
}

TEST(BmicReplies, FaultsHitOneOpcodeAtOneAddress)
{
    auto m = Build(R"({"logical_drives": [{"number": 1, "data": [4, 5]}], "faults": [
        {"opcode": "0x12", "logical": 1, "kind": "command_status", "status": 4},
        {"opcode": "0x65", "box": 3, "kind": "check_condition", "sense": [5, 36, 0], "times": 0},
        {"opcode": "0x15", "drive": 2, "kind": "short", "length": 10}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    EXPECT_FALSE(Read(c, 0x12, 3584, 0).faulted);          // logical drive 0 unharmed
    Sim::ScsiReply failed = Read(c, 0x12, 3584, 1);
    EXPECT_TRUE(failed.hasCommandStatus);
    EXPECT_EQ(failed.commandStatus, 4);
    EXPECT_FALSE(Read(c, 0x12, 3584, 1).faulted);          // once only
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read(c, 0x65, 1537, 0, 0, 0, 0, 3).status, 2);   // every time
    EXPECT_EQ(Read(c, 0x15, 3072, 0, 2).dataIn.size(), 10u);
    EXPECT_EQ(Read(c, 0x15, 3072, 0, 2).dataIn.size(), 3072u);
}

TEST(BmicReplies, BadEntriesAreRefusedWithTheReason)
{
    const struct
    {
        const char* bmic;
        const char* reason;
    } cases[] = {
        {R"({"replies": [{"fields": {}}]})", "opcode"},
        {R"({"replies": [{"opcode": "0x65", "fields": {"bBayCount": "far too long a text"}}]})", "longer"},
        {R"({"replies": [{"opcode": "0x65", "maps": {"pbBigNoMap": [1]}}]})", "pbBigNoMap"},
        {R"({"replies": [{"opcode": "0x65", "fields": {"bSEPDeviceTypes[99]": 1}}]})", "bSEPDeviceTypes"},
        {R"({"faults": [{"opcode": "0x12", "kind": "explode"}]})", "explode"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Build(c.bmic, &error)) << c.bmic;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace
