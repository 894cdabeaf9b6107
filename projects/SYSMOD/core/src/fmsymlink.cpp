#include "fmitem.h"

#include "platform.h"

#include <vector>

namespace Core {
namespace SysMod {

namespace {
// A link text longer than this is not a sysfs link; the read gives up.
const std::size_t kMaximumLinkText = 64 * 1024;
}

std::string FMSymLink::ReadLink()
{
    if (!isSymLink())
        return std::string();
    std::size_t size = m_stat.st_size > 0 ? static_cast<std::size_t>(m_stat.st_size) : 256;
    while (size <= kMaximumLinkText) {
        std::vector<char> buffer(size);
        ssize_t length = GetPlatform().ReadLink(m_path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return std::string();
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        // The text filled the whole buffer, so it may be cut: read again.
        size += 256;
    }
    return std::string();
}

} // namespace SysMod
} // namespace Core
