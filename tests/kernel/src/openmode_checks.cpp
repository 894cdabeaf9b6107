// Block nodes are opened read-only where a command allows: udevd re-reads a
// block device (a "change" event) when a node opened for writing is closed,
// and what it watches for is inotify's IN_CLOSE_WRITE on the node. udevd
// watches block devices only (60-block.rules: OPTIONS+="watch" for the block
// subsystem), so character nodes (sg, bsg, NVMe controllers) are opened
// read-write, as their drivers need for every request. The machine has no
// udevd, so the check watches every disk node itself while `vorn discover`
// and a read-only raw command (INQUIRY) run: it sees vorn open and close
// the nodes, and no block node closed after a write open. A control O_RDWR
// open and close of one of those block nodes shows that the watch would see
// one.
#include "kernelcheck.h"
#include "probesupport.h"
#include "vorntree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace Probe;

namespace {

const char* const VORN = "/vorn/bin/vorn";

// The disk nodes: SCSI disks and generic nodes, NVMe controllers and
// namespaces, and the block SCSI generic nodes.
std::vector<std::string> diskNodes()
{
    std::vector<std::string> nodes;
    for (const char* prefix : {"sd", "sg", "nvme"})
        for (const std::string& name : List("/dev", prefix))
            nodes.push_back("/dev/" + name);
    for (const std::string& name : List("/dev/bsg", ""))
        nodes.push_back("/dev/bsg/" + name);
    return nodes;
}

bool IsBlockNode(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

struct Seen {
    unsigned int opens = 0;
    unsigned int closedAfterRead = 0;
    unsigned int closedAfterWrite = 0;
};

class Watch {
public:
    explicit Watch(const std::vector<std::string>& nodes) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const std::string& node : nodes) {
            const int wd = inotify_add_watch(m_fd, node.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
            if (wd >= 0)
                m_nodes[wd] = node;
        }
    }
    ~Watch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0 && !m_nodes.empty(); }
    std::size_t watched() const { return m_nodes.size(); }

    // Everything queued since the last call, per node.
    std::map<std::string, Seen> drain()
    {
        std::map<std::string, Seen> seen;
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
                Seen& s = seen[m_nodes[e->wd]];
                if (e->mask & IN_OPEN)
                    ++s.opens;
                if (e->mask & IN_CLOSE_NOWRITE)
                    ++s.closedAfterRead;
                if (e->mask & IN_CLOSE_WRITE)
                    ++s.closedAfterWrite;
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
            }
        }
        return seen;
    }

private:
    int m_fd;
    std::map<int, std::string> m_nodes;
};

}  // namespace

KERNEL_CHECK_GROUP(server_open_mode)
{
    KREQUIRE("vorn is in the machine", Exists(VORN));
    Watch watch(diskNodes());
    KREQUIRE("inotify watches the disk nodes", watch.ok(), std::strerror(errno));
    KernelCheck::Get().Note(std::to_string(watch.watched()) + " disk nodes watched");
    watch.drain();

    const std::string out = Run(std::string(VORN) + " discover --json --attributes 2>/dev/null </dev/null");
    nlohmann::json tree = nlohmann::json::parse(out, nullptr, false);
    KREQUIRE("vorn discover --json gives a tree", !tree.is_discarded() && tree.contains("root"), out.substr(0, 400));
    std::map<std::string, Seen> discover = watch.drain();

    // A read-only raw command (INQUIRY) on the first SCSI or ATA drive listed.
    std::vector<Node> nodes;
    collect(tree["root"], std::string(), nodes);
    std::string drive;
    for (const Node& node : nodes)
        if (node.type == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" &&
            attribute(node, "ATTR_NAME_PROTOCOL") != "ATTR_VALUE_PROTOCOL_NVME") {
            drive = node.id;
            break;
        }
    std::map<std::string, Seen> raw;
    if (!drive.empty()) {
        const std::string inquiry =
            Run(std::string(VORN) + " run '" + drive + "' OPERATION_READ_SCSI_COMMAND --cdb 120000006000 --data-in 96 "
                                    "</dev/null 2>&1");
        KCHECK("a raw INQUIRY runs without consent on " + drive, inquiry.find("SUCCESS") != std::string::npos,
               inquiry.substr(0, 400));
        raw = watch.drain();
    } else {
        KernelCheck::Get().Note("no SCSI or ATA drive listed: no raw command sent");
    }

    std::string opened, openedBlock, characterWritten;
    const std::pair<const char*, const std::map<std::string, Seen>*> passes[] = {{"vorn discover", &discover},
                                                                                {"the raw INQUIRY", &raw}};
    for (const auto& pass : passes) {
        std::string written;
        for (const auto& entry : *pass.second) {
            const bool block = IsBlockNode(entry.first);
            if (entry.second.closedAfterWrite > 0) {
                if (block)
                    written += entry.first + " ";
                else if (characterWritten.find(entry.first + " ") == std::string::npos)
                    characterWritten += entry.first + " ";
            }
            if (entry.second.opens > 0 && opened.find(entry.first + " ") == std::string::npos) {
                opened += entry.first + " ";
                if (block)
                    openedBlock += entry.first + " ";
            }
        }
        KCHECK_EQ(std::string(pass.first) + ": block nodes closed after a write open (udev change events)", written,
                  "");
    }
    KernelCheck::Get().Note("opened by vorn: " + opened);
    KernelCheck::Get().Note("character nodes vorn opened read-write (udevd does not watch them): " +
                            characterWritten);
    KREQUIRE("vorn opened disk nodes the watch saw", !opened.empty());
    KCHECK("the raw command opened a node the watch saw", drive.empty() || !raw.empty());
    KREQUIRE("vorn opened a block node the watch saw", !openedBlock.empty());

    // The control: a write open and close of a block node vorn opened is
    // seen.
    const std::string node = openedBlock.substr(0, openedBlock.find(' '));
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    KREQUIRE("open " + node + " for writing", fd >= 0, std::strerror(errno));
    close(fd);
    std::map<std::string, Seen> control = watch.drain();
    KCHECK_EQ(node + ": the control's close after a write open is seen", control[node].closedAfterWrite, 1u);
}
