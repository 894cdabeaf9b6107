#ifndef VORN_SCHEMA_MIRRORGROUP_H
#define VORN_SCHEMA_MIRRORGROUP_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitormirrorgroup.h"

namespace Schema {

// Placeholder of the MirrorGroup device class: type attribute, class-wide operation
// list and double dispatch only.
class MirrorGroup : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, MirrorGroup>,
    public DeviceOperationRegistry<MirrorGroup> {
public:
    MirrorGroup();
    virtual ~MirrorGroup();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
