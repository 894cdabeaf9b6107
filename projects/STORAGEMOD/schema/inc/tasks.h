#ifndef VORN_SCHEMA_TASKS_H
#define VORN_SCHEMA_TASKS_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitortasks.h"

namespace Schema {

// Placeholder of the Tasks device class: type attribute, class-wide operation
// list and double dispatch only.
class Tasks : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Tasks>,
    public BMICForwardDevice,
    public DeviceOperationRegistry<Tasks> {
public:
    Tasks();
    virtual ~Tasks();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
