/*
 * Presents a simulated machine through the platform's file and device calls. A path is looked up
 * among the registered nodes first in the calls that know them, and otherwise mapped below m_root
 * to a real file. Open descriptors live in two sets, m_open for nodes and m_realDescriptors for
 * kernel files, and later calls choose their behaviour by the set. Install puts this object in the
 * current platform's place and Uninstall gives the previous one back. Ioctl passes requests to the
 * node and times them, and sleeping only moves a simulated clock.
 */
#include "simplatform.h"

#include "resolvedpath.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace Sim {

namespace {
int Fail(int error)
{
    errno = error;
    return -1;
}

// An open that a program the caller starts would inherit (a descriptor
// without close-on-exec): the kernel takes it, but the product never asks
// for one, so the machine stops there, loudly, on every node and file.
void RefuseInheritable(const char* path, const char* asked)
{
    std::fprintf(stderr, "vorn-sim: %s was opened without close-on-exec (%s): a program the caller starts would "
                         "inherit it\n",
                 path, asked);
    std::abort();
}

// Whether the calling thread blocks every signal a program can catch (the
// standard ones: SIGKILL and SIGSTOP cannot be, and the C library keeps
// its own few real-time ones).
bool EveryCatchableSignalBlocked()
{
    sigset_t mask;
    // With a null new set the call changes nothing and only reads the current mask.
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0)
        return false;
    for (int signal = 1; signal < 32; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP && sigismember(&mask, signal) != 1)
            return false;
    return true;
}

// The product's own opens of names (not through the platform).
void RefuseInheritableOpen(const char* name, int flags)
{
    char asked[32];
    std::snprintf(asked, sizeof asked, "flags 0%o", static_cast<unsigned int>(flags));
    RefuseInheritable(name, asked);
}

std::uint64_t Nanoseconds(clockid_t clock)
{
    struct timespec now;
    if (::clock_gettime(clock, &now) != 0)
        return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(now.tv_nsec);
}

// Depth counters rather than flags: when marks nest, the end of the inner one leaves the outer in
// force. They are per thread, so work in one thread does not mark another.
thread_local unsigned int t_insideNode = 0;
thread_local unsigned int t_insideRequest = 0;

// The simulation's own work: memory and time it spends are not the product's.
struct NodeCallMark
{
    NodeCallMark() { ++t_insideNode; }
    ~NodeCallMark() { --t_insideNode; }
};

// A device request proper, as the kernel would be inside one; a pause
// between requests is not one.
struct RequestMark
{
    RequestMark() { ++t_insideRequest; }
    ~RequestMark() { --t_insideRequest; }
};

bool InPseudoFileSystem(const char* path)
{
    for (const char* top : {"/sys", "/proc"}) {
        const std::size_t length = std::strlen(top);
        // The character after the prefix must be a slash or the end: "/sys/block" matches,
        // "/system" does not.
        if (std::strncmp(path, top, length) == 0 && (path[length] == '/' || path[length] == '\0'))
            return true;
    }
    return false;
}
} // namespace

SimPlatform::SimPlatform(const std::string& root) : m_root(root)
{
    // MapPath appends paths that begin with a slash, so trailing ones here would double it. A root
    // of just "/" is kept.
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
}

SimPlatform::~SimPlatform()
{
    // Comes first so that the process no longer uses this platform when the descriptors still open
    // are closed.
    Uninstall();
    for (int fd : m_realDescriptors)
        ::close(fd);
}

void SimPlatform::Install()
{
    // A second Install would store this object as its own predecessor, and Uninstall could no
    // longer bring back the real one.
    if (m_installed)
        return;
    m_previous = Core::SysMod::SetPlatform(this);
    m_previousCheck = Common::setInheritableOpenCheck(&RefuseInheritableOpen);
    m_installed = true;
}

void SimPlatform::Uninstall()
{
    if (!m_installed)
        return;
    // The Linux platform is restored by passing null instead of its address.
    Core::SysMod::SetPlatform(m_previous == &Core::SysMod::GetLinuxPlatform() ? nullptr : m_previous);
    Common::setInheritableOpenCheck(m_previousCheck);
    m_installed = false;
}

void SimPlatform::AddNode(const std::string& path, std::shared_ptr<DeviceNode> node, mode_t mode, dev_t device,
                          bool present)
{
    m_nodes[path] = NodeEntry{std::move(node), mode, device, present};
}

void SimPlatform::RemoveNode(const std::string& path)
{
    auto it = m_nodes.find(path);
    if (it != m_nodes.end()) {
        // Open descriptors share ownership of the node, so it can outlive its entry; Vanish marks
        // it as gone for those who still hold it.
        it->second.node->Vanish();
        m_nodes.erase(it);
    }
}

DeviceNode* SimPlatform::Node(const std::string& path)
{
    auto it = m_nodes.find(path);
    return it == m_nodes.end() ? nullptr : it->second.node.get();
}

std::shared_ptr<DeviceNode> SimPlatform::SharedNode(const std::string& path)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_nodes.find(path);
    return it == m_nodes.end() ? std::shared_ptr<DeviceNode>() : it->second.node;
}

// Mode, device number and presence stay as they were. Descriptors already open keep the old node,
// since m_open holds its own pointer, and only later opens reach the new one. An unknown path or a
// null node changes nothing.
void SimPlatform::ReplaceNode(const std::string& path, std::shared_ptr<DeviceNode> node)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_nodes.find(path);
    if (it != m_nodes.end() && node)
        it->second.node = std::move(node);
}

bool SimPlatform::NodeStatus(const char* path, struct stat* info)
{
    auto it = m_nodes.find(path);
    // False sends StatusOf on to the file tree, so a hidden or vanished node shows whatever file
    // lies at its path there.
    if (it == m_nodes.end() || !it->second.present || it->second.node->Vanished())
        return false;
    std::memset(info, 0, sizeof *info);
    info->st_mode = it->second.mode;
    info->st_rdev = it->second.device;
    info->st_nlink = 1;
    return true;
}

// An empty root gives an empty string, which tells callers that there is no file tree. Relative
// paths count from the root: with root "/tmp/m", "sys/block" becomes "/tmp/m/sys/block".
std::string SimPlatform::MapPath(const std::string& path) const
{
    if (m_root.empty())
        return std::string();
    if (path.empty() || path[0] != '/')
        return m_root + "/" + path;
    return m_root + path;
}

int SimPlatform::Open(const char* path, int flags, mode_t mode)
{
    if (!path)
        return Fail(EFAULT);
    if ((flags & O_CLOEXEC) == 0) {
        char asked[32];
        std::snprintf(asked, sizeof asked, "flags 0%o", static_cast<unsigned int>(flags));
        RefuseInheritable(path, asked);
    }
    std::unique_lock<std::mutex> hold(m_lock);
    auto it = m_nodes.find(path);
    if (it != m_nodes.end()) {
        DeviceNode& node = *it->second.node;
        if (node.Vanished() || !it->second.present)
            return Fail(ENOENT);
        // The order decides which refusal is seen: an open refused because the node is held leaves
        // the queue of open errors untouched for a later open.
        if (node.heldExclusively) {
            const int held = GateHeldOpen(node.Kind(), flags);
            if (held == OPEN_WAITS) {
                // The kernel would wait here until the other program lets
                // go: a test would hang, so it fails at once, loudly.
                std::fprintf(stderr,
                             "vorn-sim: %s is held exclusively by another program and was opened without "
                             "O_NONBLOCK: the kernel would wait here for ever\n",
                             path);
                std::abort();
            }
            if (held != 0)
                return Fail(held);
        }
        if (!node.openErrors.empty()) {
            // Each queued error fails one open, in the order queued; once the queue is empty opens
            // go on to the next check.
            const int error = node.openErrors.front();
            node.openErrors.pop_front();
            return Fail(error);
        }
        if (node.NotLive()) {
            const int refused = GateNotLiveOpen(node.Kind());
            if (refused != 0)
                return Fail(refused);
        }
        // Reached only by opens that succeed, so refused ones do not show in the flags or counts.
        node.lastOpenFlags = flags;
        ++node.openCount;
        // O_RDONLY is 0 and cannot be tested as a bit, so the access mode is masked out and
        // compared; O_RDWR counts as a write open too.
        if ((flags & O_ACCMODE) != O_RDONLY)
            ++node.writeOpens;
        int fd = m_nextDescriptor++;
        m_open[fd] = OpenNode{it->second.node, flags};
        return fd;
    }
    // m_lock is not held during the real open and the refresh, because the refresh calls a text
    // function supplied from outside and resolves paths.
    hold.unlock();
    std::string mapped = MapPath(path);
    if (mapped.empty())
        return Fail(ENOENT);
    int fd = ::open(mapped.c_str(), flags, mode);
    if (fd >= 0)
        RefreshLiveFile(path, fd);
    hold.lock();
    if (fd >= 0)
        m_realDescriptors.insert(fd);
    return fd;
}

int SimPlatform::Close(int fd)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // A node's descriptor is a number made up here, with no kernel file behind it, so forgetting
    // it is the whole close.
    if (m_open.erase(fd))
        return 0;
    // Erased before the real close: once the kernel frees the number, an open in another thread
    // may receive and record it, and a later erase would drop that new entry.
    if (m_realDescriptors.erase(fd)) {
        hold.unlock();
        return ::close(fd);
    }
    return Fail(EBADF);
}

SimPlatform::NodeCallTotals SimPlatform::NodeCalls() const
{
    NodeCallTotals totals;
    totals.ioctls = m_ioctls.load();
    totals.cpuNanoseconds = m_nodeCpu.load();
    totals.wallNanoseconds = m_nodeWall.load();
    return totals;
}

bool SimPlatform::InsideNode()
{
    return t_insideNode != 0;
}

bool SimPlatform::InsideRequest()
{
    return t_insideRequest != 0;
}

void SimPlatform::ResetNodeCalls()
{
    m_ioctls = 0;
    m_nodeCpu = 0;
    m_nodeWall = 0;
}

void SimPlatform::SetAfterCommand(std::function<void()> hook)
{
    // Waits until running commands are done, so the hook is not exchanged while one is under way.
    std::unique_lock<std::shared_mutex> alone(m_commands);
    m_afterCommand = std::move(hook);
}

int SimPlatform::Ioctl(int fd, unsigned long request, void* argument)
{
    ++m_ioctls;
    std::shared_ptr<DeviceNode> node;
    int flags;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_open.find(fd);
        // A file of the tree is open but takes no device requests, hence ENOTTY; a number in
        // neither set is EBADF.
        if (it == m_open.end())
            return Fail(m_realDescriptors.count(fd) ? ENOTTY : EBADF);
        // The copied pointer keeps the node alive if another thread closes the descriptor during
        // the request, which runs without m_lock.
        node = it->second.node;
        flags = it->second.flags;
    }
    const std::uint64_t cpuBefore = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    const std::uint64_t wallBefore = Nanoseconds(CLOCK_MONOTONIC);
    int result;
    {
        // The witness's look at the sender's signal mask is the
        // simulation's work (a system call a real kernel does not make), so
        // it is timed with the node's answer, not the product's.
        if (!EveryCatchableSignalBlocked())
            ++m_openToSignals;
        // Commands share this lock and may run side by side; the hook below takes it alone and so
        // runs only while no command is in a node.
        std::shared_lock<std::shared_mutex> command(m_commands);
        NodeCallMark inside;
        RequestMark sending;
        result = node->Ioctl(request, argument, flags);
    }
    // errno of a failed call survives the clock reads and the hook.
    const int error = errno;
    m_nodeWall += Nanoseconds(CLOCK_MONOTONIC) - wallBefore;
    m_nodeCpu += Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
    // If a node sends this request as part of its own work, the outer call on this thread still
    // holds the shared lock, and asking for the exclusive one would wait on itself. The hook is
    // then left to the outermost call.
    if (m_afterCommand && !InsideNode()) {
        std::unique_lock<std::shared_mutex> alone(m_commands);
        // Runs with m_commands held exclusively, so the hook must not send a node request through
        // this platform or call SetAfterCommand: either would ask for the same lock again.
        m_afterCommand();
    }
    errno = error;
    return result;
}

ssize_t SimPlatform::Read(int fd, void* buffer, size_t count)
{
    if (m_realDescriptors.count(fd))
        return ::read(fd, buffer, count);
    // Nodes carry requests only: their descriptors give EINVAL for reads and writes and ESPIPE for
    // seeks, while an unknown number gives EBADF.
    return Fail(m_open.count(fd) ? EINVAL : EBADF);
}

ssize_t SimPlatform::Write(int fd, const void* buffer, size_t count)
{
    if (m_realDescriptors.count(fd))
        return ::write(fd, buffer, count);
    return Fail(m_open.count(fd) ? EINVAL : EBADF);
}

off_t SimPlatform::Seek(int fd, off_t offset, int whence)
{
    if (m_realDescriptors.count(fd))
        return ::lseek(fd, offset, whence);
    return Fail(m_open.count(fd) ? ESPIPE : EBADF);
}

int SimPlatform::Stat(const char* path, struct stat* info)
{
    return StatusOf(path, info, ::stat);
}

int SimPlatform::Lstat(const char* path, struct stat* info)
{
    return StatusOf(path, info, ::lstat);
}

int SimPlatform::StatusOf(const char* path, struct stat* info, int (*status)(const char*, struct stat*))
{
    if (!path || !info)
        return Fail(EFAULT);
    if (NodeStatus(path, info))
        return 0;
    std::string mapped = MapPath(path);
    // A failed status call has already set errno; only the empty mapping needs ENOENT set here.
    if (mapped.empty() || status(mapped.c_str(), info) != 0)
        return mapped.empty() ? Fail(ENOENT) : -1;
    // sysfs and procfs report their symbolic links with size 0, not the
    // length of the target text.
    if (S_ISLNK(info->st_mode) && InPseudoFileSystem(path))
        info->st_size = 0;
    // Mknod may have left a plain file here for a device; the mode and number it recorded are
    // shown instead. Anything other than a regular file at the path is reported as it is.
    auto made = m_made.find(path);
    if (made != m_made.end() && S_ISREG(info->st_mode)) {
        info->st_mode = made->second.mode;
        info->st_rdev = made->second.device;
    }
    return 0;
}

std::string SimPlatform::ResolvedRoot()
{
    // The machine's folder stays where it is while the machine lives: its
    // own path is resolved once, not at every resolution made inside it.
    std::lock_guard<std::mutex> hold(m_rootLock);
    if (m_resolvedRoot.empty()) {
        char* root = ::realpath(m_root.c_str(), nullptr);
        // A failure is not remembered, so the next call tries again.
        if (root == nullptr)
            return m_root;
        m_resolvedRoot = root;
        std::free(root);
    }
    return m_resolvedRoot;
}

bool SimPlatform::RealPath(const std::string& path, std::string& resolved)
{
    std::string mapped = MapPath(path);
    if (mapped.empty())
        return false;
    std::string full;
    if (!Common::resolvePath(mapped.c_str(), full))
        return false;
    const std::string rootText = ResolvedRoot();
    // A path that leaves the machine's folder does not exist on the machine.
    if (full == rootText) {
        resolved = "/";
        return true;
    }
    // The slash belongs to the comparison: with root "/tmp/m", "/tmp/m2/x" must not match. Cutting
    // off the root keeps that slash, so "/tmp/m/dev/sg0" resolves to "/dev/sg0".
    if (full.compare(0, rootText.size() + 1, rootText + "/") != 0) {
        errno = ENOENT;
        return false;
    }
    resolved = full.substr(rootText.size());
    return true;
}

ssize_t SimPlatform::ReadLink(const char* path, char* buffer, size_t size)
{
    std::string mapped = path ? MapPath(path) : std::string();
    return mapped.empty() ? Fail(ENOENT) : ::readlink(mapped.c_str(), buffer, size);
}

DIR* SimPlatform::OpenDir(const char* path)
{
    std::string mapped = path ? MapPath(path) : std::string();
    if (mapped.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return ::opendir(mapped.c_str());
}

struct dirent* SimPlatform::ReadDir(DIR* directory)
{
    return ::readdir(directory);
}

int SimPlatform::CloseDir(DIR* directory)
{
    return ::closedir(directory);
}

FILE* SimPlatform::FOpen(const char* path, const char* mode)
{
    if (mode == nullptr || std::strchr(mode, 'e') == nullptr)
        RefuseInheritable(path ? path : "(null)", mode ? (std::string("mode \"") + mode + "\"").c_str() : "no mode");
    std::string mapped = path ? MapPath(path) : std::string();
    if (mapped.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    std::FILE* file = std::fopen(mapped.c_str(), mode);
    if (file != nullptr)
        RefreshLiveFile(path, ::fileno(file));
    return file;
}

// The file has to exist before this call: without its inode recorded, RefreshLiveFile would pass
// it over. The path must be the machine's own with links resolved, because it is compared with
// what RealPath returns.
void SimPlatform::AddLiveFile(const std::string& path, std::function<std::string()> text)
{
    std::lock_guard<std::mutex> hold(m_liveLock);
    m_liveFiles[path] = std::move(text);
    m_liveNames.insert(LastName(path));
    struct stat info;
    if (::stat(MapPath(path).c_str(), &info) == 0)
        m_liveInodes.insert(std::make_pair(info.st_dev, info.st_ino));
}

std::string SimPlatform::LastName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A sysfs attribute is a file, never a link itself: whatever links lead to
// a live file are folders on the way, so a name opened whose last part is
// no live file's name is none of them, and costs no look at its inode.
bool SimPlatform::MayBeLive(const char* path) const
{
    const char* slash = std::strrchr(path, '/');
    const char* last = slash == nullptr ? path : slash + 1;
    for (const std::string& name : m_liveNames)
        if (name == last)
            return true;
    return false;
}

// The tests go from cheap to costly: last name, then inode, then the resolved path. The path is
// still needed in the end to find the text function that belongs to the file.
void SimPlatform::RefreshLiveFile(const char* path, int fd)
{
    std::lock_guard<std::mutex> hold(m_liveLock);
    if (m_liveFiles.empty() || !MayBeLive(path))
        return;
    // The caller has just opened a file successfully and should not see an errno left by this
    // extra work.
    const int saved = errno;
    struct stat info;
    std::string resolved;
    if (::fstat(fd, &info) == 0 && m_liveInodes.count(std::make_pair(info.st_dev, info.st_ino)) != 0 &&
        RealPath(path, resolved)) {
        const auto live = m_liveFiles.find(resolved);
        if (live != m_liveFiles.end()) {
            // Called with m_liveLock held, so the function must not open tree files through this
            // platform: that open would come back here for the same lock.
            const std::string text = live->second();
            // Mode "w" empties the file in place and keeps its inode, so the descriptor just
            // opened reads the new text from the start. Putting a new file under the name would
            // leave that descriptor on the old text.
            std::FILE* file = std::fopen(MapPath(resolved).c_str(), "we");
            if (file != nullptr) {
                std::fwrite(text.data(), 1, text.size(), file);
                std::fclose(file);
            }
        }
    }
    errno = saved;
}

int SimPlatform::FClose(FILE* stream)
{
    return std::fclose(stream);
}

int SimPlatform::Mknod(const char* path, mode_t mode, dev_t device)
{
    if (!path)
        return Fail(EFAULT);
    // Recorded before the outcome is known, so attempts that fail are listed as well.
    m_mknods.push_back(MknodCall{path, mode, device});
    auto node = m_nodes.find(path);
    if (node != m_nodes.end() && !node->second.node->Vanished()) {
        // A registered node that is not present is a device whose file has not been made: this
        // call makes it visible with the given mode and number, and a second one gets EEXIST.
        if (node->second.present)
            return Fail(EEXIST);
        node->second.present = true;
        node->second.mode = mode;
        node->second.device = device;
        std::string mapped = MapPath(path);
        if (!mapped.empty()) {
            // OpenDir lists the real folder, so a file of that name is needed for the node to
            // appear there. A failure to create it is ignored, because the node itself already
            // answers at this path.
            int fd = ::open(mapped.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
        }
        return 0;
    }
    std::string mapped = MapPath(path);
    if (mapped.empty())
        return 0;
    // Device files cannot be made without privileges: a plain file stands in.
    int fd = ::open(mapped.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    ::close(fd);
    m_made[path] = MadeNode{mode, device};
    return 0;
}

int SimPlatform::Unlink(const char* path)
{
    if (!path)
        return Fail(EFAULT);
    auto node = m_nodes.find(path);
    if (node != m_nodes.end() && node->second.present && !node->second.node->Vanished()) {
        // The node is hidden, not removed: descriptors already open go on working, and a later
        // Mknod at this path shows it again.
        node->second.present = false;
        std::string mapped = MapPath(path);
        if (!mapped.empty())
            ::unlink(mapped.c_str());
        return 0;
    }
    std::string mapped = MapPath(path);
    if (mapped.empty())
        return Fail(ENOENT);
    int result = ::unlink(mapped.c_str());
    // A plain file made here later must not be reported with the old device mode and number.
    if (result == 0)
        m_made.erase(path);
    return result;
}

// A file of the tree opened for real (the machine's physical-memory image
// behind /dev/mem) maps as itself, read-only and only inside its size: a
// mapping past its end would fault on access instead of failing here.
void* SimPlatform::Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    std::lock_guard<std::mutex> hold(m_lock);
    struct stat info;
    // The offset is compared with the size before the subtraction, so the difference cannot be
    // negative. With size 4096, offset 1024 allows up to 3072 bytes, and offset 4096 allows none.
    if (!m_realDescriptors.count(fd) || (protection & PROT_WRITE) || ::fstat(fd, &info) != 0 ||
        !S_ISREG(info.st_mode) || offset < 0 || length == 0 ||
        static_cast<unsigned long long>(offset) > static_cast<unsigned long long>(info.st_size) ||
        length > static_cast<unsigned long long>(info.st_size - offset)) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    void* mapping = ::mmap(address, length, protection, flags, fd, offset);
    // Munmap accepts only start addresses recorded here.
    if (mapping != MAP_FAILED)
        m_mappings.insert(mapping);
    return mapping;
}

int SimPlatform::Munmap(void* address, size_t length)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Forgotten before the unmapping, because the kernel may at once give the address to an
        // Mmap in another thread, whose new record must survive.
        if (!m_mappings.erase(address))
            return Fail(EINVAL);
    }
    return ::munmap(address, length);
}

// Library loading fails on the simulated machine, so no handle exists that DlSym or DlClose could
// accept.
void* SimPlatform::DlOpen(const char*, int)
{
    return nullptr;
}

void* SimPlatform::DlSym(void*, const char*)
{
    return nullptr;
}

int SimPlatform::DlClose(void*)
{
    return Fail(EINVAL);
}

// No real time passes: the pause is noted and the simulated clock moves on, so a wait of 5000 ms
// returns at once with the clock 5000 further.
void SimPlatform::SleepMilliseconds(unsigned int milliseconds)
{
    // The record of pauses is the simulation's memory, as a node call's is.
    NodeCallMark inside;
    std::lock_guard<std::mutex> hold(m_lock);
    // Trimming waits until twice the kept number is reached and then drops the older half, so at
    // least the last kKeptSleeps pauses remain without moving the list at each call. The totals
    // still cover the dropped ones.
    if (m_sleeps.size() >= 2 * kKeptSleeps)
        m_sleeps.erase(m_sleeps.begin(), m_sleeps.begin() + static_cast<std::ptrdiff_t>(kKeptSleeps));
    m_sleeps.push_back(milliseconds);
    ++m_sleepTotal.count;
    m_sleepTotal.milliseconds += milliseconds;
    m_clock += milliseconds;
}

unsigned long long SimPlatform::MonotonicMilliseconds()
{
    return m_clock.load();
}

} // namespace Sim
