#ifndef VORN_SCHEMA_UBMBACKPLANE_H
#define VORN_SCHEMA_UBMBACKPLANE_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorubmbackplane.h"

namespace Schema {

// Placeholder of the UBMBackplane device class: type attribute, class-wide operation
// list and double dispatch only.
class UBMBackplane : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, UBMBackplane>,
    public BMICForwardDevice,
    public DeviceOperationRegistry<UBMBackplane> {
public:
    UBMBackplane();
    virtual ~UBMBackplane();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
