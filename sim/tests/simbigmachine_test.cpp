// The generator of the big machine: the checked-in descriptions are what it
// writes now (the generator's output does not drift from run to run or
// from change to change unnoticed), and its SCSI disk names and numbers
// follow the kernel's.
#include "bigmachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BigMachine, CheckedInDescriptionsAreWhatTheGeneratorWrites)
{
    const struct {
        unsigned int scale;
        const char* file;
    } cases[] = {{1, "big.json"}, {2, "big-x2.json"}, {4, "big-x4.json"}};
    for (const auto& c : cases) {
        const std::string path = std::string(VORN_SIM_MACHINES_DIR) + "/" + c.file;
        const std::string checkedIn = ReadFile(path);
        ASSERT_FALSE(checkedIn.empty()) << path;
        // Not EXPECT_EQ: the texts run to megabytes.
        EXPECT_TRUE(checkedIn == Sim::BigMachine::Text(c.scale))
            << path << " differs from the generator; regenerate it with vorn-sim-generate --scale " << c.scale
            << " --out " << path;
    }
}

TEST(BigMachine, ScsiDiskNamesAndNumbersFollowTheKernel)
{
    const struct {
        unsigned int index;
        const char* name;
        unsigned int major;
        unsigned int minor;
    } cases[] = {
        {0, "sda", 8, 0},       {15, "sdp", 8, 240},    {16, "sdq", 65, 0},      {25, "sdz", 65, 144},
        {26, "sdaa", 65, 160},  {51, "sdaz", 67, 48},   {52, "sdba", 67, 64},    {127, "sddx", 71, 240},
        {128, "sddy", 128, 0},  {255, "sdiv", 135, 240}, {256, "sdiw", 8, 256},  {701, "sdzz", 131, 720},
        {702, "sdaaa", 131, 736},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sim::BigMachine::SdName(c.index), c.name) << c.index;
        const std::pair<unsigned int, unsigned int> numbers = Sim::BigMachine::SdNumbers(c.index);
        EXPECT_EQ(numbers.first, c.major) << c.index;
        EXPECT_EQ(numbers.second, c.minor) << c.index;
    }
}

}  // namespace
