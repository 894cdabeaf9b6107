// The aacraid adapter's node and the address of its own virtual device.
#include "adapterdiscoveryhelpers.h"

#include "aacraidtransport.h"
#include "commonstring.h"
#include "opendevicenode.h"
#include "platform.h"
#include "replyreader.h"
#include "sendioctl.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <sys/sysmacros.h>
#include <vector>

namespace Core {
namespace SysMod {

namespace {

const unsigned short kRequestAdapterInfo = 703;
const unsigned short kRequestSupplementAdapterInfo = 706;
// Byte position, in the reply's data, of the 32-bit word whose bit 16 (0x10000) tells whether the
// supplemental request may be sent.
const std::size_t kOptionsOffset = 80;
const std::uint32_t kSupplementalInfoBit = 1u << 16;
// Three 16-bit values lie here one after the other: bus at byte 200, target at 202, lun at 204.
const std::size_t kVirtualBusOffset = 200;

// The character-device major of the line of "/proc/devices" whose name is
// exactly "aac"; 0 when there is none. Only the character-device section is
// read: a block major would be wrong for this node.
unsigned int AacMajorNumber()
{
    FILE* file = GetPlatform().FOpen("/proc/devices", "re");
    if (!file)
        return 0;
    unsigned int major = 0;
    char buffer[80];
    // fgets hands over at most 79 characters at a time, so a longer line arrives in pieces. This
    // flag remembers whether the previous piece ended in a newline, and so whether the next one
    // starts a line.
    bool wholeLine = true;
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::size_t length = ::strnlen(buffer, sizeof buffer);
        bool startsLine = wholeLine;
        wholeLine = length > 0 && buffer[length - 1] == '\n';
        // A continuation of an over-long line is never a device line.
        if (!startsLine)
            continue;
        std::string line = Common::Trim(std::string(buffer, length));
        // The block section follows the character section, so nothing after its heading may be
        // matched.
        if (line.compare(0, 14, "Block devices:") == 0)
            break;
        std::size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        // At most nine digits are accepted, which keeps the number within an unsigned int, and
        // white space must follow them. For "250 aac" digits is 3, the trimmed rest is "aac" and
        // the major becomes 250.
        if (digits == 0 || digits > 9 || digits >= line.size() || !std::isspace(static_cast<unsigned char>(line[digits])))
            continue;
        if (Common::Trim(line.substr(digits)) != "aac")
            continue;
        major = Text::ToNumber<unsigned int>(line.substr(0, digits));
        break;
    }
    GetPlatform().FClose(file);
    return major;
}

void PrepareFib(_FIB2* fib, unsigned short command)
{
    // The same buffer carries request and reply, so clearing it whole keeps the first reply's
    // bytes out of the second request.
    std::memset(fib, 0, sizeof(_FIB2));
    fib->XferState = 1;
    fib->Command = command;
    fib->StructType = 4;
    fib->Size = 4;
    fib->SenderSize = 512;
}

// The controller's virtual enclosure processor among the SCSI devices: its
// address with the channel counted from 1.
bool FindVirtualSep(const std::string& baseId, std::string& address)
{
    FMDirectory devices("/sys/class/scsi_device");
    Common::list<FMItem> children;
    devices.GetChildren(children);
    for (Common::list<FMItem>::iterator it = children.begin(); it != children.end(); ++it) {
        const std::string canonical = it->canonicalName();
        if (canonical.empty())
            continue;
        FMRegularFile type(canonical + "/device/type");
        if (!type.isRegularFile())
            continue;
        // An empty id must be ruled out first: find() would match it in every path and accept a
        // device of any adapter.
        if (baseId.empty() || type.path().find(baseId) == std::string::npos)
            continue;
        if (type.ReadLine().compare(0, 2, "13") != 0)
            continue;
        FMRegularFile model(canonical + "/device/model");
        if (model.ReadLine().compare(0, 13, "Pellorvantrix") != 0)
            continue;
        const std::string name = it->baseName();
        std::size_t first = name.find(':');
        std::size_t second = first == std::string::npos ? first : name.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        // The name has the form host:channel:target:lun. For "2:3:5:0" the channel 3 becomes 2 and
        // the rest, ":5:0", is appended with its colon, giving "SCSI:2:5:0". Channel 0 stays 0
        // instead of turning negative.
        int channel = Text::ToNumber<int>(name.substr(first + 1, second - first - 1));
        address = "SCSI:" + Conversion::toString(channel > 0 ? channel - 1 : 0) + name.substr(second);
        return true;
    }
    return false;
}

} // namespace

// Derives the node's minor from the adapter's place among the aacraid hosts and its major from
// /proc/devices, then makes the node if it is missing. nodeName is already filled when the major
// is not found, so callers must go by the result, not by the text.
bool GetAACNodeName(FMDirectory& adapterDirectory, std::string& nodeName)
{
    const std::string host = adapterDirectory.FindFirstChild("host*", false);
    if (host.empty()) {
        Log::Line(Log::LEVEL_DISCOVERY, "GetAACNodeName SCSI hostXX file not found under base dir: %s",
                  adapterDirectory.path().c_str());
        return false;
    }
    const unsigned short hostNumber = Text::ToNumber<unsigned short>(FMItem::baseName(host).substr(4));
    unsigned short index = 0;
    // The minor is the number of aacraid hosts with a lower host number. If the adapter is host3
    // and host0 and host2 belong to aacraid, index is 2 and the node /dev/aac2. Host numbers that
    // no longer exist are passed over.
    for (unsigned int i = 0; i < hostNumber; ++i) {
        FMRegularFile procName("/sys/class/scsi_host/host" + Conversion::toString(i) + "/proc_name");
        if (procName.isRegularFile() && Common::Trim(procName.ReadLine()) == "aacraid")
            ++index;
    }
    nodeName = "/dev/aac" + Conversion::toString(index);

    const unsigned int major = AacMajorNumber();
    if (major == 0) {
        Log::Line(Log::LEVEL_DISCOVERY, "GetAACNodeName device major number not found for aac driver");
        return false;
    }

    FMItem node(nodeName);
    bool create = true;
    if (node.isCharacterDevice()) {
        // A node with another major leads to a different driver, so it is removed first; mknod
        // fails on a path that exists.
        if (::major(node.statInfo().st_rdev) == major)
            create = false;
        else
            GetPlatform().Unlink(nodeName.c_str());
    }
    if (create) {
        GetPlatform().Mknod(nodeName.c_str(), S_IFCHR, ::makedev(major, index));
        // The outcome of mknod is not taken from its return value: the path is examined again, and
        // only a character device found there counts as success.
        node.Refresh();
    }
    const bool result = node.isCharacterDevice();
    if (create)
        Log::Line(Log::LEVEL_DISCOVERY, "GetAACNodeName Created Node:%s, Major/Minor:%d/%d, Result: %s",
                  nodeName.c_str(), static_cast<int>(major), static_cast<int>(index), result ? "succeeded" : "failed");
    if (!result)
        Log::Line(Log::LEVEL_DISCOVERY, "GetAACNodeName Bad Node:%s, Major/Minor:%d/%d, cannot be used",
                  nodeName.c_str(), static_cast<int>(major), static_cast<int>(index));
    return result;
}

// Asks the adapter for its virtual device's address, or searches sysfs when the adapter does not
// offer it, and stores it as both the device's and the parent's address. The driver version is
// added only once an address is found. False also covers a node that does not open and a request
// that fails.
bool GetSISAdapterInfo(std::string (&handle)[DEVICE_PROPERTY_COUNT])
{
    OpenDeviceNode node(handle, false);
    if (!node.isOpen()) {
        Log::Line(Log::LEVEL_DISCOVERY, "Could not open device node");
        return false;
    }
    std::vector<unsigned char> buffer(2048, 0);
    _FIB2* fib = reinterpret_cast<_FIB2*>(buffer.data());
    unsigned int error = 0;
    PrepareFib(fib, kRequestAdapterInfo);
    if (!SendFIB2(node, fib, error)) {
        Log::Line(Log::LEVEL_DISCOVERY, "SendFIB Failed");
        return false;
    }

    bool found = false;
    if (Common::ReplyReader(fib->Data, sizeof fib->Data).u32(kOptionsOffset) & kSupplementalInfoBit) {
        PrepareFib(fib, kRequestSupplementAdapterInfo);
        if (!SendFIB2(node, fib, error)) {
            Log::Line(Log::LEVEL_DISCOVERY, "Error in supplemental adapter info FIB");
            return false;
        }
        const Common::ReplyReader supplement(fib->Data, sizeof fib->Data);
        const unsigned int bus = supplement.u16(kVirtualBusOffset);
        const unsigned int target = supplement.u16(kVirtualBusOffset + 2);
        const unsigned int lun = supplement.u16(kVirtualBusOffset + 4);
        const std::string address = "SCSI:" + Conversion::toString(bus) + ":" + Conversion::toString(target) + ":"
                                    + Conversion::toString(lun);
        handle[SPID_PROTOCOL_ADDRESS] = address;
        handle[SPID_PARENT_PROTOCOL_ADDRESS] = address;
        Log::Line(Log::LEVEL_DISCOVERY, "Found SIS adapter at BTL:%d:%d:%d", static_cast<int>(bus),
                  static_cast<int>(target), static_cast<int>(lun));
        // An address of 0:0:0 counts as not found, although both address fields of the handle have
        // been written by then.
        found = bus != 0 || target != 0 || lun != 0;
    } else {
        Log::Line(Log::LEVEL_DISCOVERY, "Supplemental adapter info flag not found");
        std::string address;
        if (FindVirtualSep(handle[SPID_BASE_ID], address)) {
            handle[SPID_PROTOCOL_ADDRESS] = address;
            handle[SPID_PARENT_PROTOCOL_ADDRESS] = address;
            Log::Line(Log::LEVEL_DISCOVERY, "Found virtual SEP with Address: %s", address.c_str());
            found = true;
        }
    }

    if (found) {
        unsigned char revision[12];
        std::memset(revision, 0, sizeof revision);
        // The version is an extra: when this call fails, the field is left as it was and the
        // result stays true.
        if (SendIOCTL(node.m_fd, FSACTL_MINIPORT_REV_CHECK, revision, error, 10)) {
            const Common::ReplyReader check(revision, sizeof revision);
            const std::uint32_t version = check.u32(4);
            const unsigned long build = check.u32(8);
            char text[64];
            std::snprintf(text, sizeof text, "%u.%u.%u.%lu", version >> 24, (version >> 16) & 0xFF, version & 0xFF,
                          build);
            handle[SPID_DRIVER_VERSION] = text;
        } else {
            Log::Line(Log::LEVEL_DISCOVERY, "Error calling Rev. Check IOCTL");
        }
    }
    return found;
}

} // namespace SysMod
} // namespace Core
