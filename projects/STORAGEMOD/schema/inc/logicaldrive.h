#ifndef VORN_SCHEMA_LOGICALDRIVE_H
#define VORN_SCHEMA_LOGICALDRIVE_H

#include <string>

#include "bmicforwarddevice.h"
#include "transportmixins.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorlogicaldrive.h"

namespace Schema {

// Placeholder of the LogicalDrive device class: type attribute, class-wide operation
// list and double dispatch only.
class LogicalDrive : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, LogicalDrive>,
    public BMICForwardDevice,
    public ConcreteSCSIDevice,
    public ConcreteLogicalIODevice,
    public DeviceOperationRegistry<LogicalDrive> {
public:
    LogicalDrive();
    virtual ~LogicalDrive();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
