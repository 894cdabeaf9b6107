/*
 * Turns the sensor records that an array controller reports into Sensor devices listed below it. A
 * controller without the sensor support attribute is passed over with success. Otherwise
 * SensorData does the reading, and each non-null record becomes one device with its location,
 * current value and highest value. In the same loop PublishLegacyValues copies some of these
 * readings onto the controller itself as temperature attributes.
 */
#include "discoversensors.h"

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "controllerfeaturenames.h"
#include "controllersettingsnames.h"
#include "discoveryhelpers.h"
#include "pair.h"
#include "replyreader.h"
#include "sensor.h"
#include "sensornames.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace SN = Interface::StorageMod::Sensor;
// Byte offsets into a raw sensor record. The values at 13 and 15 are wider than a byte and start
// on odd offsets, so a cast to a wider pointer would be misaligned.
const unsigned int CURRENT = 4, LOCATION = 10, LEGACY = 13, MAXIMUM = 15;

using AttributePublish::publishNumber;
using AttributePublish::publishText;

}  // namespace

DiscoverSensors::DiscoverSensors() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
DiscoverSensors::~DiscoverSensors() {}
std::string DiscoverSensors::nameImpl() const { return AC::OPERATION_DISCOVER_SENSORS; }
Core::DeviceOperation::EnType DiscoverSensors::eTypeImpl() const { return DISCOVER; }

Common::shared_ptr<Core::Filter> DiscoverSensors::pFilterImpl() const
{
    return Discovery::ofaStatusFilter();
}

std::string DiscoverSensors::DecodeLocation(unsigned char code)
{
    // The location code is the index, so the order of the rows must not change: code 6 gives the
    // cache and code 7 the capacitor, while 8 and above give unknown. A new row needs the limit of
    // 8 raised with it.
    static const char* const names[] = {
        SN::ATTR_VALUE_SENSOR_LOCATION_INLET_AMBIENT, SN::ATTR_VALUE_SENSOR_LOCATION_ASIC,
        SN::ATTR_VALUE_SENSOR_LOCATION_TOP,           SN::ATTR_VALUE_SENSOR_LOCATION_BOTTOM,
        SN::ATTR_VALUE_SENSOR_LOCATION_FRONT,         SN::ATTR_VALUE_SENSOR_LOCATION_BACK,
        SN::ATTR_VALUE_SENSOR_LOCATION_CACHE,         SN::ATTR_VALUE_SENSOR_LOCATION_CAPACITOR};
    return code < 8 ? names[code] : SN::ATTR_VALUE_SENSOR_LOCATION_UNKNOWN;
}

void DiscoverSensors::PublishLegacyValues(Common::shared_ptr<Core::Device> controller, const SensorData::SensorInfo& record)
{
    if (!controller)
        return;
    const Common::ReplyReader bytes(record.bytes, sizeof record.bytes);
    const char* name = nullptr;
    // The codes are those of the table in DecodeLocation: 1 is the ASIC, 6 the cache, 7 the
    // capacitor. Other locations have no attribute on the controller and leave here, so name is
    // set whenever the switch is passed.
    switch (bytes.u8(LOCATION)) {
    case 1: name = AC::ATTR_NAME_CONTROLLER_TEMPERATURE; break;
    case 6: name = AC::ATTR_NAME_CACHE_MODULE_TEMPERATURE; break;
    case 7: name = AC::ATTR_NAME_SUPERCAP_TEMPERATURE; break;
    default: return;
    }
    // A zero here only keeps the reading off the controller; visit still publishes it on the
    // sensor device.
    if (bytes.u16(LEGACY) != 0)
        publishNumber(*controller, name, bytes.u32(CURRENT));
}

Core::OperationReturn DiscoverSensors::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if (!controller.hasAttributeAndIsTrue(AC::ATTR_NAME_BMIC_SENSOR_SUPPORTED))
        return result;
    Common::shared_ptr<Core::Device> self = controller.getDevicePtr();
    SensorData data(self);
    // A controller that did not answer has lost no sensor: the ones listed
    // before stay.
    if (!data.Answered())
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
    // The sensor number is the record's position, so a null record leaves a gap: with records 0
    // and 2 present the sensors are 0 and 2.
    for (unsigned int i = 0; i < data.GetCount(); ++i) {
        const SensorData::SensorInfo* record = data.GetInfo(i);
        if (!record)
            continue;
        const Common::ReplyReader bytes(record->bytes, sizeof record->bytes);
        Common::shared_ptr<Core::Device> sensor(new Schema::Sensor(static_cast<unsigned short>(i)));
        publishNumber(*sensor, SN::ATTR_NAME_SENSOR_ID, static_cast<unsigned long long>(i));
        publishText(*sensor, SN::ATTR_NAME_SENSOR_LOCATION, DecodeLocation(bytes.u8(LOCATION)));
        publishNumber(*sensor, SN::ATTR_NAME_SENSOR_CURRENT_VALUE, bytes.u32(CURRENT));
        publishNumber(*sensor, SN::ATTR_NAME_SENSOR_MAX_VALUE_SINCE_POWER_ON, bytes.u32(MAXIMUM));
        PublishLegacyValues(self, *record);
        publish(controller, sensor);
    }
    return result;
}

}  // namespace Operations
