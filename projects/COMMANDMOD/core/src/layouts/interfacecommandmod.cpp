/*
 * Registers the buffer layouts in the structure catalogue once and keeps the profiling flag. Three
 * macros turn bufferlayouts.def into a table of begin, member and end rows, which InitializeModule
 * replays from top to bottom. The order matters, because the catalogue drops a member whose layout
 * has not been added yet.
 */
#include "interfacecommandmod.h"

#include <cstddef>

#include "bufferlayouts.h"
#include "structurecatalogue.h"

namespace Interface {
namespace CommandMod {

bool m_enableProfiling = false;

namespace {

bool sModuleInitialized = false;

enum RegistrationStep { BeginLayout, AddMember, EndLayout };

struct RegistrationRow
{
    // Decides which fields count: AddMember uses them all, EndLayout only layout and size,
    // BeginLayout only layout.
    RegistrationStep step;
    char const* layout;
    char const* member;
    unsigned long offset;
    unsigned long size;
    char const* type;
};

// Every layout of the buffer table in number order: the layout, its members
// at their offsets in the packed structure, then its total size.
const RegistrationRow kRegistration[] = {
#define VL_LAYOUT(number, name, totalSize) {BeginLayout, #name, nullptr, 0, 0, nullptr},
#define VL_MEMBER(layout, member, size, typeText, elementType, shape) \
    {AddMember, #layout, #member, offsetof(::_##layout, member), (size), typeText},
#define VL_LAYOUT_END(number, name, totalSize) {EndLayout, #name, nullptr, 0, (totalSize), nullptr},
#include "bufferlayouts.def"
};

}  // namespace

void InitializeModule(bool const& enableProfiling)
{
    if (sModuleInitialized)
        return;
    // Later calls return above, so their enableProfiling value is ignored; the first call fixes
    // it.
    sModuleInitialized = true;
    m_enableProfiling = enableProfiling;

    for (const RegistrationRow& row : kRegistration) {
        switch (row.step) {
        case BeginLayout:
            AddStructure(row.layout);
            break;
        case AddMember:
            AddStructureMember(row.layout, row.member, row.offset, row.size, row.type);
            break;
        case EndLayout:
            SetStructureSize(row.layout, row.size);
            break;
        }
    }
}

bool profilingEnabled() { return m_enableProfiling; }

}  // namespace CommandMod
}  // namespace Interface
