#ifndef VORN_SCHEMA_PARITYGROUP_H
#define VORN_SCHEMA_PARITYGROUP_H

#include "cloneableinherit.h"
#include "deviceoperationregistry.h"
#include "list.h"
#include "membergroup.h"
#include "sharedptr.h"
#include "visitorparitygroup.h"

namespace Schema {

// One parity group of a logical drive (see MemberGroup); identity tag ",PG:".
class ParityGroup : public Common::CloneableInherit<MemberGroup, Common::shared_ptr<Core::Device>, ParityGroup>,
    public DeviceOperationRegistry<ParityGroup> {
public:
    ParityGroup(unsigned char const& number, Common::list<unsigned short> const& members);
    virtual ~ParityGroup();
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
