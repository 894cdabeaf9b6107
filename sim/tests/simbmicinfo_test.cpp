// What the controller model answers to the controller information read:
// feature pages listed by a description, blank replies of the senses it
// computes nothing for, and the driver's rescan request in the log.
#include "simbmiclayouts.h"
#include "simbytes.h"
#include "simmachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Wraps the given "bmic" object in a machine with one controller, "c", and no physical entries. A
// refused description gives a null pointer, with the reason in error.
std::unique_ptr<Sim::Machine> Build(const std::string& bmic, std::string* error = nullptr)
{
    const std::string text = R"({"name": "t", "controllers": [{"id": "c", "physical": [], "bmic": )" + bmic + "}]}";
    std::string reason;
    auto machine = Sim::Machine::FromJson(text, &reason);
    if (error)
        *error = reason;
    return machine;
}

// The opcode goes in CDB byte 6 and the transfer length, high byte first, in bytes 7 and 8. The
// parameter fills bytes 2 to 5, also high byte first.
Sim::ScsiReply Read(Sim::ArrayController& c, std::uint8_t opcode, std::uint16_t length, std::uint32_t parameter = 0)
{
    Sim::ScsiCommand command;
    command.cdb = {0x26, 0, static_cast<std::uint8_t>(parameter >> 24), static_cast<std::uint8_t>(parameter >> 16),
                   static_cast<std::uint8_t>(parameter >> 8), static_cast<std::uint8_t>(parameter), opcode,
                   static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0};
    command.direction = Sim::ScsiCommand::IN;
    command.dataInLength = length;
    return c.Submit(command, Sim::CommandRecord());
}

} // namespace

TEST(BmicInfo, FeaturePagesFollowOneAnotherWithTheirDataLengths)
{
    auto m = Build(R"({"pages": [
        {"page": 1, "subpage": 1, "layout": "SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_1", "fields": {"bFlags": 8}},
        {"page": 4, "subpage": 1, "hex": "01", "size": 4},
        {"page": 14, "subpage": 6, "hex": "000703", "length": 2}]})");
    ASSERT_TRUE(m);
    // FFFF0000h puts FFh in CDB bytes 2 and 3, the page and sub-page, which here brings back every
    // page described.
    const Sim::ScsiReply reply = Read(*m->Controller("c"), 0x61, 1024, 0xFFFF0000u);
    ASSERT_EQ(reply.dataIn.size(), 1024u);
    const std::vector<std::uint8_t>& d = reply.dataIn;
    EXPECT_EQ(d[0], 0xFF);   // requested page and sub-page
    EXPECT_EQ(d[1], 0xFF);
    // 4-byte header, then pages of 4 + data bytes each: 5, 8, 7.
    EXPECT_EQ(Sim::Little16(d.data(), 2), 4u + 5u + 8u + 7u);
    // A page is its code, its sub-page, a 16-bit length with the low byte first, then the data:
    // here length 1 and the single byte 8 from bFlags.
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 4, d.begin() + 9), (std::vector<std::uint8_t>{1, 1, 1, 0, 8}));
    // "size" 4 fills the one byte given, 01, up to four with zeros, and the length says 4.
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 9, d.begin() + 17),
              (std::vector<std::uint8_t>{4, 1, 4, 0, 1, 0, 0, 0}));
    // The length reported can differ from the data given.
    EXPECT_EQ(std::vector<std::uint8_t>(d.begin() + 17, d.begin() + 24),
              (std::vector<std::uint8_t>{14, 6, 2, 0, 0, 7, 3}));
}

TEST(BmicInfo, AFeaturePageNeedsACodeAndKnownMembers)
{
    std::string error;
    // The first description lacks the page number, the second names a member its layout does not
    // have. Both are refused when the machine is built, not at the first read.
    EXPECT_FALSE(Build(R"({"pages": [{"subpage": 1}]})", &error));
    EXPECT_NE(error.find("page code"), std::string::npos) << error;
    EXPECT_FALSE(Build(R"({"pages": [{"page": 1, "layout": "SENSE_FEATURE_PAGE_1_CACHE_SUB_PAGE_1",
                                      "fields": {"bNoSuchMember": 1}}]})", &error));
    EXPECT_NE(error.find("bNoSuchMember"), std::string::npos) << error;
}

TEST(BmicInfo, SensesWithoutStateAnswerBlankRepliesThatNamedMembersFill)
{
    auto m = Build(R"({"replies": [{"opcode": "0x66", "fields": {"dwCurrentControllerPowermW": 7500}}]})");
    ASSERT_TRUE(m);
    Sim::ArrayController& c = *m->Controller("c");
    // No entry covers 59h or 72h, yet both succeed with as many bytes as were asked for.
    const Sim::ScsiReply expansion = Read(c, 0x59, 512);
    EXPECT_EQ(expansion.status, 0);
    EXPECT_EQ(expansion.dataIn.size(), 512u);
    const Sim::ScsiReply mnp = Read(c, 0x72, 16);
    EXPECT_EQ(mnp.dataIn.size(), 16u);
    const Sim::ScsiReply subsystem = Read(c, 0x66, 2048);
    ASSERT_EQ(subsystem.dataIn.size(), 2048u);
    EXPECT_EQ(Sim::Little32(subsystem.dataIn.data(),
                            Sim::BmicLayouts::Offset("SUBSYSTEM_PARAMETERS", "dwCurrentControllerPowermW")),
              7500u);
    // The entry sets only the power, so this length comes from the model's own reply, over which
    // the named member was written.
    EXPECT_EQ(Sim::Little32(subsystem.dataIn.data(),
                            Sim::BmicLayouts::Offset("SUBSYSTEM_PARAMETERS", "dwTotalStructureLength")),
              2048u);
}
