/*
 * Holds a path together with a cached lstat result, and answers questions about file type and
 * canonical location from them. The type tests go through UpdateStatInfo, which asks the system
 * only while no valid result is cached, so later changes on disk stay unseen until a forced
 * update. Canonical names are resolved afresh on each call, and the directory helpers then work
 * purely on that text.
 */
#include "fmitem.h"

#include "platform.h"

#include <cerrno>
#include <cstring>
#include <fnmatch.h>

namespace Core {
namespace SysMod {

FMItem::FMItem() : m_lastError(0), m_statValid(false)
{
    std::memset(&m_stat, 0, sizeof m_stat);
}

FMItem::FMItem(const std::string& path) : m_path(path), m_lastError(0), m_statValid(false)
{
    std::memset(&m_stat, 0, sizeof m_stat);
}

FMItem::FMItem(const FMItem& other)
    : m_path(other.m_path), m_lastError(other.m_lastError), m_statValid(other.m_statValid)
{
    // The stat data counts only while m_statValid is set; otherwise the copy gets zeros instead of
    // leftovers from a failed lstat.
    if (m_statValid)
        m_stat = other.m_stat;
    else
        std::memset(&m_stat, 0, sizeof m_stat);
}

FMItem& FMItem::operator=(const FMItem& other)
{
    if (this != &other) {
        m_path = other.m_path;
        m_lastError = other.m_lastError;
        m_statValid = other.m_statValid;
        if (m_statValid)
            m_stat = other.m_stat;
        else
            std::memset(&m_stat, 0, sizeof m_stat);
    }
    return *this;
}

FMItem::~FMItem() {}

bool FMItem::UpdateStatInfo(bool force)
{
    if (m_statValid && !force)
        return true;
    // An empty path fails as ENOENT without a system call. Failures are not cached, so the next
    // call tries again.
    errno = m_path.empty() ? ENOENT : 0;
    if (!m_path.empty() && GetPlatform().Lstat(m_path.c_str(), &m_stat) == 0) {
        m_lastError = 0;
        m_statValid = true;
        return true;
    }
    m_statValid = false;
    m_lastError = errno;
    return false;
}

FMItem& FMItem::Canonicalize()
{
    if (!UpdateStatInfo(false))
        return *this;
    m_path = canonicalName();
    // The cached data describes the old path, perhaps a link rather than its target, so it must be
    // refreshed by force.
    UpdateStatInfo(true);
    return *this;
}

std::string FMItem::canonicalName() const
{
    std::string resolved;
    if (m_path.empty() || !GetPlatform().RealPath(m_path, resolved))
        return std::string();
    return resolved;
}

namespace {

// The last component of a path for POSIX basename and dirname: false with
// `special` set for the empty text (".") and a text of slashes only ("/");
// otherwise `end` is its last character and `slash` the slash before it
// (npos when there is none).
bool LastComponent(const std::string& path, std::string::size_type& end, std::string::size_type& slash,
                   std::string& special)
{
    if (path.empty()) {
        special = ".";
        return false;
    }
    end = path.find_last_not_of('/');
    if (end == std::string::npos) {
        special = "/";
        return false;
    }
    slash = path.rfind('/', end);
    return true;
}

} // namespace

// POSIX basename and dirname, on a copy of the text.
std::string FMItem::baseName(const std::string& path)
{
    std::string::size_type end = 0, slash = 0;
    std::string special;
    if (!LastComponent(path, end, slash, special))
        return special;
    // For "/a/bc//", end is 4 and slash is 2, so two characters from position 3 give "bc".
    return path.substr(slash == std::string::npos ? 0 : slash + 1, slash == std::string::npos ? end + 1 : end - slash);
}

std::string FMItem::dirName(const std::string& path)
{
    std::string::size_type end = 0, slash = 0;
    std::string special;
    if (!LastComponent(path, end, slash, special))
        return special;
    if (slash == std::string::npos)
        return ".";
    // Skips a run of slashes before the last component: "/a//bc" has slash 3 and keep 1, giving
    // "/a". If only slashes precede it, the parent is the root.
    std::string::size_type keep = path.find_last_not_of('/', slash);
    if (keep == std::string::npos)
        return "/";
    return path.substr(0, keep + 1);
}

unsigned long long FMItem::canonicalDirDepth() const
{
    // Counts the dirName steps up to the root: "/sys/class/net" has depth 3. An unresolved, empty
    // name becomes "." after one step, which ends the loop.
    std::string name = canonicalName();
    unsigned long long depth = 0;
    while (name != "/" && name != ".") {
        name = dirName(name);
        ++depth;
    }
    return depth;
}

std::string FMItem::canonicalDirName(unsigned long n) const
{
    if (n == 0)
        return canonicalBaseName();
    // With "/sys/class/net", n = 1 gives "/sys/class", while 3 and anything larger give "/".
    if (n > canonicalDirDepth())
        return "/";
    std::string name = canonicalName();
    for (unsigned long i = 0; i < n; ++i)
        name = dirName(name);
    return name;
}

bool FMItem::isRegularFile()
{
    return UpdateStatInfo(false) && S_ISREG(m_stat.st_mode);
}

bool FMItem::isDirectory()
{
    // The data comes from lstat, so a link to a directory is not a directory here.
    return UpdateStatInfo(false) && S_ISDIR(m_stat.st_mode);
}

bool FMItem::isSymLink()
{
    return UpdateStatInfo(false) && S_ISLNK(m_stat.st_mode);
}

bool FMItem::isCharacterDevice()
{
    return UpdateStatInfo(false) && S_ISCHR(m_stat.st_mode);
}

bool FMNameMatches(const std::string& pattern, const std::string& name)
{
    // FNM_PATHNAME keeps wildcards from matching a slash; a leading dot gets no special treatment.
    return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PATHNAME) == 0;
}

} // namespace SysMod
} // namespace Core
