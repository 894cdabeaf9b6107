/*
 * Keeps sets of drives as bitmaps, one bit per drive number, starting at the lowest bit of byte 0.
 * The controller-based constructors must fix the length before calling InitializeDriveMap, which
 * allocates that many bytes; the bit operations then stay within that length.
 */
#include "drivemaps.h"

#include "bmiccommand.h"

#include <cstring>

DriveMap::DriveMap() : data(Common::copy_ptr<unsigned char>::allocate(0)), offset(0), length(0), copyAsValue(1), offsetWidth(0)
{
}

DriveMap::DriveMap(const DriveMap& other) = default;

DriveMap& DriveMap::operator=(const DriveMap& other)
{
    data = other.data;
    offset = other.offset;
    length = other.length;
    copyAsValue = other.copyAsValue;
    offsetWidth = other.offsetWidth;
    return *this;
}

DriveMap::~DriveMap() = default;

void DriveMap::InitializeDriveMap()
{
    data = Common::copy_ptr<unsigned char>::allocate(length);
}

unsigned long long DriveMap::size() const
{
    return length * 8;
}

unsigned long long DriveMap::count() const
{
    unsigned long long bits = 0;
    // Each pass clears the lowest set bit, so the inner loop runs once per set bit: 0x16 becomes
    // 0x14, 0x10, then 0, which counts three.
    for (unsigned long long i = 0; i < length; ++i)
        for (unsigned char b = data.bytes()[i]; b != 0; b = static_cast<unsigned char>(b & (b - 1)))
            ++bits;
    return bits;
}

bool DriveMap::isSet(unsigned long long n) const
{
    // The range test comes first, so no byte past the buffer is read. Drive 10 is bit 2 of byte 1.
    return n < length * 8 && (data.bytes()[n / 8] & (1u << (n % 8))) != 0;
}

void DriveMap::set(unsigned long long n)
{
    if (n < length * 8)
        data.bytes()[n / 8] = static_cast<unsigned char>(data.bytes()[n / 8] | (1u << (n % 8)));
}

DriveMap& DriveMap::operator|=(const DriveMap& other)
{
    const unsigned long long n = length < other.length ? length : other.length;
    for (unsigned long long i = 0; i < n; ++i)
        data.bytes()[i] = static_cast<unsigned char>(data.bytes()[i] | other.data.bytes()[i]);
    return *this;
}

DriveMap& DriveMap::operator&=(const DriveMap& other)
{
    // Bytes of this map beyond the other's length keep their bits.
    const unsigned long long n = length < other.length ? length : other.length;
    for (unsigned long long i = 0; i < n; ++i)
        data.bytes()[i] = static_cast<unsigned char>(data.bytes()[i] & other.data.bytes()[i]);
    return *this;
}

bool DriveMap::operator==(const DriveMap& other) const
{
    return length == other.length &&
           (length == 0 || std::memcmp(data.bytes(), other.data.bytes(), static_cast<std::size_t>(length)) == 0);
}

PhysicalDriveMap::PhysicalDriveMap(const BMICDevice& controller)
{
    const unsigned int units = controller.maxPhysicalUnits();
    // At least 16 bytes, even if the controller reports 0 units; above 128 the size rounds up, so
    // 129 units take 17 bytes.
    length = units > 128 ? (units + 7) / 8 : 16;
    InitializeDriveMap();
}

LogicalDriveMap::LogicalDriveMap(const BMICDevice& controller)
{
    const unsigned int units = controller.maxLogicalUnits();
    // Same scheme with a floor of 4 bytes: 33 units take 5.
    length = units > 32 ? (units + 7) / 8 : 4;
    InitializeDriveMap();
}
