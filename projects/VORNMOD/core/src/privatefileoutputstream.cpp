#include "privatefileoutputstream.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debuglogger.h"

namespace Core {

namespace {

const int FILE_LOG_LEVEL = 1;

} // namespace

int PrivateFileOutputStream::targetRefusal(const std::string& path)
{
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
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + (slash == std::string::npos ? "/." : ".") + base + ".XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        fail(errno, "Cannot create a file beside");
        return;
    }
    m_temporary = temporary;
    m_fd = fd;
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        fail(errno, "Cannot make private");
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
    m_fd = -1;
    if (::close(fd) != 0) {
        fail(errno, "Write failed for");
        return false;
    }
    // Looked at again: the name may have been taken since the start.
    const int refusal = targetRefusal(m_path);
    if (refusal != 0) {
        fail(refusal, "Not writing");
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
