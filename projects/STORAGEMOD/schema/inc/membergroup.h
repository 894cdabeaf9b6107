#ifndef VORN_SCHEMA_MEMBERGROUP_H
#define VORN_SCHEMA_MEMBERGROUP_H

#include <string>

#include "devicecomposite.h"
#include "list.h"
#include "sharedptr.h"

namespace Schema {

// What a mirror group and a parity group of a logical drive share: the
// group's number among its siblings (an attribute of the kind's own name)
// and the physical-drive numbers of its members, in the order discovery gave
// them. Identity: the logical drive's, the kind's tag (",MG:", ",PG:") and
// the number.
class MemberGroup : public Core::DeviceComposite {
public:
    virtual ~MemberGroup();

    // A device of the same type with the same number text; members are not
    // compared.
    virtual bool operator==(const Core::Device& other) const;
    // Takes over the member list of a rediscovered group of the same kind.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;

    const Common::list<unsigned short>& groupList() const { return m_members; }

protected:
    MemberGroup(const char* type, const char* numberName, const char* tag, unsigned char number,
                const Common::list<unsigned short>& members);

private:
    const char* m_type;
    const char* m_numberName;
    const char* m_tag;
    Common::list<unsigned short> m_members;
};

}  // namespace Schema

#endif
