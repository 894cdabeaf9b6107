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

} // namespace

int PrivateFileOutputStream::targetRefusal(const std::string& path)
{
    // Every folder on the way is a folder, not a link another owner may
    // point elsewhere between two looks.
    for (std::string::size_type slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (folder.empty() || folder[folder.size() - 1] == '/')
            continue;
        struct stat status;
        if (::lstat(folder.c_str(), &status) != 0)
            return errno;
        if (S_ISLNK(status.st_mode))
            return ELOOP;
    }
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISREG(status.st_mode))
        return EEXIST;
    if (status.st_uid != ::geteuid())
        return EPERM;
    return 0;
}

PrivateFileOutputStream::PrivateFileOutputStream(const std::string& path) : m_path(path), m_fd(-1), m_error(0)
{
    const int refusal = targetRefusal(path);
    if (refusal != 0) {
        fail(refusal, "Not writing");
        return;
    }
    const std::string::size_type slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    // A file without a name until it is complete: a process that ends
    // while it writes leaves nothing behind.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);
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

int PrivateFileOutputStream::makeTemporary()
{
    const std::string::size_type slash = m_path.rfind('/');
    const std::string base = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    std::string temporary =
        (slash == std::string::npos ? std::string("./.") : m_path.substr(0, slash + 1) + ".") + base + ".XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd >= 0)
        m_temporary = temporary;
    return fd;
}

PrivateFileOutputStream::~PrivateFileOutputStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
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
    const int refusal = targetRefusal(m_path);
    if (refusal != 0) {
        fail(refusal, "Not writing");
        return false;
    }
    // From a name given to the file to the rename over the target, no
    // signal ends the process between the two.
    SignalsHeld held;
    if (m_temporary.empty()) {
        // The unnamed file gets a name beside the target, then the target's.
        for (int attempt = 0; attempt < 100 && m_temporary.empty(); ++attempt) {
            const std::string::size_type slash = m_path.rfind('/');
            const std::string base = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
            unsigned int random = static_cast<unsigned int>(::getpid()) * 2654435761u + attempt;
            if (::getrandom(&random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
                // the pid and the attempt make a name too
            }
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".%08x", random);
            const std::string name =
                (slash == std::string::npos ? std::string("./.") : m_path.substr(0, slash + 1) + ".") + base + suffix;
            // Root links the descriptor itself; others through /proc.
            if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST &&
                 ::linkat(AT_FDCWD, procName(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0))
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
    if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        fail(errno, "Cannot put in place");
        return false;
    }
    m_temporary.clear();
    return true;
}

} // namespace Core
