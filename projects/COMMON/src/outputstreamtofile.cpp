#include "outputstreamtofile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "commonstring.h"
#include "walkedpath.h"

namespace Common {

OutputStreamToFile::OutputStreamToFile(const char* path, const bool& append) : m_file(nullptr)
{
    Open(path, append);
}

OutputStreamToFile::OutputStreamToFile(const bool& append) : m_file(nullptr)
{
    const std::string path = moduleName() + ".log";
    Open(path.c_str(), append);
}

OutputStreamToFile::~OutputStreamToFile()
{
    Close();
}

void OutputStreamToFile::Open(const char* path, const bool& append)
{
    // A stream still open is closed first, so reopening never leaks it.
    Close();
    if (path == nullptr) {
        m_file = nullptr;
        return;
    }
    // Walked to once, through no link; the name itself opened without
    // following a link, without waiting on a FIFO, and kept only when it is
    // a regular file of the process's own: what another user planted under
    // the name, or a folder of theirs swapped for a link, gets nothing.
    WalkedPath walked(path, WalkedPath::NO_LINKS);
    const int fd = walked.open(O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : 0), 0666);
    if (fd < 0)
        return;
    struct stat status;
    // Emptied only once it is known to be the process's own.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        (!append && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return;
    }
    m_file = ::fdopen(fd, append ? "ab" : "wb");
    if (m_file == nullptr)
        ::close(fd);
}

void OutputStreamToFile::Close()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void OutputStreamToFile::Accept(const char* data, const unsigned long& length)
{
    if (m_file == nullptr)
        return;
    if (data != nullptr && length != 0)
        std::fwrite(data, 1, length, m_file);
    std::fflush(m_file);
}

} // namespace Common
