// SAS host bus adapters on the mpt2sas driver are addressed by a CSMI
// controller number that sysfs does not tell: each number is asked for its
// PCI address and paired with an adapter of the PCI scan.
#include "adapterdiscoveryhelpers.h"

#include "busyerrors.h"
#include "busynodes.h"
#include "conversion.h"
#include "csmicommandhandler.h"
#include "csmistructures.h"
#include "fmitem.h"
#include "opendevicenode.h"
#include "sysmodlog.h"
#include "sysfsattribute.h"
#include "sysmodtext.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

using namespace Core::SysMod;

namespace {

const int kControllerNumbers = 256;

std::string Revision(std::uint16_t major, std::uint16_t minor, const char* separator, std::uint16_t build,
                     std::uint16_t release)
{
    return Conversion::toString(major) + "." + Conversion::toString(minor) + separator + Conversion::toString(build)
           + "." + Conversion::toString(release);
}

std::string StatusText(std::uint32_t status)
{
    switch (status) {
    case 1: return "OK";
    case 2: return "FAILED";
    case 3: return "OFFLINE";
    case 4: return "POWEROFF";
    default: return "UNKNOWN";
    }
}

// What sysfs tells of the SCSI host below a SAS adapter's PCI function: the
// driver's own number for the adapter (unique_id), which its control node's
// requests carry, and the adapter's own SAS address (host_sas_address).
struct HostFacts {
    bool hasNumber = false;
    int number = -1;
    std::string sasAddress; // 16 lower-case hexadecimal digits, or empty
};

HostFacts ReadHostFacts(const std::string& handle)
{
    HostFacts facts;
    DevicePropertyTable table;
    toPropertyTable(handle, table);
    const std::string function = table[SPID_ACCESS_NAME];
    if (function.empty())
        return facts;
    FMDirectory scsiHosts("/sys/class/scsi_host");
    Common::list<FMItem> hosts;
    scsiHosts.FindChildren("host*", hosts, false, false);
    for (Common::list<FMItem>::iterator it = hosts.begin(); it != hosts.end(); ++it) {
        const std::string host = FMItem("/sys/bus/scsi/devices/" + it->baseName()).canonicalName();
        if (host.size() <= function.size() || host.compare(0, function.size(), function) != 0
            || host[function.size()] != '/')
            continue;
        std::string text;
        unsigned long long number = 0;
        if (ReadAttribute(it->path() + "/unique_id", text) == ATTRIBUTE_PRESENT && IsDecimal(text, &number)
            && number < static_cast<unsigned long long>(kControllerNumbers)) {
            facts.hasNumber = true;
            facts.number = static_cast<int>(number);
        }
        if (ReadAttribute(it->path() + "/host_sas_address", text) == ATTRIBUTE_PRESENT) {
            std::string digits = text.compare(0, 2, "0x") == 0 ? text.substr(2) : text;
            for (char& c : digits)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (digits.size() == 16 && digits.find_first_not_of("0123456789abcdef") == std::string::npos
                && digits != std::string(16, '0'))
                facts.sasAddress = digits;
        }
        break;
    }
    return facts;
}

const std::size_t kPhyInfoSize = 2072;
const std::size_t kPhyCountOffset = 20;
const std::size_t kPhyTableOffset = 24;
const std::size_t kPhyEntrySize = 64;
const std::size_t kPhyEntries = 32;
const std::size_t kOwnSasAddressOffset = 12; // in an entry: the phy's own identify frame

bool ReadOwnSasAddresses(CSMICommandHandler& handler, OpenDeviceNode& node, std::vector<unsigned char>& phyInfo)
{
    phyInfo.assign(kPhyInfoSize, 0);
    unsigned int returnCode = 0;
    return handler.SendCSMICommand(node, CC_CSMI_SAS_GET_PHY_INFO, phyInfo.data(),
                                   static_cast<unsigned int>(phyInfo.size()), returnCode);
}

// The adapter's own SAS addresses from its phy table, as lower-case hex.
std::set<std::string> OwnSasAddresses(const std::vector<unsigned char>& phyInfo)
{
    std::set<std::string> own;
    const std::size_t phys = std::min<std::size_t>(phyInfo[kPhyCountOffset], kPhyEntries);
    for (std::size_t i = 0; i < phys; ++i) {
        const unsigned char* address = phyInfo.data() + kPhyTableOffset + kPhyEntrySize * i + kOwnSasAddressOffset;
        std::string text;
        for (std::size_t b = 0; b < 8; ++b) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", address[b]);
            text += pair;
        }
        if (text != std::string(16, '0'))
            own.insert(text);
    }
    return own;
}

// Whether what sysfs tells of a candidate names controller number n: its
// SAS address among the adapter's own when both are known, else the
// driver's number for it.
bool Claims(const HostFacts& facts, int n, const std::set<std::string>& own)
{
    if (!facts.sasAddress.empty() && !own.empty())
        return own.count(facts.sasAddress) != 0;
    return facts.hasNumber && facts.number == n;
}

} // namespace

int PairCSMIAdapters(Common::map<std::string, std::string>& csmiCandidates, Common::list<std::string>& csmiAdapters,
                     Common::list<std::string>& otherAdapters)
{
    const std::size_t count = csmiCandidates.size();
    std::size_t matched = 0;
    // Every candidate by bus, device and function: the configuration reply
    // names no PCI domain, so adapters in two domains may share a place.
    std::map<std::string, std::vector<std::string>> byPlace;
    for (Common::map<std::string, std::string>::iterator it = csmiCandidates.begin(); it != csmiCandidates.end(); ++it)
        byPlace[it->first.substr(4)].push_back(it->first);
    std::map<std::string, HostFacts> facts;
    auto factsOf = [&facts, &csmiCandidates](const std::string& key) -> const HostFacts& {
        std::map<std::string, HostFacts>::iterator known = facts.find(key);
        if (known == facts.end())
            known = facts.emplace(key, ReadHostFacts(csmiCandidates[key])).first;
        return known->second;
    };
    std::set<std::string> paired;
    // The numbers that exist but gave no configuration, those of them that
    // stayed busy with another program's request through every retry, the
    // places answered by a number no candidate was paired with, and the
    // places whose candidates that number's answer could not tell apart.
    std::set<int> unanswered, busy;
    std::set<std::string> answeredElsewhere, notToldApart;
    const std::string controlNode = "/dev/mpt2ctl";
    for (int n = 0; count != 0 && matched < count && n < kControllerNumbers; ++n) {
        const std::string nodeName = OpenDeviceNode::CsmiControllerNode(controlNode, n);
        OpenDeviceNode node(nodeName, false);
        if (!node.isOpen())
            continue;
        CSMICommandHandler handler(false);
        // A configuration reply with a non-zero CSMI return code is no reply.
        if (!handler.SendHBAControllerConfigCommand(node)) {
            // ENODEV: no adapter has that number.
            if (handler.m_lastError != ENODEV)
                unanswered.insert(n);
            // The driver's try-lock (the node is opened O_NONBLOCK) refused
            // every retry: another program's request holds that adapter.
            if (BusyErrors::OfRequest(handler.m_lastError) == BusyErrors::ADAPTER_BUSY) {
                busy.insert(n);
                Log::Line(Log::LEVEL_DISCOVERY,
                          "CSMI controller %d on %s stayed busy with another program's request (errno %u) through "
                          "every retry: its adapter is not read this look",
                          n, node.m_path.c_str(), handler.m_lastError);
            }
            continue;
        }
        const _CSMI_SAS_CNTLR_CONFIG config = handler.ControllerConfig();
        const std::string place =
            Text::ByteToHex(config.bBusNumber) + Text::ByteToHex(config.bDeviceNumber) + Text::ByteToHex(config.bFunctionNumber);
        std::map<std::string, std::vector<std::string>>::const_iterator sharing = byPlace.find(place);
        if (sharing == byPlace.end()) {
            answeredElsewhere.insert(place);
            continue;
        }
        // The place alone pairs only when no other candidate shares it;
        // otherwise the adapter's own SAS address or the driver's number
        // for it must single out one of them, never what is left over.
        std::string key;
        if (sharing->second.size() == 1) {
            key = sharing->second.front();
        } else {
            std::set<std::string> own;
            std::vector<unsigned char> phyInfo;
            if (ReadOwnSasAddresses(handler, node, phyInfo))
                own = OwnSasAddresses(phyInfo);
            std::vector<std::string> chosen;
            for (const std::string& candidate : sharing->second)
                if (Claims(factsOf(candidate), n, own))
                    chosen.push_back(candidate);
            if (chosen.size() == 1)
                key = chosen.front();
            else {
                notToldApart.insert(place);
                Log::Line(Log::LEVEL_DISCOVERY,
                          "CSMI controller %d answers as %s:%s.%s, which %u adapters share in different PCI domains, "
                          "and nothing else tells which of them it is: none is reached through it",
                          n, place.substr(0, 2).c_str(), place.substr(2, 2).c_str(), place.substr(5, 1).c_str(),
                          static_cast<unsigned int>(sharing->second.size()));
            }
        }
        if (key.empty() || paired.count(key) != 0) {
            answeredElsewhere.insert(place);
            continue;
        }
        Common::map<std::string, std::string>::iterator found = csmiCandidates.find(key);
        DevicePropertyTable table;
        toPropertyTable(found->second, table);
        paired.insert(key);

        table[SPID_DEVICE_NODE] = nodeName;
        if (config.usSlotNumber != 0xFFFF)
            table[SPID_SLOT] = "S:" + Conversion::toString(config.usSlotNumber);
        table[SPID_SERIAL_NUMBER] =
            std::string(config.szSerialNumber, ::strnlen(config.szSerialNumber, sizeof config.szSerialNumber));
        table[SPID_FIRMWARE_VERSION] = Revision(config.usMajorRevision, config.usMinorRevision, "-",
                                                config.usBuildRevision, config.usReleaseRevision);
        table[SPID_ROM_VERSION] = Revision(config.usBIOSMajorRevision, config.usBIOSMinorRevision, "-",
                                           config.usBIOSBuildRevision, config.usBIOSReleaseRevision);
        if (handler.SendDriverInfoCommand(node)) {
            const _CSMI_SAS_DRIVER_INFO& info = handler.DriverInfo();
            table[SPID_DRIVER_VERSION] = Revision(info.usMajorRevision, info.usMinorRevision, ".",
                                                  info.usBuildRevision, info.usReleaseRevision);
        }
        // The status as the adapter reported it; a request that did not
        // answer leaves it not read, never OK.
        table[SPID_STATUS] = handler.SendControllerStatusCommand(node)
                                 ? StatusText(handler.ControllerStatus().uStatus)
                                 : std::string(kStatusNotRead);

        csmiAdapters.push_back(toDeviceInfo(table));
        ++matched;
    }
    for (const std::string& key : paired)
        csmiCandidates.erase(key);

    // An adapter left unpaired while a number stayed busy may be that
    // number's: it is a SAS adapter busy for a moment, never a plain one.
    // The driver's own number for it (its SCSI host's unique_id) pairs it
    // with a busy number that no other adapter left claims. A candidate
    // whose place another number answered with is that number's. The rest
    // are the busy adapter's, reached by its number when exactly one
    // adapter and one number are left, that number is busy and no adapter
    // of a place not told apart could be it; otherwise by none this look
    // (its commands are refused, never sent to another adapter's number).
    std::map<int, std::vector<std::string>> claims;
    if (!busy.empty())
        for (Common::map<std::string, std::string>::iterator it = csmiCandidates.begin(); it != csmiCandidates.end();
             ++it) {
            const HostFacts& host = factsOf(it->first);
            if (host.hasNumber && busy.count(host.number) != 0)
                claims[host.number].push_back(it->first);
        }
    std::vector<std::pair<std::string, int>> leftOver;
    std::set<int> claimed;
    for (const auto& claim : claims)
        if (claim.second.size() == 1) {
            leftOver.emplace_back(claim.second.front(), claim.first);
            claimed.insert(claim.first);
        }
    std::vector<std::string> unaccounted;
    bool anyNotToldApart = false;
    for (Common::map<std::string, std::string>::iterator it = csmiCandidates.begin(); it != csmiCandidates.end(); ++it) {
        const std::string place = it->first.substr(4);
        anyNotToldApart = anyNotToldApart || notToldApart.count(place) != 0;
        bool claimedByNumber = false;
        for (const auto& left : leftOver)
            claimedByNumber = claimedByNumber || left.first == it->first;
        if (!busy.empty() && !claimedByNumber && answeredElsewhere.count(place) == 0)
            unaccounted.push_back(it->first);
    }
    std::set<int> open;
    for (int n : unanswered)
        if (claimed.count(n) == 0)
            open.insert(n);
    const bool byElimination =
        unaccounted.size() == 1 && open.size() == 1 && busy.count(*open.begin()) != 0 && !anyNotToldApart;
    for (const std::string& key : unaccounted)
        leftOver.emplace_back(key, byElimination ? *open.begin() : -1);
    for (const auto& left : leftOver) {
        DevicePropertyTable table;
        toPropertyTable(csmiCandidates[left.first], table);
        table[SPID_DEVICE_NODE] = left.second >= 0 ? OpenDeviceNode::CsmiControllerNode(controlNode, left.second) : "";
        table[SPID_STATUS] = BusyNodes::StatusWord(NODE_ADAPTER_BUSY);
        csmiAdapters.push_back(toDeviceInfo(table));
        csmiCandidates.erase(left.first);
    }

    int filed = 0;
    for (Common::map<std::string, std::string>::iterator it = csmiCandidates.begin(); it != csmiCandidates.end(); ++it) {
        DevicePropertyTable table;
        toPropertyTable(it->second, table);
        // A SAS adapter that answered but could not be told from another in
        // a different PCI domain: listed by its PCI address, without a node.
        if (notToldApart.count(it->first.substr(4)) != 0) {
            table[SPID_DEVICE_NODE] = "";
            table[SPID_STATUS] = kStatusNotToldApart;
            csmiAdapters.push_back(toDeviceInfo(table));
            continue;
        }
        table[SPID_DEVICE_TYPE] = "DUMB_HBA";
        otherAdapters.push_back(toDeviceInfo(table));
        ++filed;
    }
    csmiCandidates.clear();
    return filed;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
