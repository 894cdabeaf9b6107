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

// One sensor of an array controller: the position of its record in the
// controller's sensor list. Identity: the controller's, ",Sensor:" and the
// number ("xxx" while detached).
class Sensor : public Common::CloneableInherit<Core::DeviceComposite, Common::shared_ptr<Core::Device>, Sensor>,
               public BMICForwardDevice,
               public DeviceOperationRegistry<Sensor> {
public:
    explicit Sensor(unsigned short sensorNumber);
    virtual ~Sensor();

    // Another sensor with the same number: a rediscovered sensor merges
    // into the one its controller already has.
    virtual bool operator==(const Core::Device& other) const;
    virtual std::string toStringImpl() const;
    virtual Core::OperationReturn performImpl(Core::VisitorDevice& visitor);

    unsigned short sensorNumber() const { return m_sensorNumber; }

private:
    unsigned short m_sensorNumber;
};

} // namespace Schema

#endif
