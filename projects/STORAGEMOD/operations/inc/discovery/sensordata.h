#ifndef VORN_OPERATIONS_SENSORDATA_H
#define VORN_OPERATIONS_SENSORDATA_H

#include <vector>

#include "attributepublisher.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "sharedptr.h"

namespace Core {
class Device;
}
namespace Schema {
class ArrayController;
}

// The sense-sensor-information command (78h) with its sensor selector,
// carried in the request's byte parameter.
class SenseSensorInfoTemps : public SenseControllerCommand<SenseSensorInfoTrait> {
public:
    explicit SenseSensorInfoTemps(unsigned int selector) : m_selector(selector) {}
    ~SenseSensorInfoTemps() override {}
    bool sendCommand(BMICDevice& device) override
    {
        m_byteParameter = static_cast<unsigned char>(m_selector);
        return SenseControllerCommand<SenseSensorInfoTrait>::sendCommand(device);
    }

    unsigned int m_selector;
};

// The raw sensor records of an array controller, read once at construction
// and numbered from 0. A failed read or a count above what the reply holds
// (32 records of 47 bytes) keeps no record.
class SensorData : public Core::AttributePublisher {
public:
    static const unsigned int RECORD_SIZE = 47;
    static const unsigned int MAX_RECORDS = 32;

    // One record as delivered.
    struct SensorInfo {
        unsigned char bytes[RECORD_SIZE];
    };

    // `device` must be an array controller; any other device keeps no record.
    explicit SensorData(Common::shared_ptr<Core::Device> device);
    virtual ~SensorData();

    unsigned int GetCount() const { return m_count; }
    // Whether the controller answered the sensor-information command.
    bool Answered() const { return m_answered; }
    // The record numbered `number`, owned by this object; null when out of range.
    const SensorInfo* GetInfo(unsigned int number) const;

private:
    SensorData(const SensorData&);
    SensorData& operator=(const SensorData&);
    void ReadData();

    Schema::ArrayController* m_controller;
    unsigned int m_count;
    bool m_answered;
    std::vector<SensorInfo*> m_records;
};

#endif
