#ifndef VORN_SCHEMA_EXPANDER_H
#define VORN_SCHEMA_EXPANDER_H

#include <string>

#include "bmicforwarddevice.h"
#include "transportmixins.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorexpander.h"

namespace Schema {

// Placeholder of the Expander device class: type attribute, class-wide operation
// list and double dispatch only.
class Expander : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Expander>,
    public BMICForwardDevice,
    public ConcreteSCSIDevice,
    public DeviceOperationRegistry<Expander> {
public:
    Expander();
    virtual ~Expander();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
