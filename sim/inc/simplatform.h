// The simulated machine's platform. Device node paths registered with
// AddNode are answered by their DeviceNode; every other path is mapped into
// a root folder (when one is set) that holds the machine's sysfs, procfs and
// /dev files. Pauses are recorded, not slept, on a virtual clock.
//
// An open without close-on-exec (Open without O_CLOEXEC, FOpen without "e"
// in its mode), of a node or of any file, ends the process with a message
// naming it: every descriptor the product opens is closed on exec. While
// installed it watches the product's opens of walked names as well (the
// one open every descriptor passes, Common::openAt).
//
// Install() makes it the platform of the process until it is destroyed or
// Uninstall() is called.
#ifndef VORN_SIM_SIMPLATFORM_H
#define VORN_SIM_SIMPLATFORM_H

#include "openclosedonexec.h"
#include "platform.h"
#include "simdevicenode.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

namespace Sim {

class SimPlatform : public Core::SysMod::Platform
{
public:
    explicit SimPlatform(const std::string& root = std::string());
    ~SimPlatform() override;

    void Install();
    void Uninstall();

    // A device node at `path`: its status reads as `mode` (a character or
    // block device) with device number `device`. A node that is not
    // `present` answers opens and status reads with ENOENT until mknod makes
    // it; unlink takes it away again.
    void AddNode(const std::string& path, std::shared_ptr<DeviceNode> node, mode_t mode = S_IFCHR | 0600,
                 dev_t device = 0, bool present = true);
    // The node disappears: later opens fail with ENOENT.
    void RemoveNode(const std::string& path);
    DeviceNode* Node(const std::string& path);
    std::shared_ptr<DeviceNode> SharedNode(const std::string& path);
    // The path now reaches `node` (its mode and device number stay the
    // path's); descriptors open on the path keep the node they opened.
    void ReplaceNode(const std::string& path, std::shared_ptr<DeviceNode> node);

    // A file whose text follows the machine (a controller's state in
    // sysfs): written from `text` each time it is opened by its canonical
    // `path` or by a link to it.
    void AddLiveFile(const std::string& path, std::function<std::string()> text);

    // The machine's files: `path` is absolute, mapped under the root.
    std::string MapPath(const std::string& path) const;
    const std::string& Root() const { return m_root; }

    // The pauses asked for, newest last: the newest kKeptSleeps at least
    // (once twice as many are held, the oldest half goes, so a process that
    // looks at the machine again and again does not grow), and every pause
    // since the last ClearSleeps in SleepTotal.
    static constexpr std::size_t kKeptSleeps = 8192;
    std::vector<unsigned int> Sleeps() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sleeps;
    }
    struct SleepTotals
    {
        unsigned long long count = 0;
        unsigned long long milliseconds = 0;
    };
    SleepTotals SleepTotal() const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_sleepTotal;
    }
    void ClearSleeps()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_sleeps.clear();
        m_sleepTotal = SleepTotals();
    }
    unsigned int OpenDescriptors() const { return static_cast<unsigned int>(m_open.size()); }

    struct MknodCall
    {
        std::string path;
        mode_t mode;
        dev_t device;
    };
    const std::vector<MknodCall>& MknodCalls() const { return m_mknods; }

    // What reaching the device nodes cost since the last reset: every ioctl
    // the system issued (on a node or on a plain file), and the thread CPU
    // time and wall time spent inside the nodes and the models behind them,
    // so a benchmark can tell the system's own cost from the simulation's.
    struct NodeCallTotals
    {
        std::uint64_t ioctls = 0;
        std::uint64_t cpuNanoseconds = 0;
        std::uint64_t wallNanoseconds = 0;
    };
    NodeCallTotals NodeCalls() const;
    void ResetNodeCalls();
    // Whether the calling thread is inside the simulation's own work (a
    // model answering an ioctl, a pause recorded), so a benchmark can tell
    // the simulation's memory from the system's.
    static bool InsideNode();
    // Whether the calling thread is inside a device request proper (an
    // ioctl a node is answering); a pause between requests is not one.
    static bool InsideRequest();
    // Device requests sent while the sending thread let a catchable signal
    // through. The kernel waits for a request's answer interruptibly: a
    // signal handled meanwhile abandons a request already sent (SG_IO
    // answers EINTR, or sends it again under SA_RESTART).
    std::uint64_t RequestsOpenToSignals() const { return m_openToSignals.load(); }
    // Runs after each command a device node answered, while no other
    // command is under way (so it may read every model); none when empty.
    void SetAfterCommand(std::function<void()> hook);

    int Open(const char* path, int flags, mode_t mode = 0) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* argument) override;
    ssize_t Read(int fd, void* buffer, size_t count) override;
    ssize_t Write(int fd, const void* buffer, size_t count) override;
    off_t Seek(int fd, off_t offset, int whence) override;
    int Stat(const char* path, struct stat* info) override;
    int Lstat(const char* path, struct stat* info) override;
    bool RealPath(const std::string& path, std::string& resolved) override;
    ssize_t ReadLink(const char* path, char* buffer, size_t size) override;
    DIR* OpenDir(const char* path) override;
    struct dirent* ReadDir(DIR* directory) override;
    int CloseDir(DIR* directory) override;
    FILE* FOpen(const char* path, const char* mode) override;
    int FClose(FILE* stream) override;
    int Mknod(const char* path, mode_t mode, dev_t device) override;
    int Unlink(const char* path) override;
    void* Mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    void* DlOpen(const char* path, int flags) override;
    void* DlSym(void* library, const char* name) override;
    int DlClose(void* library) override;
    void SleepMilliseconds(unsigned int milliseconds) override;
    unsigned long long MonotonicMilliseconds() override;

private:
    std::string m_root;
    std::string m_resolvedRoot;   // m_root resolved, once it could be
    std::mutex m_rootLock;
    std::string ResolvedRoot();
    struct NodeEntry
    {
        std::shared_ptr<DeviceNode> node;
        mode_t mode;
        dev_t device;
        bool present;
    };
    struct MadeNode
    {
        mode_t mode;
        dev_t device;
    };
    bool NodeStatus(const char* path, struct stat* info);
    // Stat and Lstat: simulated nodes first, then the mapped file through
    // `status`, with the mode and device of a made node laid over it.
    int StatusOf(const char* path, struct stat* info, int (*status)(const char*, struct stat*));

    // Writes a live file's text once `fd` is open on `path`, before anything
    // is read through it. Only a name whose last part is a live file's is
    // looked at, and then the file the descriptor holds is asked first (its
    // device and inode against the live files'), so an open of any other
    // file costs no system call, nor a resolution of its path.
    void RefreshLiveFile(const char* path, int fd);
    std::map<std::string, std::function<std::string()>> m_liveFiles;   // by canonical path
    std::set<std::pair<dev_t, ino_t>> m_liveInodes;   // the live files' when added
    std::set<std::string> m_liveNames;   // the last part of each live file's path
    static std::string LastName(const std::string& path);
    bool MayBeLive(const char* path) const;   // under m_liveLock
    std::mutex m_liveLock;   // guards m_liveFiles, m_liveInodes and their writes

    std::map<std::string, NodeEntry> m_nodes;
    std::map<std::string, MadeNode> m_made;   // plain files standing in for made nodes
    struct OpenNode
    {
        std::shared_ptr<DeviceNode> node;
        int flags;   // the descriptor's open flags: each ioctl is judged by them
    };
    std::map<int, OpenNode> m_open;
    std::set<int> m_realDescriptors;
    std::set<void*> m_mappings;
    int m_nextDescriptor = 1000;
    std::vector<unsigned int> m_sleeps;
    SleepTotals m_sleepTotal;
    // Read without m_lock: a node asks it while an open holds the lock.
    std::atomic<unsigned long long> m_clock{0};
    std::vector<MknodCall> m_mknods;
    // Guards the descriptor tables and the recorded pauses: tests send from
    // several threads at once.
    mutable std::mutex m_lock;
    std::atomic<std::uint64_t> m_ioctls{0};
    std::atomic<std::uint64_t> m_openToSignals{0};
    // Commands hold it shared, the hook after them alone.
    std::shared_mutex m_commands;
    std::function<void()> m_afterCommand;
    std::atomic<std::uint64_t> m_nodeCpu{0};
    std::atomic<std::uint64_t> m_nodeWall{0};
    Core::SysMod::Platform* m_previous = nullptr;
    Common::InheritableOpenCheck m_previousCheck = nullptr;
    bool m_installed = false;
};

} // namespace Sim

#endif
