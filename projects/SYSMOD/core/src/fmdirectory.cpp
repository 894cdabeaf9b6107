#include "fmitem.h"

#include "platform.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace Core {
namespace SysMod {

unsigned long long FMDirectory::GetChildren(Common::list<FMItem>& children)
{
    return listChildren(children, false);
}

unsigned long long FMDirectory::listChildren(Common::list<FMItem>& children, bool pathIsCanonical)
{
    children.clear();
    if (!isDirectory()) {
        m_lastError = errno;
        return 0;
    }
    const std::string canonical = pathIsCanonical ? m_path : canonicalName();
    Platform& platform = GetPlatform();
    errno = 0;
    DIR* directory = platform.OpenDir(m_path.c_str());
    if (!directory) {
        m_lastError = errno;
        return 0;
    }
    unsigned long long count = 0;
    while (struct dirent* entry = platform.ReadDir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        children.push_back(FMItem(canonical + "/" + name));
        ++count;
    }
    platform.CloseDir(directory);
    return count;
}

unsigned long long FMDirectory::FindChildren(const std::string& pattern, Common::list<FMItem>& found, bool recurse,
                                              bool firstOnly)
{
    return findChildren(pattern, found, recurse, firstOnly, false);
}

unsigned long long FMDirectory::findChildren(const std::string& pattern, Common::list<FMItem>& found, bool recurse,
                                              bool firstOnly, bool pathIsCanonical)
{
    Common::list<FMItem> children;
    listChildren(children, pathIsCanonical);
    unsigned long long count = 0;
    for (Common::list<FMItem>::iterator it = children.begin(); it != children.end(); ++it) {
        if (FMNameMatches(pattern, it->baseName())) {
            found.push_back(*it);
            ++count;
            // With firstOnly the scan of this directory stops at its first
            // match; the directories already descended into keep theirs.
            if (firstOnly)
                break;
            continue;
        }
        // Named on this directory's canonical path, and no link (lstat).
        if (recurse && it->isDirectory()) {
            FMDirectory child(*it);
            count += child.findChildren(pattern, found, true, firstOnly, true);
        }
    }
    return count;
}

std::string FMDirectory::FindFirstChild(const std::string& pattern, bool recurse)
{
    return findFirstChild(pattern, recurse, false);
}

std::string FMDirectory::findFirstChild(const std::string& pattern, bool recurse, bool pathIsCanonical)
{
    Common::list<FMItem> children;
    listChildren(children, pathIsCanonical);
    for (Common::list<FMItem>::iterator it = children.begin(); it != children.end(); ++it)
        if (FMNameMatches(pattern, it->baseName()))
            return m_path + "/" + it->baseName();
    if (recurse) {
        for (Common::list<FMItem>::iterator it = children.begin(); it != children.end(); ++it) {
            if (!it->isDirectory())
                continue;
            FMDirectory child(*it);
            std::string match = child.findFirstChild(pattern, true, true);
            if (!match.empty())
                return match;
        }
    }
    return std::string();
}

} // namespace SysMod
} // namespace Core
