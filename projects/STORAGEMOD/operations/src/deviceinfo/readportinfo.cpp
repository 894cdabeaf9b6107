/*
 * Fills in a port's details by querying the array controller that owns it. The visit finds the
 * controller, then readInfo identifies it, locates the port's record in the subsystem reply and
 * hands it to the DiscoverPorts publishers. A port with a connection number then goes through the
 * backplane discovery protocol reads, which publish the current, next-reboot and default settings,
 * and through a feature page that tells which protocols and link widths are supported. Target
 * counts come last, because they depend on the protocols and widths gathered before them.
 */
#include "readportinfo.h"

#include <cstring>

#include "arraycontroller.h"
#include "attributepublish.h"
#include "attributepublisher.h"
#include "attributevalue.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "discoverports.h"
#include "discoveryhelpers.h"
#include "featurepagereader.h"
#include "filter.h"
#include "filterreturn.h"
#include "port.h"
#include "portnames.h"
#include "replyreader.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace PT = Interface::StorageMod::Port;
namespace AC = Interface::StorageMod::ArrayController;

// _SUBSYSTEM_PARAMETERS.
const unsigned int SS_INTERNAL_COUNT = 492;
// The external records start right where the eight internal ones end: 708 + 8 * 32 = 964.
const unsigned int SS_ADDITIONAL_INTERNAL = 708, SS_ADDITIONAL_EXTERNAL = 964, ADDITIONAL_SIZE = 32, RECORDS = 8;
// _BP_DISCOVERY_PROTOCOL_DATA.
const unsigned int BP_RECORDS = 2, BP_RECORD_SIZE = 6, BP_CONNECTORS = 16;
// Feature page 0Eh subpage 07h.
const unsigned int FP_ALLOWED = 4, FP_LINK_WIDTH_SUPPORT = 22, FP_SIZE = 23;

using AttributePublish::publishText;

// Protocol codes 0 to 7 of one setting ("CURRENT", "NEXT_REBOOT",
// "DEFAULT"); codes 3 and 4 and any above 7 are unknown.
const char* const CURRENT_PROTOCOLS[8] = {PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_AUTODETECT, PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_UBM_SAS_SATA, PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_SGPIO, PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_UNKNOWN, PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_UNKNOWN, PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_UBM_PCIE, PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_VPP, PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_DIRECT_ATTACH};
// The three tables must keep the same order, since one code is used as the index into whichever
// table belongs to the setting being read.
const char* const NEXT_REBOOT_PROTOCOLS[8] = {PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_AUTODETECT, PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_UBM_SAS_SATA, PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_SGPIO, PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_UNKNOWN, PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_UNKNOWN, PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_UBM_PCIE, PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_VPP, PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_DIRECT_ATTACH};
const char* const DEFAULT_PROTOCOLS[8] = {PT::ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_AUTODETECT, PT::ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_UBM_SAS_SATA, PT::ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_SGPIO, PT::ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_UNKNOWN, PT::ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_UNKNOWN, PT::ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_UBM_PCIE, PT::ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_VPP, PT::ATTR_VALUE_BP_DEFAULT_DISCOVERY_PROTOCOL_DIRECT_ATTACH};

// Slot 3 holds the unknown text in all three tables, so a code above 7 is sent there. Callers pass
// 0xFF on purpose to get the unknown text before anything has been read. The array reference
// parameter makes the compiler insist on exactly eight entries.
std::string protocolText(const char* const (&values)[8], unsigned char code) { return values[code < 8 ? code : 3]; }

// The connector codes have their own numbering, 0 to 11, separate from the protocol codes. Here
// the unknown text is not in the table but is returned for any code from 12 up.
std::string foundText(unsigned char code)
{
    // The position in this table is the code itself, so an entry can't be moved or inserted
    // without changing the meaning of those after it.
    static const char* const values[] = {PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_NO_MANAGEMENT, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_DIRECT_SGPIO, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_SGPIO_OVER_SMP, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_SES_OVER_STP_ATAPI, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_I2C_QVN_KESTRUNE, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_I2C_QVN_KOVRITH_BACKPLANE, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_I2C_QVN_UBM_BACKPLANE, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_I2C_QVN_UBM_TYPE1_BACKPLANE, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_NOT_CONNECTED, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_MIXED, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_VPP, PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_DIRECT_ATTACH};
    return code < 12 ? values[code] : PT::ATTR_VALUE_BP_FOUND_CONNECTOR_PROTOCOL_UNKNOWN;
}

// One protocol read (N = 0 current, 1 next reboot, 3 default): true with
// the connector's record when the read ran and answered.
template <unsigned int N>
bool readProtocols(BMICDevice& device, unsigned char connection, Core::OperationReturn& result, unsigned char record[3])
{
    // N is part of the command's type, so which setting is read is fixed at compile time.
    SenseBPDiscoveryProtocolClass<SenseControllerCommand<SenseBPDiscoveryProtocolGetCurrentTrait>,
                                  SenseBPDiscoveryProtocolGetCurrentTrait, N>
        command;
    // On false the caller's record is left untouched, so it must not be used then.
    if (!DeviceCommandReturn::executeCommand(command, device, result) || !command.m_buffer.get())
        return false;
    const Common::ReplyReader reply(command.m_buffer);
    // Connector 3 has its record at 2 + 6 * 3 = 20, and the last one, 15, at 92. The caller must
    // have checked that the connection is below 16.
    const unsigned int at = BP_RECORDS + BP_RECORD_SIZE * connection;
    // Only the first three of the six bytes are taken. The caller uses them as protocol code,
    // found connector code and link width, in that order.
    for (unsigned int i = 0; i < 3; ++i)
        record[i] = reply.u8(at + i);
    return true;
}

}  // namespace

ReadPortInfo::ReadPortInfo() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadPortInfo::~ReadPortInfo() {}
std::string ReadPortInfo::nameImpl() const { return PT::OPERATION_READ_PORT_INFO; }
Core::DeviceOperation::EnType ReadPortInfo::eTypeImpl() const { return READ; }

Common::shared_ptr<Core::Filter> ReadPortInfo::pFilterImpl() const
{
    // The device is not examined here. Whether the port has a usable controller is settled in
    // visit.
    class ReadReadPortInfoFilter : public Core::Filter {
    public:
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device>) const { return Core::FilterReturn(); }
    };
    return Common::shared_ptr<Core::Filter>(new ReadReadPortInfoFilter());
}

Core::OperationReturn ReadPortInfo::visit(Schema::Port& port)
{
    // A named local, so that it lives until visit returns and spans the whole of readInfo.
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    Common::shared_ptr<Core::Device> found = arrayControllerFinder(port.getDevicePtr());
    // The raw pointer is borrowed from found, which has to stay in scope while readInfo runs. A
    // missing device and one of another type both give null here, and the visit then ends with
    // success and nothing published.
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(found.get());
    if (!controller)
        return result;
    // The same object is passed twice, once as the holder of attributes and once as the device
    // that commands are sent to.
    return readInfo(port, *controller, *controller);
}

// Only a failed identify command ends the read early. The subsystem and parameter reads that
// follow are optional: if either fails, the record's details are skipped but the discovery
// protocols are still tried.
Core::OperationReturn ReadPortInfo::readInfo(Schema::Port& port, Schema::ArrayController& controller,
                                             BMICDevice& device)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    SenseControllerCommand<IdentifyControllerTrait> identify;
    if (!DeviceCommandReturn::executeCommand(identify, device, result))
        return result;
    const bool rateLimit = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_PORT_RATE_LIMIT_SUPPORTED);
    const bool internal = port.hasAttributeAndIs(PT::ATTR_NAME_PORT_LOCATION, PT::ATTR_VALUE_PORT_LOCATION_INTERNAL);
    const unsigned char portNumber = Common::toByte(port.getValueFor(PT::ATTR_NAME_PORT_ID));

    SenseControllerCommand<SenseSubsystemInformationTrait> subsystem;
    SenseControllerCommand<SenseControllerParametersTrait> parameters;
    const bool subsystemRead = ControllerInfo::runSense(subsystem, device);
    // The second command is not sent when the first has failed, since the block below needs both
    // replies.
    const bool parametersRead = subsystemRead && ControllerInfo::runSense(parameters, device);
    if (subsystemRead && parametersRead && subsystem.m_buffer.get() && parameters.m_buffer.get()) {
        // An older controller's shorter reply: a record past its end was not
        // sent.
        const Common::ReplyReader reply = subsystem.Sent();
        // An internal port number is the record index as it stands, while external numbers carry
        // on after the internal ones. With 2 internal ports, external port 3 has index 1. The
        // subtraction is done in signed int so that an external number below the internal count
        // turns negative and is refused by the range check.
        const int index = internal ? portNumber : static_cast<int>(portNumber) - reply.u8(SS_INTERNAL_COUNT);
        // Only a number that names one of the group's eight records.
        if (index >= 0 && index < static_cast<int>(RECORDS)) {
            _ADDITIONAL_PHYSICAL_PORT_INFO record;
            // External index 1 gives 964 + 32 = 996.
            const unsigned int at = (internal ? SS_ADDITIONAL_INTERNAL : SS_ADDITIONAL_EXTERNAL) + ADDITIONAL_SIZE * index;
            reply.copy(at, sizeof record, reinterpret_cast<unsigned char*>(&record));
            if (rateLimit)
                DiscoverPorts::PublishPhyRateLimit(&port, subsystem.m_buffer, internal, static_cast<unsigned long>(index));
            // The copied record is passed on only if the reply holds all of it. The rate limit and
            // cable publishers get the whole buffer and the index instead, so they are outside
            // this check.
            if (reply.holds(at, sizeof record))
                DiscoverPorts::PublishPortInfo(controller, &port, record, identify.m_buffer, parameters.m_buffer,
                                               portNumber);
            if (!internal)
                DiscoverPorts::PublishExternalCableInfo(controller, &port, subsystem.m_buffer,
                                                        static_cast<unsigned long>(index));
        }
    }
    // This stands outside the block above because it needs only the connection number, not the
    // port's record.
    if (port.hasAttribute(PT::ATTR_NAME_PORT_CONNECTION_NUMBER))
        PublishBPDiscoveryProtocols(controller, device, port, identify.m_buffer,
                                    Common::toByte(port.getValueFor(PT::ATTR_NAME_PORT_CONNECTION_NUMBER)), result);
    return result;
}

// Runs three protocol reads, each of which may fail on its own, then publishes the texts with
// unknown for whatever was not read. The feature page part comes afterwards and may stop early,
// leaving those texts already published.
void ReadPortInfo::PublishBPDiscoveryProtocols(Schema::ArrayController& controller, BMICDevice& device,
                                               Schema::Port& port, const Common::copy_ptr<_IDENTIFY_CONTROLLER>&,
                                               unsigned char connection, Core::OperationReturn& result)
{
    if (!controller.hasAttributeAndIsTrue(AC::ATTR_NAME_CONTROLLER_SUPPORTS_BP_DISCOVERY_PROTOCOL_CMD_GET_CURRENT))
        return;
    // The replies hold 16 connectors: another number names none of them.
    if (connection >= BP_CONNECTORS)
        return;
    // All four texts start as unknown and are replaced only by a read that succeeds, so the port
    // gets a value for each of them in any case.
    std::string current = protocolText(CURRENT_PROTOCOLS, 0xFF), next = protocolText(NEXT_REBOOT_PROTOCOLS, 0xFF);
    std::string fallback = protocolText(DEFAULT_PROTOCOLS, 0xFF), found = foundText(0xFF);
    // A width of 0 means not read, and the divisions further down test for it.
    unsigned char currentCode = 0, currentWidth = 0, nextCode = 0, nextWidth = 0;
    bool currentRead = false, nextRead = false;

    // One buffer serves all three reads, so what is needed must be taken out before the next read
    // overwrites it.
    unsigned char record[3];
    if (readProtocols<0>(device, connection, result, record)) {
        currentRead = true;
        // The current link width is published only when this read succeeds, unlike the next-reboot
        // width below, which goes out as 0 if its read failed.
        Core::AttributePublisher::Publish(port, Core::Attribute(PT::ATTR_NAME_LINK_WIDTH, Core::AttributeValue(record[2])),
                                          false);
        currentCode = record[0];
        current = protocolText(CURRENT_PROTOCOLS, currentCode);
        currentWidth = record[2];
        found = foundText(record[1]);
    }
    if (readProtocols<1>(device, connection, result, record)) {
        nextRead = true;
        nextCode = record[0];
        next = protocolText(NEXT_REBOOT_PROTOCOLS, nextCode);
        nextWidth = record[2];
    }
    // Of the default setting only the protocol is used; its width and connector bytes are ignored.
    if (readProtocols<3>(device, connection, result, record))
        fallback = protocolText(DEFAULT_PROTOCOLS, record[0]);

    // Only two settings actually read can disagree.
    if (currentRead && nextRead && currentCode != nextCode)
        publishText(controller, AC::ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL,
                    AC::ATTR_VALUE_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL_TRUE);
    // The two settings published here are read back from the port at the end to decide on the
    // target counts.
    publishText(port, PT::ATTR_NAME_BP_CURRENT_DISCOVERY_PROTOCOL, current);
    publishText(port, PT::ATTR_NAME_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL, next);
    Core::AttributePublisher::Publish(
        port, Core::Attribute(PT::ATTR_NAME_BP_NEXT_REBOOT_LINK_WIDTH, Core::AttributeValue(nextWidth)), false);
    publishText(port, PT::ATTR_NAME_BP_DEFAULT_DISCOVERY_PROTOCOL, fallback);
    publishText(port, PT::ATTR_NAME_BP_FOUND_CONNECTOR_PROTOCOL, found);

    GetSenseFeaturePages features;
    if (!ControllerInfo::runSense(features, device) || !features.m_buffer.get())
        return;
    const unsigned char* page = Schema::ArrayController::getSenseFeaturePage(
        *features.m_buffer.get(), 0x0E, 0x07, static_cast<unsigned int>(features.m_buffer.byteSize()));
    if (!page)
        return;
    const unsigned char* base = features.m_buffer.bytes();
    // The length is stored low byte first and does not count the four bytes ahead of the data.
    // Bytes 0x13 and 0x00 give 19, and 19 + 4 = 23 is just enough to reach the link width byte at
    // offset 22.
    const unsigned int pageLength = page[2] | (static_cast<unsigned int>(page[3]) << 8);
    // Both limits matter: the page has to fit in the bytes of the buffer, and its own stated
    // length has to cover the fields read below.
    if (static_cast<unsigned long long>(page - base) + FP_SIZE > features.m_buffer.byteSize() ||
        pageLength + 4 < FP_SIZE)
        return;
    // There is one byte per connector from offset 4, so connector 15 uses offset 19. The earlier
    // check on the connection keeps this index below the link width byte.
    const unsigned char allowed = page[FP_ALLOWED + connection];
    // Each bit number equals the protocol code used in the tables at the top, which is why 3 and 4
    // have no entry.
    static const struct {
        unsigned int bit;
        const char* name;
        const char* on;
        const char* off;
    } protocols[] = {{0, PT::ATTR_NAME_BP_DISCOVERY_PROTOCOL_AUTODETECT_SUPPORTED, PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_AUTODETECT_SUPPORTED_TRUE,
                      PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_AUTODETECT_SUPPORTED_FALSE},
                     {1, PT::ATTR_NAME_BP_DISCOVERY_PROTOCOL_UBM_SAS_SATA_SUPPORTED, PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_UBM_SAS_SATA_SUPPORTED_TRUE,
                      PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_UBM_SAS_SATA_SUPPORTED_FALSE},
                     {2, PT::ATTR_NAME_BP_DISCOVERY_PROTOCOL_SGPIO_SUPPORTED, PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_SGPIO_SUPPORTED_TRUE,
                      PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_SGPIO_SUPPORTED_FALSE},
                     {5, PT::ATTR_NAME_BP_DISCOVERY_PROTOCOL_UBM_PCIE_SUPPORTED, PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_UBM_PCIE_SUPPORTED_TRUE,
                      PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_UBM_PCIE_SUPPORTED_FALSE},
                     {6, PT::ATTR_NAME_BP_DISCOVERY_PROTOCOL_VPP_SUPPORTED, PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_VPP_SUPPORTED_TRUE,
                      PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_VPP_SUPPORTED_FALSE},
                     {7, PT::ATTR_NAME_BP_DISCOVERY_PROTOCOL_DIRECT_ATTACH_SUPPORTED, PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_DIRECT_ATTACH_SUPPORTED_TRUE,
                      PT::ATTR_VALUE_BP_DISCOVERY_PROTOCOL_DIRECT_ATTACH_SUPPORTED_FALSE}};
    // Every listed protocol gets an explicit true or false. An allowed byte of 0x23 has bits 0, 1
    // and 5 set, so autodetect, UBM SAS/SATA and UBM PCIe are true and the rest false.
    for (const auto& p : protocols)
        publishText(port, p.name, (allowed >> p.bit) & 1 ? p.on : p.off);
    // 0x80 is bit 7, direct attach. Link widths and target counts are published only for a
    // connector that allows it.
    if (!(allowed & 0x80))
        return;
    const unsigned char phys = Common::toByte(port.getValueFor(PT::ATTR_NAME_PORT_PHY_COUNT));
    static const struct {
        const char* name;
        const char* on;
        const char* off;
    } widths[] = {{PT::ATTR_NAME_PORT_LINK_WIDTH_1_SUPPORTED, PT::ATTR_VALUE_PORT_LINK_WIDTH_1_SUPPORTED_TRUE,
                   PT::ATTR_VALUE_PORT_LINK_WIDTH_1_SUPPORTED_FALSE},
                  {PT::ATTR_NAME_PORT_LINK_WIDTH_2_SUPPORTED, PT::ATTR_VALUE_PORT_LINK_WIDTH_2_SUPPORTED_TRUE,
                   PT::ATTR_VALUE_PORT_LINK_WIDTH_2_SUPPORTED_FALSE},
                  {PT::ATTR_NAME_PORT_LINK_WIDTH_4_SUPPORTED, PT::ATTR_VALUE_PORT_LINK_WIDTH_4_SUPPORTED_TRUE,
                   PT::ATTR_VALUE_PORT_LINK_WIDTH_4_SUPPORTED_FALSE}};
    // Every width is first published as unsupported, and the loop below then publishes true for
    // those whose bit is set, so this order must be kept.
    for (const auto& width : widths)
        publishText(port, width.name, width.off);
    // Unlike the allowed byte, this one is shared by all connectors of the page.
    const unsigned char support = page[FP_LINK_WIDTH_SUPPORT];
    // Bits 0, 1 and 2 stand for widths 1, 2 and 4, matching the table's order. A support byte of 5
    // marks widths 1 and 4.
    for (unsigned int bit = 0; bit < 3; ++bit)
        if ((support >> bit) & 1)
            publishText(port, widths[bit].name, widths[bit].on);
    // Targets are the port's phys divided by the width of each: 8 phys at width 2 make 4 targets.
    // A width of 0 gives 0 instead of a division by zero, and slot 0 of the count tables is null,
    // so nothing is published for it.
    const unsigned int currentTargets = currentWidth ? phys / currentWidth : 0;
    const unsigned int pendingTargets = nextWidth ? phys / nextWidth : 0;
    // Target counts 1, 2, 4 and 8 only.
    static const char* const currentCounts[9] = {nullptr, PT::ATTR_VALUE_CURRENT_TARGET_COUNT_1, PT::ATTR_VALUE_CURRENT_TARGET_COUNT_2,
                                                 nullptr, PT::ATTR_VALUE_CURRENT_TARGET_COUNT_4, nullptr, nullptr, nullptr,
                                                 PT::ATTR_VALUE_CURRENT_TARGET_COUNT_8};
    static const char* const pendingCounts[9] = {nullptr, PT::ATTR_VALUE_PENDING_TARGET_COUNT_1, PT::ATTR_VALUE_PENDING_TARGET_COUNT_2,
                                                 nullptr, PT::ATTR_VALUE_PENDING_TARGET_COUNT_4, nullptr, nullptr, nullptr,
                                                 PT::ATTR_VALUE_PENDING_TARGET_COUNT_8};
    // The limit of 8 is tested before the table is indexed, and a null slot such as 3 publishes
    // nothing. The count appears only if direct attach is the protocol now in use, not merely an
    // allowed one.
    if (port.getValueFor(PT::ATTR_NAME_BP_CURRENT_DISCOVERY_PROTOCOL) ==
            PT::ATTR_VALUE_BP_CURRENT_DISCOVERY_PROTOCOL_DIRECT_ATTACH &&
        currentTargets <= 8 && currentCounts[currentTargets])
        publishText(port, PT::ATTR_NAME_CURRENT_TARGET_COUNT, currentCounts[currentTargets]);
    // Judged separately from the current count, so a port about to switch to direct attach can
    // have a pending count without a current one.
    if (port.getValueFor(PT::ATTR_NAME_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL) ==
            PT::ATTR_VALUE_BP_NEXT_REBOOT_DISCOVERY_PROTOCOL_DIRECT_ATTACH &&
        pendingTargets <= 8 && pendingCounts[pendingTargets])
        publishText(port, PT::ATTR_NAME_PENDING_TARGET_COUNT, pendingCounts[pendingTargets]);
}

}  // namespace Operations
