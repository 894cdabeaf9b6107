#ifndef VORN_SCHEMA_PARITYGROUP_H
#define VORN_SCHEMA_PARITYGROUP_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorparitygroup.h"

namespace Schema {

// Placeholder of the ParityGroup device class: type attribute, class-wide operation
// list and double dispatch only.
class ParityGroup : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, ParityGroup>,
    public DeviceOperationRegistry<ParityGroup> {
public:
    ParityGroup();
    virtual ~ParityGroup();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
