#include "discoverexpander.h"

#include <cstdio>
#include <cstring>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "copyptr.h"
#include "devicefinder.h"
#include "deviceiterators.h"
#include "discoverdrivecage.h"
#include "discoveryhelpers.h"
#include "expander.h"
#include "expandernames.h"
#include "filterofastatus.h"
#include "pair.h"
#include "physicaldrive.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace EX = Interface::StorageMod::Expander;
namespace AC = Interface::StorageMod::ArrayController;

const unsigned char KIND_EXPANDER = 5;
const unsigned int MAX_LISTED_EXPANDERS = 16;
const unsigned int EXPANDER_COUNT_AT = 267, EXPANDER_NUMBERS_AT = 373;
// Identify-physical-drive reply.
const unsigned int VENDOR_AT = 12, PRODUCT_AT = 52, FIRMWARE_AT = 92, PORT_AT = 112, PHYSICAL_BOX_AT = 114;
const unsigned int WWID_AT = 142, BOX_INDEX_AT = 1220, PATHS_PRESENT_AT = 1736, ACTIVE_PATH_AT = 1738;
const unsigned int PATH_PORTS_AT = 1739, PATH_BOXES_AT = 1755, CONNECTOR_NAMES_AT = 1951;

void publishText(Core::Device& device, const char* name, const std::string& value)
{
    Core::AttributePublisher::Publish(
        device, Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(value)), false);
}

std::string upTo(const unsigned char* bytes, unsigned int length)
{
    const void* nul = std::memchr(bytes, 0, length);
    return std::string(reinterpret_cast<const char*>(bytes), nul ? static_cast<const unsigned char*>(nul) - bytes : length);
}

} // namespace

DiscoverExpander::DiscoverExpander() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverExpander::~DiscoverExpander() {}

std::string DiscoverExpander::nameImpl() const
{
    return AC::OPERATION_DISCOVER_EXPANDERS;
}

Core::DeviceOperation::EnType DiscoverExpander::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverExpander::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverExpanderFilter());
}

Core::FilterReturn DiscoverExpanderFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict;
    if (!device)
        return verdict;
    Core::DeviceFinder finder(device);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER)));
    Common::shared_ptr<Core::Device> controller = finder.find(Core::DeviceFinder::DIRECTION_UP);
    if (controller) {
        verdict = FilterOFAStatus(1).applyImpl(controller);
        if (!verdict.allowed)
            return verdict;
    }
    const bool enclosure = device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                     Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE);
    const bool isController =
        device->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE, AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
    if ((enclosure && !device->hasAttribute(Interface::StorageMod::StorageEnclosure::ATTR_NAME_BOX_INDEX)) ||
        (!enclosure && !isController))
        verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
    return verdict;
}

Core::OperationReturn DiscoverExpander::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    return discover(controller, controller, controller, 0xFF, 0, nullptr);
}

Core::OperationReturn DiscoverExpander::visit(Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result;
    Common::shared_ptr<Core::Device> self = enclosure.getDevicePtr();
    Common::shared_ptr<Core::Device> controllerDevice = arrayControllerFinder(self ? self->pParent() : self);
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(controllerDevice.get());
    if (!controller) {
        result.Receive(Common::pair<std::string, Core::AttributeValue>(
            Interface::VORNMod::OperationReturn::ATTR_NAME_STATUS,
            Core::AttributeValue(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE)));
        return result;
    }
    unsigned int boxValue = 0;
    Conversion::toNumber(boxValue, enclosure.getValueFor(Interface::StorageMod::StorageEnclosure::ATTR_NAME_BOX_INDEX));
    const unsigned char box = static_cast<unsigned char>(boxValue);
    SenseControllerCommand<SenseBusParametersTrait> sense;
    sense.m_parameter = box;
    if (!sense(static_cast<BMICDevice&>(*controller)))
        return discover(enclosure, *controller, *controller, box, 0, nullptr);
    const unsigned char* reply = reinterpret_cast<const unsigned char*>(sense.m_buffer.bytes());
    unsigned short numbers[MAX_LISTED_EXPANDERS] = {};
    unsigned char count = 0;
    if (reply && sense.m_buffer.byteSize() >= EXPANDER_NUMBERS_AT + 2 * MAX_LISTED_EXPANDERS) {
        count = reply[EXPANDER_COUNT_AT];
        for (unsigned int i = 0; i < MAX_LISTED_EXPANDERS; ++i)
            numbers[i] = static_cast<unsigned short>(reply[EXPANDER_NUMBERS_AT + 2 * i] |
                                                     (reply[EXPANDER_NUMBERS_AT + 2 * i + 1] << 8));
    }
    return discover(enclosure, *controller, *controller, box, count, numbers);
}

Core::OperationReturn DiscoverExpander::discover(Core::Device& parent, ConcreteBMICDevice& bmic,
                                                 ConcreteSCSIDevice& scsi, const unsigned char& box,
                                                 unsigned char expanderCount, const unsigned short* expanderNumbers)
{
    Core::OperationReturn result;
    Common::shared_ptr<Core::Device> self = parent.getDevicePtr();
    Common::shared_ptr<Core::Device> controller =
        dynamic_cast<Schema::ArrayController*>(&parent) ? self : arrayControllerFinder(self);
    PhysicalDeviceIterator devices(scsi);
    if (devices.size(KIND_EXPANDER) == 0)
        return result;
    // The list holds 16 entries whatever count the controller reports.
    const unsigned int listed = expanderCount < MAX_LISTED_EXPANDERS ? expanderCount : MAX_LISTED_EXPANDERS;
    const bool longNames = controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const bool multiPath =
        controller && controller->hasAttributeAndIs(AC::ATTR_NAME_MULTI_PATH_SUPPORTED, AC::ATTR_VALUE_MULTI_PATH_SUPPORTED_TRUE);
    for (PhysicalDeviceIterator::iterator it = devices.begin(KIND_EXPANDER);
         it != devices.end(KIND_EXPANDER) && static_cast<bool>(result); ++it) {
        Schema::Expander* expander = new Schema::Expander(*it);
        Common::shared_ptr<Core::Device> device(expander);
        const unsigned short number = expander->bmicIndex();
        if (expanderCount != 0) {
            bool inList = false;
            for (unsigned int i = 0; i < listed && expanderNumbers; ++i)
                inList = inList || expanderNumbers[i] == number;
            if (!inList)
                continue;
        }
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status;
        result = Schema::PhysicalDrive::identifyPhysicalDrive(controller, static_cast<BMICDevice&>(bmic), number, status, 0);
        if (!static_cast<bool>(result))
            break;
        const unsigned char* reply = reinterpret_cast<const unsigned char*>(status.bytes());
        if (!reply || status.byteSize() < sizeof(_PHYSICAL_DRIVE_STATUS))
            continue;
        if (expanderCount == 0 && reply[BOX_INDEX_AT] != box)
            continue;
        const unsigned int active = reply[ACTIVE_PATH_AT];
        const std::string port =
            connectorPortText(reply, status.byteSize(), longNames, CONNECTOR_NAMES_AT, active, PORT_AT, true);
        publishText(*expander, EX::ATTR_NAME_PORT, port == "??" ? std::string(EX::ATTR_VALUE_PORT_UNKNOWN) : port);
        const unsigned int physicalBox = reply[PHYSICAL_BOX_AT];
        if (physicalBox != 0 && physicalBox != 0xFF)
            publishText(*expander, EX::ATTR_NAME_BOX, std::to_string(physicalBox));
        publishText(*expander, EX::ATTR_NAME_VENDOR_ID, std::string(reinterpret_cast<const char*>(reply + VENDOR_AT), 8));
        publishText(*expander, EX::ATTR_NAME_PRODUCT_ID, std::string(reinterpret_cast<const char*>(reply + PRODUCT_AT), 16));
        publishText(*expander, EX::ATTR_NAME_FIRMWARE_REVISION,
                    std::string(reinterpret_cast<const char*>(reply + FIRMWARE_AT), 8));
        char wwid[17];
        for (unsigned int i = 0; i < 8; ++i)
            std::snprintf(wwid + 2 * i, 3, "%02X", reply[WWID_AT + i]);
        publishText(*expander, EX::ATTR_NAME_WWID, wwid);
        // Eight paths exist: an active path of 8 or more has no port or box.
        if (multiPath && active < 8 && (reply[PATHS_PRESENT_AT] & (1u << active)) != 0) {
            const std::string activePort = longNames ? Common::Trim(upTo(reply + CONNECTOR_NAMES_AT + 8 * active, 8))
                                                     : upTo(reply + PATH_PORTS_AT + 2 * active, 2);
            publishText(*expander, EX::ATTR_NAME_ACTIVE_PATH_PORT, activePort);
            publishText(*expander, EX::ATTR_NAME_ACTIVE_PATH_BOX, std::to_string(reply[PATH_BOXES_AT + active]));
        }
        parent.receive(device);
    }
    return result;
}

} // namespace Operations
