#include "opendevicenode.h"

#include "busyerrors.h"
#include "busynodes.h"
#include "changenodes.h"
#include "platform.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Core {
namespace SysMod {

namespace {
const char kCsmiMarker[] = ":CSMIDEVID:";
}

OpenDeviceNode::OpenDeviceNode(std::string (&table)[DEVICE_PROPERTY_COUNT], bool readOnly)
    : m_lastError(0), m_fd(-1), m_state(NODE_NOT_OPENED), m_isBsg(false), m_protocol(table[SPID_PROTOCOL]),
      m_csmiControllerNumber(-1)
{
    m_baseId = table[SPID_BASE_ID];
    // A handle without a node names no device reachable now (a kept device
    // whose node this look could not establish): nothing is opened, so no
    // command reaches whatever holds a node it had.
    if (table[SPID_DEVICE_NODE].empty()) {
        m_lastError = ENXIO;
        Log::Line(Log::LEVEL_NODE_OPEN, "No device node: not reachable this look");
        return;
    }
    Open(table[SPID_DEVICE_NODE], readOnly, O_RDONLY | O_NONBLOCK);
}

OpenDeviceNode::OpenDeviceNode(const std::string& path, bool readOnly)
    : m_lastError(0), m_fd(-1), m_state(NODE_NOT_OPENED), m_isBsg(false), m_csmiControllerNumber(-1)
{
    Open(path, readOnly, O_RDONLY);
}

int OpenDeviceNode::OpenFlags(const std::string& path, bool readOnly, int readOnlyFlags)
{
    // O_NONBLOCK on a character node: sg_open waits, without limit, while
    // another program holds the node with O_EXCL, and answers EBUSY at once
    // with the flag. On sg the flag changes nothing else the product asks
    // of a node (sg.c, scsi_ioctl.c, 6.1 and 6.12): SG_IO waits for its
    // command whatever the flag (sg_ioctl_common passes sg_new_write
    // "blocking"); the flag only makes read() and write() of the
    // asynchronous interface return EAGAIN, lets an open through while the
    // host recovers from an error (SG_IO then waits for the recovery as
    // before), and makes SG_SCSI_RESET answer EAGAIN during one, none of
    // which is sent. bsg, NVMe and aacraid's node do not look at it. The SAS
    // adapters' control nodes do: _ctl_ioctl_main (mpt3sas_ctl.c) takes the
    // adapter's lock with a try-lock and answers EAGAIN while another
    // request holds it, which SendIOCTL retries for a bounded time.
    struct stat info;
    // Every node closed on exec: a program the caller starts never holds it.
    if (GetPlatform().Stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
        return O_RDWR | O_NONBLOCK | O_CLOEXEC;
    return (readOnly ? readOnlyFlags : O_RDWR) | O_CLOEXEC;
}

OpenDeviceNode::~OpenDeviceNode()
{
    if (m_fd != -1) {
        GetPlatform().Close(m_fd);
        m_fd = -1;
    }
}

void OpenDeviceNode::Open(std::string path, bool readOnly, int readOnlyFlags)
{
    std::size_t marker = path.find(kCsmiMarker);
    if (marker != std::string::npos) {
        m_csmiControllerNumber = Text::ToNumber<int>(path.substr(marker + sizeof kCsmiMarker - 1));
        path.resize(marker);
    }
    m_isBsg = path.find("/dev/bsg") != std::string::npos;
    m_path = path;

    m_fd = OpenWaiting(path, OpenFlags(path, readOnly, readOnlyFlags), m_state, m_lastError);
    if (m_fd < 0)
        return;
    // A change sends only to the devices its discovery found behind its
    // nodes (changenodes.h).
    if (!ChangeNodes::Opened(path)) {
        GetPlatform().Close(m_fd);
        m_fd = -1;
        m_state = NODE_NOT_OPENED;
        m_lastError = ESTALE;
    }
}

int OpenDeviceNode::OpenWaiting(const std::string& path, int flags, NodeState& state, unsigned int& error)
{
    Platform& platform = GetPlatform();
    for (;;) {
        errno = 0;
        const int fd = platform.Open(path.c_str(), flags);
        error = fd < 0 ? static_cast<unsigned int>(errno) : 0;
        if (fd >= 0) {
            BusyNodes::Settled(path);
            state = NODE_OPENED;
            return fd;
        }
        const BusyErrors::Meaning meaning = BusyErrors::OfOpen(path, error);
        if (meaning == BusyErrors::RESETTING && BusyNodes::WaitForReset(path)) {
            platform.SleepMilliseconds(BusyNodes::kResetPollMilliseconds);
            continue;
        }
        state = meaning == BusyErrors::HELD        ? NODE_HELD
                : meaning == BusyErrors::RESETTING ? BusyNodes::NotLiveState(path)
                                                   : NODE_NOT_OPENED;
        if (state == NODE_NOT_OPENED) {
            BusyNodes::Settled(path);
            Log::Line(Log::LEVEL_NODE_OPEN, "Error opening node (%s). Code: 0x%08X", path.c_str(), error);
        } else {
            BusyNodes::Refused(path, state);
            Log::Line(Log::LEVEL_NODE_OPEN, "%s is %s", path.c_str(),
                      state == NODE_HELD        ? "held by another program: not read this look"
                      : state == NODE_RESETTING ? "resetting: not read this look"
                                                : "dead: the kernel gave up on its controller");
        }
        return -1;
    }
}

std::string OpenDeviceNode::CsmiControllerNode(const std::string& path, int number)
{
    return path + kCsmiMarker + std::to_string(number);
}

NodeState OpenDeviceNode::Probe(const std::string& path)
{
    NodeState state = NODE_NOT_OPENED;
    unsigned int error = 0;
    const int fd = OpenWaiting(path, OpenFlags(path, true, O_RDONLY | O_NONBLOCK), state, error);
    if (fd >= 0)
        GetPlatform().Close(fd);
    return state;
}

} // namespace SysMod
} // namespace Core
