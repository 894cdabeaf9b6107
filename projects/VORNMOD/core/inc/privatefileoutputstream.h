#ifndef VORN_CORE_PRIVATEFILEOUTPUTSTREAM_H
#define VORN_CORE_PRIVATEFILEOUTPUTSTREAM_H

#include <string>

#include "outputstream.h"
#include "walkedpath.h"

namespace Core {

// Writes a file from scratch, readable and writable by its owner only,
// for the files the system writes as root into folders it does not own
// (the debug XML dump, the NVRAM dump).
//
// The target's folder is walked to once, from "/" or the working folder,
// never through a symbolic link, and kept open: the file is made, named and
// renamed within that folder, so another user who owns a folder on the way
// and swaps it for a link later cannot move the file elsewhere.
//
// The bytes go to a new file of the process's own, made in the target's
// folder with mode 0600 and without a name (where the file system cannot,
// under a temporary name beside the target); commit() names it and renames
// it over the target, with the signals that would end the process held in
// between: a process that ends while it writes leaves no file behind. No existing file is ever opened or written: a file,
// link, device node or FIFO planted under the name cannot receive the
// bytes, keep its owner or mode, or block the writer. An existing name
// that is not a regular file owned by the process is refused and left as
// it is. Without commit() the temporary file is removed.
class PrivateFileOutputStream : public Common::OutputStream {
public:
    explicit PrivateFileOutputStream(const std::string& path);
    virtual ~PrivateFileOutputStream();

    // Writes the bytes at once (no buffering); after a failure, drops them.
    virtual void Accept(const char* data, const unsigned long& length);

    // Puts the written file in place of the target; true when it is there.
    bool commit();

    bool isOpen() const { return m_fd >= 0; }
    // errno of the first failure; 0 while there is none.
    int error() const { return m_error; }

    // The error a target already under the name gets: 0 when the name is
    // free or holds a regular file of the process's own; EEXIST for
    // anything but a regular file (a link included), EPERM for a file of
    // another owner, ELOOP when a folder on the way is a symbolic link
    // (never followed: its owner could point it elsewhere).
    static int targetRefusal(const std::string& path);

private:
    PrivateFileOutputStream(const PrivateFileOutputStream&);
    PrivateFileOutputStream& operator=(const PrivateFileOutputStream&);
    void fail(int error, const char* what);
    // A named temporary file beside the target; its descriptor, or -1.
    int makeTemporary();
    // A name for the file beside the target, a new one for each attempt.
    std::string temporaryName(int attempt) const;

    std::string m_path;
    Common::WalkedPath m_folder;
    std::string m_temporary;
    int m_fd;
    int m_error;
};

} // namespace Core

#endif
