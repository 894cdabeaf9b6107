/*
 * Works out two texts for a physical drive: the block count of its rounded marketing capacity, and
 * a hint about where it sits relative to memory. The block count comes from a fixed table when the
 * drive's total is listed there, and otherwise from rescaling the decimal capacity to binary
 * units. The table is copied into a shared static map on first use. Missing or unsuitable
 * attributes lead to an empty text or the no-hint value.
 */
#include "storagepresphysicaldrive.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "arraycontrollernames.h"
#include "device.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"

namespace StoragePres {

Common::map<std::string, std::string> PhysicalDrive::s_MarketingBlockList;

namespace {

namespace PD = Interface::StorageMod::PhysicalDrive;

const char* const MARKETING_ROWS[][2] = {
    {"644700", "675840"},         {"636508", "675840"},         {"1091000", "1126400"},
    {"1082808", "1126400"},       {"2051000", "2202010"},       {"2042808", "2202010"},
    {"4110000", "4404020"},       {"8386000", "9017758"},       {"8380080", "9017758"},
    {"8377808", "9017758"},       {"8371888", "9017758"},       {"17765332", "19084088"},
    {"17765308", "19084088"},     {"71132960", "75497478"},     {"117210240", "125829120"},
    {"117231408", "125829120"},   {"143374738", "150994948"},   {"234441648", "251658240"},
    {"286749488", "306184198"},   {"292968750", "314572800"},   {"312581808", "335544320"},
    {"488397168", "524288000"},   {"585937500", "629145600"},   {"585929308", "629145600"},
    {"781250000", "838860800"},   {"879097968", "943718400"},   {"976773168", "1048576000"},
    {"1172123568", "1258291200"}, {"1465149168", "1572864000"}, {"1953525168", "2147483648"},
    {"3907029168", "4294967296"}, {"5860533168", "6442450944"}, {"7814037168", "8589934592"},
};

// Leading white space, an optional sign, decimal digits; modulo 65536.
unsigned short toWord(const std::string& text)
{
    std::string::size_type at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Only the low 16 bits survive each step, so "65537" gives 1 and "65536" gives 0. Text without
    // digits also gives 0, which the caller treats as no usable size.
    unsigned short value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = static_cast<unsigned short>(value * 10 + (text[at] - '0'));
        ++at;
    }
    return negative ? static_cast<unsigned short>(0u - value) : value;
}

} // namespace

std::string PhysicalDrive::marketingBlocksFor(Core::Device& drive)
{
    if (s_MarketingBlockList.empty()) {
        for (const auto& row : MARKETING_ROWS)
            s_MarketingBlockList.insert(Common::pair<std::string, std::string>(row[0], row[1]));
    }
    if (!drive.hasAttribute(PD::ATTR_NAME_TOTAL_BLOCKS))
        return "";
    const std::string total = drive.getValueFor(PD::ATTR_NAME_TOTAL_BLOCKS);
    // The match is on the exact text of the total and comes before the block size is read, so a
    // listed total gives the same answer for any block size.
    Common::map<std::string, std::string>::iterator known = s_MarketingBlockList.find(total);
    if (known != s_MarketingBlockList.end())
        return known->second;

    const unsigned short blockSize =
        drive.hasAttribute(PD::ATTR_NAME_BLOCK_SIZE) ? toWord(drive.getValueFor(PD::ATTR_NAME_BLOCK_SIZE)) : 512;
    // A block size of 0 says nothing about the capacity.
    if (blockSize == 0)
        return "";
    double bytes = std::strtod(total.c_str(), nullptr) * blockSize;
    // "inf" would never shrink below 1000 and a negative or NaN count has no
    // block count to give.
    if (!std::isfinite(bytes) || bytes < 0.0)
        return "";
    unsigned int steps = 0;
    // Each pass takes off one decimal prefix and counts it, so that the same number of binary
    // steps can be put back below. With 1000000 blocks of 512 bytes, 512000000 becomes 512 after
    // two steps.
    while (bytes >= 1000.0) {
        bytes /= 1000.0;
        ++steps;
    }
    char text[512];
    std::snprintf(text, sizeof text, "%f", bytes);
    // Cutting after the first decimal drops the rest without rounding, so 1.96 becomes 1.9.
    char* point = std::strchr(text, '.');
    if (point && point[1] != '\0')
        point[2] = '\0';
    double value = std::strtod(text, nullptr);
    for (unsigned int i = 0; i < steps; ++i)
        value *= 1024.0;
    // Continuing the example, 512 * 1024 * 1024 / 512 gives 1048576 blocks, which becomes 1048580.
    // A count that is already a multiple of ten still moves up by ten.
    const unsigned long long blocks = static_cast<unsigned long long>(value / blockSize);
    char result[32];
    std::snprintf(result, sizeof result, "%llu", (blocks / 10) * 10 + 10);
    return result;
}

std::string PhysicalDrive::locationHintFor(Common::shared_ptr<Core::Device> controller, Schema::PhysicalDrive& drive)
{
    namespace AC = Interface::StorageMod::ArrayController;
    if (!controller || !controller->hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_NAME, AC::ATTR_VALUE_CONTROLLER_NAME_MODEL_333))
        return PD::ATTR_VALUE_LOCATION_HINT_NONE;
    // Box and bay are compared as text, so a bay of "06" would get no hint.
    if (!drive.hasAttribute(PD::ATTR_NAME_BOX) || !drive.hasAttribute(PD::ATTR_NAME_BAY) ||
        drive.getValueFor(PD::ATTR_NAME_BOX) != "0")
        return PD::ATTR_VALUE_LOCATION_HINT_NONE;
    const std::string bay = drive.getValueFor(PD::ATTR_NAME_BAY);
    if (bay == "6")
        return PD::ATTR_VALUE_LOCATION_HINT_FARTHEST_FROM_MEMORY;
    if (bay == "7")
        return PD::ATTR_VALUE_LOCATION_HINT_CLOSEST_TO_MEMORY;
    return PD::ATTR_VALUE_LOCATION_HINT_NONE;
}

} // namespace StoragePres
