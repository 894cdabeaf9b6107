#include "opendevicenode.h"

#include "platform.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <cerrno>
#include <fcntl.h>

namespace Core {
namespace SysMod {

namespace {
const char kCsmiMarker[] = ":CSMIDEVID:";
}

OpenDeviceNode::OpenDeviceNode(std::string (&table)[DEVICE_PROPERTY_COUNT], bool readOnly)
    : m_lastError(0), m_fd(-1), m_isBsg(false), m_protocol(table[SPID_PROTOCOL]), m_csmiControllerNumber(-1)
{
    m_baseId = table[SPID_BASE_ID];
    Open(table[SPID_DEVICE_NODE], readOnly ? (O_RDONLY | O_NONBLOCK) : O_RDWR);
}

OpenDeviceNode::OpenDeviceNode(const std::string& path, bool readOnly)
    : m_lastError(0), m_fd(-1), m_isBsg(false), m_csmiControllerNumber(-1)
{
    Open(path, readOnly ? O_RDONLY : O_RDWR);
}

OpenDeviceNode::~OpenDeviceNode()
{
    if (m_fd != -1) {
        GetPlatform().Close(m_fd);
        m_fd = -1;
    }
}

void OpenDeviceNode::Open(std::string path, int flags)
{
    std::size_t marker = path.find(kCsmiMarker);
    if (marker != std::string::npos) {
        m_csmiControllerNumber = Text::ToNumber<int>(path.substr(marker + sizeof kCsmiMarker - 1));
        path.resize(marker);
    }
    m_isBsg = path.find("/dev/bsg") != std::string::npos;
    m_path = path;

    errno = 0;
    m_fd = GetPlatform().Open(path.c_str(), flags);
    if (m_fd < 0) {
        m_fd = -1;
        m_lastError = static_cast<unsigned int>(errno);
        Log::Line(Log::LEVEL_NODE_OPEN, "Error opening node (%s). Code: 0x%08X", path.c_str(), m_lastError);
    }
}

} // namespace SysMod
} // namespace Core
