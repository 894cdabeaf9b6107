#ifndef VORN_STRUCTUREPROXY_H
#define VORN_STRUCTUREPROXY_H

#include <string>

#include "list.h"

// By-name access to the members of one catalogue layout laid over a
// caller's raw buffer. The buffer is borrowed and must hold at least
// getStructureSize() bytes for as long as the proxy is used.
//
// A proxy made for a name the catalogue does not hold serves no layout: its
// lists are empty, read gives the empty text and Write changes nothing.
// Over a null buffer, or for a member that does not lie within the layout's
// size, read gives the empty text and Write changes nothing.
struct MemberInstance;

class StructureProxy
{
public:
    StructureProxy(char const* structureName, unsigned char* buffer);
    ~StructureProxy() {}

    // Total size of the layout; 0 when the proxy serves no layout.
    unsigned long getStructureSize();
    // The member names in registration order; the pointers stay valid for
    // the life of the process.
    Common::list<char const*> memberNameList() const;
    // Type text, size, offset and whether the type is a catalogued layout;
    // a member the layout lacks leaves all four unchanged.
    void MemberInfo(char const* member, std::string& type, unsigned long& size, unsigned long& offset,
                    bool& isStructure) const;
    // The member's bytes as text; the empty text for a member the layout
    // lacks.
    std::string read(char const* member) const;
    // Parses text into the member's bytes; a member the layout lacks changes
    // nothing.
    void Write(char const* member, std::string const& text);

    // Index value of a proxy that serves no layout.
    static constexpr unsigned long long kNoStructure = ~0ULL;

private:
    // Row of the member named member of this proxy's layout, or -1.
    long long findMember(char const* member) const;
    // Row of a member whose bytes may be read or written: of this layout,
    // within the layout's size, with a buffer to hold them; null otherwise.
    const MemberInstance* accessibleMember(char const* member) const;

    unsigned long long index;
    unsigned char* buffer;
};

#endif
