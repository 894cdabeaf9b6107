// A folder another user keeps swapping for a link elsewhere, for the tests
// of files root writes by name: an unprivileged process exchanges the named
// folder with its link to a root-only folder, over and over, while root
// writes. Only root can set it up (it hands folders to another user).
#ifndef VORN_COMMON_TESTS_FOLDERSWAP_H
#define VORN_COMMON_TESTS_FOLDERSWAP_H

#include <dirent.h>
#include <grp.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace TestSupport {

// Under `base` (a fresh folder root owns):
//   theirs/          the other user's folder
//   theirs/out/      the named folder, where root's file belongs
//   theirs/decoy     the other user's link to ../secret
//   secret/target    a root-only file in a root-only folder
// named() is theirs/out/target (or another name there); the swapper exchanges theirs/out and
// theirs/decoy, so at any moment the name may lead into secret/.
class FolderSwap {
public:
    static const uid_t kOther = 65534;
    static constexpr char kSecret[] = "root's own, never to be replaced";

    explicit FolderSwap(const std::string& base) : m_base(base) {}
    ~FolderSwap()
    {
        stop();
        if (m_out >= 0)
            ::close(m_out);
    }

    // False (with why()) when the layout cannot be made.
    bool make()
    {
        const std::string theirs = m_base + "/theirs";
        const std::string secret = m_base + "/secret";
        if (::chmod(m_base.c_str(), 0755) != 0 || ::mkdir(theirs.c_str(), 0755) != 0 ||
            ::mkdir((theirs + "/out").c_str(), 0777) != 0 || ::mkdir(secret.c_str(), 0700) != 0 ||
            ::symlink("../secret", (theirs + "/decoy").c_str()) != 0)
            return failed("cannot make the folders");
        if (::chown(theirs.c_str(), kOther, kOther) != 0 || ::chown((theirs + "/out").c_str(), kOther, kOther) != 0 ||
            ::lchown((theirs + "/decoy").c_str(), kOther, kOther) != 0)
            return failed("cannot give the folders to user 65534");
        const int fd = ::open((secret + "/target").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, kSecret, sizeof kSecret - 1) != static_cast<ssize_t>(sizeof kSecret - 1))
            return failed("cannot write the secret file");
        ::close(fd);
        struct stat status;
        if (::stat((secret + "/target").c_str(), &status) != 0)
            return failed("cannot look at the secret file");
        m_secretInode = status.st_ino;
        // The named folder itself, whatever it is called later.
        m_out = ::open((theirs + "/out").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_out < 0)
            return failed("cannot open the named folder");
        return true;
    }

    std::string named(const std::string& name = "target") const { return m_base + "/theirs/out/" + name; }
    const std::string& why() const { return m_why; }

    // The other user starts swapping, for at most `seconds`.
    bool start(unsigned seconds)
    {
        const std::string out = m_base + "/theirs/out";
        const std::string decoy = m_base + "/theirs/decoy";
        m_swapper = ::fork();
        if (m_swapper < 0)
            return failed("cannot fork");
        if (m_swapper == 0) {
            ::alarm(seconds);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0)
                ::_exit(3);
            for (;;)
                ::syscall(SYS_renameat2, AT_FDCWD, out.c_str(), AT_FDCWD, decoy.c_str(), 2 /* RENAME_EXCHANGE */);
        }
        return true;
    }

    // Stops the swapper; true when it was still swapping (not ended early,
    // which would mean no swap was tried).
    bool stop()
    {
        if (m_swapper <= 0)
            return true;
        ::kill(m_swapper, SIGKILL);
        int status = 0;
        ::waitpid(m_swapper, &status, 0);
        m_swapper = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // What is wrong with the root-only folder; empty while it holds only
    // the untouched secret file.
    std::string secretTouched() const
    {
        const std::string secret = m_base + "/secret";
        std::string wrong;
        for (const std::string& name : names(secret))
            if (name != "target")
                wrong += "a file '" + name + "' appeared in the root-only folder; ";
        struct stat status;
        if (::lstat((secret + "/target").c_str(), &status) != 0 || status.st_ino != m_secretInode)
            return wrong + "the root-only file was replaced";
        char text[128] = {0};
        const int fd = ::open((secret + "/target").c_str(), O_RDONLY | O_CLOEXEC);
        const ssize_t n = fd < 0 ? -1 : ::read(fd, text, sizeof text - 1);
        if (fd >= 0)
            ::close(fd);
        if (n < 0 || std::string(text, static_cast<std::size_t>(n)) != kSecret)
            wrong += "the root-only file was rewritten";
        return wrong;
    }

    // What the named folder holds under `name`, read through the folder
    // itself; "(none)" when nothing.
    std::string landed(const char* name = "target") const
    {
        const int fd = ::openat(m_out, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return "(none)";
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        return text;
    }
    // Removes what landed, for the next round.
    void clear(const char* name = "target") const { ::unlinkat(m_out, name, 0); }
    // The names the named folder holds.
    std::set<std::string> inNamedFolder() const
    {
        return names("/proc/self/fd/" + std::to_string(m_out));
    }

private:
    bool failed(const char* what)
    {
        m_why = std::string(what) + ": " + std::strerror(errno);
        return false;
    }

    static std::set<std::string> names(const std::string& folder)
    {
        std::set<std::string> found;
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr)
            return found;
        while (const dirent* entry = ::readdir(listing))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                found.insert(entry->d_name);
        ::closedir(listing);
        return found;
    }

    std::string m_base;
    std::string m_why;
    int m_out = -1;
    ino_t m_secretInode = 0;
    pid_t m_swapper = -1;
};

} // namespace TestSupport

#endif
