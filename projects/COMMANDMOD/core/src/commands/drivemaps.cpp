/*
 * Keeps a set of drive numbers as a bitmap, one bit per drive, for use with fields inside command
 * buffers. The length is in bytes and governs the range checks, comparisons and copies, so it has
 * to be set before the buffer is allocated. The two controller-specific maps derive it from the
 * controller's unit limits. Drive numbers beyond the map are ignored rather than making it grow.
 */
#include "drivemaps.h"

#include <algorithm>

DriveMap::DriveMap() : data(Common::copy_ptr<unsigned char>::allocate(0)), offset(0), length(0), copyAsValue(1), offsetWidth(0)
{
}

DriveMap::DriveMap(const DriveMap& other)
    : data(other.data), offset(other.offset), length(other.length), copyAsValue(other.copyAsValue),
      offsetWidth(other.offsetWidth)
{
}

DriveMap& DriveMap::operator=(const DriveMap& other)
{
    data = other.data;
    offset = other.offset;
    length = other.length;
    copyAsValue = other.copyAsValue;
    offsetWidth = other.offsetWidth;
    return *this;
}

DriveMap::~DriveMap() {}

unsigned long long DriveMap::size() const
{
    return length * 8;
}

void DriveMap::InitializeDriveMap()
{
    // Allocates from the current length, so callers assign length first. The previous buffer and
    // its bits are dropped.
    data = Common::copy_ptr<unsigned char>::allocate(length);
}

unsigned long long DriveMap::count() const
{
    unsigned long long set = 0;
    for (unsigned long long bit = 0; bit < length * 8; ++bit)
        if (isSet(bit))
            ++set;
    return set;
}

void DriveMap::CopyData(const unsigned char* source, unsigned char* destination) const
{
    if (source == nullptr || destination == nullptr || length == 0)
        return;
    // A plain byte copy takes any length. The value form below copies widths 1, 2, 4 and 8 and
    // leaves the destination untouched for other lengths.
    if (!copyAsValue) {
        for (unsigned long long i = 0; i < length; ++i)
            destination[i] = source[i];
        return;
    }
    // As one value of its width; buffers are little-endian like the host.
    if (length == 1 || length == 2 || length == 4 || length == 8)
        std::memcpy(destination, source, static_cast<std::size_t>(length));
}

bool DriveMap::isSet(unsigned long long drive) const
{
    if (drive >= length * 8)
        return false;
    // Drive 10 is bit 2 of byte 1, since bits count up from the least significant one.
    return (data.bytes()[drive / 8] >> (drive % 8)) & 1;
}

void DriveMap::set(unsigned long long drive)
{
    if (drive >= length * 8)
        return;
    data.bytes()[drive / 8] = static_cast<unsigned char>(data.bytes()[drive / 8] | (1u << (drive % 8)));
}

DriveMap& DriveMap::operator|=(const DriveMap& other)
{
    // Maps may differ in length. The shared bytes are merged, and drives past the end of this map
    // are not added.
    const unsigned long long common = std::min(length, other.length);
    for (unsigned long long i = 0; i < common; ++i)
        data.bytes()[i] = static_cast<unsigned char>(data.bytes()[i] | other.data.bytes()[i]);
    return *this;
}

DriveMap& DriveMap::operator&=(const DriveMap& other)
{
    // Bytes of this map beyond the other's length are not cleared; they keep their bits.
    const unsigned long long common = std::min(length, other.length);
    for (unsigned long long i = 0; i < common; ++i)
        data.bytes()[i] = static_cast<unsigned char>(data.bytes()[i] & other.data.bytes()[i]);
    return *this;
}

bool DriveMap::operator==(const DriveMap& other) const
{
    return length == other.length && (length == 0 || std::memcmp(data.bytes(), other.data.bytes(), length) == 0);
}

PhysicalDriveMap::PhysicalDriveMap(const BMICDevice& controller)
{
    const unsigned long long m = controller.maxPhysicalUnits();
    // Rounds up to whole bytes with a floor of 16: 128 units or fewer take 16 bytes, 129 units
    // take 17.
    length = m > 128 ? (m + 7) / 8 : 16;
    InitializeDriveMap();
}

PhysicalDriveMap::~PhysicalDriveMap() {}

LogicalDriveMap::LogicalDriveMap(const BMICDevice& controller)
{
    const unsigned long long m = controller.maxLogicalUnits();
    // Same rounding with a floor of 4 bytes, so 33 units take 5.
    length = m > 32 ? (m + 7) / 8 : 4;
    InitializeDriveMap();
}

LogicalDriveMap::~LogicalDriveMap() {}

namespace DriveMapDetail {

unsigned long long ReadLittle(const unsigned char* at, unsigned int width)
{
    unsigned long long value = 0;
    // Starts at the most significant byte, which is stored last: 34h 12h with width 2 gives
    // 0x1234. A width of 0 gives 0.
    for (unsigned int i = width; i > 0; --i)
        value = (value << 8) | at[i - 1];
    return value;
}

void Zero(unsigned char* buffer, unsigned long long bufferSize, unsigned long long at, unsigned long long count)
{
    // Clears the whole range or nothing. Testing the start first keeps the subtraction from
    // wrapping, and subtracting instead of adding at and count avoids an overflow.
    if (buffer == nullptr || at > bufferSize || count > bufferSize - at)
        return;
    std::memset(buffer + at, 0, static_cast<std::size_t>(count));
}

} // namespace DriveMapDetail
