#include "privatefileoutputstream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debuglogger.h"

namespace Core {

namespace {

const int FILE_LOG_LEVEL = 1;

} // namespace

PrivateFileOutputStream::PrivateFileOutputStream(const std::string& path) : m_fd(-1)
{
    // O_NONBLOCK: opening a FIFO planted under the name must not wait for a
    // reader. The file is truncated only once it is known to be ours to
    // write.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        Common::DebugLogger::Log(FILE_LOG_LEVEL, "Cannot open %s: %s", path.c_str(), std::strerror(errno));
        return;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        Common::DebugLogger::Log(FILE_LOG_LEVEL, "Not writing %s: not a plain file of its own", path.c_str());
        ::close(fd);
        return;
    }
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::ftruncate(fd, 0) != 0) {
        Common::DebugLogger::Log(FILE_LOG_LEVEL, "Cannot prepare %s: %s", path.c_str(), std::strerror(errno));
        ::close(fd);
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
}

PrivateFileOutputStream::~PrivateFileOutputStream()
{
    if (m_fd >= 0)
        ::close(m_fd);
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
            Common::DebugLogger::Log(FILE_LOG_LEVEL, "Write failed: %s", std::strerror(errno));
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        done += static_cast<unsigned long>(written);
    }
}

} // namespace Core
