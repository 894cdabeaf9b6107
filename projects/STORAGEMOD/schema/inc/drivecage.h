#ifndef VORN_SCHEMA_DRIVECAGE_H
#define VORN_SCHEMA_DRIVECAGE_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitordrivecage.h"

namespace Schema {

// Placeholder of the DriveCage device class: type attribute, class-wide operation
// list and double dispatch only.
class DriveCage : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, DriveCage>,
    public BMICForwardDevice,
    public DeviceOperationRegistry<DriveCage> {
public:
    DriveCage();
    virtual ~DriveCage();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
