#ifndef VORN_COMMON_BIGENDIAN_H
#define VORN_COMMON_BIGENDIAN_H

// Big-endian byte arrays (CDB and SCSI page fields) to and from host values.
// The count is the number of bytes available at the array: a count of at
// least sizeof(T) converts sizeof(T) bytes from the array's start; a smaller
// positive count converts that many bytes as a shorter big-endian number (the
// low bytes of the value). A null array or a count below 1 converts nothing
// and gives false.

#include <cstddef>
#include <cstring>
#include <type_traits>

template <typename T>
bool ConvertBigEndianByteArrayToValue(unsigned char* source, int count, T& value)
{
    static_assert(std::is_unsigned<T>::value, "unsigned type expected");
    if (source == nullptr || count < 1)
        return false;
    const std::size_t n = static_cast<std::size_t>(count) < sizeof(T) ? static_cast<std::size_t>(count) : sizeof(T);
    T result = 0;
    for (std::size_t i = 0; i < n; ++i)
        result = static_cast<T>((static_cast<unsigned long long>(result) << 8) | source[i]);
    value = result;
    return true;
}

template <typename T>
bool ConvertValueToBigEndianByteArray(unsigned char* destination, int count, T value)
{
    static_assert(std::is_unsigned<T>::value, "unsigned type expected");
    if (destination == nullptr || count < 1)
        return false;
    const std::size_t n = static_cast<std::size_t>(count) < sizeof(T) ? static_cast<std::size_t>(count) : sizeof(T);
    for (std::size_t i = n; i-- > 0;) {
        destination[i] = static_cast<unsigned char>(value & 0xFFu);
        value = static_cast<T>(static_cast<unsigned long long>(value) >> 8);
    }
    return true;
}

// A big-endian field of a structure kept as the device sent it, turned in
// place into host order; and the way back before the structure is sent.
template <typename T>
void BigEndianFieldToHost(void* field)
{
    T value = 0;
    ConvertBigEndianByteArrayToValue(static_cast<unsigned char*>(field), sizeof(T), value);
    std::memcpy(field, &value, sizeof(T));
}

template <typename T>
void HostFieldToBigEndian(void* field)
{
    T value;
    std::memcpy(&value, field, sizeof(T));
    ConvertValueToBigEndianByteArray(static_cast<unsigned char*>(field), sizeof(T), value);
}

#endif
