#include "fmitem.h"

#include "platform.h"

#include <map>
#include <mutex>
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

bool ReadLinkText(const std::string& path, std::string& text)
{
    char buffer[4096];
    const ssize_t length = GetPlatform().ReadLink(path.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return false;
    text.assign(buffer, static_cast<std::size_t>(length));
    return true;
}

namespace {
// Where links lead, kept between calls with the link's own text.
std::mutex s_resolvedLinksLock;
std::map<std::string, std::pair<std::string, std::string> > s_resolvedLinks;
} // namespace

std::string ResolvedLink(const std::string& path)
{
    // The text is read straight away: anything that is no link, or a text
    // longer than the buffer, is resolved as before.
    std::string text;
    if (!ReadLinkText(path, text))
        return FMItem(path).canonicalName();
    {
        std::lock_guard<std::mutex> hold(s_resolvedLinksLock);
        std::map<std::string, std::pair<std::string, std::string> >::const_iterator kept = s_resolvedLinks.find(path);
        if (kept != s_resolvedLinks.end() && kept->second.first == text)
            return kept->second.second;
    }
    const std::string resolved = FMItem(path).canonicalName();
    if (!resolved.empty()) {
        std::lock_guard<std::mutex> hold(s_resolvedLinksLock);
        s_resolvedLinks[path] = std::make_pair(text, resolved);
    }
    return resolved;
}

} // namespace SysMod
} // namespace Core
