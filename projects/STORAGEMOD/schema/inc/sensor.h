#ifndef VORN_SCHEMA_SENSOR_H
#define VORN_SCHEMA_SENSOR_H

#include <string>

#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "deviceoperationregistry.h"
#include "sharedptr.h"
#include "visitorsensor.h"

namespace Schema {

// Placeholder of the Sensor device class: type attribute, class-wide operation
// list and double dispatch only.
class Sensor : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Sensor>,
    public BMICForwardDevice,
    public DeviceOperationRegistry<Sensor> {
public:
    Sensor();
    virtual ~Sensor();

    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);
};

} // namespace Schema

#endif
