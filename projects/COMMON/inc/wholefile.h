#ifndef VORN_COMMON_WHOLEFILE_H
#define VORN_COMMON_WHOLEFILE_H

// One careful reader for the files a command takes as input (firmware
// images, data to send, command lists): the name is walked to once, one
// folder at a time (the links on the way followed only as the caller's
// rule allows), and what it leads to is looked at (O_PATH) before anything
// opens it: only a regular file is then opened, through that look (never
// the name again), so no FIFO, device node or terminal is ever opened.
// What is read is what the descriptor is: a regular file within the
// bounds, read to its end, whose size does not change while it is read,
// and that no other process holds open for writing (a writer that has
// paused). A file still being written is refused, never cut short.
//
// What it needs of the machine: /proc mounted (the file looked at is
// opened through /proc/self/fd; without it the file is refused, in words
// that say so). It leaves the process's signals as they are: no action,
// mask or pending signal of the caller's is touched.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "walkedpath.h"

namespace Common {

struct WholeFile {
    enum Problem {
        NONE,
        OPEN_FAILED,
        NOT_REGULAR,
        TOO_SMALL,
        TOO_LARGE,
        CHANGED,
        READ_FAILED,
        BEING_WRITTEN,
        NEEDS_PROC,  // no /proc here, through which the file looked at is opened
    };

    Problem problem = NONE;
    int error = 0;             // errno of a failed open or read
    std::uint64_t size = 0;    // the size read (or seen, when refused)
    std::uint32_t mode = 0;    // st_mode of the opened file
    std::uint32_t owner = 0;   // st_uid of the opened file
    std::string link;          // a symbolic link the walk refused, as walked to
    std::uint32_t linkOwner = 0;  // and its owner

    bool ok() const { return problem == NONE; }
    // What went wrong, in words ("is not a regular file", ...).
    std::string why(std::uint64_t minimum, std::uint64_t maximum) const;
    // An errno that stands for the problem (EINVAL, ENODATA, EFBIG, EAGAIN
    // for a changed size, ETXTBSY for a file held open for writing, ENOSYS
    // without /proc, or the error itself).
    int errnoValue() const;
    // What an errno errnoValue() gave stands for, in words ("it is not a
    // regular file", ...), for a caller that kept only the errno.
    static std::string errnoWords(int error);
};

// Reads the whole file at path, `minimum` to `maximum` bytes. `allocate(n)`
// gives room for n bytes (the size seen when the file was opened), called
// only for a file within the bounds. The result tells the mode and owner
// of the file that was opened. `links` is the walk's rule for the symbolic
// links on the way (as the kernel's own open with fs.protected_symlinks,
// and root's own only below another user's folder, unless told).
WholeFile readWholeFile(const std::string& path, std::uint64_t minimum, std::uint64_t maximum,
                        const std::function<unsigned char*(std::size_t)>& allocate,
                        WalkedPath::Links links = WalkedPath::KERNEL_LINKS);

}  // namespace Common

#endif
