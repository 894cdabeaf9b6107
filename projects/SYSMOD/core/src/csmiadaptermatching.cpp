// SAS host bus adapters on the mpt2sas driver are addressed by a CSMI
// controller number that sysfs does not tell: each number is asked for its
// PCI address and paired with an adapter of the PCI scan.
#include "adapterdiscoveryhelpers.h"

#include "busyerrors.h"
#include "busynodes.h"
#include "conversion.h"
#include "csmicommandhandler.h"
#include "opendevicenode.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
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

} // namespace

int PairCSMIAdapters(Common::map<std::string, std::string>& csmiCandidates, Common::list<std::string>& csmiAdapters,
                     Common::list<std::string>& otherAdapters)
{
    const std::size_t count = csmiCandidates.size();
    std::size_t matched = 0;
    // The numbers that exist but gave no configuration, those of them that
    // stayed busy with another program's request through every retry, and
    // the bus, device and function each other number answered with.
    std::set<int> unanswered, busy;
    std::set<std::string> answeredElsewhere;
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
        // The reply carries no PCI domain: only domain 0000 can match.
        const std::string place =
            Text::ByteToHex(config.bBusNumber) + Text::ByteToHex(config.bDeviceNumber) + Text::ByteToHex(config.bFunctionNumber);
        const std::string key = "0000" + place;
        Common::map<std::string, std::string>::iterator found = csmiCandidates.find(key);
        if (found == csmiCandidates.end()) {
            answeredElsewhere.insert(place);
            continue;
        }
        DevicePropertyTable table;
        toPropertyTable(found->second, table);
        csmiCandidates.erase(key);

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
        std::string status = "UNKNOWN";
        if (handler.SendControllerStatusCommand(node))
            status = StatusText(handler.ControllerStatus().uStatus);
        table[SPID_STATUS] = status;

        csmiAdapters.push_back(toDeviceInfo(table));
        ++matched;
    }

    // An adapter left unpaired while a number stayed busy may be that
    // number's: it is a SAS adapter busy for a moment, never a plain one.
    // A candidate whose bus, device and function another number answered
    // with (in another PCI domain) is that number's. The rest are the busy
    // adapter's, reached by its number when exactly one adapter and one
    // number are left and that number is busy; otherwise by none this look
    // (its commands are refused, never sent to another adapter's number).
    std::vector<Common::map<std::string, std::string>::iterator> unaccounted;
    for (Common::map<std::string, std::string>::iterator it = csmiCandidates.begin(); it != csmiCandidates.end(); ++it)
        if (!busy.empty() && answeredElsewhere.count(it->first.substr(4)) == 0)
            unaccounted.push_back(it);
    const bool paired = unaccounted.size() == 1 && unanswered.size() == 1 && busy.count(*unanswered.begin()) != 0;
    for (Common::map<std::string, std::string>::iterator it : unaccounted) {
        DevicePropertyTable table;
        toPropertyTable(it->second, table);
        table[SPID_DEVICE_NODE] = paired ? OpenDeviceNode::CsmiControllerNode(controlNode, *busy.begin()) : "";
        table[SPID_STATUS] = BusyNodes::StatusWord(NODE_ADAPTER_BUSY);
        csmiAdapters.push_back(toDeviceInfo(table));
        csmiCandidates.erase(it);
    }

    int filed = 0;
    for (Common::map<std::string, std::string>::iterator it = csmiCandidates.begin(); it != csmiCandidates.end(); ++it) {
        DevicePropertyTable table;
        toPropertyTable(it->second, table);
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
