// The controller model's own table of the controller's command-buffer
// layouts (name, size, members by byte offset), used to write replies and to
// resolve the field names of machine descriptions. Nothing here comes from
// the product's structure headers.
#ifndef VORN_SIM_SIMBMICLAYOUTS_H
#define VORN_SIM_SIMBMICLAYOUTS_H

#include <cstddef>
#include <string>
#include <vector>
#include <cstdint>

namespace Sim {
namespace BmicLayouts {

struct Member
{
    const char* name;
    unsigned int offset;
    unsigned int size;   // of the whole member (the whole array for arrays)
    const char* type;    // "VL_BYTE", "VL_WORD []", "char []", a layout name ...
};

struct Layout
{
    const char* name;
    unsigned int size;
    unsigned int firstMember;
    unsigned int memberCount;
};

extern const Member kMembers[];
extern const Layout kLayouts[];
extern const std::size_t kLayoutCount;

// The layout of that name (without leading underscore); null when unknown.
const Layout* Find(const std::string& name);
// The member of a layout; null when it has none of that name.
const Member* FindMember(const Layout& layout, const std::string& name);
// Offset and size of a member, e.g. Offset("SENSE_BUS_PARAMETERS",
// "bInquiryValid"); aborts the process on an unknown name, so a typing slip
// in the model shows at once in every test.
unsigned int Offset(const char* layout, const char* member);
unsigned int Size(const char* layout, const char* member);
unsigned int LayoutSize(const char* layout);
// Where a reply's variable part begins: the reserved bytes that close the
// layout (the controller puts its extended maps and arrays there, inside the
// reply's own length), or the layout's end when it closes on a field.
unsigned int VariablePartStart(const char* layout);
// Room for `bytes` of a reply's variable part at the cursor `next`, which
// moves past it; the reply grows only once the layout's own room is spent.
std::size_t PlaceVariable(std::vector<std::uint8_t>& reply, std::size_t& next, std::size_t bytes);
// The width of one element of a member of type `type`: 1, 2, 4, 8 for the
// scalar types and their arrays, a nested layout's size, 1 for text.
unsigned int ElementSize(const std::string& type);

} // namespace BmicLayouts
} // namespace Sim

#endif
