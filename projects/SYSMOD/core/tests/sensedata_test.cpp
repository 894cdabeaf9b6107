// The one sense decoder: both formats, the VALID bit, the length returned,
// and the ATA registers in each layout the kernels and translators write.
#include "sensedata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using Core::SysMod::AtaPassThroughCompleted;
using Core::SysMod::DecodeSense;
using Core::SysMod::SenseData;

namespace {

TEST(SenseData, KeyAscAndSpecificByResponseCode)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> sense;
        bool decoded;
        unsigned char key, asc, ascq, specific1, specific2;
    } cases[] = {
        {"fixed", {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0x00, 0, 0xC0, 0x00, 0x02}, true, 5, 0x24, 0, 0, 2},
        {"fixed with valid bit", {0xF0, 0, 0x02, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x04, 0x01}, true, 2, 4, 1, 0, 0},
        {"descriptor with key-specific descriptor",
         {0x72, 0x05, 0x26, 0x01, 0, 0, 0, 8, 0x02, 0x06, 0, 0, 0x80, 0x12, 0x34, 0},
         true, 5, 0x26, 1, 0x12, 0x34},
        {"descriptor with the key-specific descriptor second",
         {0x72, 0x02, 0x04, 0x1B, 0, 0, 0, 22, 0x09, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x50,
          0x02, 0x06, 0, 0, 0x80, 0x40, 0x00, 0},
         true, 2, 4, 0x1B, 0x40, 0x00},
        {"descriptor cut inside its descriptor",
         {0x72, 0x02, 0x04, 0x01, 0, 0, 0, 14, 0x09, 0x0C, 0, 0, 0x80, 0x12, 0x34, 0},
         true, 2, 4, 1, 0, 0},
        // The additional length says 0: ASC and the rest did not come back.
        {"fixed, additional length 0", {0x70, 0, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x24, 0x00}, true, 5, 0, 0, 0, 0},
        {"unknown response code", {0x7F, 0x05, 0x24}, false, 0, 0, 0, 0, 0},
        {"cut short", {0x70, 0, 0x06}, true, 6, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const SenseData d = DecodeSense(c.sense.data(), static_cast<std::uint32_t>(c.sense.size()));
        EXPECT_EQ(d.decoded, c.decoded) << c.name;
        EXPECT_EQ(d.senseKey, c.key) << c.name;
        EXPECT_EQ(d.asc, c.asc) << c.name;
        EXPECT_EQ(d.ascq, c.ascq) << c.name;
        EXPECT_EQ(d.specific[1], c.specific1) << c.name;
        EXPECT_EQ(d.specific[2], c.specific2) << c.name;
    }
    EXPECT_FALSE(DecodeSense(nullptr, 18).decoded);
    EXPECT_EQ(DecodeSense(std::vector<std::uint8_t>{0xF0, 0, 5, 0, 0, 0x12, 0x34, 10}.data(), 8).information, 0x1234u);
}

// What each kernel series answers for one ATA command, as its SG_IO node
// returns it: the registers, and whether the command completed.
TEST(SenseData, AtaRegistersOfTheSixOneAndSixTwelveKernelsAndOfTranslators)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> sense;   // as many bytes as came back
        unsigned char error, status, device, countLow;
        unsigned char flags, lba0, lba1, lba2;  // fixed format: flags byte, LBA (7:0) to (23:16)
        bool completed;
    } cases[] = {
        // NOP aborted by an AHCI disk. 6.1: ata_gen_passthru_sense writes the
        // registers from byte 8 over ABORTED COMMAND's fixed sense; 18 bytes.
        {"6.1 failure", {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x41, 0x40, 0x00, 0, 0, 0, 0, 0x80, 0x00},
         0x04, 0x41, 0x40, 0x00, 0x80, 0x00, 0, 0, false},
        // 6.12 (from 6.10, ata_scsi_set_passthru_sense_fields): VALID set,
        // registers at 3 to 6, flags and LBA at 8 to 11. Seen under QEMU.
        {"6.12 failure", {0xF0, 0, 0x0B, 0x04, 0x41, 0x40, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0x04, 0x41, 0x40, 0x00, 0x80, 0, 0, 0, false},
        // A sanitize that timed out: ABORTED COMMAND, status 50h, no ERR.
        {"6.1 time-out", {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x00, 0x50, 0x00, 0x00, 0, 0, 0, 0, 0x80, 0x00},
         0x00, 0x50, 0x00, 0x00, 0x80, 0, 0, 0, false},
        {"6.12 time-out", {0xF0, 0, 0x0B, 0x00, 0x50, 0x00, 0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         0x00, 0x50, 0x00, 0x00, 0x80, 0, 0, 0, false},
        // A translator's fixed sense for a completed command: RECOVERED
        // ERROR, 00h/1Dh, registers in the information field, VALID clear.
        {"translator, fixed, completed",
         {0x70, 0, 0x01, 0x00, 0x50, 0xE0, 0x01, 0x0A, 0x00, 0x34, 0x12, 0x56, 0x00, 0x1D, 0, 0, 0, 0},
         0x00, 0x50, 0xE0, 0x01, 0x00, 0x34, 0x12, 0x56, true},
        // The additional length 3 stops the command-specific field early:
        // LBA (23:16) did not come back, whatever the buffer holds.
        {"fixed, additional length 3", {0x70, 0, 0x01, 0x04, 0x51, 0xE0, 0x07, 3, 0xAA, 0xBB, 0xCC, 0xFF},
         0x04, 0x51, 0xE0, 0x07, 0xAA, 0xBB, 0xCC, 0, false},
    };
    for (const Case& c : cases) {
        const SenseData d = DecodeSense(c.sense.data(), static_cast<std::uint32_t>(c.sense.size()));
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(d.hasAtaRegisters);
        EXPECT_EQ(d.responseCode, 0x70);
        EXPECT_EQ(d.ataRegisters[0], c.error);
        EXPECT_EQ(d.ataRegisters[10], c.status);
        EXPECT_EQ(d.ataRegisters[9], c.device);
        EXPECT_EQ(d.ataRegisters[2], c.countLow);
        EXPECT_EQ(d.ataRegisters[7], c.flags);
        EXPECT_EQ(d.ataRegisters[4], c.lba0);
        EXPECT_EQ(d.ataRegisters[6], c.lba1);
        EXPECT_EQ(d.ataRegisters[8], c.lba2);
        EXPECT_EQ(AtaPassThroughCompleted(d), c.completed);
    }

    // Descriptor format: the ATA Status Return descriptor, wherever it is.
    const std::vector<std::uint8_t> descriptor = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 26,
                                                  0x00, 0x0A, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x07,
                                                  0x09, 0x0C, 0x01, 0x00, 0x00, 0x01, 0x00, 0x34, 0x00, 0x12,
                                                  0x00, 0x56, 0xE0, 0x50};
    SenseData d = DecodeSense(descriptor.data(), static_cast<std::uint32_t>(descriptor.size()));
    ASSERT_TRUE(d.hasAtaRegisters);
    const unsigned char expected[11] = {0x00, 0x00, 0x01, 0x00, 0x34, 0x00, 0x12, 0x00, 0x56, 0xE0, 0x50};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(d.ataRegisters[i], expected[i]) << i;
    EXPECT_TRUE(AtaPassThroughCompleted(d));
    EXPECT_EQ(d.information, 7u);
    // The same bytes cut before the descriptor's end: no registers.
    d = DecodeSense(descriptor.data(), 30);
    EXPECT_FALSE(d.hasAtaRegisters);
    EXPECT_FALSE(AtaPassThroughCompleted(d));
    // Descriptor-format ABORTED COMMAND with a clean status is a failure.
    std::vector<std::uint8_t> aborted = descriptor;
    aborted[1] = 0x0B;
    EXPECT_FALSE(AtaPassThroughCompleted(DecodeSense(aborted.data(), static_cast<std::uint32_t>(aborted.size()))));
    // No sense at all is no evidence of completion.
    const std::uint8_t none[18] = {0};
    EXPECT_FALSE(AtaPassThroughCompleted(DecodeSense(none, sizeof none)));
}

} // namespace
