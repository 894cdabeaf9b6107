#ifndef VORN_CORE_PRIVATEFILEOUTPUTSTREAM_H
#define VORN_CORE_PRIVATEFILEOUTPUTSTREAM_H

#include <string>

#include "outputstream.h"

namespace Core {

// Writes a file from scratch, readable and writable by its owner only. The
// path is opened without following a symbolic link, and only a regular file
// with a single link is accepted (a link planted under the name cannot
// redirect the write); the file is emptied after those checks and its mode
// set to 0600. A file that cannot be opened that way leaves the stream
// closed: Accept then drops everything.
class PrivateFileOutputStream : public Common::OutputStream {
public:
    explicit PrivateFileOutputStream(const std::string& path);
    virtual ~PrivateFileOutputStream();

    // Writes the bytes at once (no buffering).
    virtual void Accept(const char* data, const unsigned long& length);

    bool isOpen() const { return m_fd >= 0; }

private:
    PrivateFileOutputStream(const PrivateFileOutputStream&);
    PrivateFileOutputStream& operator=(const PrivateFileOutputStream&);

    int m_fd;
};

} // namespace Core

#endif
