#include "privatefileoutputstream.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debuglogger.h"
#include "openclosedonexec.h"
#include "walkedpath.h"

namespace Core {

namespace {

const int FILE_LOG_LEVEL = 1;

// The signals that end a process by default while it writes: held for the
// moment a named temporary file exists, so that none is left behind.
class SignalsHeld {
public:
    SignalsHeld()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
};

// The name /proc gives the open file fd, through which an unnamed file is
// linked into its folder.
std::string procName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// What an existing entry `name` in `folder` gets (targetRefusal).
int entryRefusal(int folder, const std::string& name)
{
    struct stat status;
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(status.st_mode))
        return EEXIST;
    if (status.st_uid != ::geteuid())
        return EPERM;
    return 0;
}

} // namespace

int PrivateFileOutputStream::targetRefusal(const std::string& path)
{
    // Every folder on the way is a folder, not a link another owner may
    // point elsewhere between two looks.
    const Common::WalkedPath walked(path, Common::WalkedPath::NO_LINKS);
    return walked.error() != 0 ? walked.error() : entryRefusal(walked.folder(), walked.name());
}

PrivateFileOutputStream::PrivateFileOutputStream(const std::string& path)
    : m_path(path), m_folder(path, Common::WalkedPath::NO_LINKS), m_fd(-1), m_error(0)
{
    // The folder is walked to once; all that follows is done within the
    // folder it opened, whatever its name leads to later.
    const int refusal = m_folder.error() != 0 ? m_folder.error() : entryRefusal(m_folder.folder(), m_folder.name());
    if (refusal != 0) {
        fail(refusal, "Not writing");
        return;
    }
    // A file without a name until it is complete: a process that ends
    // while it writes leaves nothing behind.
    const int fd = Common::openAt(m_folder.folder(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        m_fd = fd;
    } else {
        // A file system without unnamed files (or a folder that refuses
        // one): a named file beside the target, whose error is the one told.
        const int named = makeTemporary();
        if (named < 0) {
            fail(errno, "Cannot create a file beside");
            return;
        }
        m_fd = named;
    }
    if (::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0)
        fail(errno, "Cannot make private");
}

std::string PrivateFileOutputStream::temporaryName(int attempt) const
{
    unsigned int random = static_cast<unsigned int>(::getpid()) * 2654435761u + static_cast<unsigned int>(attempt);
    if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // the pid and the attempt make a name too
    }
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08x", random);
    return "." + m_folder.name() + suffix;
}

int PrivateFileOutputStream::makeTemporary()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporaryName(attempt);
        const int fd = Common::openAt(m_folder.folder(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                S_IRUSR | S_IWUSR);
        if (fd >= 0) {
            m_temporary = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

PrivateFileOutputStream::~PrivateFileOutputStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty())
        ::unlinkat(m_folder.folder(), m_temporary.c_str(), 0);
}

void PrivateFileOutputStream::fail(int error, const char* what)
{
    if (m_error == 0) {
        m_error = error;
        Common::DebugLogger::Log(FILE_LOG_LEVEL, "%s %s: %s", what, m_path.c_str(), std::strerror(error));
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void PrivateFileOutputStream::Accept(const char* data, const unsigned long& length)
{
    if (m_fd < 0 || data == nullptr)
        return;
    unsigned long done = 0;
    while (done < length) {
        const ssize_t written = ::write(m_fd, data + done, length - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            fail(written < 0 ? errno : EIO, "Write failed for");
            return;
        }
        done += static_cast<unsigned long>(written);
    }
}

bool PrivateFileOutputStream::commit()
{
    if (m_fd < 0 || m_error != 0) {
        if (m_error == 0)
            m_error = EBADF;
        return false;
    }
    const int fd = m_fd;
    // Looked at again: the name may have been taken since the start.
    const int refusal = entryRefusal(m_folder.folder(), m_folder.name());
    if (refusal != 0) {
        fail(refusal, "Not writing");
        return false;
    }
    // From a name given to the file to the rename over the target, no
    // signal ends the process between the two.
    SignalsHeld held;
    const int folder = m_folder.folder();
    if (m_temporary.empty()) {
        // The unnamed file gets a name beside the target, then the target's.
        for (int attempt = 0; attempt < 100 && m_temporary.empty(); ++attempt) {
            const std::string name = temporaryName(attempt);
            // Root links the descriptor itself; others through /proc.
            if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST &&
                 ::linkat(AT_FDCWD, procName(fd).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0))
                m_temporary = name;
            else if (errno != EEXIST)
                break;
        }
        if (m_temporary.empty()) {
            fail(errno != 0 ? errno : EEXIST, "Cannot put in place");
            return false;
        }
    }
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(errno, "Write failed for");
        return false;
    }
    if (::renameat(folder, m_temporary.c_str(), folder, m_folder.name().c_str()) != 0) {
        fail(errno, "Cannot put in place");
        return false;
    }
    m_temporary.clear();
    return true;
}

} // namespace Core
