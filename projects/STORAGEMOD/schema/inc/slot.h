#ifndef VORN_SCHEMA_SLOT_H
#define VORN_SCHEMA_SLOT_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorslot.h"

namespace Schema {

// Placeholder of the Slot device class: type attribute, class-wide operation
// list and double dispatch only.
class Slot : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Slot>,
    public BMICForwardDevice,
    public DeviceOperationRegistry<Slot> {
public:
    Slot();
    virtual ~Slot();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
