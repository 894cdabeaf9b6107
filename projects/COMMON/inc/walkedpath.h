#ifndef VORN_COMMON_WALKEDPATH_H
#define VORN_COMMON_WALKEDPATH_H

// A name given by the user, resolved once: walked one folder at a time from
// "/" (or from the working folder for a relative name), each folder opened
// without following a link and looked at on its descriptor, and the last
// folder kept open. What is then made, opened, linked or renamed is made
// relative to that descriptor, never through the name again: another user
// who owns a folder on the way and swaps it for a link after the walk
// cannot move the file elsewhere.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace Common {

class WalkedPath {
public:
    // Which symbolic links the walk goes through. A link is opened itself
    // and looked at on its descriptor; one refused ends the walk with ELOOP.
    enum Links {
        NO_LINKS,       // none: its owner could point it elsewhere at any time
        TRUSTED_LINKS,  // those root or this process's user owns
        // Those the kernel's own open follows with fs.protected_symlinks on
        // (whatever the machine's setting): this process's user owns the
        // link, or its folder is not both sticky and writable by anyone,
        // or the folder's owner owns the link. As root, once the walk has
        // passed a folder another user owns, only root's own links: that
        // user could put any link there, to any file root can read.
        KERNEL_LINKS,
    };

    // Walks to the folder that holds the last name of `path`.
    WalkedPath(const std::string& path, Links links);
    ~WalkedPath();

    // 0 when the folder is open; else the errno of the walk (ELOOP for a
    // refused link, ENOTDIR for a name on the way that is no folder, EISDIR
    // for a path without a last name: "", "x/", ".", "..").
    int error() const { return m_error; }
    // The folder, an O_PATH descriptor for the *at calls; -1 after an error.
    int folder() const { return m_folder; }
    // The last name, within folder().
    const std::string& name() const { return m_name; }
    // The link that was refused, as the path walked to it, and its owner.
    const std::string& refusedLink() const { return m_link; }
    uid_t refusedLinkOwner() const { return m_linkOwner; }

    // Opens the last name in the folder with `flags` (O_NOFOLLOW and
    // O_CLOEXEC added): a link there is followed only as the walk's rule
    // allows, and walked the same way; never when `flags` holds O_NOFOLLOW
    // itself (ELOOP; with O_PATH, the link itself). With O_PATH, what the
    // name leads to is looked at without being opened. A descriptor, or -1
    // with errno.
    int open(int flags, mode_t mode = 0);

private:
    WalkedPath(const WalkedPath&) = delete;
    WalkedPath& operator=(const WalkedPath&) = delete;

    // Walks the names of `rest` from the folder held now; stops before the
    // last one.
    bool walk(std::string rest);
    bool refuse(int error);
    // Whether the link `link`, in the folder held now, is followed.
    bool follows(const struct stat& link) const;
    // Holds `folder` as the folder walked to, and notes its owner.
    void enter(int folder);
    // Reads the link open at `fd` and walks its target (the last name of
    // which becomes the last name), counting the links followed.
    bool follow(int fd, const std::string& rest);

    Links m_links;
    int m_folder;
    int m_error;
    int m_followed;
    bool m_passedOthers;  // a folder of another user than root was walked through
    std::string m_name;
    std::string m_walked;
    std::string m_link;
    uid_t m_linkOwner;
};

}  // namespace Common

#endif
