#ifndef VORN_SCHEMA_ARRAY_H
#define VORN_SCHEMA_ARRAY_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorarray.h"

namespace Schema {

// Placeholder of the Array device class: type attribute, class-wide operation
// list and double dispatch only.
class Array : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Array>,
    public BMICForwardDevice,
    public DeviceOperationRegistry<Array> {
public:
    Array();
    virtual ~Array();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
