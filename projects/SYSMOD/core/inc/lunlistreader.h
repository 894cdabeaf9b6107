// The two-step read of a controller's REPORT PHYSICAL/LOGICAL LUNS list
// (12-byte CDB: opcode, format, allocation length in bytes 6-9): the 8-byte
// header first, then the list it announces. The operating-system layer's
// device discovery and the command layer's LUN reports both read their lists
// here, so one bound holds on every route: the announced length is capped at
// LUN_LIST_MAXIMUM_ENTRIES entries before anything is added to it, and no
// more entries are taken than either header announced (the list may shrink
// between the two reads).
#ifndef VORN_SYSMOD_LUNLISTREADER_H
#define VORN_SYSMOD_LUNLISTREADER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Interface {
namespace SysMod {
namespace Command {

const std::size_t LUN_LIST_HEADER_SIZE = 8;
// No controller reports more devices than this; a larger list length is
// taken as garbled and the list is cut to this many entries.
const std::size_t LUN_LIST_MAXIMUM_ENTRIES = 4096;

enum EnLunListRead
{
    LUN_LIST_READ,          // the entries hold the list (possibly none)
    LUN_LIST_NOT_READ,      // a read was not carried with GOOD status
    LUN_LIST_OTHER_FORMAT   // the header names another format than the one asked for
};

// What a reader asks of the header beyond its length.
struct LunListRules
{
    bool formatMustMatch;   // header byte 4 must repeat the format asked for
    bool emptyEndsRead;     // a header announcing no whole entry ends the read: no second read
};

// Sends the 12-byte CDB with `length` bytes to come into `data`; true when
// the command was carried with GOOD status.
typedef std::function<bool(unsigned char* cdb, unsigned char* data, std::uint32_t length)> LunListSend;

// On LUN_LIST_READ `entries` holds `count` entries of `entrySize` bytes, in
// reply order; otherwise both are empty.
EnLunListRead ReadLunList(const LunListSend& send, unsigned char opcode, unsigned char format,
                          std::size_t entrySize, const LunListRules& rules, std::vector<unsigned char>& entries,
                          std::size_t& count);

} // namespace Command
} // namespace SysMod
} // namespace Interface

#endif
