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
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/time.h>
#include <unistd.h>

#include "flash.h"
#include "runvorn.h"
#include "simcommandlog.h"
#include "simcsmiadapter.h"
#include "simmachine.h"
#include "simplatform.h"
#include "changenodes.h"
#include "simfirmwareimage.h"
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

// A stop during an adapter's parallel flash of its processors, at each
// moment of the change from its consent to its end (a worker's, between
// its first commands that change its processor, or inside the question of
// who a processor is, while the other worker goes on). The change has one
// verdict: either no processor took anything that changes it and vorn says
// nothing was sent and shows no result, or the change was under way, every
// processor has its image, and vorn says so and shows the result read from
// the processors, never "nothing was sent" beside a flashed one.
std::atomic<long> g_signalMoment(-1);
std::atomic<bool> g_momentCame(false);
std::atomic<int> g_interrupts(0);

extern "C" void countInterrupt(int) { ++g_interrupts; }

// Each moment of a run with no signal, with how many commands had reached
// the machine's models by then.
std::mutex g_momentsMutex;
std::map<unsigned long, std::uint64_t> g_moments;

void signalAtMoment(unsigned long moment)
{
    if (moment == Core::SysMod::ChangeNodes::RECORDING_BEGINS)
        return;
    if (g_signalMoment.load() < 0) {
        const std::lock_guard<std::mutex> lock(g_momentsMutex);
        g_moments.emplace(moment, Sim::CommandLog::Taken());
        return;
    }
    if (static_cast<long>(moment) != g_signalMoment.load())
        return;
    g_momentCame = true;
    ::kill(::getpid(), SIGINT);
}

TEST(DeviceRequests, AStopDuringAParallelProcessorFlashIsOneVerdictSaidAsSent)
{
    const std::string image = ::testing::TempDir() + "vorn-sep-" + std::to_string(getpid()) + ".img";
    {
        const std::vector<std::uint8_t> bytes = Sim::FirmwareImage(Sim::ImageKind::ENCLOSURE, "2.00", 10000);
        std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    struct sigaction own = {}, before;
    own.sa_handler = countInterrupt;
    sigaction(SIGINT, &own, &before);
    Core::SysMod::ChangeNodes::SetMomentHook(signalAtMoment);
    setChangeLockPath("");
    const char* const processors[] = {"hsep48a", "hsep48b"};
    const auto flash = [&image]() {
        return vorn({"run", "HBA:4166875301", "OPERATION_WRITE_FLASH_SEP_FIRMWARE", "--image", image,
                     "ATTR_NAME_PRODUCT_ID=ENCPROD-48", "ATTR_NAME_FLASH_TYPE=ATTR_VALUE_FLASH_TYPE_PARALLEL",
                     "--activate", "OPERATION_DISCOVER_SEPS", "--yes"});
    };
    // The moments of a flash with no stop: the last one looked at comes
    // right after the change's last command that changes something (a
    // piece, an activation, the adapter's pause or resume); after it the
    // verdict on a stop is long taken.
    unsigned long lastMoment = 0;
    {
        std::string error;
        std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("enclosure-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        g_moments.clear();
        g_signalMoment = -1;
        const Outcome plain = flash();
        std::uint64_t lastChange = 0;
        for (const char* id : processors)
            for (const Sim::CommandRecord& sent : machine->Disk(id)->Log())
                if (!sent.cdb.empty() && (sent.cdb[0] == 0x3B || sent.cdb[0] == 0x1D))
                    lastChange = std::max(lastChange, sent.sequence);
        for (const Sim::CommandRecord& sent : machine->Csmi("csmi0")->Log())
            if (sent.request == 0xCC770031u || sent.request == 0xCC770032u)
                lastChange = std::max(lastChange, sent.sequence);
        machine->Uninstall();
        ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
        for (const auto& moment : g_moments)
            if (moment.second > lastChange) {
                lastMoment = moment.first;
                break;
            }
        ASSERT_GT(lastMoment, 1u) << "no moment after the change's last write";
    }
    unsigned long flashedAt = 0, stoppedAt = 0;
    // Moment 0 comes before the consent, before the signals are held.
    for (long moment = 1; moment <= static_cast<long>(lastMoment); ++moment) {
        std::string error;
        std::unique_ptr<Sim::Machine> machine = Sim::Machine::Named("enclosure-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        g_signalMoment = moment;
        g_momentCame = false;
        g_interrupts = 0;
        const Outcome o = flash();
        g_signalMoment = -1;
        // What each processor took: its WRITE BUFFER commands, its revision.
        std::vector<std::string> took;
        std::string revisions;
        for (const char* id : processors) {
            const std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk(id);
            ASSERT_TRUE(disk) << id;
            for (const Sim::CommandRecord& sent : disk->Log())
                if (!sent.cdb.empty() && (sent.cdb[0] == 0x3B || sent.cdb[0] == 0x1D)) {
                    took.push_back(id);
                    break;
                }
            revisions += std::string(" ") + id + " " + disk->GetIdentity().revision;
        }
        machine->Uninstall();
        EXPECT_TRUE(g_momentCame) << "moment " << moment << " never came";
        const std::string what = "moment " + std::to_string(moment) + ", processors that took a write:" +
                                 [&took]() {
                                     std::string all;
                                     for (const std::string& id : took)
                                         all += " " + id;
                                     return all;
                                 }() +
                                 "; revisions" + revisions + "\n" + o.out + o.err;
        EXPECT_EQ(o.status, 128 + SIGINT) << what;
        EXPECT_EQ(g_interrupts, 1) << what;
        const bool nothingSaid = o.err.find("nothing was sent") != std::string::npos;
        if (took.empty()) {
            ++stoppedAt;
            EXPECT_TRUE(nothingSaid) << what;
            EXPECT_EQ(o.out, "") << what;
            EXPECT_EQ(revisions, " hsep48a 1.00 hsep48b 1.00") << what;
        } else {
            ++flashedAt;
            EXPECT_FALSE(nothingSaid) << what;
            EXPECT_NE(o.err.find("the change under way finishes first"), std::string::npos) << what;
            EXPECT_EQ(took.size(), 2u) << "one verdict for the change's workers: " << what;
            EXPECT_EQ(revisions, " hsep48a 2.00 hsep48b 2.00") << what;
            EXPECT_NE(o.out.find("ATTR_VALUE_STATUS_SUCCESS"), std::string::npos) << what;
        }
    }
    Core::SysMod::ChangeNodes::SetMomentHook(nullptr);
    setChangeLockPath(nullptr);
    sigaction(SIGINT, &before, nullptr);
    std::remove(image.c_str());
    EXPECT_GT(stoppedAt, 0u) << "no moment came before the change began";
    EXPECT_GT(flashedAt, 0u) << "no moment came once the change was under way";
}

}  // namespace
