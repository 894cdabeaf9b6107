// The controller model's component flash (6Ch) and the tape model, at the
// model: what a description declares, what the answers check.
#include "simarraycontroller.h"
#include "simcomponentflash.h"
#include "simfirmwareimage.h"
#include "simmachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds simulated machines from JSON descriptions and sends firmware images to their components:
// drive carriers, the cache module, backplanes and a tape drive. Flash and Collect put together
// the vendor CDBs and submit them straight to the controller model, while the tape gets its
// command directly. The tests then compare the reply's status and sense bytes with the state the
// model keeps, such as revisions and counts of activations and refusals. That state builds up
// within a test, so the order of the commands matters to the later checks.
std::unique_ptr<Sim::Machine> Build(const std::string& controller, std::string* error)
{
    return Sim::Machine::FromJson(R"({"name": "t", "controllers": [)" + controller + "]}", error);
}

// A 6Ch write: the 32-bit parameter, CDB byte 9, the length field and data.
Sim::ScsiReply Flash(Sim::ArrayController& c, std::uint32_t parameter, std::uint8_t byte9, const Bytes& data,
                     std::size_t lengthField)
{
    Sim::ScsiCommand command;
    // The parameter goes into bytes 2 to 5, high byte first. For a carrier, byte 2 holds the low
    // byte of the drive number and byte 9 the high byte: 2Ch with byte 9 at 1 is 256 + 44 = drive
    // 300. The length field is passed apart from the data so that a test can make the two differ.
    command.cdb = {0x27, 0, static_cast<std::uint8_t>(parameter >> 24), static_cast<std::uint8_t>(parameter >> 16),
                   static_cast<std::uint8_t>(parameter >> 8), static_cast<std::uint8_t>(parameter), 0x6C,
                   static_cast<std::uint8_t>(lengthField >> 8), static_cast<std::uint8_t>(lengthField), byte9};
    command.direction = Sim::ScsiCommand::OUT;
    command.dataOut = data;
    return c.Submit(command, Sim::CommandRecord());
}

// D2h (piece i of n) or D3h of the component collect buffer (1 in CDB
// byte 9).
Sim::ScsiReply Collect(Sim::ArrayController& c, std::uint8_t opcode, std::uint16_t piece, std::uint16_t count,
                       const Bytes& data, std::uint8_t byte9 = 1)
{
    Sim::ScsiCommand command;
    // Count and piece are interleaved, both high bytes before both low bytes: piece 1 of 2 gives
    // 0, 0, 2, 1 in bytes 2 to 5.
    command.cdb = {0x27, 0, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(piece >> 8),
                   static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(piece), opcode, 0, 0, byte9};
    command.direction = data.empty() ? Sim::ScsiCommand::NONE : Sim::ScsiCommand::OUT;
    command.dataOut = data;
    return c.Submit(command, Sim::CommandRecord());
}

// The end is cut off at the image's size, so a last piece may be shorter than asked for; `from`
// itself must lie within the image.
Bytes Slice(const Bytes& image, std::size_t from, std::size_t length)
{
    return Bytes(image.begin() + from, image.begin() + std::min(image.size(), from + length));
}

} // namespace

TEST(SimComponentFlash, DescriptionDeclaresCarriersAndTheCacheModule)
{
    std::string error;
    auto machine = Build(R"({"id": "c", "bmic": {"carriers": {"300": "1.00", "5": "0.9"},
                                                 "cache_module": {"revision": "C1"}}})",
                         &error);
    ASSERT_TRUE(machine) << error;
    Sim::ComponentFlashState& s = machine->Controller("c")->Components();
    // Counted before the lookup below, because operator[] would add an entry for a missing drive.
    EXPECT_EQ(s.carriers.size(), 2u);
    EXPECT_EQ(s.carriers[300].revision, "1.00");
    EXPECT_TRUE(s.cacheInstalled);
    EXPECT_EQ(s.cache.revision, "C1");

    // Each of these must make the whole build fail: a list in place of an object, a drive number
    // above the 65535 that two bytes can hold, two bad versions, and a cache module without a
    // revision.
    for (const char* bad : {R"({"id": "c", "bmic": {"carriers": ["1.00"]}})",
                            R"({"id": "c", "bmic": {"carriers": {"70000": "1.00"}}})",
                            // A version whose major number one byte cannot hold,
                            // or none at all, is not one the controller reports.
                            R"({"id": "c", "bmic": {"carriers": {"5": "256.00"}}})",
                            R"({"id": "c", "bmic": {"carriers": {"5": "A1"}}})",
                            R"({"id": "c", "bmic": {"cache_module": {}}})"}) {
        EXPECT_FALSE(Build(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

TEST(SimComponentFlash, SixCAnswersCheckTheTargetLengthAndImage)
{
    std::string error;
    auto machine = Build(R"({"id": "c", "bmic": {"carriers": {"300": "1.00"}, "cache_module": {"revision": "C1"}}})",
                         &error);
    ASSERT_TRUE(machine) << error;
    Sim::ArrayController& c = *machine->Controller("c");
    const Bytes carrier = Sim::FirmwareImage(Sim::ImageKind::CARRIER, "2.00", 500);
    const Bytes cache = Sim::FirmwareImage(Sim::ImageKind::CACHE_MODULE, "C2", 500);
    const Bytes unreportable = Sim::FirmwareImage(Sim::ImageKind::CARRIER, "300.00", 500);
    struct Case {
        const char* what;
        std::uint32_t parameter;
        std::uint8_t byte9;
        const Bytes* data;
        std::size_t lengthField;
        std::uint8_t asc;   // 0: accepted
    };
    // The rows run in order against one machine, and the counts checked after the loop depend on
    // that order. 24h answers a wrong length or a component that is not there, 26h an image that
    // does not suit its target.
    const Case cases[] = {
        {"length field shorter than the data", 0x2C010000, 1, &carrier, 499, 0x24},
        {"drive without a carrier", 0x2D010000, 1, &carrier, 500, 0x24},
        {"carrier given a version the controller cannot report", 0x2C010000, 1, &unreportable, 500, 0x26},
        {"carrier given a cache image", 0x2C010000, 1, &cache, 500, 0x26},
        {"cache module given a carrier image", 0x00000000, 0, &carrier, 500, 0x26},
        {"carrier of drive 300", 0x2C010000, 1, &carrier, 500, 0},
        {"cache module", 0x00000000, 0, &cache, 500, 0},
        {"backplane of a box without one", 0x05020000, 0, &cache, 500, 0x24},
        {"another target is only kept", 0x05030000, 0, &cache, 500, 0},
    };
    for (const Case& k : cases) {
        const Sim::ScsiReply reply = Flash(c, k.parameter, k.byte9, *k.data, k.lengthField);
        EXPECT_EQ(reply.status, k.asc ? 0x02 : 0x00) << k.what;
        if (k.asc) {
            // The additional sense code is byte 12, so at least 13 bytes must be there before it
            // is read.
            ASSERT_GE(reply.sense.size(), 13u) << k.what;
            EXPECT_EQ(reply.sense[12], k.asc) << k.what;
        }
    }
    Sim::ComponentFlashState& s = c.Components();
    EXPECT_EQ(s.carriers[300].revision, "2.00");
    EXPECT_EQ(s.carriers[300].activations, 1u);
    // The unreportable version and the cache image count; the wrong length, though also sent to
    // drive 300, does not.
    EXPECT_EQ(s.carriers[300].refusals, 2u);
    // The reason comes from the cache image, the later of the two refusals, and the accepted flash
    // after it does not clear it.
    EXPECT_EQ(s.carriers[300].refusedBecause, "kind");
    EXPECT_EQ(s.cache.revision, "C2");
    // The refused flash for drive 301 must not have created a carrier. count() is used because
    // operator[] would create one itself.
    EXPECT_EQ(s.carriers.count(301), 0u);
}

TEST(SimComponentFlash, TapeTakesItsImageByWriteBufferModeFour)
{
    std::string error;
    auto machine = Build(R"({"id": "c", "physical": [{"drive": 3, "type": 1, "flags": 1, "serial": "T1",
                                                      "revision": "1.00", "id": "tape"}]})",
                         &error);
    ASSERT_TRUE(machine) << error;
    std::shared_ptr<Sim::ScsiDisk> tape = machine->Disk("tape");
    ASSERT_TRUE(tape);
    // The disk image goes first: if the tape took it, activations would end at 2 and not at 1.
    for (Sim::ImageKind kind : {Sim::ImageKind::DISK, Sim::ImageKind::TAPE}) {
        const Bytes image = Sim::FirmwareImage(kind, "2.00", 300);
        Sim::ScsiCommand command;
        // Bytes 6 to 8 hold the parameter list length, 00012Ch = 300, which is the size of the
        // image built above.
        command.cdb = {0x3B, 0x04, 0, 0, 0, 0, 0, 0x01, 0x2C, 0};
        command.direction = Sim::ScsiCommand::OUT;
        command.dataOut = image;
        const Sim::ScsiReply reply = tape->Submit(command, Sim::CommandRecord());
        EXPECT_EQ(reply.status, kind == Sim::ImageKind::TAPE ? 0x00 : 0x02);
    }
    EXPECT_EQ(tape->GetIdentity().revision, "2.00");
    EXPECT_EQ(tape->FirmwareState().activations, 1u);
    EXPECT_EQ(tape->Log().back().cdb[1], 0x04);
}

// A backplane image sent whole or collected in the component buffer and
// flashed by a data-less 6Ch; the controller's own collect buffer is
// another one.
TEST(SimComponentFlash, BackplaneTakesItsImageWholeOrCollected)
{
    std::string error;
    auto machine = Build(R"({"id": "c", "bmic": {"backplanes": {"2": "1.00"}}})", &error);
    ASSERT_TRUE(machine) << error;
    Sim::ArrayController& c = *machine->Controller("c");
    // A reference into the controller's state, so the checks below see each later flash; at()
    // throws if box 2 was not declared.
    const Sim::ComponentFirmware& backplane = c.Components().backplanes.at(2);
    const Bytes image = Sim::FirmwareImage(Sim::ImageKind::BACKPLANE, "2.00", 700);

    // Nothing collected, or only part of it: sequence error, nothing runs.
    EXPECT_EQ(Flash(c, 0x02020000, 0, Bytes(), 0).sense.at(12), 0x2C);
    // 400 of 700 bytes, announced as piece 1 of 2, so the 6Ch that follows still finds the image
    // incomplete.
    EXPECT_EQ(Collect(c, 0xD2, 1, 2, Slice(image, 0, 400)).status, 0x00);
    EXPECT_EQ(Flash(c, 0x02020000, 0, Bytes(), 0).sense.at(12), 0x2C);
    // A piece out of order drops what was collected.
    EXPECT_EQ(Collect(c, 0xD2, 3, 2, Slice(image, 400, 300)).sense.at(12), 0x2C);
    EXPECT_TRUE(c.Components().collected.empty());
    // The controller's own buffer is neither filled nor freed by these.
    EXPECT_EQ(Collect(c, 0xD2, 1, 2, Slice(image, 0, 400), 0).status, 0x00);
    // Byte 9 defaults to 1 here, so this D3h goes to the component buffer, and the piece just put
    // in the controller's buffer with byte 9 at 0 must survive.
    EXPECT_EQ(Collect(c, 0xD3, 0, 0, Bytes()).status, 0x00);
    EXPECT_EQ(c.Bmic().collectedPieces, 1u);
    // Collected in order: the data-less 6Ch runs it and frees the buffer.
    EXPECT_EQ(Collect(c, 0xD2, 1, 2, Slice(image, 0, 400)).status, 0x00);
    EXPECT_EQ(Collect(c, 0xD2, 2, 2, Slice(image, 400, 300)).status, 0x00);
    // Still the one piece from before: the two component pieces were not counted in the
    // controller's buffer.
    EXPECT_EQ(c.Bmic().collectedPieces, 1u);
    EXPECT_EQ(Flash(c, 0x02020000, 0, Bytes(), 0).status, 0x00);
    EXPECT_EQ(backplane.revision, "2.00");
    EXPECT_TRUE(c.Components().collected.empty());
    // Whole, in one 6Ch; another kind is refused and the revision stays.
    EXPECT_EQ(Flash(c, 0x02020000, 0, Sim::FirmwareImage(Sim::ImageKind::BACKPLANE, "2.10", 300), 300).status, 0x00);
    EXPECT_EQ(Flash(c, 0x02020000, 0, Sim::FirmwareImage(Sim::ImageKind::CARRIER, "2.20", 300), 300).sense.at(12), 0x26);
    EXPECT_EQ(backplane.revision, "2.10");
    // One activation from the collected image and one from the whole image.
    EXPECT_EQ(backplane.activations, 2u);
    // Only the carrier image counts as a refusal; the sequence errors above do not.
    EXPECT_EQ(backplane.refusals, 1u);
}
