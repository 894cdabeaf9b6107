#ifndef VORN_STRUCTURECATALOGUE_H
#define VORN_STRUCTURECATALOGUE_H

// The process-wide catalogue of controller buffer layouts: one row per
// layout (name and total size) and one row per member (owning layout, name,
// offset, size and type text), in registration order. Filled once by
// Interface::CommandMod::InitializeModule; read through StructureProxy.

// Rows each table has room for.
constexpr unsigned long kStructureInstanceCapacity = 256;
constexpr unsigned long kMemberInstanceCapacity = 2560;
// Room for a name or type text, its terminating NUL included.
constexpr unsigned long kStructureTextSize = 64;

struct StructureInstance
{
    char name[kStructureTextSize];
    unsigned long long size;
};

struct MemberInstance
{
    unsigned long long structureIndex;
    char name[kStructureTextSize];
    unsigned long long offset;
    unsigned long long size;
    char type[kStructureTextSize];
};

extern StructureInstance structureInstances[kStructureInstanceCapacity];
extern unsigned long long structureInstanceCount;
extern MemberInstance memberInstances[kMemberInstanceCapacity];
extern unsigned long long memberInstanceCount;

// Appends a layout row of size 0. Refused (and logged) when the table is
// full.
void AddStructure(char const* name);
// Appends a member row to the first layout named structureName; nothing when
// there is none. A type text containing "VL_" is stored without its first
// three characters. Refused (and logged) when the table is full.
void AddStructureMember(char const* structureName, char const* memberName, unsigned long const& offset,
                        unsigned long const& size, char const* type);
// Sets the size of the first layout named structureName; nothing when there
// is none.
void SetStructureSize(char const* structureName, unsigned long const& size);

// Whether a stored name (at most 63 characters) equals text, comparing at
// most 64 characters.
bool StructureTextEquals(char const* stored, char const* text);

#endif
