#ifndef VORN_OPERATIONS_DISCOVERSENSORS_H
#define VORN_OPERATIONS_DISCOVERSENSORS_H

#include <string>

#include "deviceoperation.h"
#include "operationreturn.h"
#include "sensordata.h"
#include "sharedptr.h"
#include "visitorarraycontroller.h"

namespace Operations {

// The controller's sensors, one per sensor record, on controllers that
// report sensor support; the controller, cache-module and supercapacitor
// temperatures are also published on the controller itself. Never a
// failure: a controller whose sensor read fails gets no sensor.
class DiscoverSensors : public Schema::VisitorArrayController, public Core::DeviceOperation {
public:
    DiscoverSensors();
    virtual ~DiscoverSensors();
    virtual Core::OperationReturn visit(Schema::ArrayController& controller);
    using Core::DeviceOperation::visit;
    virtual std::string nameImpl() const;
    virtual Core::DeviceOperation::EnType eTypeImpl() const;
    virtual Common::shared_ptr<Core::Filter> pFilterImpl() const;

    static std::string DecodeLocation(unsigned char code);
    static void PublishLegacyValues(Common::shared_ptr<Core::Device> controller, const SensorData::SensorInfo& record);
};

}  // namespace Operations

#endif
