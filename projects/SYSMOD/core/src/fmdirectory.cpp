#include "fmitem.h"

#include "platform.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>

namespace Core {
namespace SysMod {

unsigned long long FMDirectory::GetChildren(Common::list<FMItem>& children)
{
    children.clear();
    if (!isDirectory()) {
        m_lastError = errno;
        return 0;
    }
    const std::string canonical = canonicalName();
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
    Common::list<FMItem> children;
    GetChildren(children);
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
        if (recurse && it->isDirectory()) {
            FMDirectory child(it->path());
            count += child.FindChildren(pattern, found, true, firstOnly);
        }
    }
    return count;
}

std::string FMDirectory::FindFirstChild(const std::string& pattern, bool recurse)
{
    Common::list<FMItem> children;
    GetChildren(children);
    for (Common::list<FMItem>::iterator it = children.begin(); it != children.end(); ++it)
        if (FMNameMatches(pattern, it->baseName()))
            return m_path + "/" + it->baseName();
    if (recurse) {
        for (Common::list<FMItem>::iterator it = children.begin(); it != children.end(); ++it) {
            if (!it->isDirectory())
                continue;
            FMDirectory child(it->path());
            std::string match = child.FindFirstChild(pattern, true);
            if (!match.empty())
                return match;
        }
    }
    return std::string();
}

} // namespace SysMod
} // namespace Core
