// Controller (BMIC) replies and faults set by a machine description: the
// CDB addressing, drive maps in both forms, the cut to the transfer length,
// faults by opcode and address.
#include "simbmicentries.h"
#include "simbmiclayouts.h"
#include "simaacraidlayout.h"
#include "simbytes.h"
#include "simmachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Sim::BmicLayouts::Offset;

// Each test builds its own machine, so faults used up or configurations written in one do not
// reach another. When error is given it is overwritten on success too.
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
    // The length in the CDB and the room for data are separate limits. The default room of FFFFh
    // is never below a 16-bit length, so only a test that passes a smaller room sees the second
    // cut.
    Sim::ScsiCommand command;
    command.cdb = {0x26, b1, b2, b3, b4, b5, opcode, static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length), b9};
    command.direction = Sim::ScsiCommand::IN;
    command.dataInLength = room;
    return c.Submit(command, Sim::CommandRecord());
}

TEST(BmicReplies, SixtyFiveIsAddressedByBoxInByteFiveAndSecondIndexInByteFour)
{
    // Two entries share box 2: one is bound to second index 5, the other names none and so answers
    // for the remaining indexes.
    auto m = Build(R"({"replies": [
        {"opcode": "0x65", "box": 2, "second": 5, "fields": {"bBayCount": 12}},
        {"opcode": "0x65", "box": 2, "fields": {"bBayCount": 8}}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    const unsigned bays = Offset("SENSE_BUS_PARAMETERS", "bBayCount");
    // The last two arguments are CDB bytes 4 and 5, so this asks for second index 5 of box 2.
    Sim::ScsiReply exact = Read(c, 0x65, 1537, 0, 0, 0, 5, 2);
    ASSERT_EQ(exact.dataIn.size(), 1537u);
    EXPECT_EQ(exact.dataIn[bays], 12);
    EXPECT_EQ(Read(c, 0x65, 1537, 0, 0, 0, 0, 2).dataIn[bays], 8);   // any second index
    EXPECT_EQ(Read(c, 0x65, 1537, 0, 0, 0, 2, 5).dataIn[bays], 0);   // bytes swapped: another box
}

TEST(BmicReplies, PhysicalAndLogicalAddressingUseTheirOwnBytes)
{
    // The key "@0:1" names a place in the reply and not a member; its 7 is read back at byte 0
    // below.
    auto m = Build(R"({"replies": [
        {"opcode": "0x15", "drive": 300, "lun": 1, "fields": {"wPHYCount": 2,
            "bMultiPathPort": ["2E", "3E"], "bLongConnectorName": ["CN1", "CN10"]}},
        {"opcode": "0x5D", "logical": 258, "fields": {"@0:1": 7}}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    const unsigned phys = Offset("PHYSICAL_DRIVE_STATUS", "wPHYCount");
    // Drive 300 = 12Ch: low byte in CDB byte 2, high in byte 9, LUN in byte 3.
    const Bytes identify = Read(c, 0x15, 3072, 0, 0x2C, 1, 0, 0, 1).dataIn;
    ASSERT_EQ(identify.size(), 3072u);
    EXPECT_EQ(Sim::Little16(identify.data(), phys), 2);
    const unsigned ports = Offset("PHYSICAL_DRIVE_STATUS", "bMultiPathPort");
    // The two-character ports lie side by side without terminators, so "2E" and "3E" read as
    // "2E3E".
    EXPECT_EQ(std::string(identify.begin() + ports, identify.begin() + ports + 4), "2E3E");
    const unsigned names = Offset("PHYSICAL_DRIVE_STATUS", "bLongConnectorName");
    // Connector names take 8 bytes each, filled up with spaces, so the second name starts 8 bytes
    // in.
    EXPECT_EQ(std::string(identify.begin() + names + 8, identify.begin() + names + 16), "CN10    ");
    // Same drive but LUN 0 in byte 3: the entry asks for LUN 1, so its PHY count must not appear.
    EXPECT_EQ(Sim::Little16(Read(c, 0x15, 3072, 0, 0x2C, 0, 0, 0, 1).dataIn.data(), phys), 0);
    // Logical drive 258 = 102h: CDB byte 1 low, byte 9 high.
    EXPECT_EQ(Read(c, 0x5D, 1536, 0x02, 0, 0, 0, 0, 1).dataIn[0], 7);
    EXPECT_EQ(Read(c, 0x5D, 1536, 0x02).dataIn.at(0), 0);   // logical drive 2: the computed answer
}

TEST(BmicReplies, FieldsOfNestedLayoutsListsAndTexts)
{
    // This description is meant to fail, because of its last member; the result is checked further
    // down, after two more refusals.
    auto m = Build(R"({"replies": [{"opcode": "0x66", "fields": {
        "bInternalPortCount": 3,
        "longConnectorNameInternal": ["CN2", "CN10", "CN1"],
        "internalPortInfo[1].sPhysicalPort": "2I",
        "additionalInternalPortInfo": [{"bSASAddress": "hex:5000000000000001", "bConnectionNumber": 2}],
        "boxInquiryData": {"hex": 0}}}]})");
    std::string error;
    // 300 is more than the one-byte count can hold, and the value is refused, not cut to 44.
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
    // Element 1 starts 12 bytes into the array and its sPhysicalPort 8 bytes into the element, so
    // this is the first character of "2I".
    EXPECT_EQ(r[Offset("SUBSYSTEM_PARAMETERS", "internalPortInfo") + 12 + 8], '2');
    const unsigned additional = Offset("SUBSYSTEM_PARAMETERS", "additionalInternalPortInfo");
    // The bytes of a "hex:" text are stored in the order written, so 50h comes first, and the
    // connection number follows the eight address bytes.
    EXPECT_EQ(r[additional], 0x50);
    EXPECT_EQ(r[additional + 8], 2);
    EXPECT_EQ(Sim::Little32(r.data(), Offset("SUBSYSTEM_PARAMETERS", "dwTotalStructureLength")), 2048u);
}

// The same two entries are loaded with the default unit limit and with 1024 units, to show that
// one list of drive numbers is written as compact maps or as extended maps depending on the limit.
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
    // Bit n % 8 of byte n / 8 stands for drive n: drive 1 is bit 1 of byte 0 and drive 9 is bit 1
    // of byte 1, so both bytes are 02h.
    EXPECT_EQ(r[big], 0x02);
    EXPECT_EQ(r[big + 1], 0x02);
    // The 4-byte map holds the same drives as one little-endian number: 1 << 1 plus 1 << 9 is
    // 202h.
    EXPECT_EQ(Sim::Little32(r.data(), Offset("SENSE_BUS_PARAMETERS", "dwInstalledDriveMap")), 0x202u);
    Bytes s = Read(*small->Controller("c"), 0x12, 3584).dataIn;
    EXPECT_EQ(s[Offset("LOGICAL_DRIVE_STATUS", "pbBigActiveSpareMap") + 1], 0x02);
    // Not a bit map: one byte for each spare, at the spare's number, holding the drive it
    // replaces. Spare 9 replaces drive 4.
    EXPECT_EQ(s[Offset("LOGICAL_DRIVE_STATUS", "pbBigSpareToReplaceMap") + 9], 4);

    // 1024 units: extended maps in the reserved bytes closing the reply,
    // found through their offsets; the reply grows only once that room is
    // spent (the 188 reserved bytes of 65h hold one 128-byte map, not two).
    auto wide = Build(R"({"max_physical": 1024, )" + replies + "}");
    ASSERT_TRUE(wide);
    r = Read(*wide->Controller("c"), 0x65, 0xFFFF).dataIn;
    // Extended maps have no fixed place; a reader must take the offset from the reply, as is done
    // here.
    const unsigned at = Sim::Little16(r.data(), Offset("SENSE_BUS_PARAMETERS", "wOffsetToExtendedInstalledDriveMap"));
    EXPECT_EQ(at, Offset("SENSE_BUS_PARAMETERS", "reserved1"));
    const unsigned bus = Sim::Little16(r.data(), Offset("SENSE_BUS_PARAMETERS", "wOffsetToExtendedBusMap"));
    // A map for 1024 units takes 1024 / 8 = 128 bytes, so the second map begins right after the
    // first and the reply ends 128 bytes later.
    EXPECT_EQ(bus, at + 128u);
    ASSERT_EQ(r.size(), bus + 128u);
    // Drive 140, dropped from the small form, is now bit 4 of byte 17.
    EXPECT_EQ(r[at + 140 / 8], 1u << (140 % 8));
    // The compact map stays empty once the extended form is in use, although drive 1 would fit in
    // it.
    EXPECT_EQ(r[big], 0);
    EXPECT_EQ(Sim::Little32(r.data(), Offset("SENSE_BUS_PARAMETERS", "dwTotalStructureLength")), r.size());
    s = Read(*wide->Controller("c"), 0x12, 0xFFFF).dataIn;
    ASSERT_EQ(s.size(), 3584u);
    const unsigned replace = Sim::Little16(s.data(), Offset("LOGICAL_DRIVE_STATUS", "wOffsetToExtendedSpareToReplaceMap"));
    // The extended replacement array has a 16-bit number for each of the 1024 units, 2048 bytes in
    // all, and must still end inside the reply.
    ASSERT_LE(replace + 2048u, s.size());
    // Spare 150 is found at byte 300 of the array. The wider numbers can hold drives above 255.
    EXPECT_EQ(Sim::Little16(s.data(), replace + 2 * 150), 140);
    EXPECT_EQ(Sim::Little16(s.data(), replace + 2 * 9), 4);
}

// A 12h reply keeps its 3584 bytes whatever the unit limit: with more than
// 128 units the failed, replacement and active-spare maps and the 16-bit
// spare-to-replace array lie in its reserved tail, apart from each other,
// and the reported total stays 3584, so a reader given 3584 bytes finds them
// all. Maps an entry writes over the model's answer take the model's place.
TEST(BmicReplies, LogicalDriveStatusHoldsItsExtendedMapsInsideItsLength)
{
    // The first pass reads the model's own answer; the second adds an entry that replaces only the
    // active-spare map, with drive 199.
    for (const std::string& entry : {std::string(), std::string(R"(, "replies": [{"opcode": "0x12", "logical": 0,
                                        "maps": {"pbBigActiveSpareMap": [199]}}])")}) {
        SCOPED_TRACE(entry.empty() ? "model only" : "entry over the model");
        auto m = Build(R"({"max_physical": 200, "logical_drives": [{"number": 0, "data": [1, 2, 140],
            "failed": [140], "rebuilding": [2], "active_spares": [150], "spare_to_replace": {"150": 140}}])" +
                       entry + "}");
        ASSERT_TRUE(m);
        const Bytes s = Read(*m->Controller("c"), 0x12, 3584).dataIn;
        ASSERT_EQ(s.size(), 3584u);
        EXPECT_EQ(Sim::Little32(s.data(), Offset("LOGICAL_DRIVE_STATUS", "dwTotalStructureLength")), 3584u);
        // Reads one of the offset fields of the reply. The maps below are looked up through these
        // and not at assumed places.
        auto place = [&](const char* field) {
            return static_cast<unsigned>(Sim::Little16(s.data(), Offset("LOGICAL_DRIVE_STATUS", field)));
        };
        const unsigned failed = place("wOffsetToExtendedDriveFailureMap");
        const unsigned replacement = place("wOffsetToExtendedReplacementDriveMap");
        const unsigned active = place("wOffsetToExtendedActiveSpareMap");
        const unsigned replace = place("wOffsetToExtendedSpareToReplaceMap");
        const unsigned tail = Offset("LOGICAL_DRIVE_STATUS", "reserved1");
        // With 200 units a bit map is 200 / 8 = 25 bytes and the 16-bit array 400 bytes. Each must
        // begin in the reserved tail and end before byte 3584.
        for (unsigned at : {failed, replacement, active})
            EXPECT_TRUE(at >= tail && at + 25u <= 3584u) << at;
        EXPECT_TRUE(replace >= tail && replace + 400u <= 3584u) << replace;
        EXPECT_NE(failed, replacement);
        EXPECT_NE(replacement, active);
        EXPECT_EQ(s[failed + 140 / 8], 1u << (140 % 8));
        // Drive 2 is rebuilding, so it is bit 2 of the replacement map; the next check makes sure
        // it is not counted as failed too.
        EXPECT_EQ(s[replacement + 0], 1u << 2);
        EXPECT_EQ(s[failed + 0], 0);
        // Spare 150 is bit 6 of byte 18. Spare 199, in the second pass, is bit 7 of byte 24, the
        // very last bit of a 25-byte map.
        const unsigned spare = entry.empty() ? 150 : 199;
        EXPECT_EQ(s[active + spare / 8], 1u << (spare % 8));
        // True in both passes: the entry gives no replacement map, so the model's pair of 150 and
        // 140 must survive it.
        EXPECT_EQ(Sim::Little16(s.data(), replace + 2 * 150), 140);
        // Nothing lands in the 16-byte maps.
        EXPECT_EQ(s[Offset("LOGICAL_DRIVE_STATUS", "pbBigReplacementDriveMap")], 0);
    }
}

TEST(BmicReplies, CutToTheTransferLengthAndTheRoomGiven)
{
    auto m = Build(R"({"replies": [{"opcode": "0x78", "fields": {"@0:1": 1}}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    EXPECT_EQ(Read(c, 0x78, 1516).dataIn.size(), 1516u);
    EXPECT_EQ(Read(c, 0x78, 100).dataIn.size(), 100u);
    // The CDB asks for 1516 bytes but the caller has room for 64, and the smaller of the two wins.
    EXPECT_EQ(Read(c, 0x78, 1516, 0, 0, 0, 0, 0, 0, 64).dataIn.size(), 64u);
    // A read no entry and no answer covers is refused.
    EXPECT_EQ(Read(c, 0x5C, 4096).status, 2);
}

TEST(BmicReplies, FaultsHitOneOpcodeAtOneAddress)
{
    // A fault without "times" strikes once, while "times": 0 strikes on every matching command.
    // The address key picks the target: logical drive, box or physical drive.
    auto m = Build(R"({"logical_drives": [{"number": 1, "data": [4, 5]}], "faults": [
        {"opcode": "0x12", "logical": 1, "kind": "command_status", "status": 4},
        {"opcode": "0x65", "box": 3, "kind": "check_condition", "sense": [5, 36, 0], "times": 0},
        {"opcode": "0x15", "drive": 2, "kind": "short", "length": 10}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    EXPECT_FALSE(Read(c, 0x12, 3584, 0).faulted);          // logical drive 0 unharmed
    // Byte 1 carries the logical drive, so the same opcode that passed for drive 0 now meets the
    // fault, which shows as a command status and not as a SCSI status.
    Sim::ScsiReply failed = Read(c, 0x12, 3584, 1);
    EXPECT_TRUE(failed.hasCommandStatus);
    EXPECT_EQ(failed.commandStatus, 4);
    EXPECT_FALSE(Read(c, 0x12, 3584, 1).faulted);          // once only
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Read(c, 0x65, 1537, 0, 0, 0, 0, 3).status, 2);   // every time
    // The short fault cuts one reply to 10 bytes and is then used up, so the second identical read
    // is whole.
    EXPECT_EQ(Read(c, 0x15, 3072, 0, 2).dataIn.size(), 10u);
    EXPECT_EQ(Read(c, 0x15, 3072, 0, 2).dataIn.size(), 3072u);
}

// A controller command status fault given without its status is a failed
// command on every route: on the aacraid route the status is the SRB
// status, where 01h would be success (and 00h is taken as done).
TEST(BmicReplies, ACommandStatusFaultWithoutItsStatusFailsOnTheAacraidRoute)
{
    std::string error;
    auto machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    // The fault is put straight into the controller's list, after the machine was loaded, and
    // names no status on purpose.
    machine->Controller("aac-a")->Bmic().faults.push_back(
        Sim::ReadBmicFault({{"opcode", "0x11"}, {"kind", "command_status"}}));
    std::vector<std::uint8_t> data(1024);
    std::uint8_t srb[256] = {0};
    Sim::PutLittle32(srb, Sim::Aacraid::kSrbChannel, 3);
    Sim::PutLittle32(srb, Sim::Aacraid::kSrbFlags, Sim::Aacraid::kSrbDataIn);
    Sim::PutLittle32(srb, Sim::Aacraid::kSrbCount, Sim::Aacraid::kSrbWithData);
    Sim::PutLittle32(srb, Sim::Aacraid::kSrbCdbSize, 10);
    // Read of opcode 11h with a length of 0400h, which is 1024 bytes and equals the size of the
    // data buffer.
    const std::uint8_t cdb[10] = {0x26, 0, 0, 0, 0, 0, 0x11, 0x04, 0x00, 0};
    std::copy(cdb, cdb + sizeof cdb, srb + Sim::Aacraid::kSrbCdb);
    Sim::PutLittle32(srb, Sim::Aacraid::kSrbSgCount, 1);
    // The data address is that of the local buffer, passed as two 32-bit halves, so the buffer
    // must live until the ioctl has returned.
    const std::uint64_t address = reinterpret_cast<std::uintptr_t>(data.data());
    Sim::PutLittle32(srb, Sim::Aacraid::kSrbSgAddressLow, static_cast<std::uint32_t>(address));
    Sim::PutLittle32(srb, Sim::Aacraid::kSrbSgAddressHigh, static_cast<std::uint32_t>(address >> 32));
    Sim::PutLittle32(srb, Sim::Aacraid::kSrbSgByteCount, static_cast<std::uint32_t>(data.size()));
    // The ioctl itself succeeds; the failure of the command shows only in the SRB status.
    ASSERT_EQ(machine->Node("/dev/aac0")->Ioctl(Sim::Aacraid::kSendRawSrb, srb), 0);
    // The reply is written into the same block, straight after the request, so it is read from
    // kSrbWithData on.
    const std::uint32_t status = Sim::Little32(srb, Sim::Aacraid::kSrbWithData + Sim::Aacraid::kReplySrbStatus);
    EXPECT_NE(status, Sim::Aacraid::kSrbSuccess);
    EXPECT_NE(status, 0u);
    // The command reached the controller, which failed it.
    EXPECT_FALSE(machine->Controller("aac-a")->Log().empty());
}

// An older firmware's reply: cut to its length, which its reply-length
// field reports (a "short" reply keeps the field as it was).
TEST(BmicReplies, AnOlderReplyIsCutAndReportsItsLength)
{
    // The two kinds differ in one thing: "older" also corrects the length field to 455, while
    // "short" leaves it saying 2048 in a reply of 600 bytes.
    auto m = Build(R"({"faults": [{"opcode": "0x11", "kind": "older", "length": 455, "times": 0},
        {"opcode": "0x66", "kind": "short", "length": 600}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    const unsigned total = Offset("IDENTIFY_CONTROLLER", "dwTotalStructureLength");
    // Two rounds, because "times": 0 must keep the fault in force.
    for (int i = 0; i < 2; ++i) {
        const Sim::ScsiReply older = Read(c, 0x11, 1024);
        ASSERT_EQ(older.dataIn.size(), 455u);
        EXPECT_EQ(Sim::Little32(older.dataIn.data(), total), 455u);
    }
    const Sim::ScsiReply cut = Read(c, 0x66, 2048);
    ASSERT_EQ(cut.dataIn.size(), 600u);
    EXPECT_EQ(Sim::Little32(cut.dataIn.data(), Offset("SUBSYSTEM_PARAMETERS", "dwTotalStructureLength")), 2048u);
}

TEST(BmicReplies, FaultsHitWritesAndBlockCommandsOfOneDrive)
{
    // The first fault is limited to writes of logical drive 0, the second to block reads whose
    // "index", CDB byte 1, is 1. Each strikes once.
    auto m = Build(R"({"blocks": [{"drive": 1, "lba": 0, "hex": "EE"}], "faults": [
        {"opcode": "0x51", "write": true, "logical": 0, "kind": "check_condition"},
        {"opcode": "0x20", "index": 1, "kind": "errno", "error": 5}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    Sim::ScsiCommand write;
    // 27h marks a controller write, with the opcode still in byte 6. The length 0400h matches the
    // 1024 bytes of data given.
    write.cdb = {0x27, 0, 0, 0, 0, 0, 0x51, 0x04, 0x00, 0};
    write.direction = Sim::ScsiCommand::OUT;
    write.dataOut.assign(1024, 1);
    EXPECT_EQ(c.Submit(write, Sim::CommandRecord()).status, 2);
    EXPECT_TRUE(c.Bmic().written[0x51].empty());   // refused: nothing kept
    // The fault is spent, so the same command now passes. The list under 51h then holds one
    // payload, which shows the refused attempt left nothing behind.
    EXPECT_EQ(c.Submit(write, Sim::CommandRecord()).status, 0);
    EXPECT_EQ(c.Bmic().written[0x51].size(), 1u);

    // Block read of drive 1 (CDB byte 1), LBA 0, one block.
    Sim::ScsiCommand block;
    block.cdb = {0x26, 1, 0, 0, 0, 0, 0x20, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    block.direction = Sim::ScsiCommand::IN;
    block.dataInLength = 512;
    // An errno fault comes back in the reply's error member and not as a SCSI status.
    EXPECT_EQ(c.Submit(block, Sim::CommandRecord()).error, 5);
    const Sim::ScsiReply read = c.Submit(block, Sim::CommandRecord());
    ASSERT_EQ(read.dataIn.size(), 512u);
    // The description gives only the first byte of the block, yet a full 512-byte block is
    // returned.
    EXPECT_EQ(read.dataIn[0], 0xEE);
}

TEST(BmicLogicalDrives, StatusConfigurationAndPairsFollowTheLogicalDriveKeys)
{
    // Logical drive 0 has mirror pairs and no spares; logical drive 1 has spares and a list of
    // original drives that differs from its present ones. The checks below rely on this contrast.
    auto m = Build(R"({"surface_delay": 1, "logical_drives": [
        {"number": 0, "data": [0, 1, 2, 3], "paired": {"0": 2, "2": 0, "1": 3, "3": 1}},
        {"number": 1, "data": [4, 5, 6], "spares": [7, 8], "active_spares": [7], "spare_to_replace": {"7": 5},
         "original": [4, 5, 6, 12]}]})");
    ASSERT_TRUE(m);
    auto& c = *m->Controller("c");
    const Bytes status = Read(c, 0x12, 3584, 1).dataIn;
    EXPECT_EQ(status[Offset("LOGICAL_DRIVE_STATUS", "pbBigActiveSpareMap")], 0x80);   // 7 only, not 8
    EXPECT_EQ(status[Offset("LOGICAL_DRIVE_STATUS", "pbBigSpareToReplaceMap") + 7], 5);

    const Bytes config = Read(c, 0x50, 1024, 1).dataIn;
    // Bit 02h is set for logical drive 1, which has spares, and is checked to be clear for logical
    // drive 0, which has none.
    EXPECT_EQ(config[Offset("LOGICAL_DRIVE_CONFIG", "bConfigurationFlags")] & 0x02, 0x02);
    // Only the data drives 4, 5 and 6 are counted; spares 7 and 8 are not.
    EXPECT_EQ(Sim::Little16(config.data(), Offset("LOGICAL_DRIVE_CONFIG", "wAssignedDrives")), 3);
    // 55h answers from the "original" list: drives 4, 5 and 6 are 10h + 20h + 40h = 70h in byte 0,
    // and drive 12 is bit 4 of byte 1.
    const Bytes original = Read(c, 0x55, 1024, 1).dataIn;
    const unsigned map = Offset("LOGICAL_DRIVE_CONFIG", "pbBigDriveAssignmentMap");
    EXPECT_EQ(original[map], 0x70);
    EXPECT_EQ(original[map + 1], 0x10);   // drive 12
    EXPECT_EQ(Read(c, 0x50, 1024, 0).dataIn[Offset("LOGICAL_DRIVE_CONFIG", "bConfigurationFlags")] & 0x02, 0);

    const Bytes pairs = Read(c, 0x5D, 1536, 0).dataIn;
    // The pair list is an array of 16-bit numbers indexed by drive: drive 0 is paired with 2, and
    // drive 3, at byte 6, with 1.
    EXPECT_EQ(Sim::Little16(pairs.data(), 0), 2);
    EXPECT_EQ(Sim::Little16(pairs.data(), 2 * 3), 1);
    EXPECT_EQ(Sim::Little16(Read(c, 0x70, 7168).dataIn.data(), Offset("SURFACE_STATUS", "wSurfaceDelay")), 1);

    // A written configuration is what the controller reports from then on.
    Sim::ScsiCommand write;
    // CDB byte 1 is 1, so the write goes to logical drive 1. The last check reads drive 0 to show
    // that it has not changed.
    write.cdb = {0x27, 1, 0, 0, 0, 0, 0x51, 0x04, 0x00, 0};
    write.direction = Sim::ScsiCommand::OUT;
    write.dataOut.assign(1024, 0);
    write.dataOut[Offset("LOGICAL_DRIVE_CONFIG", "dwDataOffset")] = 0x22;
    c.Submit(write, Sim::CommandRecord());
    EXPECT_EQ(Read(c, 0x50, 1024, 1).dataIn[Offset("LOGICAL_DRIVE_CONFIG", "dwDataOffset")], 0x22);
    EXPECT_EQ(Read(c, 0x50, 1024, 0).dataIn[Offset("LOGICAL_DRIVE_CONFIG", "dwDataOffset")], 0);
}

TEST(BmicPhysicalEntries, ADriveNumberGivesTheAddressDiscoveryReadsBack)
{
    // The entries give only drive numbers, no addresses. Drive 300 is above 255, so its number
    // needs both the low and the high CDB byte in the read below.
    const std::string text = R"({"name": "t", "controllers": [{"id": "c", "physical": [
        {"drive": 20, "type": 1, "flags": 1, "serial": "TAPE"}, {"drive": 300, "type": 2, "serial": "D300"}],
        "bmic": {"max_physical": 512}}]})";
    std::string error;
    auto m = Sim::Machine::FromJson(text, &error);
    ASSERT_TRUE(m) << error;
    auto& entries = m->Controller("c")->PhysicalEntries();
    ASSERT_EQ(entries.size(), 2u);
    std::uint16_t number = 0;
    // DriveNumber works the number out from the entry itself, so getting 20 and 300 back shows
    // that the address made from the number can be decoded again.
    ASSERT_TRUE(Sim::ArrayController::DriveNumber(entries[0], number));
    EXPECT_EQ(number, 20);
    ASSERT_TRUE(Sim::ArrayController::DriveNumber(entries[1], number));
    EXPECT_EQ(number, 300);
    // 15h answers at that number with the drive's identity.
    const Bytes identify = Read(*m->Controller("c"), 0x15, 3072, 0, 0x2C, 0, 0, 0, 1).dataIn;
    const unsigned serial = Offset("PHYSICAL_DRIVE_STATUS", "sDriveSerialNumber");
    EXPECT_EQ(std::string(identify.begin() + serial, identify.begin() + serial + 4), "D300");
}

TEST(BmicReplies, BadEntriesAreRefusedWithTheReason)
{
    const struct
    {
        const char* bmic;
        // A piece of the expected message, mostly the offending name or value, so that a refusal
        // for some other reason does not pass.
        const char* reason;
    } cases[] = {
        {R"({"replies": [{"fields": {}}]})", "opcode"},
        {R"({"replies": [{"opcode": "0x65", "fields": {"sPhysicalPort": "far too long a text"}}]})", "longer"},
        {R"({"replies": [{"opcode": "0x65", "fields": {"bBayCount": "many"}}]})", "not a number"},
        {R"({"replies": [{"opcode": "0x65", "maps": {"pbBigNoMap": [1]}}]})", "pbBigNoMap"},
        {R"({"replies": [{"opcode": "0x65", "fields": {"bSEPDeviceTypes[99]": 1}}]})", "bSEPDeviceTypes"},
        {R"({"faults": [{"opcode": "0x12", "kind": "explode"}]})", "explode"},
        {R"({"faults": [{"opcode": "0x15", "kind": "older", "length": 100}]})", "reply-length field"},
    };
    // Each description has a single thing wrong and must give no machine at all; the bad entry is
    // not just left out.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Build(c.bmic, &error)) << c.bmic;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

} // namespace

namespace {

// The example machine of the keys: its controller answers the entries
// through the CISS generic node as it does through the model.
TEST(BmicExampleMachine, DescriptionLoadsAndAnswersThroughItsNode)
{
    std::string error;
    // Loaded from a file and not from text in the test, so a change to that description can make
    // the checks below fail.
    auto m = Sim::Machine::FromFile(std::string(VORN_SIM_TEST_MACHINES) + "/controller-replies.json", &error);
    ASSERT_TRUE(m) << error;
    auto& c = *m->Controller("ctl");
    const Bytes ports = Read(c, 0x66, 2048).dataIn;
    EXPECT_EQ(ports[Offset("SUBSYSTEM_PARAMETERS", "bInternalPortCount")], 3);
    // Read as a 32-bit number at the start of the cable information, unlike the one-byte members
    // around it.
    EXPECT_EQ(Sim::Little32(ports.data(), Offset("SUBSYSTEM_PARAMETERS", "managedCableInfo")), 1u);
    EXPECT_EQ(ports[Offset("SUBSYSTEM_PARAMETERS", "internalPortInfo")], 0x0F);   // "0x0F" a number
    const Bytes box = Read(c, 0x65, 1537).dataIn;
    EXPECT_EQ(box[Offset("SENSE_BUS_PARAMETERS", "sChassisSerialNumber") + 2], 0x7F);
    // 03h is bits 0 and 1, so drives 0 and 1 are installed in this box.
    EXPECT_EQ(box[Offset("SENSE_BUS_PARAMETERS", "pbBigInstalledDriveMap")], 0x03);
    EXPECT_EQ(Read(c, 0x15, 3072, 0, 16).dataIn[Offset("PHYSICAL_DRIVE_STATUS", "bBoxIndex")], 255);
    // CDB byte 5 selects the SEP: 16 has a page, and the next read, for 17, is refused with status
    // 2.
    EXPECT_EQ(Read(c, 0x5C, 4096, 0, 0, 0, 0, 16).dataIn[1], 2);
    EXPECT_EQ(Read(c, 0x5C, 4096, 0, 0, 0, 0, 17).status, 2);   // no backplane page for another SEP
    EXPECT_TRUE(Read(c, 0x12, 3584, 0).hasCommandStatus);
    EXPECT_EQ(Read(c, 0x92, 802, 0, 20).dataIn[15], 0x80);
    // The replies above are read from the controller model directly; for the node this checks that
    // it exists under its name.
    EXPECT_NE(m->Node("/dev/sg0"), nullptr);
}

} // namespace
