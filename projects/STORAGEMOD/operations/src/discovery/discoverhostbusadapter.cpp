#include "discoverhostbusadapter.h"

#include <cstdio>
#include <map>
#include <vector>

#include "adapterdiscoveryhelpers.h"
#include "attributevalue.h"
#include "busynodes.h"
#include "conversion.h"
#include "device.h"
#include "commonstring.h"
#include "devicehandle.h"
#include "deviceidentity.h"
#include "discoveryhelpers.h"
#include "hostbusadapter.h"
#include "hostbusadapternames.h"
#include "makervendorid.h"
#include "map.h"
#include "modroot.h"
#include "modrootnames.h"
#include "pair.h"
#include "sharedptr.h"
#include "storageadapteriterator.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Names = Interface::StorageMod::HostBusAdapter;

const char* const GENERIC_MARKETING_NAME = "Host Bus Adapter";

using Discovery::decimal;

std::string hex8(unsigned int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

using Discovery::hexValue;

// The table key of a row: the decimal 32-bit subsystem identifier.
std::string rowKey(unsigned int subsystemDevice)
{
    return decimal((static_cast<unsigned int>(Common::MAKER_PCI_VENDOR_ID) << 16) | subsystemDevice);
}

Common::map<std::string, std::string> s_MarketingNameList;

void fillMarketingNames()
{
#define VORN_HBA_NAME_ROW(id, constant, text) s_MarketingNameList[rowKey(id)] = text;
#include "hbamarketingnames.def"
#undef VORN_HBA_NAME_ROW
}

Common::map<std::string, std::string> hbaNameTable()
{
    Common::map<std::string, std::string> table;
#define VORN_HBA_NAME_ROW(id, constant, text) table[rowKey(id)] = Names::constant;
#include "hbamarketingnames.def"
#undef VORN_HBA_NAME_ROW
    return table;
}

using Discovery::publishValue;

// The adapter's status word as the operating-system layer filed it, and
// the status it is shown with. A SAS adapter's own report (failed,
// offline, powered off, a value no name fits) shows as it reported it, and
// one whose status request did not answer as not read, never OK; a node
// busy for a moment (an NVMe controller resetting, a SAS adapter busy with
// another request) or not told apart shows so, its devices not read this
// look. `answered`: the adapter answered its configuration when listed.
// `read`: false where a request of the listing did not answer, the adapter
// listed all the same: it is marked as not read and the look is
// incomplete (a node busy or not told apart is said by the listings below
// the adapter, which it fails).
struct StatusRow {
    std::string word;
    const char* status;
    bool answered;
    bool read;
};

const std::vector<StatusRow>& statusRows()
{
    using namespace Core::SysMod;
    static const std::vector<StatusRow> rows = {
        {"OK", Names::ATTR_VALUE_STATUS_OK, true, true},
        // An adapter that reports no status of its own (an NVMe controller
        // whose node opened, a plain adapter): OK as listed.
        {"", Names::ATTR_VALUE_STATUS_OK, true, true},
        {"FAILED", Names::ATTR_VALUE_STATUS_FAILED, true, true},
        {"OFFLINE", Names::ATTR_VALUE_STATUS_OFFLINE, true, true},
        {"POWEROFF", Names::ATTR_VALUE_STATUS_POWEROFF, true, true},
        {"UNKNOWN", Names::ATTR_VALUE_STATUS_UNKNOWN, true, true},
        {Interface::SysMod::Discovery::kStatusNotRead, Names::ATTR_VALUE_STATUS_NOT_READ, true, false},
        {Interface::SysMod::Discovery::kStatusNotToldApart, Names::ATTR_VALUE_STATUS_NOT_TOLD_APART, false, true},
        {BusyNodes::StatusWord(NODE_HELD), Names::ATTR_VALUE_STATUS_NODE_HELD, false, true},
        {BusyNodes::StatusWord(NODE_RESETTING), Names::ATTR_VALUE_STATUS_RESETTING, false, true},
        {BusyNodes::StatusWord(NODE_ADAPTER_BUSY), Names::ATTR_VALUE_STATUS_ADAPTER_BUSY, false, true},
        {BusyNodes::StatusWord(NODE_DEAD), Names::ATTR_VALUE_STATUS_CONTROLLER_DEAD, false, true},
    };
    return rows;
}

// A word no row names is no status the adapter gave: unknown, never OK.
std::string StatusOf(const std::string& word)
{
    for (const StatusRow& row : statusRows())
        if (row.word == word)
            return row.status;
    return Names::ATTR_VALUE_STATUS_UNKNOWN;
}

bool AnsweredWhenListed(const std::string& status)
{
    for (const StatusRow& row : statusRows())
        if (status == row.status)
            return row.answered;
    return false;
}

bool StatusRead(const std::string& status)
{
    for (const StatusRow& row : statusRows())
        if (status == row.status)
            return row.read;
    return true;
}

}  // namespace

std::string HBAMarketingNameFor(Core::Device* adapter)
{
    if (s_MarketingNameList.empty())
        fillMarketingNames();
    std::string name = GENERIC_MARKETING_NAME;
    if (adapter && adapter->hasAttribute(Names::ATTR_NAME_SUBSYSTEM_ID)) {
        Common::map<std::string, std::string>::const_iterator found =
            s_MarketingNameList.find(adapter->getValueFor(Names::ATTR_NAME_SUBSYSTEM_ID));
        if (found != s_MarketingNameList.end())
            name = found->second;
    }
    return name;
}

DiscoverHostBusAdapter::DiscoverHostBusAdapter() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverHostBusAdapter::~DiscoverHostBusAdapter() {}

std::string DiscoverHostBusAdapter::nameImpl() const
{
    return Interface::StorageMod::ModRoot::OPERATION_DISCOVER_HOST_BUS_ADAPTERS;
}

Core::DeviceOperation::EnType DiscoverHostBusAdapter::eTypeImpl() const
{
    return DISCOVER;
}

Core::OperationReturn DiscoverHostBusAdapter::visit(Schema::ModRoot& root)
{
    const Discovery::PassReads passReads(*this);
    StorageAdapterIterator adapters;
    // The identities more than one adapter of this run would take.
    m_sharedIdentities.clear();
    std::map<std::string, int> identities;
    for (const Common::list<std::string>* list :
         {&adapters.csmiAdapterList, &adapters.nvmeDeviceList, &adapters.otherAdapterList}) {
        for (Common::list<std::string>::const_iterator it = list->begin(); it != list->end(); ++it) {
            Common::shared_ptr<Core::Device> probe(new Schema::HostBusAdapter(*it));
            if (SetHBAProperties(probe.get(), *it) && ++identities[probe->toString()] == 2)
                m_sharedIdentities.insert(probe->toString());
        }
    }
    m_keptUnanswered = false;
    discoverAdapters(root, adapters.csmiAdapterList);
    discoverAdapters(root, adapters.nvmeDeviceList);
    discoverAdapters(root, adapters.otherAdapterList);
    return Core::OperationReturn(m_keptUnanswered ? Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_FAILURE
                                                  : Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

namespace {

bool samePciFunction(Core::Device& one, Core::Device& other)
{
    for (const char* name : {Names::ATTR_NAME_PCI_DOMAIN, Names::ATTR_NAME_PCI_BUS, Names::ATTR_NAME_PCI_DEVICE,
                             Names::ATTR_NAME_PCI_FUNCTION})
        if (!one.hasAttribute(name) || !other.hasAttribute(name) || one.getValueFor(name) != other.getValueFor(name))
            return false;
    return true;
}

// The adapter the root holds from an earlier look that `adapter` is: the
// same identity, or, for a SAS adapter whose controller number this look
// could not establish, the SAS adapter of the same PCI function.
Core::Device* keptAdapter(Schema::ModRoot& root, Core::Device& adapter)
{
    const bool sas = adapter.hasAttributeAndIs(Names::ATTR_NAME_ADAPTER_TYPE, Names::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA);
    for (Core::Device::ChildIterator child = root.beginChild(); child != root.endChild(); ++child) {
        Schema::HostBusAdapter* kept = dynamic_cast<Schema::HostBusAdapter*>(child->get());
        if (!kept)
            continue;
        if (kept->toString() == adapter.toString() ||
            (sas && kept->hasAttributeAndIs(Names::ATTR_NAME_ADAPTER_TYPE, Names::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA) &&
             samePciFunction(*kept, adapter)))
            return kept;
    }
    return nullptr;
}

}  // namespace

void DiscoverHostBusAdapter::discoverAdapters(Schema::ModRoot& root, const Common::list<std::string>& handles)
{
    for (Common::list<std::string>::const_iterator it = handles.begin(); it != handles.end(); ++it) {
        Common::shared_ptr<Core::Device> adapter(new Schema::HostBusAdapter(*it));
        // The adapter's identity follows these attributes: all of them are
        // published before the hand-over.
        if (!SetHBAProperties(adapter.get(), *it))
            continue;
        DistinguishScsiHost(*adapter, *it);
        RecordWhoItIs(*adapter, *it);
        Core::Device* kept = keptAdapter(root, *adapter);
        const bool busy = adapter->hasAttributeAndIs(Names::ATTR_NAME_STATUS, Names::ATTR_VALUE_STATUS_ADAPTER_BUSY);
        if (busy && kept) {
            publishValue(*kept, Names::ATTR_NAME_NOT_ANSWERING, Names::ATTR_VALUE_NOT_ANSWERING_TRUE);
            m_keptUnanswered = true;
            continue;
        }
        publish(root, adapter);
        if (kept && !busy)
            kept->Clear(Names::ATTR_NAME_NOT_ANSWERING);
        if (!StatusRead(adapter->getValueFor(Names::ATTR_NAME_STATUS)))
            Discovery::noteListedNotRead(root, *adapter, nameImpl());
    }
}

bool DiscoverHostBusAdapter::SetHBAProperties(Core::Device* adapter, const std::string& handle)
{
    using namespace Core::SysMod;
    DevicePropertyTable fields;
    toPropertyTable(handle, fields);
    Core::Device& device = *adapter;

    const std::string& kind = fields[SPID_DEVICE_TYPE];
    publishValue(device, Names::ATTR_NAME_ADAPTER_TYPE,
                 kind == "CSMI_HBA"      ? Names::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA
                 : kind == "NVME_DEVICE" ? Names::ATTR_VALUE_ADAPTER_TYPE_NVME
                                         : Names::ATTR_VALUE_ADAPTER_TYPE_GENERIC_HBA);
    const unsigned int deviceId = hexValue(fields[SPID_DEVICE_ID]);
    const unsigned int subsystemId = hexValue(fields[SPID_SUBSYSTEM_ID]);
    publishValue(device, Names::ATTR_NAME_BUS_TYPE, Names::ATTR_VALUE_BUS_TYPE_PCI);

    bool accepted = false;
    const std::string& location = fields[SPID_PCI_LOCATION];
    if (location.size() == 10) {
        const std::string domain = location.substr(0, 4);
        const std::string bus = location.substr(4, 2);
        const std::string dev = location.substr(6, 2);
        const std::string function = location.substr(8, 2);
        if (domain != "FFFF")
            publishValue(device, Names::ATTR_NAME_PCI_DOMAIN, decimal(hexValue(domain)));
        if (bus != "FF")
            publishValue(device, Names::ATTR_NAME_PCI_BUS, decimal(hexValue(bus)));
        if (dev != "FF")
            publishValue(device, Names::ATTR_NAME_PCI_DEVICE, decimal(hexValue(dev)));
        if (function != "FF")
            publishValue(device, Names::ATTR_NAME_PCI_FUNCTION, decimal(hexValue(function)));
        accepted = true;
    }

    std::string slot = "UNKNOWN";
    const std::string& slotField = fields[SPID_SLOT];
    if (slotField != "UNKNOWN") {
        const std::string::size_type colon = slotField.find(':');
        if (colon != std::string::npos && slotField.substr(0, colon) == "S")
            slot = slotField.substr(colon + 1);
    }
    if (slot == "UNKNOWN")
        slot = Names::ATTR_VALUE_SLOT_UNKNOWN;
    publishValue(device, Names::ATTR_NAME_SLOT, slot);

    publishValue(device, Names::ATTR_NAME_SUBSYSTEM_ID, decimal(subsystemId));
    publishValue(device, Names::ATTR_NAME_SUBSYSTEM_ID_HEX, hex8(subsystemId));
    publishValue(device, Names::ATTR_NAME_DEVICE_ID, decimal(deviceId));
    publishValue(device, Names::ATTR_NAME_DEVICE_ID_HEX, hex8(deviceId));

    PublishHBAName(adapter);

    std::string name = HBAMarketingNameFor(adapter);
    if (name == GENERIC_MARKETING_NAME && !fields[SPID_DESCRIPTION].empty())
        name = fields[SPID_DESCRIPTION];
    publishValue(device, Names::ATTR_NAME_MARKETING_NAME, name);

    publishValue(device, Names::ATTR_NAME_STATUS, StatusOf(fields[SPID_STATUS]));
    publishValue(device, Names::ATTR_NAME_FIRMWARE_VERSION, fields[SPID_FIRMWARE_VERSION]);
    publishValue(device, Names::ATTR_NAME_OPTION_ROM_VERSION, fields[SPID_ROM_VERSION]);
    publishValue(device, Names::ATTR_NAME_SERIAL_NUMBER, fields[SPID_SERIAL_NUMBER]);
    publishValue(device, Names::ATTR_NAME_DEVICE_NODE_NAME, fields[SPID_DEVICE_NODE]);
    publishValue(device, Names::ATTR_NAME_DEVICE_IDE_CHANNEL, fields[SPID_SPARE27]);
    return accepted;
}

// A SAS adapter answered with its configuration's serial number when it
// was listed, whatever status it then reported; one busy or not told apart
// this look answered nothing to record.
void DiscoverHostBusAdapter::RecordWhoItIs(Core::Device& adapter, const std::string& handle)
{
    using namespace Core::SysMod;
    if (!adapter.hasAttributeAndIs(Names::ATTR_NAME_ADAPTER_TYPE, Names::ATTR_VALUE_ADAPTER_TYPE_CSMI_HBA) ||
        !AnsweredWhenListed(adapter.getValueFor(Names::ATTR_NAME_STATUS)))
        return;
    DevicePropertyTable fields;
    toPropertyTable(handle, fields);
    const std::string serial = Common::Trim(fields[SPID_SERIAL_NUMBER]);
    if (serial.empty())
        return;
    Schema::IdentityFields recorded;
    recorded.serialRead = true;
    recorded.serial = serial;
    DeviceIdentity::Record(adapter, recorded);
}

// A SCSI host without a PCI function of its own is filed with the all-zero
// PCI location and, lacking a node too, would take the identity of every
// other such host: the root would keep one adapter for all of them, with
// the handle of the first and the attributes of the last. Where several
// adapters share an identity, each such host carries its host name, which
// its identity includes; a host alone keeps the identity it always had.
void DiscoverHostBusAdapter::DistinguishScsiHost(Core::Device& adapter, const std::string& handle)
{
    if (m_sharedIdentities.find(adapter.toString()) == m_sharedIdentities.end())
        return;
    using namespace Core::SysMod;
    DevicePropertyTable fields;
    toPropertyTable(handle, fields);
    const std::string& host = fields[SPID_ACCESS_NAME];
    if (fields[SPID_BUS_TYPE] == "OTHER" && host.compare(0, 4, "host") == 0)
        publishValue(adapter, Names::ATTR_NAME_SCSI_HOST, host);
}

void DiscoverHostBusAdapter::PublishHBAName(Core::Device* adapter)
{
    static const Common::map<std::string, std::string> s_HBAIDToName = hbaNameTable();
    if (!adapter->hasAttribute(Names::ATTR_NAME_SUBSYSTEM_ID))
        return;
    Common::map<std::string, std::string>::const_iterator found =
        s_HBAIDToName.find(adapter->getValueFor(Names::ATTR_NAME_SUBSYSTEM_ID));
    if (found != s_HBAIDToName.end())
        publishValue(*adapter, Names::ATTR_NAME_HBA_NAME, found->second);
}

}  // namespace Operations
