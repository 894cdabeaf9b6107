#ifndef VORN_SCHEMA_MIRRORGROUP_H
#define VORN_SCHEMA_MIRRORGROUP_H

#include "cloneableinherit.h"
#include "deviceoperationregistry.h"
#include "list.h"
#include "membergroup.h"
#include "sharedptr.h"
#include "visitormirrorgroup.h"

namespace Schema {

// One mirror group of a logical drive (see MemberGroup); identity tag ",MG:".
class MirrorGroup : public Common::CloneableInherit<MemberGroup, Common::shared_ptr<Core::Device>, MirrorGroup>,
    public DeviceOperationRegistry<MirrorGroup> {
public:
    MirrorGroup(unsigned char const& number, Common::list<unsigned short> const& members);
    virtual ~MirrorGroup();
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
