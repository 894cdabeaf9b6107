/*
 * Models a sensor known by its number. Equality looks at that number alone, while the identity
 * text also names the array controller above, so it depends on where the sensor hangs in the tree.
 */
#include "sensor.h"

#include "schemadispatch.h"
#include "schemalookup.h"
#include "sensornames.h"
#include "vornmodnames.h"

namespace Schema {

Sensor::Sensor(unsigned short sensorNumber) : m_sensorNumber(sensorNumber)
{
    Receive(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                            Core::AttributeValue(std::string(Interface::StorageMod::Sensor::ATTR_VALUE_TYPE_SENSOR))));
}

Sensor::~Sensor() {}

bool Sensor::operator==(const Core::Device& other) const
{
    const Sensor* sensor = dynamic_cast<const Sensor*>(&other);
    return sensor != nullptr && sensor->m_sensorNumber == m_sensorNumber;
}

std::string Sensor::toStringImpl() const
{
    Common::shared_ptr<Core::Device> parent = Lookup::parentOf(*this);
    // A detached sensor gets this fixed text. With a parent but no controller above, the prefix is
    // empty and sensor 4 reads ",Sensor:4".
    if (!parent)
        return "xxx";
    return Lookup::identityOf(Lookup::arrayControllerAbove(parent)) + ",Sensor:" + std::to_string(m_sensorNumber);
}

Core::OperationReturn Sensor::performImpl(Core::VisitorDevice& visitor)
{
    return dispatchTo<VisitorSensor>(visitor, *this);
}

} // namespace Schema
