/*
 * Resolves a path one name at a time while holding a descriptor on the folder reached, so a folder
 * renamed meanwhile does not redirect the steps already taken. The constructor walks to the last
 * folder and keeps the final name unopened; open() then opens that name relative to the held
 * folder. Symbolic links are read and walked here, under the rule in m_links, with walk and follow
 * calling each other. A failed walk drops the folder and keeps the errno for open() to report.
 */
#include "walkedpath.h"
#include "openclosedonexec.h"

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
    : m_links(links), m_folder(-1), m_error(0), m_followed(0), m_passedOthers(false), m_linkOwner(0)
{
    if (path.empty()) {
        refuse(ENOENT);
        return;
    }
    if (path[0] != '/') {
        const int working = openAt(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        m_walked = ".";
        if (working < 0) {
            refuse(errno);
            return;
        }
        enter(working);
    }
    walk(path);
}

WalkedPath::~WalkedPath()
{
    if (m_folder >= 0)
        ::close(m_folder);
}

// Ends the walk: with m_folder at -1, open() skips its loop and fails with the stored error. The
// result is false so that callers can return it directly.
bool WalkedPath::refuse(int error)
{
    m_error = error;
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = -1;
    return false;
}

// Takes ownership of the descriptor and closes the one before it. A folder root does not own, or
// one that cannot be examined, sets m_passedOthers, which stays set even when a link restarts the
// walk at /.
void WalkedPath::enter(int folder)
{
    if (m_folder >= 0)
        ::close(m_folder);
    m_folder = folder;
    struct stat status;
    if (::fstat(folder, &status) != 0 || status.st_uid != 0)
        m_passedOthers = true;
}

bool WalkedPath::follows(const struct stat& link) const
{
    const uid_t self = ::geteuid();
    switch (m_links) {
    case NO_LINKS:
        return false;
    case TRUSTED_LINKS:
        return link.st_uid == 0 || link.st_uid == self;
    case KERNEL_LINKS: {
        if (link.st_uid == self)
            return true;
        if (self == 0 && m_passedOthers)
            return false;
        // The kernel's rule (may_follow_link): a sticky folder anyone can
        // write holds links of many users; only the folder's owner's are
        // followed there.
        struct stat folder;
        if (::fstat(m_folder, &folder) != 0)
            return false;
        const mode_t shared = S_ISVTX | S_IWOTH;
        // With a root-owned folder of mode 1777, user 1001 is refused a link of user 1000 but may
        // follow one of root's.
        return (folder.st_mode & shared) != shared || folder.st_uid == link.st_uid;
    }
    }
    return false;
}

bool WalkedPath::walk(std::string rest)
{
    if (!rest.empty() && rest[0] == '/') {
        const int root = openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return refuse(errno);
        enter(root);
        m_walked.clear();
    }
    for (;;) {
        const std::string::size_type start = rest.find_first_not_of('/');
        if (start == std::string::npos)
            return refuse(EISDIR);  // the path ends in a folder, not a name
        const std::string::size_type end = rest.find('/', start);
        const std::string name = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // For "/a/b/c" the rounds take a with "/b/c" left, then b with "/c", then c with nothing
        // left, which becomes m_name.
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
        // O_PATH with O_NOFOLLOW opens a link itself, so the owner is checked on the very object
        // that follow reads.
        const int next = openAt(m_folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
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
            enter(next);
            m_walked = walked;
            continue;
        }
        if (!S_ISLNK(status.st_mode)) {
            ::close(next);
            return refuse(ENOTDIR);
        }
        if (!follows(status)) {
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
    // A target that fills the buffer may have been cut short, so it counts as too long.
    if (n == 0 || static_cast<std::size_t>(n) >= sizeof target)
        return refuse(n == 0 ? ENOENT : ENAMETOOLONG);
    // The count runs over the object's whole life, folders and last names together, so a loop of
    // links ends at the 41st.
    if (++m_followed > kMaxLinks)
        return refuse(ELOOP);
    // The link's target is read from its own folder on: a relative target
    // stays in the folder held now.
    return walk(std::string(target, static_cast<std::size_t>(n)) + rest);
}

int WalkedPath::open(int flags, mode_t mode)
{
    // The kernel is never left to follow the last name; the caller's flag only decides whether
    // this code does.
    const bool followLast = (flags & O_NOFOLLOW) == 0;
    while (m_folder >= 0) {
        int link = openAt(m_folder, m_name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        struct stat status;
        if (link >= 0) {
            // A look (O_PATH) opens a link itself rather than failing.
            if ((flags & O_PATH) == 0 || !followLast || ::fstat(link, &status) != 0 || !S_ISLNK(status.st_mode))
                return link;
        } else {
            if (errno != ELOOP || !followLast)
                return -1;
            // ELOOP points to a link, which is opened itself to learn its owner; if the name is
            // something else by now, the call fails.
            link = openAt(m_folder, m_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (link < 0 || ::fstat(link, &status) != 0 || !S_ISLNK(status.st_mode)) {
                if (link >= 0)
                    ::close(link);
                errno = ELOOP;
                return -1;
            }
        }
        // A link under the last name: followed only as the rule allows.
        if (m_links == NO_LINKS) {
            ::close(link);
            errno = ELOOP;
            return -1;
        }
        if (!follows(status)) {
            ::close(link);
            m_link = m_walked == "." ? m_name : m_walked + "/" + m_name;
            m_linkOwner = status.st_uid;
            errno = ELOOP;
            return -1;
        }
        // follow closes link and moves m_folder and m_name to where its target leads, and the next
        // round tries the open there.
        if (!follow(link, std::string()))
            break;
    }
    errno = m_error != 0 ? m_error : EBADF;
    return -1;
}

}  // namespace Common
