/*
 * Gives access by name, as text, to the members of a raw buffer. The constructor resolves the
 * layout name to a catalogue row, and the other methods work from that index. For read and Write,
 * accessibleMember finds the member and checks its bounds, then withConverter picks the converter
 * that does the work at the member's offset. The layouts must already be in the catalogue when a
 * proxy is constructed.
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
    // Testing the offset first keeps the subtraction from wrapping below zero, and subtracting
    // avoids an overflowing offset plus size. With a total of 512, offset 508 and size 4 pass;
    // size 8 at the same offset does not.
    unsigned long long total = structureInstances[row.structureIndex].size;
    return row.offset <= total && row.size <= total - row.offset;
}

// Hands the converter of the member's type to `use`; a type without one is
// read and written as hex.
template <class Use>
void withConverter(const MemberInstance& row, Use use)
{
    // The local shared pointer keeps the converter alive while `use` runs.
    Common::shared_ptr<TypeProxy> converter = TypeProxyFactory().find(row.type);
    if (converter)
        use(*converter);
    else
        use(HexTypeProxy("[unknown]"));
}

}  // namespace

// Takes the first row with the name. Without a match the index stays kNoStructure, and every
// method then acts as if the layout had no members.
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

// Zero can mean an unknown layout or one whose size has not been set.
unsigned long StructureProxy::getStructureSize()
{
    if (index == kNoStructure)
        return 0;
    return structureInstances[index].size;
}

// The pointers refer to the catalogue's own name fields, not to copies. Names come in the order of
// registration.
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

long long StructureProxy::findMember(char const* member) const
{
    if (index == kNoStructure)
        return -1;
    for (unsigned long long i = 0; i < memberInstanceCount; ++i)
        if (memberInstances[i].structureIndex == index && StructureTextEquals(memberInstances[i].name, member))
            return static_cast<long long>(i);
    return -1;
}

// Leaves all four outputs untouched when the member is not found, so the caller must preset them
// to notice that.
void StructureProxy::MemberInfo(char const* member, std::string& type, unsigned long& size,
                                unsigned long& offset, bool& isStructure) const
{
    long long found = findMember(member);
    if (found < 0)
        return;
    const MemberInstance& row = memberInstances[found];

    Common::shared_ptr<TypeProxy> converter = TypeProxyFactory().find(row.type);

    // Strips the array suffix for the layout lookup, so "ABC []" is compared as "ABC". The
    // converter lookup above uses the full type text.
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
    // A type that is neither a layout nor has a converter is reported as unknown, matching the hex
    // fallback in withConverter.
    if (isStructure || converter)
        type = row.type;
    else
        type = "[unknown]";
    size = row.size;
    offset = row.offset;
}

// Null stands for any reason to refuse access: unknown layout or member, no buffer, or a member
// reaching past the layout's size.
const MemberInstance* StructureProxy::accessibleMember(char const* member) const
{
    long long found = findMember(member);
    if (found < 0 || buffer == nullptr)
        return nullptr;
    const MemberInstance& row = memberInstances[found];
    return withinLayout(row) ? &row : nullptr;
}

// A refused access gives empty text, with no separate error.
std::string StructureProxy::read(char const* member) const
{
    std::string text;
    const MemberInstance* row = accessibleMember(member);
    if (row == nullptr)
        return text;
    const unsigned long size = row->size;
    withConverter(*row, [&](const TypeProxy& converter) { converter.Read(buffer + row->offset, size, text); });
    return text;
}

// A refused access changes nothing and is not reported to the caller.
void StructureProxy::Write(char const* member, std::string const& text)
{
    const MemberInstance* row = accessibleMember(member);
    if (row == nullptr)
        return;
    const unsigned long size = row->size;
    withConverter(*row, [&](const TypeProxy& converter) { converter.Write(buffer + row->offset, size, text); });
}
