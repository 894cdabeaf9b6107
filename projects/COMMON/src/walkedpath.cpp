#include "walkedpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Common {

namespace {

// As many links as the kernel itself follows on one name.
const int kMaxLinks = 40;

}  // namespace

WalkedPath::WalkedPath(const std::string& path, Links links)
    : m_links(links), m_folder(-1), m_error(0), m_followed(0), m_linkOwner(0)
{
    if (path.empty()) {
        refuse(ENOENT);
        return;
    }
    if (path[0] != '/') {
        m_folder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_walked = ".";
        if (m_folder < 0) {
            refuse(errno);
            return;
        }
    }
    walk(path);
}

WalkedPath::~WalkedPath()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

bool WalkedPath::refuse(int error)
{
    m_error = error;
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
    return false;
}

bool WalkedPath::follows(uid_t owner) const
{
    switch (m_links) {
    case NO_LINKS:
        return false;
    case TRUSTED_LINKS:
        return owner == 0 || owner == ::geteuid();
    case ANY_LINK:
        return true;
    }
    return false;
}

bool WalkedPath::walk(std::string rest)
{
    if (!rest.empty() && rest[0] == '/') {
        const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return refuse(errno);
        if (m_folder >= 0)
            ::close(m_folder);
        m_folder = root;
        m_walked.clear();
    }
    for (;;) {
        const std::string::size_type start = rest.find_first_not_of('/');
        if (start == std::string::npos)
            return refuse(EISDIR);  // the path ends in a folder, not a name
        const std::string::size_type end = rest.find('/', start);
        const std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        rest = end == std::string::npos ? std::string() : rest.substr(end);
        const bool last = rest.find_first_not_of('/') == std::string::npos;
        if (last) {
            if (!rest.empty() || name == "." || name == "..")
                return refuse(EISDIR);
            m_name = name;
            return true;
        }
        if (name == ".")
            continue;
        const int next = ::openat(m_folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (next < 0)
            return refuse(errno);
        if (::fstat(next, &status) != 0) {
            const int error = errno;
            ::close(next);
            return refuse(error);
        }
        const std::string walked = m_walked == "." ? name : m_walked + "/" + name;
        if (S_ISDIR(status.st_mode)) {
            ::close(m_folder);
            m_folder = next;
            m_walked = walked;
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            ::close(next);
            return refuse(ENOTDIR);
        }
        if (!follows(status.st_uid)) {
            ::close(next);
            m_link = walked;
            m_linkOwner = status.st_uid;
            return refuse(ELOOP);
        }
        return follow(next, rest);
    }
}

bool WalkedPath::follow(int fd, const std::string& rest)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
    const int error = errno;
    ::close(fd);
    if (n < 0)
        return refuse(error);
    if (n == 0 || static_cast<std::size_t>(n) >= sizeof target)
        return refuse(n == 0 ? ENOENT : ENAMETOOLONG);
    if (++m_followed > kMaxLinks)
        return refuse(ELOOP);
    // The link's target is read from its own folder on: a relative target
    // stays in the folder held now.
    return walk(std::string(target, static_cast<std::size_t>(n)) + rest);
}

int WalkedPath::open(int flags, mode_t mode)
{
    while (m_folder >= 0) {
        const int fd = ::openat(m_folder, m_name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != ELOOP || m_links == NO_LINKS || (flags & O_NOFOLLOW) != 0)
            return fd;
        // A link under the last name: followed only as the rule allows.
        const int link = ::openat(m_folder, m_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (link < 0 || ::fstat(link, &status) != 0 || !S_ISLNK(status.st_mode)) {
            if (link >= 0)
                ::close(link);
            errno = ELOOP;
            return -1;
        }
        if (!follows(status.st_uid)) {
            ::close(link);
            m_link = m_walked == "." ? m_name : m_walked + "/" + m_name;
            m_linkOwner = status.st_uid;
            errno = ELOOP;
            return -1;
        }
        if (!follow(link, std::string()))
            break;
    }
    errno = m_error != 0 ? m_error : EBADF;
    return -1;
}

}  // namespace Common
