#ifndef VORN_BUFFERLAYOUTS_H
#define VORN_BUFFERLAYOUTS_H

// The controller's command buffers as packed structures. Each layout of
// bufferlayouts.def becomes the structure _NAME; the size of every structure
// and the offset and size of every member are checked at compile time
// against the same rows, so a layout exists in one place only.

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "controller buffers hold little-endian numbers; members are read in host order");

typedef std::uint8_t VL_BYTE;
typedef std::uint16_t VL_WORD;
typedef std::uint32_t VL_DWORD;
typedef std::uint64_t VL_QWORD;
typedef std::uint8_t VL_RESERVED;

#define VL_ELEMENT_ONE(elementType, member, size) elementType member;
#define VL_ELEMENT_ARR(elementType, member, size) elementType member[(size) / sizeof(elementType)];

#pragma pack(push, 1)
#define VL_LAYOUT(number, name, totalSize) struct _##name {
#define VL_MEMBER(layout, member, size, typeText, elementType, shape) \
    VL_ELEMENT_##shape(elementType, member, size)
#define VL_LAYOUT_END(number, name, totalSize) };
#include "bufferlayouts.def"
#pragma pack(pop)

#undef VL_ELEMENT_ONE
#undef VL_ELEMENT_ARR

namespace BufferLayouts {

// The position of every member within its layout, by member name.
#define VL_LAYOUT(number, name, totalSize) \
    namespace name {                       \
    enum class Member : unsigned {
#define VL_MEMBER(layout, member, size, typeText, elementType, shape) member,
#define VL_LAYOUT_END(number, name, totalSize) \
    memberCount                                \
    }                                          \
    ;                                          \
    }
#include "bufferlayouts.def"

// The member sizes of every layout, in table order.
#define VL_LAYOUT(number, name, totalSize) \
    namespace name {                       \
    constexpr std::size_t sizes[] = {
#define VL_MEMBER(layout, member, size, typeText, elementType, shape) (size),
#define VL_LAYOUT_END(number, name, totalSize) \
    }                                          \
    ;                                          \
    }
#include "bufferlayouts.def"

// Where a member has to begin: right after the members before it.
constexpr std::size_t runningOffset(const std::size_t* sizes, unsigned index)
{
    std::size_t offset = 0;
    for (unsigned i = 0; i < index; ++i)
        offset += sizes[i];
    return offset;
}

#define VL_LAYOUT(number, name, totalSize)
#define VL_MEMBER(layout, member, size, typeText, elementType, shape)                           \
    static_assert(sizeof(::_##layout::member) == (size), #layout "." #member ": member size"); \
    static_assert(offsetof(::_##layout, member) ==                                             \
                      runningOffset(layout::sizes, static_cast<unsigned>(layout::Member::member)), \
                  #layout "." #member ": member offset");
#define VL_LAYOUT_END(number, name, totalSize)                                                  \
    static_assert(sizeof(::_##name) == (totalSize), #name ": structure size");                 \
    static_assert(runningOffset(name::sizes, static_cast<unsigned>(name::Member::memberCount)) == \
                      (totalSize),                                                             \
                  #name ": member sizes add up to the total");
#include "bufferlayouts.def"

// Layouts are numbered 1, 2, 3 ... in table order.
constexpr unsigned layoutNumbers[] = {
#define VL_LAYOUT(number, name, totalSize) (number),
#include "bufferlayouts.def"
};

constexpr bool numberedInOrder()
{
    for (unsigned i = 0; i < sizeof(layoutNumbers) / sizeof(layoutNumbers[0]); ++i)
        if (layoutNumbers[i] != i + 1)
            return false;
    return true;
}
static_assert(numberedInOrder(), "layouts are numbered from 1 in table order");

// How many layouts and members the table holds.
constexpr unsigned long layoutCount = sizeof(layoutNumbers) / sizeof(layoutNumbers[0]);
constexpr unsigned long memberCount = 0
#define VL_MEMBER(layout, member, size, typeText, elementType, shape) +1
#include "bufferlayouts.def"
    ;

}  // namespace BufferLayouts

#endif
