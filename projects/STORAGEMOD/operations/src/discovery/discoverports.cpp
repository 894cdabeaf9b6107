/*
 * Reads a controller's connector tables and publishes one port device for each internal and
 * external connector. The visit sends three commands in discover (identify, subsystem information,
 * controller parameters), and a failure of one ends the run before a port is published. Each port
 * gets its id, name and location first, then the helper methods add the connection, rate limit,
 * cable and phy attributes from the same replies. The helpers check that an entry lies within the
 * bytes that came back before they use it, so a short reply leaves attributes out. Each group is
 * sorted by name and then published, the internal group first.
 */
#include "discoverports.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "arraycontroller.h"
#include "attributepublish.h"
#include "attributevalue.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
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

namespace PT = Interface::StorageMod::Port;
namespace AC = Interface::StorageMod::ArrayController;

namespace {

// Offsets and sizes of the replies, from the layout table.
#define SUBSYSTEM(member) offsetof(_SUBSYSTEM_PARAMETERS, member)
// These sizes are the strides of the reply's tables: entry i of a table starts at the table's
// offset plus size times i. The structures must therefore match the reply byte for byte, padding
// included.
const unsigned int PORT_INFO_SIZE = sizeof(_PHYSICAL_PORT_INFO);
const unsigned int ADDITIONAL_SIZE = sizeof(_ADDITIONAL_PHYSICAL_PORT_INFO);
const unsigned int CABLE_INFO_SIZE = sizeof(_MANAGED_CABLE_INFO);
const unsigned int LONG_NAME_SIZE = sizeof(_LONG_CONNECTOR_NAME);
const unsigned int CP_CONNECTOR_MODE = offsetof(_CONTROLLER_PARAMETERS, bConnectorMode);
// The operand of sizeof is not evaluated, so the null pointer is never followed; only the size of
// the member is taken.
const unsigned int CONNECTOR_MODES = sizeof(static_cast<_CONTROLLER_PARAMETERS*>(nullptr)->bConnectorMode);
#define PORT_ENTRY(member) offsetof(_ADDITIONAL_PHYSICAL_PORT_INFO, member)
#define CABLE(member) offsetof(_MANAGED_CABLE_INFO, member)

typedef Common::pair<std::string, Core::AttributeValue> Attribute;

using AttributePublish::publishNumber;
using AttributePublish::publishText;

// Orders ports by the published name, so the name has to be set on both devices before the sort
// runs.
bool portSortPredicate(Common::shared_ptr<Core::Device> a, Common::shared_ptr<Core::Device> b)
{
    return a->getValueFor(PT::ATTR_NAME_PORT_NAME) < b->getValueFor(PT::ATTR_NAME_PORT_NAME);
}

// The count comes from the controller's reply, while the helpers refuse an index of
// MAX_PORTS_PER_GROUP or more. Clamping here keeps the loop in discover within the same bound.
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
    return AC::OPERATION_DISCOVER_PORTS;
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
    // The object is named so that it lives until discover has returned; an unnamed temporary would
    // be destroyed at the end of this statement.
    const Discovery::PassReads passReads(*this);
    return discover(controller, controller, controller);
}

// Maps the rate code of a port entry to the published limit. Codes 8 to 12 name a speed, for
// example 10 gives the 6GB value; any other code, 0 included, is published as the disabled limit.
std::string DiscoverPorts::ConvertPhyLimit(unsigned char code)
{
    switch (code) {
    case 8: return PT::ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_1GB;
    case 9: return PT::ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_3GB;
    case 10: return PT::ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_6GB;
    case 11: return PT::ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_12GB;
    case 12: return PT::ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_24GB;
    default: return PT::ATTR_VALUE_PORT_PHY_RATE_MAX_LIMIT_DISABLE;
    }
}

// Publishes what one additional port entry says. The caller passes only an entry that came back
// whole. The mode attributes further down are for controllers with HBA mixed mode; the others stop
// after the connection number.
void DiscoverPorts::PublishPortInfo(Schema::ArrayController& controller, Schema::Port* port,
                                    const _ADDITIONAL_PHYSICAL_PORT_INFO& info,
                                    const Common::copy_ptr<_IDENTIFY_CONTROLLER>&,
                                    const Common::copy_ptr<_CONTROLLER_PARAMETERS>& parameters, unsigned char portId)
{
    const Common::ReplyReader entry(reinterpret_cast<const unsigned char*>(&info), sizeof info);
    std::string sas;
    // The first eight bytes of the entry become 16 upper-case hex digits in reply order, so bytes
    // 0x50 0x0A start the text with "500A". The buffer holds two digits and the terminating null.
    for (unsigned int i = 0; i < 8; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", entry.u8(i));
        sas += hex;
    }
    publishText(*port, PT::ATTR_NAME_SAS_ADDRESS, sas);
    const unsigned char connection = entry.u8(PORT_ENTRY(bConnectionNumber));
    publishNumber(*port, PT::ATTR_NAME_PORT_CONNECTION_NUMBER, connection);
    // Without mixed mode the running port id is published as the connection number, after the one
    // from the entry and under the same attribute name.
    if (!controller.hasAttributeAndIsTrue(AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        publishNumber(*port, PT::ATTR_NAME_PORT_CONNECTION_NUMBER, portId);
        return;
    }
    // The mode indexes sMode below, so each value above 2 is folded into index 3: a byte of 7
    // gives 3.
    unsigned int mode = entry.u8(PORT_ENTRY(bConnectionMode));
    if (mode > 2)
        mode = 3;
    // The pending modes are kept for 16 connections; any other connection
    // number has no pending mode the controller could report.
    unsigned int pending = 3;
    if (connection < CONNECTOR_MODES) {
        // The pending mode is looked up by the connection number from the entry, not by the port
        // id, because the table in the parameters reply is indexed by connection.
        pending = Common::ReplyReader(parameters).u8(CP_CONNECTOR_MODE + connection);
        if (pending > 3)
            pending = 3;
    }
    publishText(*port, PT::ATTR_NAME_PORT_MODE, Schema::Port::sMode[mode]);
    // The pending mode is published only where the mode can't change at run time. The comparison
    // further down uses it in both cases.
    if (!controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED))
        publishText(*port, PT::ATTR_NAME_PENDING_PORT_MODE, Schema::Port::sPendingMode[pending]);
    const unsigned char support = entry.u8(PORT_ENTRY(bConnModeSupport));
    publishNumber(*port, PT::ATTR_NAME_PORT_MODE_SUPPORT_BITMAP, support);
    unsigned int modes = 0;
    // Counts the set bits 0 to 6 of the support byte. For 0x05 the sum is 2, so the port has more
    // than one mode; a byte of 0 counts as one mode, like a single set bit.
    for (unsigned int bit = 0; bit < 7; ++bit)
        modes += (support >> bit) & 1u;
    publishText(*port, PT::ATTR_NAME_PORT_HAS_ONE_MODE, modes <= 1 ? PT::ATTR_VALUE_PORT_HAS_ONE_MODE_TRUE : PT::ATTR_VALUE_PORT_HAS_ONE_MODE_FALSE);
    // Both values are already folded, so the comparison is between table indexes: mode 1 with
    // pending 2 is a change, while a raw mode of 7 with a raw pending value of 9 are both 3 and
    // count as unchanged.
    publishText(*port, PT::ATTR_NAME_PORT_MODE_CHANGED, mode != pending ? PT::ATTR_VALUE_PORT_MODE_CHANGED_TRUE : PT::ATTR_VALUE_PORT_MODE_CHANGED_FALSE);
    publishText(*port, PT::ATTR_NAME_PORT_IS_BOOT_CONNECTOR,
                (entry.u8(PORT_ENTRY(bConnectorFlags)) & 1u) != 0 ? PT::ATTR_VALUE_PORT_IS_BOOT_CONNECTOR_TRUE
                                                              : PT::ATTR_VALUE_PORT_IS_BOOT_CONNECTOR_FALSE);
}

// Publishes the rate limit from the port's entry in the internal or external table. The index
// counts within the group, not across both as the port id does.
void DiscoverPorts::PublishPhyRateLimit(Schema::Port* port, const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem,
                                        bool internal, unsigned long index)
{
    if (index >= MAX_PORTS_PER_GROUP)
        return;
    const unsigned int base = internal ? SUBSYSTEM(additionalInternalPortInfo) : SUBSYSTEM(additionalExternalPortInfo);
    const unsigned long long at = base + ADDITIONAL_SIZE * index + PORT_ENTRY(bConnPhyRateLimit);
    const Common::ReplyReader sent = ControllerCommandDetail::SentPart<SenseSubsystemInformationTrait>(subsystem);
    // A reply that ends before this byte leaves the limit unpublished. Without the check, a
    // missing byte could be taken for a code, and unknown codes are published as disabled.
    if (!sent.holds(at, 1))
        return;
    const unsigned char code = sent.u8(at);
    publishText(*port, PT::ATTR_NAME_PORT_PHY_RATE_MAX_LIMIT, ConvertPhyLimit(code));
}

// Publishes how many phys belong to the port, taken from the 64-bit map in the first eight bytes
// of its port entry. Nothing is published if those bytes did not all arrive.
void DiscoverPorts::PublishPhyCount(Schema::Port* port, const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem,
                                    unsigned long index, bool internal)
{
    if (index >= MAX_PORTS_PER_GROUP)
        return;
    const unsigned int base = internal ? SUBSYSTEM(internalPortInfo) : SUBSYSTEM(externalPortInfo);
    const Common::ReplyReader sent = ControllerCommandDetail::SentPart<SenseSubsystemInformationTrait>(subsystem);
    if (!sent.holds(base + PORT_INFO_SIZE * index, 8))
        return;
    unsigned long long map = sent.u64(base + PORT_INFO_SIZE * index);
    unsigned short count = 0;
    // Each pass clears the lowest set bit, so the loop runs once per phy: 0x0B goes to 0x0A, 0x08
    // and 0, which gives 3. An empty map gives 0.
    for (; map != 0; map &= map - 1)
        ++count;
    publishNumber(*port, PT::ATTR_NAME_PORT_PHY_COUNT, count);
}

void DiscoverPorts::PublishExternalCableInfo(Core::Device&, Schema::Port* port,
                                             const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem,
                                             unsigned long index)
{
    const char* const cableNames[] = {PT::ATTR_NAME_MANAGED_CABLE_CONNECTED, PT::ATTR_NAME_MANAGED_CABLE_NON_QV_CABLE_CONNECTED,
                                      PT::ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS,
                                      PT::ATTR_NAME_MANAGED_CABLE_FW_COMMUNICATION_ERROR,
                                      PT::ATTR_NAME_MANAGED_CABLE_FW_DISABLED, PT::ATTR_NAME_MANAGED_CABLE_LENGTH,
                                      PT::ATTR_NAME_MANAGED_CABLE_SERIALNO, PT::ATTR_NAME_MANAGED_CABLE_REVISION,
                                      PT::ATTR_NAME_MANAGED_CABLE_PARTNO};
    // Old cable values are cleared before the checks, so that each early return below leaves no
    // details of a cable that may since have been removed.
    for (const char* name : cableNames)
        port->Clear(name);
    const Common::ReplyReader reply = ControllerCommandDetail::SentPart<SenseSubsystemInformationTrait>(subsystem);
    // The structure length stated in the reply must reach past the start of the cable table; a
    // length equal to that offset means the table has no bytes.
    if (reply.u32(SUBSYSTEM(dwTotalStructureLength)) <= SUBSYSTEM(managedCableInfo) || index >= MAX_PORTS_PER_GROUP)
        return;
    const unsigned long long at = SUBSYSTEM(managedCableInfo) + CABLE_INFO_SIZE * index;
    // The cable entry must have come back whole.
    if (!reply.holds(at, CABLE_INFO_SIZE))
        return;
    const unsigned int state = reply.u32(at);
    // Bit 0 tells whether a cable is present. Without it only the FALSE value is published, and
    // the remaining fields of the entry are ignored.
    if ((state & 1u) == 0) {
        publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_CONNECTED, PT::ATTR_VALUE_MANAGED_CABLE_CONNECTED_FALSE);
        return;
    }
    publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_CONNECTED, PT::ATTR_VALUE_MANAGED_CABLE_CONNECTED_TRUE);
    // This flag and the three after it are published only when their bit is set. A reader of the
    // port must take a missing attribute as not reported, since no FALSE value is written.
    if (state & (1u << 2))
        publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_NON_QV_CABLE_CONNECTED,
                    PT::ATTR_VALUE_MANAGED_CABLE_NON_QV_CABLE_CONNECTED_TRUE);
    if (state & (1u << 3))
        publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_HAS_LINK_FAULTS, PT::ATTR_VALUE_MANAGED_CABLE_HAS_LINK_FAULTS_TRUE);
    if (state & (1u << 16))
        publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_FW_COMMUNICATION_ERROR,
                    PT::ATTR_VALUE_MANAGED_CABLE_FW_COMMUNICATION_ERROR_TRUE);
    if (state & (1u << 17))
        publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_FW_DISABLED, PT::ATTR_VALUE_MANAGED_CABLE_FW_DISABLED_TRUE);
    publishNumber(*port, PT::ATTR_NAME_MANAGED_CABLE_LENGTH, static_cast<unsigned short>(reply.u16(at + CABLE(wCableLength))));
    publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_SERIALNO, Common::Trim(reply.text(at + CABLE(bVendorSerialNumber), 16)));
    publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_REVISION, Common::Trim(reply.text(at + CABLE(bVendorRevision), 2)));
    publishText(*port, PT::ATTR_NAME_MANAGED_CABLE_PARTNO, Common::Trim(reply.text(at + CABLE(bVendorPartNumber), 16)));
}

// Runs the three commands and builds the ports. The controller supplies the feature attributes and
// is the parent in publish, the channel carries the commands, and scsi supplies the handle for
// each new port.
Core::OperationReturn DiscoverPorts::discover(Schema::ArrayController& controller, BMICDevice& channel,
                                              ConcreteSCSIDevice& scsi)
{
    // The result starts as success and is handed to each command; when one returns false, it goes
    // back to the caller as it then stands.
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<IdentifyControllerTrait> identify;
    if (!DeviceCommandReturn::executeCommand(identify, channel, result))
        return result;
    const bool longNames = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    const bool rateLimit = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED);

    // A reply that did not come is a failure of the run, not an empty
    // controller.
    SenseControllerCommand<SenseSubsystemInformationTrait> subsystemCommand;
    if (!DeviceCommandReturn::executeCommand(subsystemCommand, channel, result))
        return result;
    SenseControllerCommand<SenseControllerParametersTrait> parametersCommand;
    if (!DeviceCommandReturn::executeCommand(parametersCommand, channel, result))
        return result;
    // These references point into the command objects above, which must stay in scope as long as
    // the helpers use the buffers.
    const Common::copy_ptr<_SUBSYSTEM_PARAMETERS>& subsystem = subsystemCommand.m_buffer;
    const Common::copy_ptr<_CONTROLLER_PARAMETERS>& parameters = parametersCommand.m_buffer;
    // An older controller's shorter reply ends before the tables it did not
    // send: their entries are not read.
    const Common::ReplyReader reply = subsystemCommand.Sent();

    // The id runs on across both groups: with two internal ports they get 0 and 1, and the first
    // external port gets 2. It is assigned before the sort, so ids follow the order of the reply
    // and not that of the names.
    unsigned char portId = 0;
    for (int group = 0; group < 2; ++group) {
        const bool internal = group == 0;
        const unsigned int count = clampedCount(reply.u8(internal ? SUBSYSTEM(bInternalPortCount) : SUBSYSTEM(bExternalPortCount)));
        Common::list<Common::shared_ptr<Core::Device> > ports;
        for (unsigned int i = 0; i < count; ++i) {
            Schema::Port* port = new Schema::Port(scsi.handle(), portId);
            // The shared pointer owns the port from here on. The raw pointer is kept for the
            // helpers and stays valid while the device is held.
            Common::shared_ptr<Core::Device> device(port);
            publishNumber(*port, PT::ATTR_NAME_PORT_ID, portId);
            std::string name;
            // The name is chosen in three steps: the long name if the controller supports it, then
            // the two-character name of the port entry, then one built from the position. Each
            // step runs only if the name is still empty after trimming.
            if (longNames)
                name = Common::Trim(
                    reply.text((internal ? SUBSYSTEM(longConnectorNameInternal) : SUBSYSTEM(longConnectorNameExternal)) + LONG_NAME_SIZE * i, LONG_NAME_SIZE));
            if (name.empty())
                name = Common::Trim(reply.text((internal ? SUBSYSTEM(internalPortInfo) : SUBSYSTEM(externalPortInfo)) + PORT_INFO_SIZE * i +
                                                 offsetof(_PHYSICAL_PORT_INFO, sPhysicalPort),
                                             2));
            if (name.empty()) {
                char text[16];
                // The position is counted from 1 within the group, so the first external port
                // becomes "1E" and the third internal one "3I".
                std::snprintf(text, sizeof text, "%u%s", i + 1, internal ? "I" : "E");
                name = text;
            }
            publishText(*port, PT::ATTR_NAME_PORT_NAME, name);
            publishText(*port, PT::ATTR_NAME_PORT_LOCATION,
                        internal ? PT::ATTR_VALUE_PORT_LOCATION_INTERNAL : PT::ATTR_VALUE_PORT_LOCATION_EXTERNAL);
            if (rateLimit)
                PublishPhyRateLimit(port, subsystem, internal, i);
            _ADDITIONAL_PHYSICAL_PORT_INFO info;
            const unsigned long long entry =
                (internal ? SUBSYSTEM(additionalInternalPortInfo) : SUBSYSTEM(additionalExternalPortInfo)) + ADDITIONAL_SIZE * i;
            reply.copy(entry, sizeof info, reinterpret_cast<unsigned char*>(&info));
            // The copied entry is used only if the reply holds all of it. Otherwise a controller
            // without mixed mode still gets the port id as connection number, as PublishPortInfo
            // would give it; with mixed mode none is published.
            if (reply.holds(entry, sizeof info))
                PublishPortInfo(controller, port, info, identify.m_buffer, parameters, portId);
            else if (!controller.hasAttributeAndIsTrue(AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED))
                publishNumber(*port, PT::ATTR_NAME_PORT_CONNECTION_NUMBER, portId);
            // The cable table is indexed by external port alone, so i is passed and not the port
            // id, which already counts the internal ports.
            if (!internal)
                PublishExternalCableInfo(controller, port, subsystem, i);
            PublishPhyCount(port, subsystem, i, internal);
            ports.push_back(device);
            ++portId;
        }
        // Sorting happens once the group is complete and before the first publish, so ports are
        // published in name order within their group.
        Common::sort(ports.begin(), ports.end(), portSortPredicate);
        for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = ports.begin(); it != ports.end(); ++it)
            publish(controller, *it);
    }
    return result;
}

}  // namespace Operations
