#include "wholefile.h"

#include <fcntl.h>
#include <pthread.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "openclosedonexec.h"
#include "walkedpath.h"

namespace Common {

namespace {

// Reads up to `length` bytes, retrying after an interruption; the count
// read, or -1 with errno.
long long readFully(int fd, unsigned char* into, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, into + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

// Whether another process holds the file open for writing: a read lease
// is refused then (EAGAIN). A file that cannot take a lease (another
// user's, without the right to lease it; a file system without leases)
// tells nothing, nor does a machine that refuses the short-lived process
// below (a process limit reached).
//
// The lease is taken and let go at once by a process of its own, a copy
// of this one made without a fork handler and without a signal to the
// caller when it ends: the kernel makes whoever takes a lease the owner
// that a lease break signals (SIGIO to its whole process, whatever owner
// the descriptor had), and a writer opening the file in between would
// otherwise send SIGIO to the caller, whose action ends the process by
// default. This process's signal actions, mask and pending signals are
// left as they are; the copy starts with every signal blocked, so nothing
// of the caller's runs in it, and a SIGIO it gets ends with it.
bool heldOpenForWriting(int fd)
{
    enum { NOT_HELD = 0, HELD = 1, UNTOLD = 2 };
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    if (::pthread_sigmask(SIG_SETMASK, &all, &previous) != 0)
        return false;
    // Exit signal 0: the caller gets no SIGCHLD, and its own wait for any
    // child (without __WALL) never takes this one.
    const long child = ::syscall(SYS_clone, 0L, 0L, 0L, 0L, 0L);
    if (child == 0) {
        // The copy: plain system calls only, then gone.
        long told = UNTOLD;
        if (::syscall(SYS_fcntl, fd, F_SETLEASE, F_RDLCK) == 0) {
            ::syscall(SYS_fcntl, fd, F_SETLEASE, F_UNLCK);
            told = NOT_HELD;
        } else if (errno == EAGAIN) {
            told = HELD;
        }
        ::syscall(SYS_exit_group, told);
    }
    int status = 0;
    pid_t reaped = -1;
    if (child > 0) {
        do
            reaped = ::waitpid(static_cast<pid_t>(child), &status, __WCLONE);
        while (reaped < 0 && errno == EINTR);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return child > 0 && reaped == child && WIFEXITED(status) && WEXITSTATUS(status) == HELD;
}

// Whether /proc is the kernel's process file system, through which a file
// looked at is opened.
bool procMounted()
{
    struct statfs seen;
    return ::statfs("/proc/self/fd", &seen) == 0 && seen.f_type == PROC_SUPER_MAGIC;
}

// The words for a missing /proc.
const char* needsProcWords()
{
    return "/proc is not mounted here, and vorn opens a file it has looked at only through /proc/self/fd "
           "(mount proc on /proc)";
}

// The symbolic links the walk does not follow, in words.
const char* refusedLinkWords()
{
    return "another user's link in a sticky folder anyone can write (as the kernel's own open does not), or, as "
           "root, one below a folder another user owns; its owner could point it at any file";
}

}  // namespace

std::string WholeFile::why(std::uint64_t minimum, std::uint64_t maximum) const
{
    switch (problem) {
    case NONE:
        return std::string();
    case OPEN_FAILED:
        if (!link.empty())
            return "is reached through the symbolic link " + link + " (user " + std::to_string(linkOwner) +
                   "), which vorn does not follow: " + refusedLinkWords();
        return std::string("cannot be opened: ") + std::strerror(error);
    case NOT_REGULAR:
        return "is not a regular file";
    case TOO_SMALL:
    case TOO_LARGE:
        return "holds " + std::to_string(size) + " bytes, not " + std::to_string(minimum) + " to " +
               std::to_string(maximum);
    case CHANGED:
        return "changed while it was read (is it still being written?)";
    case BEING_WRITTEN:
        return "is held open for writing by another process (is it still being written?)";
    case NEEDS_PROC:
        return std::string("cannot be opened: ") + needsProcWords();
    case READ_FAILED:
        return std::string("could not be read: ") + std::strerror(error);
    }
    return std::string();
}

int WholeFile::errnoValue() const
{
    switch (problem) {
    case NONE:
        return 0;
    case NOT_REGULAR:
        return EINVAL;
    case TOO_SMALL:
        return ENODATA;
    case TOO_LARGE:
        return EFBIG;
    case CHANGED:
        return EAGAIN;
    case BEING_WRITTEN:
        return ETXTBSY;
    case NEEDS_PROC:
        return ENOSYS;
    case OPEN_FAILED:
    case READ_FAILED:
        return error != 0 ? error : EIO;
    }
    return EIO;
}

std::string WholeFile::errnoWords(int error)
{
    switch (error) {
    case EINVAL:
        return "it is not a regular file";
    case ENODATA:
        return "it holds too few bytes";
    case EFBIG:
        return "it holds too many bytes";
    case EAGAIN:
        return "it changed while it was read (is it still being written?)";
    case ETXTBSY:
        return "it is held open for writing by another process (is it still being written?)";
    case ENOSYS:
        return std::string("it cannot be opened: ") + needsProcWords();
    case ELOOP:
        return std::string("it is reached through a symbolic link vorn does not follow, or through links that "
                           "lead in a loop; vorn does not follow ") +
               refusedLinkWords();
    default:
        return std::string("it cannot be opened or read: ") + std::strerror(error);
    }
}

WholeFile readWholeFile(const std::string& path, std::uint64_t minimum, std::uint64_t maximum,
                        const std::function<unsigned char*(std::size_t)>& allocate, WalkedPath::Links links)
{
    WholeFile result;
    WalkedPath walked(path, links);
    const int look = walked.open(O_PATH);
    if (look < 0) {
        // A name that ends in a folder ("." or "dir/") is no regular file,
        // as a folder opened by name is not.
        result.problem = errno == EISDIR ? WholeFile::NOT_REGULAR : WholeFile::OPEN_FAILED;
        result.error = errno;
        result.link = walked.refusedLink();
        result.linkOwner = walked.refusedLinkOwner();
        return result;
    }
    struct stat seen;
    if (::fstat(look, &seen) != 0) {
        result.problem = WholeFile::READ_FAILED;
        result.error = errno;
        ::close(look);
        return result;
    }
    result.mode = seen.st_mode;
    result.owner = seen.st_uid;
    result.size = seen.st_size < 0 ? 0 : static_cast<std::uint64_t>(seen.st_size);
    if (!S_ISREG(seen.st_mode)) {
        // Looked at, never opened: opening a device node or a FIFO can act.
        result.problem = WholeFile::NOT_REGULAR;
        ::close(look);
        return result;
    }
    // The file looked at is opened through the look (its name may lead
    // elsewhere by now).
    const std::string opened = "/proc/self/fd/" + std::to_string(look);
    const int fd = openAt(AT_FDCWD, opened.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int openError = errno;
    ::close(look);
    if (fd < 0) {
        // The file is there (it was just looked at): a name of /proc that
        // does not lead to it means no /proc here (an empty folder, another
        // file system mounted over it), which the words say rather than
        // that the file is missing. Its name is not opened instead: what
        // it leads to now need not be what was looked at.
        result.problem = procMounted() ? WholeFile::OPEN_FAILED : WholeFile::NEEDS_PROC;
        result.error = openError;
        return result;
    }
    struct stat before;
    const bool statted = ::fstat(fd, &before) == 0;
    if (!statted || before.st_dev != seen.st_dev || before.st_ino != seen.st_ino) {
        result.problem = WholeFile::READ_FAILED;
        result.error = statted ? EIO : errno;
        ::close(fd);
        return result;
    }
    result.size = before.st_size < 0 ? 0 : static_cast<std::uint64_t>(before.st_size);
    if (result.size < minimum) {
        result.problem = WholeFile::TOO_SMALL;
    } else if (result.size > maximum || result.size > SIZE_MAX - 1) {
        result.problem = WholeFile::TOO_LARGE;
    } else if (heldOpenForWriting(fd)) {
        // Its writer may only have paused: what is read now need not be
        // the whole of what it writes.
        result.problem = WholeFile::BEING_WRITTEN;
    }
    if (!result.ok()) {
        ::close(fd);
        return result;
    }
    const std::size_t length = static_cast<std::size_t>(result.size);
    unsigned char* into = allocate(length);
    const long long got = length == 0 ? 0 : readFully(fd, into, length);
    if (got < 0) {
        result.problem = WholeFile::READ_FAILED;
        result.error = errno;
        ::close(fd);
        return result;
    }
    // A file that grew or shrank while it was read is not the file that
    // was looked at: one more byte past the size, fewer bytes than it, or
    // another size or time now.
    unsigned char extra;
    const long long more = readFully(fd, &extra, 1);
    struct stat after;
    const bool statAfter = ::fstat(fd, &after) == 0;
    ::close(fd);
    if (static_cast<std::size_t>(got) != length || more != 0 || !statAfter || after.st_size != before.st_size ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
        result.problem = WholeFile::CHANGED;
        return result;
    }
    return result;
}

}  // namespace Common
