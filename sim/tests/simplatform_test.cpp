// The simulated platform: files mapped under the machine's folder, device
// nodes backed by models, faults and the recorded pauses.
#include "platform.h"
#include "simplatform.h"
#include "simscsidisk.h"
#include "simscsigenericnode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each object owns one fresh directory under /tmp: the constructor makes it and the destructor
// deletes it with all its contents. Since that happens when the scope ends, an ASSERT that returns
// early leaves nothing behind. A copy would delete the same directory twice, so the tests keep one
// local object each.
class MachineFolder
{
public:
    MachineFolder()
    {
        // mkdtemp writes the chosen name over the six X's, so this must be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vornsimXXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~MachineFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

} // namespace

TEST(SimPlatform, FilesLiveUnderTheMachineFolder)
{
    MachineFolder folder;
    ::mkdir((folder.path + "/sys").c_str(), 0755);
    ::mkdir((folder.path + "/sys/devices").c_str(), 0755);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // platform reads it.
    std::ofstream(folder.path + "/sys/devices/vendor") << "0x1d1d\n";
    ::symlink("devices", (folder.path + "/sys/link").c_str());
    ::symlink("/etc", (folder.path + "/sys/outside").c_str());

    Sim::SimPlatform platform(folder.path);
    platform.Install();
    Core::SysMod::Platform& os = Core::SysMod::GetPlatform();
    EXPECT_EQ(&os, &platform);

    // The "e" in the mode asks for close-on-exec; a plain "r" would stop the process, as the next
    // test shows.
    FILE* file = os.FOpen("/sys/devices/vendor", "re");
    ASSERT_NE(file, nullptr);
    char line[16] = {0};
    EXPECT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "0x1d1d\n");
    os.FClose(file);

    std::string resolved;
    // Paths go in and come out as the machine sees them: the link resolves to /sys/devices without
    // the temporary folder in front.
    EXPECT_TRUE(os.RealPath("/sys/link/vendor", resolved));
    EXPECT_EQ(resolved, "/sys/devices/vendor");
    // This link leads to the host's /etc, which exists but lies outside the folder, so resolving
    // it fails just like the missing path below.
    EXPECT_FALSE(os.RealPath("/sys/outside", resolved));
    EXPECT_FALSE(os.RealPath("/sys/missing", resolved));

    EXPECT_EQ(os.Mknod("/sys/devices/aac0", S_IFCHR | 0600, 0), 0);
    ASSERT_EQ(platform.MknodCalls().size(), 1u);
    EXPECT_EQ(platform.MknodCalls()[0].path, "/sys/devices/aac0");
    struct stat info;
    EXPECT_EQ(os.Stat("/sys/devices/aac0", &info), 0);

    os.SleepMilliseconds(1500);
    // The clock reads exactly 1500 because the simulated pause alone moves it, starting from 0.
    EXPECT_EQ(os.MonotonicMilliseconds(), 1500u);
    EXPECT_EQ(platform.Sleeps(), std::vector<unsigned int>{1500});

    platform.Uninstall();
    EXPECT_EQ(&Core::SysMod::GetPlatform(), &Core::SysMod::GetLinuxPlatform());
}

// An open that a program the caller starts would inherit, of a node or of
// any file of the machine, stops the process with the path: every route of
// the product that opens something runs into it.
TEST(SimPlatform, AnOpenWithoutCloseOnExecStopsTheMachine)
{
    MachineFolder folder;
    ::mkdir((folder.path + "/sys").c_str(), 0755);
    std::ofstream(folder.path + "/sys/vendor") << "0x1d1d\n";
    Sim::SimPlatform platform(folder.path);
    platform.AddNode("/dev/sg0", std::make_shared<Sim::ScsiGenericNode>(std::make_shared<Sim::ScsiDisk>(), false));
    // EXPECT_DEATH runs the statement in a child process and matches its error output as a regular
    // expression, hence the escaped parentheses in the third pattern. The test process itself
    // lives on to make the accepted open below.
    EXPECT_DEATH(platform.Open("/dev/sg0", O_RDWR | O_NONBLOCK), "/dev/sg0 was opened without close-on-exec");
    EXPECT_DEATH(platform.Open("/sys/vendor", O_RDONLY), "/sys/vendor was opened without close-on-exec");
    EXPECT_DEATH(platform.FOpen("/sys/vendor", "r"), "/sys/vendor was opened without close-on-exec \\(mode \"r\"\\)");
    const int fd = platform.Open("/sys/vendor", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    platform.Close(fd);
}

TEST(SimPlatform, DeviceNodesOpenIoctlAndVanish)
{
    Sim::SimPlatform platform;
    auto node = std::make_shared<Sim::ScsiGenericNode>(std::make_shared<Sim::ScsiDisk>(), false);
    platform.AddNode("/dev/sg0", node);

    int fd = platform.Open("/dev/sg0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(node->lastOpenFlags, O_RDWR | O_CLOEXEC);
    EXPECT_EQ(platform.OpenDescriptors(), 1u);
    errno = 0;
    EXPECT_EQ(platform.Ioctl(fd, 0x1234, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);

    // Busy(2) uses up the next two requests; the third reaches the node, which rejects the null
    // argument with EFAULT.
    node->Faults().Push(Sim::Fault::Busy(2));
    EXPECT_EQ(platform.Ioctl(fd, 0x2285, nullptr), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(platform.Ioctl(fd, 0x2285, nullptr), -1);
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(platform.Ioctl(fd, 0x2285, nullptr), -1);
    EXPECT_EQ(errno, EFAULT); // through to the node, which needs a header
    // Four requests were sent so far: the unknown one, two busy ones and the one with no header.
    // The failed ones are logged too.
    EXPECT_EQ(node->Log().size(), 4u);

    // A descriptor opened before the removal stays open: its requests fail with ENODEV and it can
    // still be closed, while a new open finds no node.
    platform.RemoveNode("/dev/sg0");
    EXPECT_EQ(platform.Ioctl(fd, 0x2285, nullptr), -1);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(platform.Close(fd), 0);
    EXPECT_EQ(platform.Open("/dev/sg0", O_RDWR | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ENOENT);
    // The second close of the same descriptor fails and leaves the count at 0.
    EXPECT_EQ(platform.Close(fd), -1);
    EXPECT_EQ(platform.OpenDescriptors(), 0u);
}
