/*
 * Keeps the layouts and their members in two global fixed-capacity tables that StructureProxy
 * reads directly. A layout is added first, then its members, then its total size; each later step
 * finds the layout by name. A member refers to its layout by row index, so rows must not be moved
 * or removed once members exist.
 */
#include "structurecatalogue.h"

#include <cstring>
#include <string>

#include "debuglogger.h"
#include "safecopy.h"

// Each count is also the index of the next free row; rows at or beyond it are not in use.
StructureInstance structureInstances[kStructureInstanceCapacity];
unsigned long long structureInstanceCount = 0;
MemberInstance memberInstances[kMemberInstanceCapacity];
unsigned long long memberInstanceCount = 0;

namespace {

// Level of the catalogue's own log lines.
const int kCatalogueLogLevel = 1;

// Zero-fills a 64-character field and copies at most 63 characters of text
// into it.
void storeText(char (&field)[kStructureTextSize], char const* text)
{
    std::memset(field, 0, sizeof(field));
    // Stops one short of the field size, so the zero fill always leaves a terminator.
    size_t length = strnlen(text, kStructureTextSize - 1);
    _VL_strncpy(field, sizeof(field), text, length, __FILE__, __LINE__);
}

// Row of the first layout named name, or -1.
long long findStructure(char const* name)
{
    for (unsigned long long i = 0; i < structureInstanceCount; ++i)
        if (StructureTextEquals(structureInstances[i].name, name))
            return static_cast<long long>(i);
    return -1;
}

}  // namespace

// Compares up to the full field size, so a stored text that was cut to 63 characters does not
// equal its longer original. Null equals nothing, not even null.
bool StructureTextEquals(char const* stored, char const* text)
{
    if (stored == nullptr || text == nullptr)
        return false;
    return std::strncmp(stored, text, kStructureTextSize) == 0;
}

// Names are not checked for duplicates: a second row with the same name is stored, but lookups
// return the first.
void AddStructure(char const* name)
{
    if (name == nullptr)
        return;
    if (structureInstanceCount >= kStructureInstanceCapacity) {
        Common::DebugLogger::Log(kCatalogueLogLevel, "Structure catalogue full (%lu layouts): %s not added",
                                  kStructureInstanceCapacity, name);
        return;
    }
    StructureInstance& row = structureInstances[structureInstanceCount];
    storeText(row.name, name);
    // Until SetStructureSize runs, the zero size makes StructureProxy refuse access to members
    // that occupy any bytes.
    row.size = 0;
    ++structureInstanceCount;
}

// Drops the member silently if its layout is unknown or a text is null; only a full table is
// logged.
void AddStructureMember(char const* structureName, char const* memberName, unsigned long const& offset,
                        unsigned long const& size, char const* type)
{
    if (memberName == nullptr || type == nullptr)
        return;
    long long structure = findStructure(structureName);
    if (structure < 0)
        return;
    if (memberInstanceCount >= kMemberInstanceCapacity) {
        Common::DebugLogger::Log(kCatalogueLogLevel, "Structure catalogue full (%lu members): %s.%s not added",
                                  kMemberInstanceCapacity, structureName, memberName);
        return;
    }
    std::string storedType(type);
    // A type such as VL_ABC is stored as ABC.
    if (storedType.find("VL_") != std::string::npos)
        storedType.erase(0, 3);

    MemberInstance& row = memberInstances[memberInstanceCount];
    row.structureIndex = static_cast<unsigned long long>(structure);
    storeText(row.name, memberName);
    row.offset = offset;
    row.size = size;
    storeText(row.type, storedType.c_str());
    ++memberInstanceCount;
}

// An unknown layout name is ignored.
void SetStructureSize(char const* structureName, unsigned long const& size)
{
    long long structure = findStructure(structureName);
    if (structure >= 0)
        structureInstances[structure].size = size;
}
