/*
 * Reads a controller's sensor records once, during construction, and serves them by index
 * afterwards. A device that is not an array controller leaves the object empty. The records are
 * allocated one by one and owned by the object, which deletes them in its destructor, so pointers
 * from GetInfo must not outlive it.
 */
#include "sensordata.h"

#include <cstring>

#include "arraycontroller.h"
#include "devicecommandreturn.h"
#include "operationreturn.h"

namespace {
const unsigned int COUNT_OFFSET = 0;
const unsigned int RECORDS_OFFSET = 12;
} // namespace

SensorData::SensorData(Common::shared_ptr<Core::Device> device)
    : m_controller(dynamic_cast<Schema::ArrayController*>(device.get())), m_count(0), m_answered(false)
{
    ReadData();
}

SensorData::~SensorData()
{
    for (SensorInfo* record : m_records)
        delete record;
}

const SensorData::SensorInfo* SensorData::GetInfo(unsigned int number) const
{
    return number < m_records.size() ? m_records[number] : nullptr;
}

void SensorData::ReadData()
{
    if (!m_controller)
        return;
    SenseSensorInfoTemps command(1);
    Core::OperationReturn result;
    m_answered = DeviceCommandReturn::executeCommand(command, static_cast<BMICDevice&>(*m_controller), result);

    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(command.m_buffer.bytes());
    const unsigned long long size = command.m_buffer.byteSize();
    if (!bytes || size < RECORDS_OFFSET)
        return;
    unsigned int count = 0;
    std::memcpy(&count, bytes + COUNT_OFFSET, sizeof count);
    if (count > MAX_RECORDS)
        return;
    m_count = count;
    for (unsigned int n = 0; n < m_count; ++n) {
        SensorInfo* record = new SensorInfo();
        const unsigned long long at = RECORDS_OFFSET + static_cast<unsigned long long>(RECORD_SIZE) * n;
        // A record that would run past the reply is still added, without copied bytes, so the
        // index keeps matching the sensor's position and the list length equals m_count.
        if (at + RECORD_SIZE <= size)
            std::memcpy(record->bytes, bytes + at, RECORD_SIZE);
        m_records.push_back(record);
    }
}
