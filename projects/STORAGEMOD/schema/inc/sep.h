#ifndef VORN_SCHEMA_SEP_H
#define VORN_SCHEMA_SEP_H

#include <string>

#include "bmicforwarddevice.h"
#include "transportmixins.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorsep.h"

namespace Schema {

// Placeholder of the SEP device class: type attribute, class-wide operation
// list and double dispatch only.
class SEP : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, SEP>,
    public BMICForwardDevice,
    public ConcreteSCSIDevice,
    public ConcreteCSMIDevice,
    public DeviceOperationRegistry<SEP> {
public:
    SEP();
    virtual ~SEP();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
