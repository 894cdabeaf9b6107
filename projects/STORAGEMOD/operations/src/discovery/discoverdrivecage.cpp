#include "discoverdrivecage.h"

#include <cstdio>
#include <cstring>

#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "discoveryhelpers.h"
#include "drivecage.h"
#include "drivecagenames.h"
#include "drivemaps.h"
#include "filterofastatus.h"
#include "pair.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagefinders.h"

namespace Operations {

namespace {

namespace DC = Interface::StorageMod::DriveCage;
typedef Common::copy_ptr<_SENSE_BUS_PARAMETERS> BusBuffer;
typedef PhysicalDriveDriveMapTemplate3<BusBuffer, 37, 4, 216, 16, 405, 2> InstalledDriveMap;

const unsigned int VENDOR_AT = 8, PRODUCT_AT = 16, REVISION_AT = 32;
const unsigned int PORT_AT = 214, BAY_COUNT_AT = 266, ACTIVE_PATH_AT = 425, CONNECTOR_NAMES_AT = 1210;

std::string text(const unsigned char* bytes, unsigned long long size, unsigned int at, unsigned int length)
{
    if (at >= size)
        return std::string();
    if (at + length > size)
        length = static_cast<unsigned int>(size - at);
    const void* nul = std::memchr(bytes + at, 0, length);
    return std::string(reinterpret_cast<const char*>(bytes + at),
                       nul ? static_cast<const unsigned char*>(nul) - (bytes + at) : length);
}

void publishText(Core::Device& device, const char* name, const std::string& value)
{
    Core::AttributePublisher::Publish(
        device, Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(value)), false);
}

} // namespace

std::string connectorPortText(const unsigned char* reply, unsigned long long size, bool longNames,
                              unsigned int connectorNamesAt, unsigned int activePath, unsigned int portAt,
                              bool twoBlanksFallBack)
{
    std::string port;
    if (longNames && activePath < 8)
        port = Common::Trim(text(reply, size, connectorNamesAt + 8 * activePath, 8));
    if (port.empty() || (twoBlanksFallBack && port == "  "))
        port = text(reply, size, portAt, 2);
    return port;
}

DiscoverDriveCage::DiscoverDriveCage() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverDriveCage::~DiscoverDriveCage() {}

std::string DiscoverDriveCage::nameImpl() const
{
    return Interface::StorageMod::StorageEnclosure::OPERATION_DISCOVER_DRIVE_CAGES;
}

Core::DeviceOperation::EnType DiscoverDriveCage::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverDriveCage::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverDriveCageFilter());
}

Core::FilterReturn DiscoverDriveCageFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    return FilterOFAStatus(0).applyImpl(device);
}

Core::OperationReturn DiscoverDriveCage::visit(Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    Common::shared_ptr<Core::Device> self = enclosure.getDevicePtr();
    Common::shared_ptr<Core::Device> parent = self ? self->pParent() : Common::shared_ptr<Core::Device>();
    Common::shared_ptr<Core::Device> system = storageSystemFinder(parent);
    const bool longNames =
        system && system->hasAttributeAndIsTrue(Interface::StorageMod::ArrayController::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    BMICDevice& bmic = enclosure;
    const Schema::StorageEnclosure::DriveCageLocationList& locations = enclosure.driveCageLocationList();
    for (Schema::StorageEnclosure::DriveCageLocationList::const_iterator it = locations.begin(); it != locations.end();
         ++it) {
        const unsigned char bus = it->first, target = it->second;
        SenseControllerCommand<SenseBusParametersTrait> sense;
        sense.m_parameter = bus + 256u * target;
        if (!sense(bmic))
            continue;
        const unsigned char* reply = reinterpret_cast<const unsigned char*>(sense.m_buffer.bytes());
        const unsigned long long size = sense.m_buffer.byteSize();
        if (!reply)
            continue;
        const unsigned int active = ACTIVE_PATH_AT < size ? reply[ACTIVE_PATH_AT] : 0xFF;
        const std::string port = connectorPortText(reply, size, longNames, CONNECTOR_NAMES_AT, active, PORT_AT, false);
        InstalledDriveMap installed(bmic, sense.m_buffer);
        PhysicalDriveMap drives(bmic);
        static_cast<DriveMap&>(drives) = installed;
        Common::shared_ptr<Core::Device> cage(new Schema::DriveCage(bus, target, port, drives));
        publishText(*cage, DC::ATTR_NAME_PRODUCT_ID, text(reply, size, PRODUCT_AT, 16));
        publishText(*cage, DC::ATTR_NAME_VENDOR_ID, text(reply, size, VENDOR_AT, 8));
        publishText(*cage, DC::ATTR_NAME_FIRMWARE_REVISION, text(reply, size, REVISION_AT, 4));
        char bays[8];
        std::snprintf(bays, sizeof bays, "%u", BAY_COUNT_AT < size ? reply[BAY_COUNT_AT] : 0u);
        publishText(*cage, DC::ATTR_NAME_DRIVE_BAYS, bays);
        publishText(*cage, DC::ATTR_NAME_STATUS, DC::ATTR_VALUE_STATUS_OK);
        enclosure.receive(cage);
    }
    return Core::OperationReturn();
}

} // namespace Operations
