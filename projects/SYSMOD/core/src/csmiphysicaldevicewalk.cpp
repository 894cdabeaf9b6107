// The devices behind a CSMI host bus adapter: its phy table, an INQUIRY to
// every attached end device, and the SMP walk of every attached expander,
// down through expanders below expanders. One record per SAS address.
#include "sysmoddiscovery.h"

#include "csmicommandhandler.h"
#include "csmiphysicaldeviceinfo.h"
#include "csmistructures.h"
#include "opendevicenode.h"
#include "platform.h"
#include "replyreading.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

using namespace Core::SysMod;

namespace {

typedef Common::map<unsigned long long, CSMIPhysicalDeviceInfo> DeviceRecords;

// The expander being walked.
struct _SAS_LL_EXPANDER
{
    std::uint8_t phyIdentifier;
    std::uint8_t portIdentifier;
    std::uint8_t negotiatedLinkRate;
    std::uint8_t targetPortProtocol;
    std::uint8_t sasAddress[8];
    std::uint8_t numberOfPhys;
    std::uint8_t reserved;
};

// GET PHY INFO buffer: header, phy count, then 32 entries of 64 bytes.
const std::size_t kPhyInfoSize = 2072;
const std::size_t kPhyCountOffset = 20;
const std::size_t kPhyTableOffset = 24;
const std::size_t kPhyEntrySize = 64;
const unsigned int kPhyEntries = 32;

// Offsets within one phy entry.
const std::size_t kOwnSasAddress = 12;
const std::size_t kOwnPhyIdentifier = 20;
const std::size_t kPortIdentifier = 28;
const std::size_t kNegotiatedLinkRate = 29;
const std::size_t kAttachedDeviceType = 36;
const std::size_t kAttachedTargetProtocols = 39;
const std::size_t kAttachedSasAddress = 48;

const std::uint8_t kEndDevice = 0x10;
const std::uint8_t kEdgeExpander = 0x20;
const std::uint8_t kFanoutExpander = 0x30;
const std::uint8_t kProtocolSata = 0x01;
const std::uint8_t kProtocolSmp = 0x02;
const std::uint8_t kProtocolSsp = 0x08;

// SMP response frame within the pass-through buffer.
const std::size_t kSmpResponseOffset = offsetof(_CSMI_SAS_SMP_PASSTHRU_BUFFER, Parameters.bResponseFrameType);

const std::size_t kInquiryLength = 116;
const std::size_t kSenseLength = 40;

// An expander attached to the adapter is level 0, one below it level 1 and
// so on. Levels 0 to 32 (33 levels) are walked; an expander found at level
// 33 is listed but its phys are not asked. No real topology comes near it,
// and it keeps a garbled one from exhausting the stack.
const unsigned int kDeepestWalkedLevel = 32;

// The most records one walk keeps. An adapter of this kind addresses about a
// thousand devices; a topology that reports more (a garbled one that invents
// a new address in every DISCOVER answer fans out without end) stops the
// walk here, with what was found so far.
const std::size_t kMaximumRecords = 2048;

struct Walk
{
    CSMICommandHandler& handler;
    OpenDeviceNode& node;
    DeviceRecords& records;
    bool full;
    // End devices that did not answer their INQUIRY, by address.
    DeviceRecords unanswered;
    // A request of the walk itself (the phy table, an SMP request) did not
    // answer: what lies behind it is not known, so the listing failed.
    bool failed = false;
};

// True once the walk holds its most records; nothing more is sent then.
bool WalkIsFull(Walk& walk)
{
    if (walk.records.size() < kMaximumRecords)
        return false;
    if (!walk.full)
        Log::Line(Log::LEVEL_DISCOVERY, "Device walk stopped at %u records; the rest of the topology is not asked.",
                  static_cast<unsigned int>(kMaximumRecords));
    walk.full = true;
    return true;
}

unsigned long long AddressUniqueID(const CSMIPhysicalDeviceInfo& record)
{
    unsigned long long key = 0;
    for (int i = 7; i >= 0; --i)
        key = (key << 8) | record.sasAddress[i];
    return key;
}

std::string CsmiAddressText(std::uint8_t phy, const std::uint8_t (&address)[8])
{
    return "CSMI:" + Conversion::toString(static_cast<unsigned int>(phy)) + ":" + Text::BytesToHex(address, 8);
}

CSMIPhysicalDeviceInfo MakeRecord(std::uint8_t typeCode, const unsigned char* entry, bool hasParent,
                                  const CSMIAddress& parent, std::uint8_t phyNumber)
{
    CSMIPhysicalDeviceInfo record;
    std::memset(&record, 0, sizeof record);
    record.typeCode = typeCode;
    record.phyIdentifier = entry[kOwnPhyIdentifier];
    std::memcpy(record.sasAddress, entry + kAttachedSasAddress, 8);
    if (hasParent) {
        record.parentPhyIdentifier = parent.phyIdentifier;
        std::memcpy(record.parentSasAddress, parent.sasAddress, 8);
    }
    record.discoveredOnPhy = phyNumber;
    return record;
}

// The product identification of an INQUIRY reply, printable and bounded.
std::string ProductText(const unsigned char* data, unsigned int received)
{
    std::string text;
    for (unsigned int i = 16; i < 32 && i < received; ++i)
        text += std::isprint(data[i]) ? static_cast<char>(data[i]) : ' ';
    return text;
}

void ProcessCSMIEndDevice(Walk& walk, const unsigned char* entry, bool hasParent, const CSMIAddress& parent,
                          std::uint8_t phyNumber)
{
    if (!entry || entry[kAttachedDeviceType] != kEndDevice || WalkIsFull(walk))
        return;
    CSMIAddress target;
    target.phyIdentifier = entry[kOwnPhyIdentifier];
    std::memcpy(target.sasAddress, entry + kAttachedSasAddress, 8);
    unsigned char cdb[6] = {0x12, 0x00, 0x00, 0x00, static_cast<unsigned char>(kInquiryLength), 0x00};
    unsigned char data[kInquiryLength];
    unsigned char sense[kSenseLength];
    unsigned int length = 0;
    unsigned int senseLength = 0;
    unsigned char status = 0;
    // A unit attention (a reset the device tells of) is asked past once.
    // Without GOOD status after that, or without its first byte, the reply
    // names nothing: the device is there but of no known kind for this walk.
    const bool sent = Core::SysMod::SendReadPastUnitAttention(
        [&]() {
            std::memset(data, 0, sizeof data);
            std::memset(sense, 0, sizeof sense);
            length = sizeof data;
            senseLength = sizeof sense;
            status = 0;
            return walk.handler.SendCSMISSPPassthruCommand(walk.node, Command::TRANSFER_FROM_DEVICE, target, cdb,
                                                           sizeof cdb, data, length, sense, senseLength, status);
        },
        [&]() {
            return Core::SysMod::ReadScsiReply(0, 0, status, sense, std::min<unsigned int>(senseLength, sizeof sense),
                                               Command::TRANSFER_FROM_DEVICE);
        });
    if (!sent || status != 0 || length == 0) {
        Log::Line(Log::LEVEL_DISCOVERY, "End device %s does not answer its INQUIRY.",
                  Text::BytesToHex(target.sasAddress, 8).c_str());
        CSMIPhysicalDeviceInfo record = MakeRecord(kEndDevice, entry, hasParent, parent, phyNumber);
        // At the place of the first path that reached it (a later one
        // neither moves it nor replaces that path).
        const unsigned long long key = AddressUniqueID(record);
        if (walk.unanswered.find(key) == walk.unanswered.end())
            walk.unanswered.insert(DeviceRecords::value_type(key, record));
        return;
    }

    std::uint8_t typeCode = 0;
    const std::string product = ProductText(data, length);
    switch (data[0]) {
    case 0x00:
        Log::Line(Log::LEVEL_DISCOVERY, "Direct Access Device. Product ID: %s", product.c_str());
        typeCode = kEndDevice;
        break;
    case 0x01:
        Log::Line(Log::LEVEL_DISCOVERY, "Sequential Access Device. Product ID: %s", product.c_str());
        typeCode = 0x01 | kEndDevice;
        break;
    case 0x0D:
        Log::Line(Log::LEVEL_DISCOVERY, "SES Device. Product ID: %s", product.c_str());
        typeCode = 0x0D | kEndDevice;
        break;
    default:
        return;
    }
    CSMIPhysicalDeviceInfo record = MakeRecord(typeCode, entry, hasParent, parent, phyNumber);
    const unsigned long long key = AddressUniqueID(record);
    // A device is where the first path that reaches it leads, whether or
    // not it answered there: one that answers only on a later path (its
    // first INQUIRY met a unit attention, say) keeps its place, and so its
    // enclosure and its id.
    const DeviceRecords::const_iterator first = walk.unanswered.find(key);
    if (first != walk.unanswered.end()) {
        record = first->second;
        record.typeCode = typeCode;
    }
    if (walk.records.find(key) == walk.records.end())
        walk.records.insert(DeviceRecords::value_type(key, record));
}

bool SendSmp(Walk& walk, const _SAS_LL_EXPANDER& expander, std::uint8_t function, std::uint32_t requestLength,
             std::uint8_t phy, std::vector<unsigned char>& buffer)
{
    buffer.assign(sizeof(_CSMI_SAS_SMP_PASSTHRU_BUFFER), 0);
    _CSMI_SAS_SMP_PASSTHRU_BUFFER* smp = reinterpret_cast<_CSMI_SAS_SMP_PASSTHRU_BUFFER*>(buffer.data());
    smp->Parameters.bPhyIdentifier = expander.phyIdentifier;
    smp->Parameters.bPortIdentifier = expander.portIdentifier;
    smp->Parameters.bConnectionRate = 0;
    std::memcpy(smp->Parameters.bDestinationSASAddress, expander.sasAddress, 8);
    smp->Parameters.uRequestLength = requestLength;
    smp->Parameters.bFrameType = 0x40;
    smp->Parameters.bFunction = function;
    if (function == 0x10)
        smp->Parameters.bAdditionalRequestBytes[5] = phy;   // request byte 9
    unsigned int returnCode = 0;
    // A non-zero CSMI return code means the response frame is not there:
    // what the request would have told is not known, and the walk failed.
    if (!walk.handler.SendCSMICommand(walk.node, CC_CSMI_SAS_SMP_PASSTHRU, buffer.data(),
                                      static_cast<unsigned int>(buffer.size()), returnCode) ||
        smp->Parameters.uResponseBytes == 0) {
        Log::Line(Log::LEVEL_DISCOVERY, "SMP function 0x%02X to expander %s did not answer: the walk failed.",
                  static_cast<unsigned int>(function), Text::BytesToHex(expander.sasAddress, 8).c_str());
        walk.failed = true;
        return false;
    }
    return true;
}

// An expander whose phys are being asked: the next phy to ask and its level.
struct ExpanderFrame
{
    _SAS_LL_EXPANDER expander;
    unsigned int nextPhy;
    unsigned int depth;
};

bool CSMISMPReportGeneral(Walk& walk, _SAS_LL_EXPANDER& expander)
{
    std::vector<unsigned char> buffer;
    if (!SendSmp(walk, expander, 0x00, 4, 0, buffer))
        return false;
    expander.numberOfPhys = buffer[kSmpResponseOffset + 9];
    return true;
}

// Records the expander and asks its REPORT GENERAL; its phys are asked
// later, one DISCOVER at a time (see AdapterWalk), from the frame pushed on
// `expanders`.
void ProcessCSMIExpander(Walk& walk, std::vector<ExpanderFrame>& expanders, const unsigned char* entry, bool hasParent,
                         const CSMIAddress& parent, std::uint8_t phyNumber, unsigned int depth)
{
    if (!entry)
        return;
    CSMIPhysicalDeviceInfo record = MakeRecord(entry[kAttachedDeviceType], entry, hasParent, parent, phyNumber);
    const unsigned long long key = AddressUniqueID(record);
    // An expander is walked once: loops and second paths end here.
    if (walk.records.find(key) != walk.records.end() || WalkIsFull(walk))
        return;
    walk.records.insert(DeviceRecords::value_type(key, record));
    if (depth > kDeepestWalkedLevel) {
        Log::Line(Log::LEVEL_DISCOVERY, "Expander %s lies at level %u, below the %u levels walked; its phys are not asked.",
                  Text::BytesToHex(record.sasAddress, 8).c_str(), depth, kDeepestWalkedLevel + 1);
        return;
    }
    if (WalkIsFull(walk))
        return;

    ExpanderFrame frame;
    std::memset(&frame, 0, sizeof frame);
    _SAS_LL_EXPANDER& expander = frame.expander;
    expander.phyIdentifier = entry[kOwnPhyIdentifier];
    expander.portIdentifier = entry[kPortIdentifier];
    expander.negotiatedLinkRate = entry[kNegotiatedLinkRate];
    expander.targetPortProtocol = entry[kAttachedTargetProtocols];
    std::memcpy(expander.sasAddress, entry + kAttachedSasAddress, 8);
    if (!CSMISMPReportGeneral(walk, expander))
        return;
    Log::Line(Log::LEVEL_DISCOVERY, "Expander reports %d phys", static_cast<int>(expander.numberOfPhys));
    frame.nextPhy = 0;
    frame.depth = depth;
    expanders.push_back(frame);
}

void CSMISMPDiscover(Walk& walk, std::vector<ExpanderFrame>& expanders, const _SAS_LL_EXPANDER& expander,
                     std::uint8_t phy, unsigned int depth)
{
    CSMIAddress parent;
    parent.phyIdentifier = expander.phyIdentifier;
    std::memcpy(parent.sasAddress, expander.sasAddress, 8);

    std::vector<unsigned char> buffer;
    if (!SendSmp(walk, expander, 0x10, 12, phy, buffer))
        return;
    const unsigned char* response = buffer.data() + kSmpResponseOffset;
    if (std::memcmp(response + 24, expander.sasAddress, 8) == 0)
        return;
    const std::uint8_t t = (response[12] >> 4) & 0x07;
    if (t == 0)
        return;

    unsigned char entry[kPhyEntrySize];
    std::memset(entry, 0, sizeof entry);
    std::memcpy(entry + kOwnSasAddress, response + 16, 8);
    entry[kOwnPhyIdentifier] = expander.phyIdentifier;
    entry[kPortIdentifier] = expander.portIdentifier;
    entry[kNegotiatedLinkRate] = 0;
    entry[kAttachedDeviceType] = static_cast<unsigned char>(t * 0x10);
    entry[kAttachedTargetProtocols] = response[15] & 0x0F;
    std::memcpy(entry + kAttachedSasAddress, response + 24, 8);

    if (t >= 2)
        ProcessCSMIExpander(walk, expanders, entry, true, parent, phy, depth + 1);
    else if ((response[43] & 0x80) != 0 || (response[15] & (kProtocolSsp | kProtocolSata)) != 0)
        ProcessCSMIEndDevice(walk, entry, true, parent, phy);
}

// Kind and type text of a record; false when it names no kind.
bool KindOf(std::uint8_t c, unsigned short& kind, const char*& text)
{
    // Expanders first: a fan-out expander (30h) has the end-device bit set.
    if (c == kEdgeExpander || c == kFanoutExpander) {
        kind = PHYSICAL_DEVICE_EXPANDER;
        text = "EXPANDER";
        return true;
    }
    if ((c & kEndDevice) == 0)
        return false;
    if ((c & 0x0D) == 0x0D) {
        kind = PHYSICAL_DEVICE_SEP;
        text = "SEP";
    } else if (c & 0x01) {
        kind = PHYSICAL_DEVICE_TAPE_DRIVE;
        text = "TAPE_DRIVE";
    } else if (c == kEndDevice) {
        kind = PHYSICAL_DEVICE_DRIVE;
        text = "PHYSICAL_DRIVE";
    } else {
        return false;
    }
    return true;
}

std::string HandleOf(const CSMIPhysicalDeviceInfo& record, const std::string (&adapter)[DEVICE_PROPERTY_COUNT],
                     const char* type)
{
    DevicePropertyTable table;
    table[SPID_BASE_ID] = adapter[SPID_BASE_ID];
    table[SPID_DEVICE_NODE] = adapter[SPID_DEVICE_NODE];
    table[SPID_PROTOCOL] = "3";
    table[SPID_PROTOCOL_ADDRESS] = CsmiAddressText(record.phyIdentifier, record.sasAddress);
    table[SPID_DEVICE_TYPE] = type;
    table[SPID_PARENT_PROTOCOL_ADDRESS] = CsmiAddressText(record.parentPhyIdentifier, record.parentSasAddress);
    return toDeviceInfo(table);
}

// Names the records by kind; answers how many have one. A device that did
// not answer on one path but did on another is listed by its kind only.
int NameRecords(const Walk& walk, const std::string (&adapter)[DEVICE_PROPERTY_COUNT], PhysicalDeviceLists& devices)
{
    int count = 0;
    for (DeviceRecords::const_iterator it = walk.records.begin(); it != walk.records.end(); ++it) {
        unsigned short kind = 0;
        const char* text = nullptr;
        if (!KindOf(it->second.typeCode, kind, text))
            continue;
        devices[kind].push_back(HandleOf(it->second, adapter, text));
        ++count;
    }
    for (DeviceRecords::const_iterator it = walk.unanswered.begin(); it != walk.unanswered.end(); ++it)
        if (walk.records.find(it->first) == walk.records.end())
            devices[PHYSICAL_DEVICE_UNANSWERED].push_back(HandleOf(it->second, adapter, "UNANSWERED"));
    return count;
}

// The pause an expander gets between the adapter's previous request and
// each SMP DISCOVER.
const unsigned long long kDiscoverSpacingMilliseconds = 50;

// The walk of one adapter, depth first as a recursion would take it, held
// as a stack of expanders so that it can stop before each SMP DISCOVER:
// Advance() sends every request up to the next DISCOVER (or to the end) and
// says whether one is waiting; Discover() sends it.
class AdapterWalk
{
public:
    explicit AdapterWalk(const std::string& adapterHandle)
        : m_node(Parsed(adapterHandle, m_adapter), false), m_handler(false),
          m_walk{m_handler, m_node, m_records, false, DeviceRecords()}
    {
    }

    AdapterWalk(const AdapterWalk&) = delete;
    AdapterWalk& operator=(const AdapterWalk&) = delete;

    // Opens the node and reads the phy table; false when the walk ends there
    // (a node that does not open, or a phy table not read, fails it).
    bool Start()
    {
        Log::Line(Log::LEVEL_DISCOVERY, "Entered DiscoverCSMIPhysicalDevices.");
        if (!m_node.isOpen()) {
            Log::Line(Log::LEVEL_DISCOVERY, "Node open failed in DiscoverCSMIPhysicalDevices. Code: 0x%08X",
                      m_node.m_lastError);
            m_walk.failed = true;
            return false;
        }
        m_phyInfo.assign(kPhyInfoSize, 0);
        unsigned int returnCode = 0;
        // A reply with a non-zero CSMI return code holds no phy table.
        if (!m_handler.SendCSMICommand(m_node, CC_CSMI_SAS_GET_PHY_INFO, m_phyInfo.data(),
                                       static_cast<unsigned int>(m_phyInfo.size()), returnCode)) {
            Log::Line(Log::LEVEL_DISCOVERY,
                      "CSMI GetPhyInfo failed in DiscoverCSMIPhysicalDevices. ReturnCode: 0x%08X, llError: 0x%08X",
                      returnCode, m_handler.m_lastError);
            m_walk.failed = true;
            return false;
        }
        m_phys = m_phyInfo[kPhyCountOffset];
        Log::Line(Log::LEVEL_DISCOVERY, "CSMI GetPhysInfo returns %d phys", static_cast<int>(m_phys));
        if (m_phys > kPhyEntries) {
            Log::Line(Log::LEVEL_DISCOVERY, "Only the first %u phys of the phy table are read.", kPhyEntries);
            m_phys = kPhyEntries;
        }
        m_tableRead = true;
        return true;
    }

    // Sends what comes before the next SMP DISCOVER; true when one waits.
    // A walk that failed asks nothing more.
    bool Advance()
    {
        for (;;) {
            if (m_walk.failed)
                return false;
            if (!m_expanders.empty()) {
                const ExpanderFrame& frame = m_expanders.back();
                if (frame.nextPhy < frame.expander.numberOfPhys && !WalkIsFull(m_walk))
                    return true;
                m_expanders.pop_back();
                continue;
            }
            if (m_nextPhy >= m_phys || m_walk.full)
                return false;
            const unsigned int i = m_nextPhy++;
            const unsigned char* entry = m_phyInfo.data() + kPhyTableOffset + kPhyEntrySize * i;
            const std::uint8_t type = entry[kAttachedDeviceType];
            const std::uint8_t protocols = entry[kAttachedTargetProtocols];
            const CSMIAddress none = {0, {0}};
            if (type == kEndDevice && (protocols & (kProtocolSsp | kProtocolSata)) != 0) {
                Log::Line(Log::LEVEL_DISCOVERY, "Phy %d: End device.", static_cast<int>(i));
                ProcessCSMIEndDevice(m_walk, entry, false, none, static_cast<std::uint8_t>(i));
            } else if ((type == kEdgeExpander || type == kFanoutExpander) && (protocols & kProtocolSmp) != 0) {
                Log::Line(Log::LEVEL_DISCOVERY, "Phy %d: Expander.", static_cast<int>(i));
                ProcessCSMIExpander(m_walk, m_expanders, entry, false, none, static_cast<std::uint8_t>(i), 0);
            } else {
                Log::Line(Log::LEVEL_DISCOVERY, "Phy %d: Unknown or not connected.", static_cast<int>(i));
            }
        }
    }

    // Sends the waiting SMP DISCOVER (Advance() said one waits).
    void Discover()
    {
        ExpanderFrame& frame = m_expanders.back();
        const _SAS_LL_EXPANDER expander = frame.expander;
        const unsigned int depth = frame.depth;
        const std::uint8_t phy = static_cast<std::uint8_t>(frame.nextPhy++);
        CSMISMPDiscover(m_walk, m_expanders, expander, phy, depth);
    }

    // Names what the walk found; the count of devices listed, or -1 when
    // the walk failed (nothing listed: no list is no empty list).
    int Finish(PhysicalDeviceLists& devices)
    {
        devices.clear();
        if (m_walk.failed) {
            Log::Line(Log::LEVEL_DISCOVERY, "DiscoverCSMIPhysicalDevices failed: the adapter's devices are not listed");
            return -1;
        }
        const int count = m_tableRead ? NameRecords(m_walk, m_adapter, devices) : 0;
        Log::Line(Log::LEVEL_DISCOVERY, "DiscoverCSMIPhysicalDevices discovered %d devices", count);
        return count;
    }

    // When the next SMP DISCOVER may go (the platform's clock).
    unsigned long long due = 0;

private:
    static DevicePropertyTable& Parsed(const std::string& adapterHandle, DevicePropertyTable& adapter)
    {
        toPropertyTable(adapterHandle, adapter);
        return adapter;
    }

    DevicePropertyTable m_adapter;
    OpenDeviceNode m_node;
    CSMICommandHandler m_handler;
    DeviceRecords m_records;
    Walk m_walk;
    std::vector<unsigned char> m_phyInfo;
    unsigned int m_phys = 0;
    unsigned int m_nextPhy = 0;
    bool m_tableRead = false;
    std::vector<ExpanderFrame> m_expanders;
};

} // namespace

int DiscoverCSMIPhysicalDevices(const std::string& adapterHandle, PhysicalDeviceLists& devices)
{
    std::vector<std::string> handles(1, adapterHandle);
    std::vector<PhysicalDeviceLists> found;
    const std::vector<int> counts = DiscoverCSMIPhysicalDevices(handles, found);
    devices = found.front();
    return counts.front();
}

std::vector<int> DiscoverCSMIPhysicalDevices(const std::vector<std::string>& adapterHandles,
                                             std::vector<PhysicalDeviceLists>& devices)
{
    Platform& platform = GetPlatform();
    std::vector<std::unique_ptr<AdapterWalk> > walks;
    std::vector<AdapterWalk*> waiting;
    walks.reserve(adapterHandles.size());
    for (const std::string& handle : adapterHandles) {
        walks.emplace_back(new AdapterWalk(handle));
        AdapterWalk& walk = *walks.back();
        if (walk.Start() && walk.Advance()) {
            walk.due = platform.MonotonicMilliseconds() + kDiscoverSpacingMilliseconds;
            waiting.push_back(&walk);
        }
    }
    // The walks of different adapters take turns: the one whose DISCOVER is
    // due first goes next, so one adapter's pauses pass while another's
    // requests are sent. Each keeps its own order and its own spacing.
    while (!waiting.empty()) {
        std::vector<AdapterWalk*>::iterator next = waiting.begin();
        for (std::vector<AdapterWalk*>::iterator it = waiting.begin(); it != waiting.end(); ++it)
            if ((*it)->due < (*next)->due)
                next = it;
        AdapterWalk& walk = **next;
        const unsigned long long now = platform.MonotonicMilliseconds();
        if (walk.due > now)
            platform.SleepMilliseconds(static_cast<unsigned int>(walk.due - now));
        walk.Discover();
        if (walk.Advance())
            walk.due = platform.MonotonicMilliseconds() + kDiscoverSpacingMilliseconds;
        else
            waiting.erase(next);
    }
    std::vector<int> counts;
    devices.assign(walks.size(), PhysicalDeviceLists());
    for (std::size_t i = 0; i < walks.size(); ++i)
        counts.push_back(walks[i]->Finish(devices[i]));
    return counts;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
