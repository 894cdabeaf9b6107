#include "discoverarraycontroller.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arraycontroller.h"
#include "arraycontrollermarketingnamefor.h"
#include "arraycontrollernames.h"
#include "hostbusadapternames.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "busynodes.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "controllerinfonames.h"
#include "conversion.h"
#include "devicehandle.h"
#include "deviceidentity.h"
#include "discoveryhelpers.h"
#include "failedarraycontroller.h"
#include "failedarraycontrollernames.h"
#include "modroot.h"
#include "modrootnames.h"
#include "pair.h"
#include "sort.h"
#include "storageadapteriterator.h"
#include "transportmixins.h"
#include "vornmodnames.h"
#include "writeallowedcontrollerdiscovery.h"

namespace Operations {

namespace {

namespace Names = Interface::StorageMod::ArrayController;
namespace Failed = Interface::StorageMod::FailedArrayController;
using Core::SysMod::DevicePropertyTable;

const std::string UNKNOWN = "UNKNOWN";
const unsigned short DEFAULT_MAX_LOGICAL_UNITS = 32;
const unsigned short DEFAULT_MAX_PHYSICAL_UNITS = 128;
const unsigned int IDENTITY_BUFFER_SIZE = 256;

using Discovery::decimal;
using Discovery::hexValue;

// The slot field's elements: the text before the first ':' is the kind
// letter; each element ends at the next ':', the last one takes the rest.
// An element with no ':' after it takes all remaining text, and so does
// every element after it.
struct SlotField {
    std::string kind;
    std::string elements[6];
};

SlotField parseSlotField(const std::string& field, unsigned int count)
{
    SlotField parsed;
    const std::string::size_type colon = field.find(':');
    parsed.kind = field.substr(0, colon);
    const std::string rest = colon == std::string::npos ? std::string() : field.substr(colon + 1);
    std::string::size_type at = 0;
    for (unsigned int i = 0; i < count && i < 6; ++i) {
        const std::string::size_type next = i + 1 < count ? rest.find(':', at) : std::string::npos;
        if (next == std::string::npos) {
            parsed.elements[i] = rest.substr(at);
        } else {
            parsed.elements[i] = rest.substr(at, next - at);
            at = next + 1;
        }
    }
    return parsed;
}

// What one adapter gives, before the device exists.
struct Adapter {
    std::string statusWord;
    std::string subsystemHex, deviceHex;
    unsigned int subsystemId = 0, deviceId = 0;
    std::string domain = "FFFF", bus = "FF", device = "FF", function = "FF";
    std::string kind;
    std::string handleSlot = UNKNOWN;
    std::string bladeSlot = "NA";
    std::string m[5] = {UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN};  // root port, slot, cabinet, blade, mezz
    std::string c[6] = {UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN};
    std::string identifySlot = UNKNOWN;
    bool narrowSlot = true;
    std::string name;
};

void readSlotField(const std::string& field, Adapter& adapter)
{
    if (field == UNKNOWN)
        return;
    const std::string::size_type colon = field.find(':');
    adapter.kind = field.substr(0, colon);
    if (adapter.kind == "S") {
        adapter.handleSlot = parseSlotField(field, 1).elements[0];
    } else if (adapter.kind == "T") {
        const SlotField parsed = parseSlotField(field, 2);
        adapter.bladeSlot = parsed.elements[0];
        adapter.handleSlot = parsed.elements[1];
    } else if (adapter.kind == "M") {
        const SlotField parsed = parseSlotField(field, 5);
        for (unsigned int i = 0; i < 5; ++i)
            adapter.m[i] = parsed.elements[i];
        adapter.handleSlot = adapter.m[1];
    } else if (adapter.kind == "C") {
        const SlotField parsed = parseSlotField(field, 6);
        for (unsigned int i = 0; i < 6; ++i)
            adapter.c[i] = parsed.elements[i];
    }
}

// Bit 20 of the yet-more flags says the even-more flags are valid, as long
// as the fixed structure reaches them.
bool isEvenMoreControllerFlagsValid(const _IDENTIFY_CONTROLLER& identify)
{
    const unsigned int yetMore = identify.dwYetMoreControllerFlags;
    const unsigned int fixedLength = identify.dwFixedStructureLength;
    return (yetMore & (1u << 20)) != 0 && fixedLength > 268;
}

// Status word to ATTR_NAME_STATUS of a failed controller.
std::string failedStatus(const std::string& word)
{
    if (word == "FAILED_COMMUNICATION")
        return Failed::ATTR_VALUE_STATUS_COMMUNICATION_FAILED;
    if (word == "OFFLINE")
        return Failed::ATTR_VALUE_STATUS_OFFLINE;
    if (word == "POWEROFF")
        return Failed::ATTR_VALUE_STATUS_POWEROFF;
    if (word == "BAD_DRIVER")
        return Failed::ATTR_VALUE_STATUS_SYS_PQI_DRIVER_CONFLICT;
    if (word == "MISSING_NODE")
        return Failed::ATTR_VALUE_STATUS_MISSING_NODE;
    switch (Core::SysMod::BusyNodes::StateOfStatusWord(word)) {
    case Core::SysMod::NODE_HELD:
        return Failed::ATTR_VALUE_STATUS_NODE_HELD;
    case Core::SysMod::NODE_RESETTING:
        return Failed::ATTR_VALUE_STATUS_RESETTING;
    default:
        break;
    }
    if (word.size() > 5 && word.compare(0, 6, "FAILED") == 0)
        return Failed::ATTR_VALUE_STATUS_LOCKED_UP;
    return Failed::ATTR_VALUE_STATUS_UNKNOWN;
}

using Discovery::publishValue;

Common::shared_ptr<Core::Device> failedController(const std::string& identity, const std::string& statusWord)
{
    Schema::FailedArrayController* failed = new Schema::FailedArrayController(identity);
    Common::shared_ptr<Core::Device> device(failed);
    const std::string status = failedStatus(statusWord);
    publishValue(*device, Names::ATTR_NAME_STATUS, status);
    // The lock-up code follows "FAILED" and a separator. A code of more than
    // eight hexadecimal digits is no 32-bit number: no code is published.
    if (status == Failed::ATTR_VALUE_STATUS_LOCKED_UP && statusWord.size() > 7) {
        unsigned int code = 0;
        if (Conversion::xtoi(statusWord.substr(7), code) != 2)
            publishValue(*device, Failed::ATTR_NAME_FAILED_ARRAY_CONTROLLER_LOCKUP_CODE,
                    decimal(code));
    }
    return device;
}

// Identifies a healthy adapter; an empty pointer when the identify command
// fails.
Common::shared_ptr<Core::Device> workingController(const std::string& handle, const std::string& identity,
                                                   Adapter& adapter)
{
    ConcreteBMICDevice channel(handle, DEFAULT_MAX_LOGICAL_UNITS, DEFAULT_MAX_PHYSICAL_UNITS);
    SenseControllerCommand<IdentifyControllerTrait> identify;
    if (!identify(channel))
        return Common::shared_ptr<Core::Device>();
    // The reply may be longer than the structure; the structure is what is read.
    _IDENTIFY_CONTROLLER reply;
    std::memset(&reply, 0, sizeof reply);
    std::memcpy(&reply, identify.m_buffer.bytes(),
                std::min<unsigned long long>(sizeof reply, identify.m_buffer.byteSize()));

    const bool useSenseFeatures =
        isEvenMoreControllerFlagsValid(reply) && (static_cast<unsigned int>(reply.dwEvenMoreControllerFlags) & 0x80000000u) != 0;
    _SENSE_FEATURE senseFeature;
    std::memset(&senseFeature, 0, sizeof senseFeature);
    if (useSenseFeatures) {
        // Only the second read counts: the first one's reply is kept for
        // no one, so the second always reaches the controller and later
        // readers of the pages get the reply that counts.
        GetSenseFeaturePages first;
        first.NoCache(true);
        first(channel);
        GetSenseFeaturePages second;
        if (second(channel))
            std::memcpy(&senseFeature, second.m_buffer.bytes(),
                        std::min<unsigned long long>(sizeof senseFeature, second.m_buffer.byteSize()));
    }

    const unsigned short maxLogical = reply.wMaximumLogicalDevicesSupported;
    const unsigned short maxPhysical = reply.wMaximumPhysicalDevicesSupported;
    // The extended slot of an older, shorter reply that ends before it was
    // not sent: such a controller names its slot as the older ones do.
    if (static_cast<unsigned int>(reply.dwFixedStructureLength) > 453 &&
        identify.Sent().holds(offsetof(_IDENTIFY_CONTROLLER, wExtendedPCISlot), sizeof reply.wExtendedPCISlot)) {
        adapter.identifySlot = decimal(static_cast<unsigned short>(reply.wExtendedPCISlot));
        adapter.narrowSlot = false;
    } else {
        adapter.identifySlot = decimal(static_cast<unsigned char>(reply.bPCISlot));
        adapter.narrowSlot = true;
    }
    Schema::ArrayController* controller =
        new Schema::ArrayController(handle, maxLogical != 0 ? maxLogical : DEFAULT_MAX_LOGICAL_UNITS,
                                    maxPhysical != 0 ? maxPhysical : DEFAULT_MAX_PHYSICAL_UNITS, identity);
    Common::shared_ptr<Core::Device> device(controller);
    controller->InitializeSupport(reply, senseFeature, useSenseFeatures);
    return device;
}

void publishAttributes(Core::Device& device, const DevicePropertyTable& fields, const Adapter& adapter)
{
    using namespace Core::SysMod;
    publishValue(device, Names::ATTR_NAME_DRIVER_VERSION, fields[SPID_DRIVER_VERSION]);
    publishValue(device, Names::ATTR_NAME_DRIVER_NAME, fields[SPID_DRIVER_NAME]);
    const std::string& ssdPath = fields[SPID_SSD_PATH_SUPPORT];
    publishValue(device, Names::ATTR_NAME_DRIVER_SUPPORTS_JOSKARN,
            ssdPath.compare(0, 3, "YES") == 0 ? Names::ATTR_VALUE_DRIVER_SUPPORTS_JOSKARN_TRUE
                                               : Names::ATTR_VALUE_DRIVER_SUPPORTS_JOSKARN_FALSE);
    publishValue(device, Names::ATTR_NAME_DRIVER_ENABLES_JOSKARN,
            ssdPath == "YES:ENABLED" ? Names::ATTR_VALUE_DRIVER_ENABLES_JOSKARN_TRUE
                                     : Names::ATTR_VALUE_DRIVER_ENABLES_JOSKARN_FALSE);
    publishValue(device, Names::ATTR_NAME_BUS_TYPE, Names::ATTR_VALUE_BUS_TYPE_PCI);
    // The node the controller's commands go to (its SCSI generic node, or
    // the driver's own), as adapters and drives publish theirs: a user
    // names the controller by it.
    if (fields[SPID_DEVICE_NODE].compare(0, 5, "/dev/") == 0)
        publishValue(device, Interface::StorageMod::HostBusAdapter::ATTR_NAME_DEVICE_NODE_NAME, fields[SPID_DEVICE_NODE]);
    if (adapter.bladeSlot != "NA")
        publishValue(device, Names::ATTR_NAME_BLADE_SLOT, adapter.bladeSlot);
    if (adapter.domain != "FFFF")
        publishValue(device, Names::ATTR_NAME_PCI_DOMAIN, decimal(hexValue(adapter.domain)));
    if (adapter.bus != "FF")
        publishValue(device, Names::ATTR_NAME_PCI_BUS, decimal(hexValue(adapter.bus)));
    if (adapter.device != "FF")
        publishValue(device, Names::ATTR_NAME_PCI_DEVICE, decimal(hexValue(adapter.device)));
    if (adapter.function != "FF")
        publishValue(device, Names::ATTR_NAME_PCI_FUNCTION, decimal(hexValue(adapter.function)));

    // The controller's own slot report wins for an ordinary slot, unless it
    // holds the not-available value of its width.
    const std::string handleSlot = adapter.handleSlot == UNKNOWN ? adapter.identifySlot : adapter.handleSlot;
    const bool identifySlotValid =
        adapter.narrowSlot ? adapter.identifySlot != "255" : adapter.identifySlot != "65535";
    publishValue(device, Names::ATTR_NAME_SLOT,
            adapter.kind == "S" && identifySlotValid ? adapter.identifySlot : handleSlot);

    if (adapter.kind == "C") {
        const char* names[6] = {Names::ATTR_NAME_CABINET, Names::ATTR_NAME_CELL,    Names::ATTR_NAME_IO_CABINET,
                                Names::ATTR_NAME_IO_BAY,  Names::ATTR_NAME_IO_CHASSIS, Names::ATTR_NAME_SLOT};
        for (unsigned int i = 0; i < 6; ++i)
            publishValue(device, names[i], adapter.c[i] == UNKNOWN ? std::string("-1") : adapter.c[i]);
    } else if (adapter.kind == "M") {
        publishValue(device, Names::ATTR_NAME_SLOT, adapter.handleSlot);
        publishValue(device, Names::ATTR_NAME_CABINET, adapter.m[2]);
        publishValue(device, Names::ATTR_NAME_BLADE, adapter.m[3]);
        publishValue(device, Names::ATTR_NAME_ROOT_PORT, adapter.m[0]);
        publishValue(device, Names::ATTR_NAME_MEZZ_INFO, adapter.m[4]);
    }

    publishValue(device, Names::ATTR_NAME_SUBSYSTEM_ID, decimal(adapter.subsystemId));
    publishValue(device, Names::ATTR_NAME_SUBSYSTEM_ID_HEX, fields[SPID_SUBSYSTEM_ID]);
    publishValue(device, Names::ATTR_NAME_DEVICE_ID, decimal(adapter.deviceId));
    publishValue(device, Names::ATTR_NAME_DEVICE_ID_HEX, fields[SPID_DEVICE_ID]);
    if (WriteAllowedControllerDiscovery::controllerNameToFamilyString(adapter.name) ==
        Names::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK)
        publishValue(device, Names::ATTR_NAME_SLOT, "0b");
    publishValue(device, Names::ATTR_NAME_CONTROLLER_NAME, adapter.name);

    std::string marketing = ArrayControllerMarketingNameFor(&device);
    if ((marketing.empty() || marketing == "Veldra") && !fields[SPID_DESCRIPTION].empty())
        marketing = fields[SPID_DESCRIPTION];
    publishValue(device, Names::ATTR_NAME_MARKETING_NAME, marketing);
}

}  // namespace

bool slotSortPredicate(std::string handleA, std::string handleB)
{
    DevicePropertyTable a, b;
    Core::SysMod::toPropertyTable(handleA, a);
    Core::SysMod::toPropertyTable(handleB, b);
    std::string slotA = a[Core::SysMod::SPID_SLOT];
    std::string slotB = b[Core::SysMod::SPID_SLOT];
    if (slotA == UNKNOWN)
        slotA = "S:0";
    if (slotB == UNKNOWN)
        slotB = "S:0";
    return slotA < slotB;
}

DiscoverArrayController::DiscoverArrayController() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverArrayController::~DiscoverArrayController() {}

std::string DiscoverArrayController::nameImpl() const
{
    return Interface::StorageMod::ModRoot::OPERATION_DISCOVER_ARRAY_CONTROLLERS;
}

Core::DeviceOperation::EnType DiscoverArrayController::eTypeImpl() const
{
    return DISCOVER;
}

Core::OperationReturn DiscoverArrayController::visit(Schema::ModRoot& root)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    StorageAdapterIterator adapters;
    discoverAdapters(root, adapters.arrayControllerList);
    if (m_keptUnanswered)
        result = Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE);
    return result;
}

namespace {

// The controller of that id the root holds from an earlier look, if any.
Schema::ArrayController* keptController(Schema::ModRoot& root, const std::string& id)
{
    for (Core::Device::ChildIterator child = root.beginChild(); child != root.endChild(); ++child)
        if ((*child)->toString() == id)
            return dynamic_cast<Schema::ArrayController*>(child->get());
    return nullptr;
}

// Whether a failed controller's status says its node was busy for a moment.
bool busyNode(Core::Device& device)
{
    return device.hasAttributeAndIs(Names::ATTR_NAME_STATUS, Failed::ATTR_VALUE_STATUS_NODE_HELD) ||
           device.hasAttributeAndIs(Names::ATTR_NAME_STATUS, Failed::ATTR_VALUE_STATUS_RESETTING);
}

}  // namespace

void DiscoverArrayController::discoverAdapters(Schema::ModRoot& root, Common::list<std::string> handles)
{
    namespace HBA = Interface::StorageMod::HostBusAdapter;
    m_keptUnanswered = false;
    Common::sort(handles.begin(), handles.end(), slotSortPredicate);
    for (Common::list<std::string>::iterator it = handles.begin(); it != handles.end(); ++it) {
        Common::shared_ptr<Core::Device> device = deviceForAdapter(*it);
        if (!device)
            continue;
        Schema::ArrayController* kept = keptController(root, "AC:" + identityOf(*it));
        const bool failed = dynamic_cast<Schema::FailedArrayController*>(device.get()) != nullptr;
        // A healthy adapter whose identify failed this look, or whose node
        // was busy for a moment (held by another program, resetting): a
        // controller found before is not gone, nor is what lies below it.
        // It stays (the failed run keeps it), reached by the node this look
        // lists its adapter on (the run that keeps it hands it that node's
        // handle, matched by the adapter it is: its old node may be another
        // controller's now): one that did not answer with the state of a
        // controller that does not answer, one whose node was busy with
        // the values it had and the not-answering mark, which goes when it
        // answers again.
        const bool busy = failed && busyNode(*device);
        const bool silent =
            failed && (busy || device->hasAttributeAndIs(Names::ATTR_NAME_STATUS, Failed::ATTR_VALUE_STATUS_COMMUNICATION_FAILED));
        if (kept && silent) {
            const char* node = HBA::ATTR_NAME_DEVICE_NODE_NAME;
            if (device->hasAttribute(node))
                publishValue(*kept, node, device->getValueFor(node));
            else
                kept->Clear(node);
            if (busy)
                publishValue(*kept, HBA::ATTR_NAME_NOT_ANSWERING, HBA::ATTR_VALUE_NOT_ANSWERING_TRUE);
            else
                kept->SetControllerStatusNotOk(Names::ATTR_VALUE_CONTROLLER_STATE_CONTROLLER_COMMUNICATION_ERROR);
            m_keptUnanswered = true;
            continue;
        }
        publish(root, device);
        if (kept && !failed)
            kept->Clear(HBA::ATTR_NAME_NOT_ANSWERING);
        // One that did not answer, not found before: listed as failed,
        // nothing under it can be, and the look says so.
        if (silent)
            Core::Device::noteNothingListed(*device, nameImpl());
    }
}

std::string DiscoverArrayController::identityOf(const std::string& handle)
{
    DevicePropertyTable fields;
    Core::SysMod::toPropertyTable(handle, fields);
    const std::string text = Common::Trim(fields[Core::SysMod::SPID_SLOT]) + ":" +
                             fields[Core::SysMod::SPID_PCI_LOCATION] + ":" + fields[Core::SysMod::SPID_BASE_ID];
    unsigned char buffer[IDENTITY_BUFFER_SIZE];
    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer, text.data(), std::min<std::size_t>(text.size(), IDENTITY_BUFFER_SIZE - 1));
    return decimal(static_cast<unsigned int>(crc32(0L, buffer, IDENTITY_BUFFER_SIZE)));
}

Common::shared_ptr<Core::Device> DiscoverArrayController::deviceForAdapter(const std::string& handle)
{
    using namespace Core::SysMod;
    DevicePropertyTable fields;
    toPropertyTable(handle, fields);

    Adapter adapter;
    adapter.statusWord = fields[SPID_STATUS];
    adapter.subsystemId = hexValue(fields[SPID_SUBSYSTEM_ID]);
    adapter.deviceId = hexValue(fields[SPID_DEVICE_ID]);
    const std::string& location = fields[SPID_PCI_LOCATION];
    if (location.size() == 10) {
        adapter.domain = location.substr(0, 4);
        adapter.bus = location.substr(4, 2);
        adapter.device = location.substr(6, 2);
        adapter.function = location.substr(8, 2);
    }
    readSlotField(fields[SPID_SLOT], adapter);
    const std::string identity = identityOf(handle);

    adapter.name =
        WriteAllowedControllerDiscovery::controllerIDTostring(decimal(adapter.subsystemId), decimal(adapter.deviceId));
    if (adapter.name.empty() || !WriteAllowedControllerDiscovery::isControllerEnabled(adapter.name))
        return Common::shared_ptr<Core::Device>();

    Common::shared_ptr<Core::Device> device;
    if (adapter.statusWord == "OK") {
        device = workingController(handle, identity, adapter);
        if (!device)
            adapter.statusWord = "FAILED_COMMUNICATION";
        // Who it is: the serial number of page 80h on its own node, read
        // when it was listed (none when that read did not answer).
        if (Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(device.get()))
            DeviceIdentity::RecordController(*controller, fields[SPID_SERIAL_NUMBER]);
    }
    if (!device) {
        adapter.narrowSlot = true;
        device = failedController(identity, adapter.statusWord);
    }
    publishAttributes(*device, fields, adapter);
    return device;
}

}  // namespace Operations
