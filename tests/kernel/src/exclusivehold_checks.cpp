// A SCSI generic node another program holds with O_EXCL: sg_open makes an
// open without O_NONBLOCK wait, with no limit, until the holder closes, and
// answers one with O_NONBLOCK with EBUSY at once (drivers/scsi/sg.c,
// open_wait). A child process holds the server machine's first SATA disk's
// sg node; the kernel's answers to a raw open are noted and checked, then
// the library's own open of the node (OpenDeviceNode, as every command
// opens it) must come back within a second with EBUSY. Each open runs in a
// process of its own under an alarm, so an open that waits fails the check
// instead of stopping the machine.
#include "kernelcheck.h"
#include "opendevicenode.h"
#include "probesupport.h"
#include "vorntree.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>

using namespace Probe;

namespace {

// The errno `open` ends with in a child process (0: it opened), or -1 when
// the child was still waiting after 3 s; `milliseconds` how long it took.
int OpenInChild(const std::function<int()>& open, long& milliseconds)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        alarm(3);
        _exit(open());
    }
    int status = 0;
    waitpid(child, &status, 0);
    milliseconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The first sg node of an ATA disk (the AHCI controller's), or empty.
std::string SataNode()
{
    for (const std::string& sg : List("/dev", "sg")) {
        Inquiry q = DecodeInquiry(SgIoV3("/dev/" + sg, InquiryCdb(96), 96));
        if (q.ok && q.vendor == "ATA")
            return "/dev/" + sg;
    }
    return std::string();
}

}  // namespace

KERNEL_CHECK_GROUP(server_exclusive_hold)
{
    if (Env("VORN_SERVER_SATA_SERIALS").empty()) {
        KernelCheck::Get().NoChecks("not the server machine");
        return;
    }
    const std::string node = SataNode();
    KREQUIRE("an sg node of a SATA disk", !node.empty());
    const std::string release = trim(Run("uname -r"));

    // The holder: opens the node O_RDWR|O_EXCL, says so, and keeps it until
    // its pipe closes.
    int ready[2], hold[2];
    KREQUIRE("pipes", pipe(ready) == 0 && pipe(hold) == 0);
    const pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        close(hold[1]);
        const int fd = open(node.c_str(), O_RDWR | O_EXCL);
        const char answer = fd >= 0 ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1)
            _exit(1);
        char end;
        while (read(hold[0], &end, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char answer = 'n';
    const bool held = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    if (KCHECK(node + " held O_RDWR|O_EXCL by another process (" + release + ")", held)) {
        long took = 0;
        const int nonBlocking = OpenInChild(
            [&]() {
                const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK);
                return fd >= 0 ? 0 : errno;
            },
            took);
        KCHECK(node + ": the kernel answers O_RDWR|O_NONBLOCK with EBUSY at once", nonBlocking == EBUSY,
               "errno " + std::to_string(nonBlocking) + " after " + std::to_string(took) + " ms");
        const int blocking = OpenInChild(
            [&]() {
                const int fd = open(node.c_str(), O_RDWR);
                return fd >= 0 ? 0 : errno;
            },
            took);
        KernelCheck::Get().Note(node + ": O_RDWR without O_NONBLOCK: " +
                                (blocking == -1 ? std::string("still waiting after 3 s")
                                                : "errno " + std::to_string(blocking)));
        KCHECK(node + ": the kernel makes O_RDWR wait", blocking == -1);

        const int product = OpenInChild(
            [&]() {
                Core::SysMod::OpenDeviceNode opened(node, true);
                return opened.isOpen() ? 0 : static_cast<int>(opened.m_lastError);
            },
            took);
        KCHECK(node + ": the library's own open returns EBUSY within a second", product == EBUSY && took < 1000,
               (product == -1 ? std::string("still waiting after 3 s") : "errno " + std::to_string(product)) +
                   " after " + std::to_string(took) + " ms");
    }
    close(hold[1]);
    int status = 0;
    waitpid(holder, &status, 0);

    // Let go, the node opens as before.
    long took = 0;
    const int after = OpenInChild(
        [&]() {
            Core::SysMod::OpenDeviceNode opened(node, true);
            return opened.isOpen() ? 0 : static_cast<int>(opened.m_lastError);
        },
        took);
    KCHECK(node + ": the library opens the node once the holder let go", after == 0, "errno " + std::to_string(after));
}
