// Controller (BMIC) replies and faults a machine description sets by
// opcode and CDB address: field values written by member name through the
// model's own layout table, drive maps in the form the controller's unit
// limit calls for, and faults that hit one opcode at one address.
#ifndef VORN_SIM_SIMBMICREPLY_H
#define VORN_SIM_SIMBMICREPLY_H

#include "simfault.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Sim {

// Which CDBs an entry applies to; an unset key matches every value.
//   index    CDB byte 1 low, byte 9 high (logical drive, device index)
//   drive    CDB byte 2 low, byte 9 high (physical drive number)
//   lun      CDB byte 3
//   box      CDB byte 5; second: CDB byte 4
//   parameter CDB bytes 2-5, most significant first
// With scsi, opcode is CDB byte 0 of a command to the controller that is no
// controller (BMIC) command (REPORT LUNS C2h/C3h/C4h, INQUIRY ...), and no
// other key applies.
struct BmicAddress
{
    std::uint8_t opcode = 0;
    bool scsi = false;
    bool write = false;            // sent as CDB 27h
    int index = -1;
    int drive = -1;
    int lun = -1;
    int box = -1;
    int second = -1;
    long long parameter = -1;

    bool Matches(const std::vector<std::uint8_t>& cdb) const;
};

struct BmicPatch
{
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// A drive map: the 16-byte form (and the 4-byte form of drives 0-31 when the
// layout has one) up to 128 physical units, else an extended map appended to
// the reply and found through its 16-bit offset field. A spare-to-replace
// map holds one byte per drive, or in its extended form 16 bits per drive.
struct BmicMap
{
    std::size_t bigOffset = 0;
    std::size_t bigSize = 16;
    long smallOffset = -1;
    long extendedField = -1;
    bool perDrive = false;                          // spare-to-replace form
    std::set<std::uint16_t> drives;
    std::map<std::uint16_t, std::uint16_t> values; // spare -> replaced drive
};

struct BmicReplySpec
{
    BmicAddress address;
    std::string layout;             // the reply's layout (no leading underscore)
    std::uint32_t size = 0;         // the reply's length before the maps
    std::vector<std::uint8_t> base; // bytes the reply starts from
    std::vector<BmicPatch> patches;
    std::vector<BmicMap> maps;
    bool totalSet = false;          // dwTotalStructureLength given explicitly
};

struct BmicFaultSpec
{
    BmicAddress address;
    Fault fault;
    bool always = false;            // times 0: every matching command
    int afterWrite = -1;            // "after_write": armed once a write of this opcode came
    // "older": the reply is an older, shorter version of its structure and
    // reports that length in its reply-length field, at this offset.
    bool reportsLength = false;
    std::uint32_t lengthFieldOffset = 0;
};

// Writes the entry over `reply` (grown as needed): patches, then maps for a
// controller of `maxPhysical` units, then dwTotalStructureLength when the
// layout has one and the entry did not set it.
void ApplyReplySpec(const BmicReplySpec& spec, std::uint16_t maxPhysical, std::vector<std::uint8_t>& reply);

// The layout a read of `opcode` answers with; empty when there is none.
std::string DefaultLayout(std::uint8_t opcode);

// Resolves "member", "member[i]", "member.sub", "member[i].sub" in a layout:
// false when the path names nothing.
bool ResolveField(const std::string& layout, const std::string& path, std::size_t& offset, std::size_t& size,
                  std::string& type);

// Writes a map of member `bigName` ("pbBigInstalledDriveMap" ...) of a
// layout: its companions are found by name (dw...Map, wOffsetToExtended...).
bool ResolveMap(const std::string& layout, const std::string& bigName, BmicMap& map);

} // namespace Sim

#endif
