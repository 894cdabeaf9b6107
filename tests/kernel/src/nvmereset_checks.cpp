// An NVMe controller that is resetting: nvme_dev_open (drivers/nvme/host/
// core.c, 6.1 and 6.12) refuses the open of /dev/nvmeN with EWOULDBLOCK
// while the controller is not live. The server machine's controller is
// reset again and again through /sys/class/nvme/nvmeN/reset_controller by
// a child process, for a few seconds at a time: the kernel's refusal of a
// raw open is noted and checked, then `vorn discover` run meanwhile must
// list the controller's drive below its adapter (its opens wait for the
// reset), and `vorn watch` across the resets must report neither the drive
// nor its volume removed or added (kept, or waited for), also with resets
// back to back while another process reads the namespace, where a look
// meets a reset at the drive's commands through the namespace's block node
// after the controller's node opened. Every step is bounded: the children
// stop by their own clocks, the watch under `timeout`.
#include "kernelcheck.h"
#include "probesupport.h"
#include "vorntree.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace Probe;

namespace {

const char* const VORN = "/vorn/bin/vorn";

// A child that writes "1" to `resetFile` again and again for `seconds`,
// pausing `pauseMs` after each reset (the write returns once the reset is
// done), then exits; its pid.
pid_t StartResets(const std::string& resetFile, int seconds, int pauseMs)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const int fd = open(resetFile.c_str(), O_WRONLY);
        if (fd >= 0) {
            if (write(fd, "1", 1) < 0) {
            }
            close(fd);
        }
        if (pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    _exit(0);
}

void Wait(pid_t child)
{
    int status = 0;
    waitpid(child, &status, 0);
}

// The ids of the NVMe controller's adapter, drive and the volumes below the
// adapter, from `vorn discover --json --attributes`.
struct NvmeIds {
    std::string adapter, drive;
    std::vector<std::string> volumes;
};

NvmeIds IdsOf(const std::string& json, const std::string& serial)
{
    NvmeIds ids;
    nlohmann::json tree = nlohmann::json::parse(json, nullptr, false);
    if (tree.is_discarded() || !tree.contains("root"))
        return ids;
    std::vector<Node> nodes;
    collect(tree["root"], std::string(), nodes);
    const Node* drive = driveWith(nodes, "ATTR_NAME_SERIAL_NUMBER", serial);
    if (!drive || drive->parent < 0)
        return ids;
    ids.drive = drive->id;
    ids.adapter = nodes[drive->parent].id;
    for (const Node& node : nodes)
        if (node.parent == drive->parent && node.type == "ATTR_VALUE_TYPE_STORAGE_VOLUME")
            ids.volumes.push_back(node.id);
    return ids;
}

// A child that reads `block` (the namespace's block node) again and again
// for `seconds`, as an application beside the watch would, then exits; its
// pid. Each read goes through the reset under way (the kernel requeues it).
pid_t StartReads(const std::string& block, int seconds)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<char> buffer(64 * 1024);
    while (std::chrono::steady_clock::now() < end) {
        const int fd = open(block.c_str(), O_RDONLY);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        for (int i = 0; i < 16 && read(fd, buffer.data(), buffer.size()) > 0; ++i) {
        }
        close(fd);
    }
    _exit(0);
}

// The events of `vorn watch --json` in `out` that remove or add the drive,
// its adapter or a volume below the adapter, or change how the adapter's
// drives are read (its NVMe data extraction method), each noted.
unsigned int Disturbances(const std::string& out, const NvmeIds& ids, unsigned int& events)
{
    unsigned int disturbed = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded() || !event.contains("event"))
            continue;
        ++events;
        KernelCheck::Get().Note("watch: " + line.substr(0, 300));
        const std::string kind = event.value("event", "");
        const std::string id = event.value("id", "");
        bool ours = id == ids.drive || id == ids.adapter;
        for (const std::string& volume : ids.volumes)
            ours = ours || id.compare(0, volume.size(), volume) == 0;
        const std::string attribute = event["attribute"].is_string() ? event["attribute"].get<std::string>() : "";
        if (ours && (kind != "ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE" ||
                     attribute.find("NVME_DATA_EXTRACTION_METHOD") != std::string::npos))
            ++disturbed;
    }
    return disturbed;
}

}  // namespace

KERNEL_CHECK_GROUP(server_nvme_reset)
{
    const std::string serial = Env("VORN_SERVER_NVME_SERIAL");
    if (Env("VORN_SERVER_SATA_SERIALS").empty() || serial.empty()) {
        KernelCheck::Get().NoChecks("not the server machine");
        return;
    }
    KREQUIRE("vorn is in the machine", Exists(VORN));
    std::string controller;
    for (const std::string& name : List("/sys/class/nvme", "nvme"))
        if (trim(ReadText("/sys/class/nvme/" + name + "/serial")) == serial)
            controller = name;
    KREQUIRE("the NVMe controller " + serial, !controller.empty());
    const std::string node = "/dev/" + controller;
    const std::string resetFile = "/sys/class/nvme/" + controller + "/reset_controller";
    KREQUIRE(resetFile, Exists(resetFile));
    const std::string release = trim(Run("uname -r"));

    const NvmeIds before = IdsOf(Run("{ " + std::string(VORN) + " discover --json --attributes 2>/dev/null; }"), serial);
    KREQUIRE("the drive " + serial + " listed before any reset", !before.drive.empty());
    KernelCheck::Get().Note("adapter " + before.adapter + ", drive " + before.drive + ", " +
                            std::to_string(before.volumes.size()) + " volume(s)");

    // The kernel: an open while the controller resets back to back.
    {
        const pid_t resets = StartResets(resetFile, 1, 0);
        std::map<int, unsigned int> answers;   // errno (0: opened) -> count
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
        while (std::chrono::steady_clock::now() < end) {
            const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
            ++answers[fd >= 0 ? 0 : errno];
            if (fd >= 0)
                close(fd);
        }
        Wait(resets);
        std::string seen;
        for (const auto& answer : answers)
            seen += " errno " + std::to_string(answer.first) + " x" + std::to_string(answer.second);
        KernelCheck::Get().Note(node + " opened during resets (" + release + "):" + seen);
        KCHECK(node + ": an open during a reset is refused with EWOULDBLOCK (" + release + ")",
               answers.count(EWOULDBLOCK) != 0 && answers.size() == answers.count(0) + 1, seen);
    }

    // vorn discover while the controller resets: the drive is listed, below
    // its adapter.
    {
        const pid_t resets = StartResets(resetFile, 3, 100);
        const std::string out =
            Run("{ " + std::string(VORN) + " discover --json --attributes 2>/tmp/nvme-reset.err; }");
        Wait(resets);
        const NvmeIds during = IdsOf(out, serial);
        KernelCheck::Get().Note("discover during resets: " + trim(Run("cat /tmp/nvme-reset.err")));
        KCHECK_EQ("vorn discover during resets lists the drive " + serial, during.drive, before.drive);
        KCHECK_EQ("... below its adapter", during.adapter, before.adapter);
        KCHECK_EQ("... with its volumes", during.volumes.size(), before.volumes.size());
    }

    // vorn watch across resets: neither the drive nor a volume below its
    // adapter is removed or added, and the adapter keeps how its drives are
    // read.
    {
        const pid_t resets = StartResets(resetFile, 4, 100);
        const std::string out = Run("{ timeout -s INT 7 " + std::string(VORN) +
                                    " watch --interval 1 --json 2>/tmp/nvme-watch.err; }");
        Wait(resets);
        unsigned int events = 0;
        const unsigned int gone = Disturbances(out, before, events);
        KernelCheck::Get().Note("watch across resets: " + std::to_string(events) + " event(s); " +
                                trim(Run("cat /tmp/nvme-watch.err")));
        KCHECK_EQ("vorn watch across resets keeps the drive, its volumes and how they are read: " + controller + " (" + release + ")", gone, 0u);
    }

    // vorn watch across resets back to back while another program reads
    // the namespace: a look whose controller node opened can meet the next
    // reset at the drive's commands, which go through the namespace's
    // block node (it opens whatever the controller's state). The drive and
    // its volumes are kept (marked while not read), never removed or
    // added, and the adapter keeps how its drives are read.
    {
        std::string block;
        for (const std::string& name : List("/sys/class/nvme/" + controller, controller + "n"))
            if (block.empty())
                block = "/dev/" + name;
        KREQUIRE("a namespace of " + controller, !block.empty() && Exists(block));
        const pid_t resets = StartResets(resetFile, 7, 0);
        const pid_t reads = StartReads(block, 7);
        const std::string out = Run("{ timeout -s INT 8 " + std::string(VORN) +
                                    " watch --interval 1 --json 2>/tmp/nvme-watch-reads.err; }");
        Wait(reads);
        Wait(resets);
        unsigned int events = 0;
        const unsigned int disturbed = Disturbances(out, before, events);
        KernelCheck::Get().Note("watch across resets beside reads of " + block + ": " + std::to_string(events) +
                                " event(s); " + trim(Run("cat /tmp/nvme-watch-reads.err")));
        KCHECK_EQ("vorn watch across resets beside reads removes, adds or changes the reading of nothing of " +
                      controller + " (" + release + ")",
                  disturbed, 0u);
        const NvmeIds after = IdsOf(Run("{ " + std::string(VORN) + " discover --json --attributes 2>/dev/null; }"), serial);
        KCHECK_EQ("... and the drive is listed after them", after.drive, before.drive);
    }
}
