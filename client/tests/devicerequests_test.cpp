// A program that links the library, with a fast timer of its own, flashes
// a drive of a simulated machine: its handler never runs inside a device
// request, and the change is whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/time.h>
#include <unistd.h>

#include "flash.h"
#include "runvorn.h"
#include "simmachine.h"
#include "simplatform.h"
#include "simscsidisk.h"

namespace {

std::atomic<int> g_runs(0);
std::atomic<int> g_runsInsideRequest(0);

extern "C" void onTimer(int)
{
    ++g_runs;
    if (Sim::SimPlatform::InsideRequest())
        ++g_runsInsideRequest;
}

// The program's SIGALRM: a handler of its own (SA_RESTART, as a timer's
// usually is) every `microseconds`, for the length of a test.
class FastTimer {
public:
    explicit FastTimer(long microseconds)
    {
        struct sigaction own = {};
        own.sa_handler = onTimer;
        own.sa_flags = SA_RESTART;
        sigaction(SIGALRM, &own, &m_before);
        const itimerval every = {{0, microseconds}, {0, microseconds}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~FastTimer()
    {
        const itimerval off = {{0, 0}, {0, 0}};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &m_before, nullptr);
    }

private:
    struct sigaction m_before;
};

TEST(DeviceRequests, ACallersTimerNeverRunsInsideOneAndTheFlashIsWhole)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("rack-server", &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    setChangeLockPath("");

    std::string drive;
    {
        const Outcome tree = vorn({"discover", "-o", "ID,SERIAL"});
        std::istringstream lines(tree.out);
        for (std::string line; drive.empty() && std::getline(lines, line);)
            if (line.find("HBA0DISK0") != std::string::npos) {
                const std::size_t first = line.find_first_not_of(' ');
                drive = line.substr(first, line.find(' ', first) - first);
            }
    }
    const std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("hba0:disk0");
    const std::string image = ::testing::TempDir() + "vorn-timer-" + std::to_string(getpid()) + ".img";
    {
        const std::vector<std::uint8_t> bytes = Sim::ScsiDisk::FirmwareImage("B002", 300000);
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    Outcome flashed{-1, "", ""};
    if (!drive.empty() && disk) {
        disk->Log().clear();
        g_runs = 0;
        g_runsInsideRequest = 0;
        const FastTimer timer(2000);
        flashed = vorn({"run", drive, "OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "--image", image, "--yes"});
    }
    const int runs = g_runs, inside = g_runsInsideRequest;
    const std::uint64_t open = machine->Platform().RequestsOpenToSignals();
    // Each piece of the image went out once.
    std::map<std::vector<std::uint8_t>, int> pieces;
    if (disk)
        for (const Sim::CommandRecord& sent : disk->Log())
            if (!sent.cdb.empty() && sent.cdb[0] == 0x3B)
                ++pieces[sent.cdb];
    std::remove(image.c_str());
    setChangeLockPath(nullptr);
    machine->Uninstall();

    ASSERT_FALSE(drive.empty()) << "no drive with serial HBA0DISK0";
    ASSERT_TRUE(disk);
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    EXPECT_EQ(disk->GetIdentity().revision, "B002");
    EXPECT_GT(runs, 0) << "the timer never ran: nothing was shown";
    EXPECT_EQ(inside, 0) << "the program's handler ran inside a device request " << inside << " of " << runs
                         << " times";
    EXPECT_EQ(open, 0u) << "device requests sent while a signal could interrupt them";
    EXPECT_FALSE(pieces.empty()) << "no WRITE BUFFER was sent";
    for (const auto& piece : pieces)
        EXPECT_EQ(piece.second, 1) << "a WRITE BUFFER was sent " << piece.second << " times";
}

}  // namespace
