#include "discoverports.h"

#include <cstdio>
#include <cstring>

#include "arraycontroller.h"
#include "attributevalue.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "discoveryhelpers.h"
#include "list.h"
#include "pair.h"
#include "port.h"
#include "portnames.h"
#include "replyreader.h"
#include "sort.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

const char OPERATION_DISCOVER_PORTS[] = "OPERATION_DISCOVER_PORTS";
// Controller switches.
const char ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED[] = "ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED";
const char ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED[] = "ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED";
const char ATTR_NAME_HBA_MIXED_MODE_SUPPORTED[] = "ATTR_NAME_HBA_MIXED_MODE_SUPPORTED";
const char ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED[] = "ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED";
// Port attributes.
const char ATTR_NAME_PORT_ID[] = "ATTR_NAME_PORT_ID";
const char ATTR_NAME_PORT_NAME[] = "ATTR_NAME_PORT_NAME";
const char ATTR_NAME_PORT_LOCATION[] = "ATTR_NAME_PORT_LOCATION";
const char ATTR_VALUE_PORT_LOCATION_INTERNAL[] = "ATTR_VALUE_PORT_LOCATION_INTERNAL";
const char ATTR_VALUE_PORT_LOCATION_EXTERNAL[] = "ATTR_VALUE_PORT_LOCATION_EXTERNAL";
const char ATTR_NAME_SAS_ADDRESS[] = "ATTR_NAME_SAS_ADDRESS";
const char ATTR_NAME_PORT_CONNECTION_NUMBER[] = "ATTR_NAME_PORT_CONNECTION_NUMBER";
const char ATTR_NAME_PORT_MODE[] = "ATTR_NAME_PORT_MODE";
const char ATTR_NAME_PENDING_PORT_MODE[] = "ATTR_NAME_PENDING_PORT_MODE";
const char ATTR_NAME_PORT_MODE_SUPPORT_BITMAP[] = "ATTR_NAME_PORT_MODE_SUPPORT_BITMAP";
const char ATTR_NAME_PORT_HAS_ONE_MODE[] = "ATTR_NAME_PORT_HAS_ONE_MODE";
const char ATTR_NAME_PORT_MODE_CHANGED[] = "ATTR_NAME_PORT_MODE_CHANGED";
const char ATTR_NAME_PORT_IS_BOOT_CONNECTOR[] = "ATTR_NAME_PORT_IS_BOOT_CONNECTOR";
const char ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT[] = "ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT";
const char ATTR_NAME_PORT_PHY_COUNT[] = "ATTR_NAME_PORT_PHY_COUNT";
const char ATTR_NAME_MANAGED_CABLE_CONNECTED[] = "ATTR_NAME_MANAGED_CABLE_CONNECTED";
const char ATTR_NAME_MANAGED_CABLE_NON_QV_CABLE_CONNECTED[] = "ATTR_NAME_MANAGED_CABLE_NON_QV_CABLE_CONNECTED";
const char ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS[] = "ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS";
const char ATTR_NAME_MANAGED_CABLE_FW_COMMUNICATION_ERROR[] = "ATTR_NAME_MANAGED_CABLE_FW_COMMUNICATION_ERROR";
const char ATTR_NAME_MANAGED_CABLE_FW_DISABLED[] = "ATTR_NAME_MANAGED_CABLE_FW_DISABLED";
const char ATTR_NAME_MANAGED_CABLE_LENGTH[] = "ATTR_NAME_MANAGED_CABLE_LENGTH";
const char ATTR_NAME_MANAGED_CABLE_SERIALNO[] = "ATTR_NAME_MANAGED_CABLE_SERIALNO";
const char ATTR_NAME_MANAGED_CABLE_REVISION[] = "ATTR_NAME_MANAGED_CABLE_REVISION";
const char ATTR_NAME_MANAGED_CABLE_PARTNO[] = "ATTR_NAME_MANAGED_CABLE_PARTNO";

// _SUBSYSTEM_PARAMETERS offsets.
const unsigned int SS_INTERNAL_COUNT = 492, SS_EXTERNAL_COUNT = 493;
const unsigned int SS_INTERNAL_INFO = 496, SS_EXTERNAL_INFO = 592, PORT_INFO_SIZE = 12;
const unsigned int SS_TOTAL_LENGTH = 704;
const unsigned int SS_ADDITIONAL_INTERNAL = 708, SS_ADDITIONAL_EXTERNAL = 964, ADDITIONAL_SIZE = 32;
const unsigned int SS_CABLE_INFO = 1260, CABLE_INFO_SIZE = 40;
const unsigned int SS_LONG_NAME_INTERNAL = 1584, SS_LONG_NAME_EXTERNAL = 1648, LONG_NAME_SIZE = 8;
// _CONTROLLER_PARAMETERS.
const unsigned int CP_CONNECTOR_MODE = 207, CONNECTOR_MODES = 16;
// _ADDITIONAL_PHYSICAL_PORT_INFO.
const unsigned int AP_CONNECTION_NUMBER = 8, AP_CONNECTION_MODE = 9, AP_MODE_SUPPORT = 10, AP_RATE_LIMIT = 11,
                   AP_FLAGS = 12;

typedef Common::pair<std::string, Core::AttributeValue> Attribute;

void publishText(Core::Device& device, const char* name, const std::string& value)
{
    Core::AttributePublisher::Publish(device, Attribute(name, Core::AttributeValue(value)), false);
}

template <class T>
void publishNumber(Core::Device& device, const char* name, T value)
{
    Core::AttributePublisher::Publish(device, Attribute(name, Core::AttributeValue(value)), false);
}

std::string valueTrue(const char* name, bool on)
{
    // ATTR_NAME_X -> ATTR_VALUE_X_TRUE / _FALSE
    std::string base(name);
    base.replace(0, std::strlen("ATTR_NAME_"), "ATTR_VALUE_");
    return base + (on ? "_TRUE" : "_FALSE");
}

bool portSortPredicate(Common::shared_ptr<Core::Device> a, Common::shared_ptr<Core::Device> b)
{
    return a->getValueFor(ATTR_NAME_PORT_NAME) < b->getValueFor(ATTR_NAME_PORT_NAME);
}

unsigned int clampedCount(unsigned int count)
{
    return count > DiscoverPorts::MAX_PORTS_PER_GROUP ? static_cast<unsigned int>(DiscoverPorts::MAX_PORTS_PER_GROUP)
                                                      : count;
}

}  // namespace

DiscoverPorts::DiscoverPorts() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverPorts::~DiscoverPorts() {}

std::string DiscoverPorts::nameImpl() const
{
    return OPERATION_DISCOVER_PORTS;
}

Core::DeviceOperation::EnType DiscoverPorts::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverPorts::pFilterImpl() const
{
    return Discovery::ofaStatusFilter();
}

Core::OperationReturn DiscoverPorts::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    return discover(controller, controller, controller);
}

std::string DiscoverPorts::ConvertPhyLimit(unsigned char code)
{
    switch (code) {
    case 8: return "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_1GB";
    case 9: return "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_3GB";
    case 10: return "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_6GB";
    case 11: return "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_12GB";
    case 12: return "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_24GB";
    default: return "ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_DISABLE";
    }
}

void DiscoverPorts::PublishPortInfo(Schema::ArrayController& controller, Schema::Port* port,
                                    const _ADDITIONAL_PHYSICAL_PORT_INFO& info,
                                    const Common::copy_ptr<_IDENTIFY_CONTROLLER>&,
                                    const Common::copy_ptr<_CONTROLLER_PARAMETERS>& parameters, unsigned char portId)
{
    const Common::ReplyReader entry(reinterpret_cast<const unsigned char*>(&info), sizeof info);
    std::string sas;
    for (unsigned int i = 0; i < 8; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", entry.u8(i));
        sas += hex;
    }
    publishText(*port, ATTR_NAME_SAS_ADDRESS, sas);
    const unsigned char connection = entry.u8(AP_CONNECTION_NUMBER);
    publishNumber(*port, ATTR_NAME_PORT_CONNECTION_NUMBER, connection);
    if (!controller.hasAttributeAndIsTrue(ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        publishNumber(*port, ATTR_NAME_PORT_CONNECTION_NUMBER, portId);
        return;
    }
    unsigned int mode = entry.u8(AP_CONNECTION_MODE);
    if (mode > 2)
        mode = 3;
    // The pending modes are kept for 16 connections; any other connection
    // number has no pending mode the controller could report.
    unsigned int pending = 3;
    if (connection < CONNECTOR_MODES) {
        pending = Common::ReplyReader(parameters).u8(CP_CONNECTOR_MODE + connection);
        if (pending > 3)
            pending = 3;
    }
    publishText(*port, ATTR_NAME_PORT_MODE, Schema::Port::sMode[mode]);
    if (!controller.hasAttributeAndIsTrue(ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED))
        publishText(*port, ATTR_NAME_PENDING_PORT_MODE, Schema::Port::sPendingMode[pending]);
    const unsigned char support = entry.u8(AP_MODE_SUPPORT);
    publishNumber(*port, ATTR_NAME_PORT_MODE_SUPPORT_BITMAP, support);
    unsigned int modes = 0;
    for (unsigned int bit = 0; bit < 7; ++bit)
        modes += (support >> bit) & 1u;
    publishText(*port, ATTR_NAME_PORT_HAS_ONE_MODE, valueTrue(ATTR_NAME_PORT_HAS_ONE_MODE, modes <= 1));
    publishText(*port, ATTR_NAME_PORT_MODE_CHANGED, valueTrue(ATTR_NAME_PORT_MODE_CHANGED, mode != pending));
    publishText(*port, ATTR_NAME_PORT_IS_BOOT_CONNECTOR,
                valueTrue(ATTR_NAME_PORT_IS_BOOT_CONNECTOR, (entry.u8(AP_FLAGS) & 1u) != 0));
}

void DiscoverPorts::PublishPhyRateLimit(Schema::Port* port, const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem,
                                        bool internal, unsigned long index)
{
    if (index >= MAX_PORTS_PER_GROUP)
        return;
    const unsigned int base = internal ? SS_ADDITIONAL_INTERNAL : SS_ADDITIONAL_EXTERNAL;
    const unsigned char code = Common::ReplyReader(subsystem).u8(base + ADDITIONAL_SIZE * index + AP_RATE_LIMIT);
    publishText(*port, ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT, ConvertPhyLimit(code));
}

void DiscoverPorts::PublishPhyCount(Schema::Port* port, const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem,
                                    unsigned long index, bool internal)
{
    if (index >= MAX_PORTS_PER_GROUP)
        return;
    const unsigned int base = internal ? SS_INTERNAL_INFO : SS_EXTERNAL_INFO;
    unsigned long long map = Common::ReplyReader(subsystem).u64(base + PORT_INFO_SIZE * index);
    unsigned short count = 0;
    for (; map != 0; map &= map - 1)
        ++count;
    publishNumber(*port, ATTR_NAME_PORT_PHY_COUNT, count);
}

void DiscoverPorts::PublishExternalCableInfo(Core::Device&, Schema::Port* port,
                                             const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem,
                                             unsigned long index)
{
    const char* const cableNames[] = {ATTR_NAME_MANAGED_CABLE_CONNECTED, ATTR_NAME_MANAGED_CABLE_NON_QV_CABLE_CONNECTED,
                                      ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS,
                                      ATTR_NAME_MANAGED_CABLE_FW_COMMUNICATION_ERROR,
                                      ATTR_NAME_MANAGED_CABLE_FW_DISABLED, ATTR_NAME_MANAGED_CABLE_LENGTH,
                                      ATTR_NAME_MANAGED_CABLE_SERIALNO, ATTR_NAME_MANAGED_CABLE_REVISION,
                                      ATTR_NAME_MANAGED_CABLE_PARTNO};
    for (const char* name : cableNames)
        port->Clear(name);
    const Common::ReplyReader reply(subsystem);
    if (reply.u32(SS_TOTAL_LENGTH) <= SS_CABLE_INFO || index >= MAX_PORTS_PER_GROUP)
        return;
    const unsigned long long at = SS_CABLE_INFO + CABLE_INFO_SIZE * index;
    // The cable entry must have come back whole.
    if (!reply.holds(at, CABLE_INFO_SIZE))
        return;
    const unsigned int state = reply.u32(at);
    if ((state & 1u) == 0) {
        publishText(*port, ATTR_NAME_MANAGED_CABLE_CONNECTED, "ATTR_VALUE_MANAGED_CABLE_CONNECTED_FALSE");
        return;
    }
    publishText(*port, ATTR_NAME_MANAGED_CABLE_CONNECTED, "ATTR_VALUE_MANAGED_CABLE_CONNECTED_TRUE");
    if (state & (1u << 2))
        publishText(*port, ATTR_NAME_MANAGED_CABLE_NON_QV_CABLE_CONNECTED,
                    "ATTR_VALUE_MANAGED_CABLE_NON_QV_CABLE_CONNECTED_TRUE");
    if (state & (1u << 3))
        publishText(*port, ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS, "ATTR_VALUE_MANAGED_CABLE_HAS_LINK_FAULTS_TRUE");
    if (state & (1u << 16))
        publishText(*port, ATTR_NAME_MANAGED_CABLE_FW_COMMUNICATION_ERROR,
                    "ATTR_VALUE_MANAGED_CABLE_FW_COMMUNICATION_ERROR_TRUE");
    if (state & (1u << 17))
        publishText(*port, ATTR_NAME_MANAGED_CABLE_FW_DISABLED, "ATTR_VALUE_MANAGED_CABLE_FW_DISABLED_TRUE");
    publishNumber(*port, ATTR_NAME_MANAGED_CABLE_LENGTH, static_cast<unsigned short>(reply.u16(at + 38)));
    publishText(*port, ATTR_NAME_MANAGED_CABLE_SERIALNO, Common::Trim(reply.text(at + 22, 16)));
    publishText(*port, ATTR_NAME_MANAGED_CABLE_REVISION, Common::Trim(reply.text(at + 20, 2)));
    publishText(*port, ATTR_NAME_MANAGED_CABLE_PARTNO, Common::Trim(reply.text(at + 4, 16)));
}

Core::OperationReturn DiscoverPorts::discover(Schema::ArrayController& controller, BMICDevice& channel,
                                              ConcreteSCSIDevice& scsi)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<IdentifyControllerTrait> identify;
    if (!DeviceCommandReturn::executeCommand(identify, channel, result))
        return result;
    const bool longNames = controller.hasAttributeAndIsTrue(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const bool rateLimit = controller.hasAttributeAndIsTrue(ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED);

    // A reply that did not come is a failure of the run, not an empty
    // controller.
    SenseControllerCommand<SenseSubsystemInformationTrait> subsystemCommand;
    if (!DeviceCommandReturn::executeCommand(subsystemCommand, channel, result))
        return result;
    SenseControllerCommand<SenseControllerParametersTrait> parametersCommand;
    if (!DeviceCommandReturn::executeCommand(parametersCommand, channel, result))
        return result;
    const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem = subsystemCommand.m_buffer;
    const Common::copy_ptr<_CONTROLLER_PARAMETERS>& parameters = parametersCommand.m_buffer;
    const Common::ReplyReader reply(subsystem);

    unsigned char portId = 0;
    for (int group = 0; group < 2; ++group) {
        const bool internal = group == 0;
        const unsigned int count = clampedCount(reply.u8(internal ? SS_INTERNAL_COUNT : SS_EXTERNAL_COUNT));
        Common::list<Common::shared_ptr<Core::Device> > ports;
        for (unsigned int i = 0; i < count; ++i) {
            Schema::Port* port = new Schema::Port(scsi.handle(), portId);
            Common::shared_ptr<Core::Device> device(port);
            publishNumber(*port, ATTR_NAME_PORT_ID, portId);
            std::string name;
            if (longNames)
                name = Common::Trim(
                    reply.text((internal ? SS_LONG_NAME_INTERNAL : SS_LONG_NAME_EXTERNAL) + LONG_NAME_SIZE * i, LONG_NAME_SIZE));
            if (name.empty())
                name = Common::Trim(reply.text((internal ? SS_INTERNAL_INFO : SS_EXTERNAL_INFO) + PORT_INFO_SIZE * i + 8, 2));
            if (name.empty()) {
                char text[16];
                std::snprintf(text, sizeof text, "%u%s", i + 1, internal ? "I" : "E");
                name = text;
            }
            publishText(*port, ATTR_NAME_PORT_NAME, name);
            publishText(*port, ATTR_NAME_PORT_LOCATION,
                        internal ? ATTR_VALUE_PORT_LOCATION_INTERNAL : ATTR_VALUE_PORT_LOCATION_EXTERNAL);
            if (rateLimit)
                PublishPhyRateLimit(port, subsystem, internal, i);
            _ADDITIONAL_PHYSICAL_PORT_INFO info;
            reply.copy((internal ? SS_ADDITIONAL_INTERNAL : SS_ADDITIONAL_EXTERNAL) + ADDITIONAL_SIZE * i, sizeof info,
                       reinterpret_cast<unsigned char*>(&info));
            PublishPortInfo(controller, port, info, identify.m_buffer, parameters, portId);
            if (!internal)
                PublishExternalCableInfo(controller, port, subsystem, i);
            PublishPhyCount(port, subsystem, i, internal);
            ports.push_back(device);
            ++portId;
        }
        Common::sort(ports.begin(), ports.end(), portSortPredicate);
        for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = ports.begin(); it != ports.end(); ++it)
            publish(controller, *it);
    }
    return result;
}

}  // namespace Operations
