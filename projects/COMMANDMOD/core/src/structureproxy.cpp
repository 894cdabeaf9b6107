/*
 * Reads and writes the members of a raw buffer as text, using the offsets, sizes and types in the
 * structure catalogue. The constructor turns the layout name into a row index once, so the layout
 * has to be registered beforehand. read and Write each find the member, check the buffer and the
 * bounds, and only then pass the address to the type's converter, or to a hex converter if there
 * is none.
 */
#include "structureproxy.h"

#include "hextypeproxy.h"
#include "structurecatalogue.h"
#include "typeproxyfactory.h"

namespace {

// Whether a member lies within its layout's size, the part of the buffer
// the caller vouches for.
bool withinLayout(const MemberInstance& row)
{
    // Comparing the offset before subtracting keeps the unsigned difference from wrapping. For a
    // total of 64, offset 60 with size 4 fits exactly, while offset 65 is refused before any
    // subtraction.
    unsigned long long total = structureInstances[row.structureIndex].size;
    return row.offset <= total && row.size <= total - row.offset;
}

}  // namespace

// When several rows share the name, the first is used. An unmatched name leaves kNoStructure,
// which every lookup below tests before it touches the tables.
StructureProxy::StructureProxy(char const* structureName, unsigned char* buffer)
    : index(kNoStructure), buffer(buffer)
{
    for (unsigned long long i = 0; i < structureInstanceCount; ++i) {
        if (StructureTextEquals(structureInstances[i].name, structureName)) {
            index = i;
            break;
        }
    }
}

// Returns 0 for an unknown layout, and also for a layout whose size is still unset.
unsigned long StructureProxy::getStructureSize()
{
    if (index == kNoStructure)
        return 0;
    return structureInstances[index].size;
}

// Returns pointers into the member table, in registration order; an unknown layout gives an empty
// list.
Common::list<char const*> StructureProxy::memberNameList() const
{
    Common::list<char const*> names;
    if (index == kNoStructure)
        return names;
    for (unsigned long long i = 0; i < memberInstanceCount; ++i)
        if (memberInstances[i].structureIndex == index)
            names.push_back(memberInstances[i].name);
    return names;
}

// Both the layout index and the name must match, since different layouts may have members of the
// same name. Returns the row in the whole member table, not the position within the layout.
long long StructureProxy::findMember(char const* member) const
{
    if (index == kNoStructure)
        return -1;
    for (unsigned long long i = 0; i < memberInstanceCount; ++i)
        if (memberInstances[i].structureIndex == index && StructureTextEquals(memberInstances[i].name, member))
            return static_cast<long long>(i);
    return -1;
}

// An unknown member leaves every output as the caller passed it.
void StructureProxy::MemberInfo(char const* member, std::string& type, unsigned long& size,
                                unsigned long& offset, bool& isStructure) const
{
    long long found = findMember(member);
    if (found < 0)
        return;
    const MemberInstance& row = memberInstances[found];

    Common::shared_ptr<TypeProxy> converter = TypeProxyFactory().find(row.type);

    // The layout table holds plain names, so the array suffix has to go before the comparison:
    // "ABC []" becomes "ABC". The stored type itself keeps its suffix.
    std::string base(row.type);
    if (base.find(" []") != std::string::npos)
        base.erase(base.size() - 3);

    isStructure = false;
    for (unsigned long long i = 0; i < structureInstanceCount; ++i) {
        if (StructureTextEquals(structureInstances[i].name, base.c_str())) {
            isStructure = true;
            break;
        }
    }
    // The stored type is reported only if it can be resolved as a layout or by a converter.
    if (isStructure || converter)
        type = row.type;
    else
        type = "[unknown]";
    size = row.size;
    offset = row.offset;
}

// Returns empty text when the member is unknown, the buffer is null or the member does not fit its
// layout.
std::string StructureProxy::read(char const* member) const
{
    std::string text;
    long long found = findMember(member);
    if (found < 0 || buffer == nullptr)
        return text;
    const MemberInstance& row = memberInstances[found];
    // Must come before the converter call, which receives only an address and a size and cannot
    // check them against the layout.
    if (!withinLayout(row))
        return text;
    unsigned long size = row.size;
    Common::shared_ptr<TypeProxy> converter = TypeProxyFactory().find(row.type);
    if (converter)
        converter->Read(buffer + row.offset, size, text);
    else
        HexTypeProxy("[unknown]").Read(buffer + row.offset, size, text);
    return text;
}

// Applies the same checks as read; if one fails, the buffer stays unchanged and the caller gets no
// sign of it.
void StructureProxy::Write(char const* member, std::string const& text)
{
    long long found = findMember(member);
    if (found < 0 || buffer == nullptr)
        return;
    const MemberInstance& row = memberInstances[found];
    if (!withinLayout(row))
        return;
    unsigned long size = row.size;
    Common::shared_ptr<TypeProxy> converter = TypeProxyFactory().find(row.type);
    if (converter)
        converter->Write(buffer + row.offset, size, text);
    else
        HexTypeProxy("[unknown]").Write(buffer + row.offset, size, text);
}
