#include "fmitem.h"

#include "platform.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <vector>

namespace Core {
namespace SysMod {

namespace {

struct Entry
{
    std::string name;
    unsigned char type;   // d_type as readdir gave it
};

// The entries of the directory opened by `path`, "." and ".." left out, in
// directory order; false (errno kept) when it cannot be opened.
bool ListEntries(const std::string& path, std::vector<Entry>& entries)
{
    Platform& platform = GetPlatform();
    errno = 0;
    DIR* directory = platform.OpenDir(path.c_str());
    if (!directory)
        return false;
    while (struct dirent* entry = platform.ReadDir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        entries.push_back(Entry{name, entry->d_type});
    }
    platform.CloseDir(directory);
    return true;
}

bool Excluded(const std::vector<std::string>& notInto, const std::string& name)
{
    for (const std::string& excluded : notInto)
        if (excluded == name)
            return true;
    return false;
}

// Whether the entry at `path` is a real directory (a link to one is not):
// the type readdir gave, or lstat where the file system gives none.
bool IsRealDirectory(const std::string& path, unsigned char type)
{
    if (type != DT_UNKNOWN)
        return type == DT_DIR;
    struct stat info;
    return GetPlatform().Lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The walk below a directory whose children are named on `base`. A real
// subdirectory's path built on a canonical name is itself canonical, so no
// directory below the first is resolved again, and none is read twice
// however many searches go through it.
class Walk
{
public:
    Walk(std::vector<FMSearch*>& searches, bool recurse, const FMSearchStop& stop,
         const std::vector<std::string>& notInto)
        : m_searches(searches), m_recurse(recurse), m_stop(stop), m_notInto(notInto), m_stopped(false), m_count(0)
    {
    }

    // `active[i]`: search i looks into this directory.
    // False (errno kept) when the directory cannot be read.
    bool Directory(const std::string& openPath, const std::string& base, const std::vector<bool>& active)
    {
        std::vector<Entry> entries;
        if (!ListEntries(openPath, entries))
            return false;
        std::vector<bool> running(active);
        std::vector<bool> descend(m_searches.size());
        for (std::vector<Entry>::const_iterator it = entries.begin(); it != entries.end() && !m_stopped; ++it) {
            bool anyRunning = false;
            bool anyDescent = false;
            const std::string path = base + "/" + it->name;
            for (std::size_t i = 0; i < m_searches.size(); ++i) {
                descend[i] = false;
                if (!running[i])
                    continue;
                anyRunning = true;
                if (FMNameMatches(m_searches[i]->pattern, it->name)) {
                    m_searches[i]->found.push_back(FMItem(path));
                    ++m_count;
                    // With firstOnly the scan of this directory stops at its
                    // first match; the directories already descended into
                    // keep theirs.
                    if (m_searches[i]->firstOnly)
                        running[i] = false;
                    if (m_stop && m_stop(i, m_searches[i]->found.back())) {
                        m_stopped = true;
                        return true;
                    }
                    continue;
                }
                descend[i] = m_recurse;
                anyDescent = anyDescent || m_recurse;
            }
            if (!anyRunning)
                break;
            if (anyDescent && !Excluded(m_notInto, it->name) && IsRealDirectory(path, it->type))
                Directory(path, path, descend);
        }
        return true;
    }

    unsigned long long count() const { return m_count; }

private:
    std::vector<FMSearch*>& m_searches;
    const bool m_recurse;
    const FMSearchStop& m_stop;
    const std::vector<std::string>& m_notInto;
    bool m_stopped;
    unsigned long long m_count;
};

// The first of `entries` (the listing of the folder named `named`) whose
// name matches `pattern`, else, with `recurse`, the first match below its
// real subdirectories, which are named on `canonical` (the folder's own
// canonical name) and, being real, need no resolving themselves.
std::string FirstAmong(const std::vector<Entry>& entries, const std::string& named, const std::string& canonical,
                       const std::string& pattern, bool recurse, const std::vector<std::string>& notInto)
{
    for (std::vector<Entry>::const_iterator it = entries.begin(); it != entries.end(); ++it)
        if (FMNameMatches(pattern, it->name))
            return named + "/" + it->name;
    if (!recurse)
        return std::string();
    for (std::vector<Entry>::const_iterator it = entries.begin(); it != entries.end(); ++it) {
        if (Excluded(notInto, it->name))
            continue;
        const std::string child = canonical + "/" + it->name;
        std::vector<Entry> below;
        if (!IsRealDirectory(child, it->type) || !ListEntries(child, below))
            continue;
        std::string match = FirstAmong(below, child, child, pattern, true, notInto);
        if (!match.empty())
            return match;
    }
    return std::string();
}

} // namespace

unsigned long long FMDirectory::GetChildren(Common::list<FMItem>& children)
{
    children.clear();
    if (!isDirectory()) {
        m_lastError = errno;
        return 0;
    }
    const std::string canonical = canonicalName();
    std::vector<Entry> entries;
    if (!ListEntries(m_path, entries)) {
        m_lastError = errno;
        return 0;
    }
    for (std::vector<Entry>::const_iterator it = entries.begin(); it != entries.end(); ++it)
        children.push_back(FMItem(canonical + "/" + it->name));
    return entries.size();
}

unsigned long long FMDirectory::FindChildren(const std::string& pattern, Common::list<FMItem>& found, bool recurse,
                                              bool firstOnly, const std::vector<std::string>& notInto)
{
    FMSearch search(pattern, firstOnly);
    std::vector<FMSearch*> searches(1, &search);
    const unsigned long long count = Find(searches, recurse, FMSearchStop(), notInto);
    for (Common::list<FMItem>::iterator it = search.found.begin(); it != search.found.end(); ++it)
        found.push_back(*it);
    return count;
}

unsigned long long FMDirectory::FindChildren(std::vector<FMSearch*>& searches, const FMSearchStop& stop,
                                              const std::vector<std::string>& notInto)
{
    return Find(searches, true, stop, notInto);
}

unsigned long long FMDirectory::Find(std::vector<FMSearch*>& searches, bool recurse, const FMSearchStop& stop,
                                     const std::vector<std::string>& notInto)
{
    if (!isDirectory()) {
        m_lastError = errno;
        return 0;
    }
    const std::string canonical = canonicalName();
    Walk walk(searches, recurse, stop, notInto);
    if (!walk.Directory(m_path, canonical, std::vector<bool>(searches.size(), true)))
        m_lastError = errno;
    return walk.count();
}

std::string FMDirectory::FindFirstChild(const std::string& pattern, bool recurse, const std::vector<std::string>& notInto)
{
    if (!isDirectory()) {
        m_lastError = errno;
        return std::string();
    }
    // Only the walk below needs the canonical name.
    const std::string canonical = recurse ? canonicalName() : std::string();
    std::vector<Entry> entries;
    if (!ListEntries(m_path, entries)) {
        m_lastError = errno;
        return std::string();
    }
    return FirstAmong(entries, m_path, canonical, pattern, recurse, notInto);
}

} // namespace SysMod
} // namespace Core
