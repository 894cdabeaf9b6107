#ifndef VORN_SCHEMA_REMOTEVOLUME_H
#define VORN_SCHEMA_REMOTEVOLUME_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorremotevolume.h"

namespace Schema {

// Placeholder of the RemoteVolume device class: type attribute, class-wide operation
// list and double dispatch only.
class RemoteVolume : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, RemoteVolume>,
    public DeviceOperationRegistry<RemoteVolume> {
public:
    RemoteVolume();
    virtual ~RemoteVolume();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
