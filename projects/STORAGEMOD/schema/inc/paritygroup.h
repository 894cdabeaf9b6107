#ifndef VORN_SCHEMA_PARITYGROUP_H
#define VORN_SCHEMA_PARITYGROUP_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "list.h"
#include "sharedptr.h"
#include "visitorparitygroup.h"

namespace Schema {

// One parity group of a logical drive: its number among its siblings and the
// physical-drive numbers of its members, in the order discovery gave them.
// Identity: the logical drive's, ",PG:" and the number.
class ParityGroup : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, ParityGroup>,
    public DeviceOperationRegistry<ParityGroup> {
public:
    ParityGroup(unsigned char const& number, Common::list<unsigned short> const& members);
    virtual ~ParityGroup();

    // A device of this type with the same number text; members are not
    // compared.
    virtual bool operator==(const Core::Device& other) const;
    // Takes over the member list of a rediscovered group.
    virtual void UpdateWith(Common::shared_ptr<Core::Device> fresh);
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    const Common::list<unsigned short>& groupList() const { return m_members; }

private:
    Common::list<unsigned short> m_members;
};

} // namespace Schema

#endif
