#ifndef VORN_SCHEMA_REMOTEVOLUME_H
#define VORN_SCHEMA_REMOTEVOLUME_H

#include <string>

#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorremotevolume.h"

namespace Schema {

// A volume of an external array controller that this controller reports.
// Identity: "RV:", the volume's unique identifier and, when it has one,
// ",V:" and its volume number; the parent takes no part.
class RemoteVolume
    : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, RemoteVolume>,
      public DeviceOperationRegistry<RemoteVolume> {
public:
    RemoteVolume();
    virtual ~RemoteVolume();

    // Another remote volume with the same identity text.
    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
