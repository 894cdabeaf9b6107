#ifndef VORN_SCHEMA_VISITORSENSOR_H
#define VORN_SCHEMA_VISITORSENSOR_H

#include "operationreturn.h"

namespace Schema {

class Sensor;

// Visitor interface of the operations that act on Sensor devices. An
// operation derives from it beside Core::DeviceOperation; the device reaches
// it by a cross-cast in performImpl.
class VisitorSensor {
public:
    virtual ~VisitorSensor() {}
    virtual Core::OperationReturn visit(Schema::Sensor& device) = 0;
};

} // namespace Schema

#endif
