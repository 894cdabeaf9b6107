// The physical-memory reader on a stand-in for "/dev/mem".
#include "physicalmemory.h"

#include "firmwaretestplatform.h"

#include <unistd.h>

using Core::SysMod::System::Memory;

namespace {

// 2 MiB, which covers the legacy BIOS area up to FFFFFh and leaves room beyond it for the range
// that crosses its end.
const std::size_t kDeviceSize = 0x200000;

// The byte each address should hold. The term with address >> 8 is needed because address * 7
// alone repeats every 256 bytes, and a read from a wrong page would go unnoticed: address 0 gives
// 3, address 100h gives 16.
unsigned char Expected(unsigned long long address)
{
    return static_cast<unsigned char>((address * 7 + (address >> 8) * 13 + 3) & 0xFF);
}

class PhysicalMemory : public FirmwareTest::MachineTest
{
protected:
    void SetUp() override
    {
        // The base class comes first, because WriteFile needs the temporary tree.
        MachineTest::SetUp();
        std::vector<unsigned char> image(kDeviceSize);
        for (std::size_t i = 0; i < image.size(); ++i) {
            image[i] = Expected(i);
        }
        WriteFile("/dev/mem", image);
    }

    static bool Matches(const std::vector<unsigned char>& buffer, unsigned long long address)
    {
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            if (buffer[i] != Expected(address + i)) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(PhysicalMemory, LegacyBiosAreaIsReadOtherRangesAreMapped)
{
    // A range is read directly only if it lies wholly within E0000h to FFFFFh and mapping isn't
    // forced. E0000h + 20000h ends just inside; one byte more, or a start at DFFFFh, sends the
    // whole range to the mapping, even where most of it lies in the area.
    struct Case
    {
        unsigned long long address;
        unsigned long long length;
        bool forceMap;
        bool mapped;
    } cases[] = {
        {0xE0000, 0x20000, false, false},  // ends at FFFFFh
        {0xF0000, 0x10000, false, false},
        {0xE0000, 0x20001, false, true},   // one byte beyond the area
        {0xDFFFF, 1, false, true},
        {0xDFFFF, 0x100, false, true},
        {0xF0000, 0x10, true, true},       // forced
        {0x1234, 0x40, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << "+" << c.length << (c.forceMap ? " forced" : ""));
        platform().maps.clear();
        platform().seeks = 0;
        std::vector<unsigned char> buffer(c.length, 0);
        ASSERT_TRUE(Memory::Read(c.address, buffer.data(), c.length, c.forceMap));
        EXPECT_TRUE(Matches(buffer, c.address));
        // The result is the same on both paths, so the platform's records tell them apart: a
        // mapping with no seek, or one seek with no mapping.
        EXPECT_EQ(platform().maps.size(), c.mapped ? 1u : 0u);
        EXPECT_EQ(platform().seeks, c.mapped ? 0 : 1);
    }
}

TEST_F(PhysicalMemory, MappingCoversWholePagesFromThePageStart)
{
    // Taken from the system, because the expected offset and length depend on it. With 4 KiB
    // pages, 1234h lies 234h into its page, so the mapping starts at 1000h and is 40h + 234h =
    // 274h long; with 64 KiB pages it starts at 0 and is 1274h long.
    const unsigned long long page = static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
    const unsigned long long address = 0x1234;
    const unsigned long long length = 0x40;
    std::vector<unsigned char> buffer(length);
    ASSERT_TRUE(Memory::Read(address, buffer.data(), length, false));
    ASSERT_EQ(platform().maps.size(), 1u);
    EXPECT_EQ(platform().maps[0].offset, static_cast<off_t>(address - address % page));
    EXPECT_EQ(platform().maps[0].length, length + address % page);
    EXPECT_EQ(platform().unmaps, 1);
}

TEST_F(PhysicalMemory, FailuresAreReportedNeverSuccess)
{
    // Much smaller than some of the lengths below, so those ranges must be refused before a single
    // byte is copied.
    std::vector<unsigned char> buffer(0x100, 0);

    // Nothing to copy, no buffer, a range too long for one copy or one that
    // wraps: refused before the device is opened.
    struct Case
    {
        const char* what;
        unsigned long long address;
        unsigned long long length;
        bool buffer;
    } refused[] = {
        {"empty", 0x1000, 0, true},
        {"no buffer", 0x1000, 0x10, false},
        {"above 256 MiB", 0x1000, Memory::MAX_LENGTH + 1, true},
        {"wraps", ~0ULL - 4, 0x10, true},
    };
    for (const Case& c : refused) {
        platform().opened.clear();
        platform().maps.clear();
        // Mapping is forced, so a range that got past the checks would leave a trace in the map
        // list as well as in the list of opened files.
        EXPECT_FALSE(Memory::Read(c.address, c.buffer ? buffer.data() : nullptr, c.length, true)) << c.what;
        EXPECT_TRUE(platform().opened.empty()) << c.what;
        EXPECT_TRUE(platform().maps.empty()) << c.what;
    }

    // A device shorter than the range: the read comes up short.
    std::filesystem::resize_file(Real("/dev/mem"), 0xF0008);
    EXPECT_FALSE(Memory::Read(0xF0000, buffer.data(), 0x10, false));

    // No device: false on both paths.
    std::filesystem::remove(Real("/dev/mem"));
    EXPECT_FALSE(Memory::Read(0xF0000, buffer.data(), 0x10, false));
    EXPECT_FALSE(Memory::Read(0xF0000, buffer.data(), 0x10, true));
}

} // namespace
