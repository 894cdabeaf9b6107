#include "opendevicenode.h"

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
    : m_lastError(0), m_fd(-1), m_isBsg(false), m_protocol(table[SPID_PROTOCOL]), m_csmiControllerNumber(-1)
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
    : m_lastError(0), m_fd(-1), m_isBsg(false), m_csmiControllerNumber(-1)
{
    Open(path, readOnly, O_RDONLY);
}

int OpenDeviceNode::OpenFlags(const std::string& path, bool readOnly, int readOnlyFlags)
{
    if (!readOnly)
        return O_RDWR;
    struct stat info;
    if (GetPlatform().Stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode))
        return O_RDWR;
    return readOnlyFlags;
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

    const int flags = OpenFlags(path, readOnly, readOnlyFlags);
    errno = 0;
    m_fd = GetPlatform().Open(path.c_str(), flags);
    if (m_fd < 0) {
        m_fd = -1;
        m_lastError = static_cast<unsigned int>(errno);
        Log::Line(Log::LEVEL_NODE_OPEN, "Error opening node (%s). Code: 0x%08X", path.c_str(), m_lastError);
        return;
    }
    // A change sends only to the devices its discovery found behind its
    // nodes (changenodes.h).
    if (!ChangeNodes::Opened(path)) {
        GetPlatform().Close(m_fd);
        m_fd = -1;
        m_lastError = ESTALE;
    }
}

} // namespace SysMod
} // namespace Core
