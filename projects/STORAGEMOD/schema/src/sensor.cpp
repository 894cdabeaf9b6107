#include "sensor.h"

#include "sensornames.h"
#include "schemadispatch.h"
#include "vornmodnames.h"

namespace Schema {

Sensor::Sensor()
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Sensor::ATTR_VALUE_TYPE_SENSOR))));
}

Sensor::~Sensor() {}

bool Sensor::operator==(const Core::Device& other) const
{
    return dynamic_cast<const Sensor*>(&other) != nullptr && const_cast<Sensor*>(this)->toString() ==
        const_cast<Core::Device&>(other).toString();
}

std::string Sensor::toStringImpl() const { return std::string(); }

Core::OperationReturn Sensor::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorSensor>(visitor, *this);
}

} // namespace Schema
