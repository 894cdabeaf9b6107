// The system ROM's table of initial-program-load devices ("$IPL"), read from
// the 64 KiB ROM image at physical address F0000h.
#ifndef VORN_SYSMOD_IPLTABLE_H
#define VORN_SYSMOD_IPLTABLE_H

#include "istring.h"
#include "map.h"

#include <cstdint>

namespace Core {
namespace SysMod {

class IPLTable
{
public:
    struct _IPL_TABLE_ENTRY
    {
        std::uint16_t deviceType;
        std::uint8_t bus;
        std::uint8_t device;
        std::uint8_t function;
        Common::istring typeName;
        Common::istring description;

        _IPL_TABLE_ENTRY() : deviceType(0), bus(0), device(0), function(0), typeName(), description() {}
    };

    static constexpr unsigned long long ROM_ADDRESS = 0xF0000ULL;
    static constexpr std::size_t ROM_SIZE = 0x10000;
    static constexpr std::size_t ENTRY_SIZE = 16;
    static constexpr unsigned long MAX_ENTRIES = 16;

    // Reads the ROM image and refreshes the entries found in its "$IPL"
    // table. A failed read or a missing table leaves the entries as they
    // were; entries beyond the newly read count are kept.
    void Init();

    // The entry at `position`; a position past the end selects the last
    // entry. An absent entry is added with default values first (so an empty
    // table gains one).
    _IPL_TABLE_ENTRY& operator[](unsigned long position);

    unsigned long count() const;

    void DebugPrint();

private:
    // Reads the table from a ROM image of ROM_SIZE bytes.
    void Parse(const unsigned char* image);

    Common::map<unsigned long, _IPL_TABLE_ENTRY> m_entries;
};

} // namespace SysMod
} // namespace Core

#endif
