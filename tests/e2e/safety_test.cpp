// Running as root on a machine that holds data: raw commands and changes
// ask first, input files are read once and whole, a change is not cut in
// half by a signal, one change runs at a time, and a batch runs only what
// it read before it started.
#include "firmwareimagelayout.h"
#include "simtrace.h"
#include "vornrun.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace E2e;

namespace {

const std::string INFO_A = "AC:2967214010";
const std::string INFO_DRIVE = INFO_A + ",PD:0.0";

class Safety : public VornTest {
protected:
    std::string state() const { return "--state '" + (dir / "S").string() + "' "; }
    // The rack server's drive HBA0DISK0, by its unique id.
    std::string rackDrive()
    {
        Outcome tree = vornSim(state() + "rack-server discover -o ID,SERIAL");
        std::istringstream lines(tree.out);
        for (std::string line; std::getline(lines, line);) {
            if (!contains(line, "HBA0DISK0"))
                continue;
            const std::size_t first = line.find_first_not_of(' ');
            return line.substr(first, line.find(' ', first) - first);
        }
        return std::string();
    }
    // vorn-sim keeps the change lock beside the machine's state file.
    std::string lockPath() const { return (dir / "S").string() + ".lock"; }
    // Runs vorn-sim with `args` in the test's folder, in a process of its
    // own: standard input on /dev/null, standard output on outFd and
    // standard error on errFd (-1: /dev/null), SIGHUP ignored when asked
    // (as under nohup), files limited to fileSizeLimit bytes when it is not
    // negative (as under ulimit -f); the process's id.
    pid_t startSim(std::vector<std::string> args, int outFd, int errFd, bool ignoreHangup = false,
                   long long fileSizeLimit = -1)
    {
        args.insert(args.begin(), VORN_SIM_BIN);
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child != 0)
            return child;
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        if (ignoreHangup)
            signal(SIGHUP, SIG_IGN);
        if (fileSizeLimit >= 0) {
            const struct rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(outFd >= 0 ? outFd : null, 1);
        dup2(errFd >= 0 ? errFd : null, 2);
        execv(VORN_SIM_BIN, argv.data());
        _exit(127);
    }
    // A file of the test's folder opened for writing, closed on exec.
    int create(const std::string& name)
    {
        return open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    // Flashes new.img onto drive id in a process of its own, standard error
    // on errFd, standard output on outFd (-1: /dev/null); the process's id.
    // With `signal` (--signal-at-moment's "MOMENT:SIGNAL"), the flash sends
    // itself that signal at that moment.
    pid_t startFlash(const std::string& id, int errFd, int outFd = -1, const std::string& signal = std::string())
    {
        std::vector<std::string> args = {"--state", (dir / "S").string(), "rack-server", "run", id,
                                         "OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "--image", "new.img", "--yes"};
        if (!signal.empty())
            args.insert(args.begin(), {"--signal-at-moment", signal});
        return startSim(args, outFd, errFd);
    }
    // Whether process pid comes to hold the signals a change holds (SIGTERM
    // among the signals it catches: vorn-sim leaves it at its default
    // action, and a hold records it) within 20 s. Its mask tells nothing:
    // every device request is sent with every signal blocked.
    bool heldBy(pid_t pid)
    {
        const std::string status = "/proc/" + std::to_string(pid) + "/status";
        for (int wait = 0; wait < 20000; ++wait) {
            std::ifstream in(status);
            for (std::string line; std::getline(in, line);) {
                if (line.compare(0, 7, "SigCgt:") != 0)
                    continue;
                const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
                if ((blocked >> (SIGTERM - 1)) & 1u)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Moments of drive id's flash of new.img (as --signal-at-moment counts
    // them), read from a run on a machine of its own: one a command ahead of
    // its first command that changes the drive (a moment comes as a node
    // opens, after the command that opens it has passed where commands
    // leave, so the moments of the last two commands before it come too
    // late; a signal sent then comes once the change holds the signals,
    // before the change began), and one by which that command has gone (a
    // signal sent then comes during the change).
    std::pair<std::string, std::string> flashMoments(const std::string& id)
    {
        const Outcome traced = vornSim("--sim-moments trace rack-server run " + id +
                                       " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img --yes");
        const SimTrace trace = readSimTrace(dir / "trace");
        std::uint64_t first = ~0ULL;
        for (const SimCommand& command : trace.commands)
            if (changesDevice(command.route, command.cdb) && command.sequence < first)
                first = command.sequence;
        std::vector<std::string> ahead;
        std::string before, during;
        for (const auto& moment : trace.moments) {
            if (moment.first > 0 && moment.second < first)
                ahead.push_back(std::to_string(moment.first));
            if (moment.first > 0 && moment.second > first + 1 && during.empty())
                during = std::to_string(moment.first);
        }
        if (ahead.size() >= 3)
            before = ahead[ahead.size() - 3];
        if (before.empty() || during.empty())
            ADD_FAILURE() << "no moment around the flash's first change\n" << traced.err;
        return std::make_pair(before, during);
    }
    std::string revision(const std::string& id)
    {
        const std::string out = vornSim(state() + "rack-server show " + id + " --attributes").out;
        const std::string key = "ATTR_NAME_FIRMWARE_REVISION = ";
        const std::size_t at = out.find(key);
        return at == std::string::npos ? std::string()
                                       : out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    }
};

// Without a terminal and without --yes, a raw command that is not on the
// read-only lists is refused before anything reaches the drive; with --yes
// it runs.
TEST_F(Safety, RawCommandsThatMayChangeADeviceNeedConsent)
{
    write("sector", std::vector<unsigned char>(512, 0xA5));
    const std::string sector = (dir / "sector").string();
    struct Case {
        const char* what;
        std::string command;
        const char* sent;  // the command as the -v log shows it
    } cases[] = {
        {"WRITE(10) to LBA 0", INFO_DRIVE + " OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out " + sector,
         "SCSI(2A000000000000000100)"},
        {"FORMAT UNIT", INFO_DRIVE + " OPERATION_READ_SCSI_COMMAND --cdb 040000000000", "SCSI(040000000000)"},
        {"WRITE BUFFER download microcode",
         INFO_DRIVE + " OPERATION_WRITE_SCSI_COMMAND --cdb 3b050000000000020000 --data-out " + sector,
         "SCSI(3B050000000000020000)"},
        {"controller soft reset", INFO_A + " OPERATION_WRITE_BMIC_COMMAND --bmic 0x40", "BMIC(40"},
        {"INQUIRY that sends data", INFO_DRIVE + " OPERATION_WRITE_SCSI_COMMAND --cdb 120000000200 --data-out " + sector,
         "SCSI(120000000200)"},
        {"ATA SANITIZE CRYPTO SCRAMBLE", INFO_DRIVE + " OPERATION_SEND_ATA_COMMAND --ata 0000000000000000110000000000b400",
         "B4"},
        {"background activity", INFO_A + " OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE", "BMIC("},
    };
    for (const Case& c : cases) {
        Outcome r = vornSim("info-server -v run " + c.command + " </dev/null");
        // Refused before anything is discovered: no command was sent.
        EXPECT_FALSE(contains(r.err, "SCSI(") || contains(r.err, "BMIC(")) << c.what << "\n" << r.err;
        EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "give --yes")) << c.what << "\n" << r.err;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS")) << c.what;
        EXPECT_FALSE(contains(r.err, c.sent)) << c.what << "\n" << r.err;
    }
    Outcome yes = vornSim("info-server -v run " + cases[0].command + " --yes </dev/null");
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    EXPECT_TRUE(contains(yes.err, cases[0].sent)) << yes.err;
    // A read-only command runs without --yes.
    Outcome inquiry =
        vornSim("info-server run " + INFO_DRIVE + " OPERATION_WRITE_SCSI_COMMAND --cdb 120000002400 --data-in 36 </dev/null");
    EXPECT_EQ(inquiry.status, 0) << inquiry.out << inquiry.err;
    // The operations list shows the raw commands as what they are.
    Outcome listed = vornSim("info-server operations " + INFO_DRIVE + " --activate OPERATION_WRITE_SCSI_COMMAND");
    EXPECT_TRUE(contains(listed.out, "OPERATION_WRITE_SCSI_COMMAND  (pass-through)")) << listed.out;
}

// The read-only lists know the device a command goes to and the fields
// that turn a report into a change: a tape's READ(6) moves its medium, a
// LOG SENSE that saves or a READ BUFFER that clears the error history
// changes the drive, and a controller opcode passes only with the
// sub-commands that sense. Without a terminal and --yes those are refused
// before they are sent; the reads run.
TEST_F(Safety, TheReadOnlyListsKnowTheDeviceAndTheFields)
{
    const std::string tape = "AC:2967214010,TD:3";
    const std::string disk = "AC:2967214010,PD:0.0";
    struct Case {
        const char* what;
        std::string command;
        const char* sent;  // the command as the -v log shows it
        bool runs;
    } cases[] = {
        {"READ(6) to a tape", tape + " OPERATION_READ_SCSI_COMMAND --cdb 080000000100 --data-in 512", "SCSI(080000000100)",
         false},
        {"READ(6) to a disk", disk + " OPERATION_READ_SCSI_COMMAND --cdb 080000000100 --data-in 512", "SCSI(080000000100)",
         true},
        {"LOG SENSE that saves", disk + " OPERATION_READ_SCSI_COMMAND --cdb 4d0142000000000200 --data-in 512",
         "SCSI(4D0142", false},
        {"READ BUFFER clearing the error history", disk + " OPERATION_READ_SCSI_COMMAND --cdb 3c1cff00000000000000",
         "SCSI(3C1CFF", false},
        {"power mode, a sub-command that is not a sense", "AC:2967214010 OPERATION_READ_BMIC_COMMAND --bmic 0xEE,2 --data-in 17",
         "BMIC(EE", false},
        {"current power mode", "AC:2967214010 OPERATION_READ_BMIC_COMMAND --bmic 0xEE,1 --data-in 17", "BMIC(EE", true},
    };
    for (const Case& c : cases) {
        Outcome r = vornSim("rack-server -v run " + c.command + " </dev/null");
        if (c.runs) {
            // Sent without asking (the simulated disk knows no READ(6) and
            // answers it with a check condition).
            EXPECT_NE(r.status, 2) << c.what << "\n" << r.out << r.err;
            EXPECT_TRUE(contains(r.err, c.sent)) << c.what << "\n" << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 2) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "give --yes")) << c.what << "\n" << r.err;
        EXPECT_FALSE(contains(r.err, c.sent)) << c.what << "\n" << r.err;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS")) << c.what;
    }
}

// An image that is not a regular file is refused at once (a FIFO does not
// block), and nothing is flashed.
TEST_F(Safety, ImageAndDataFilesAreReadOnceAndMustBeRegular)
{
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const std::string& options : {std::string("OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image fifo --yes"),
                                       std::string("OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 "
                                                   "--data-out fifo --yes")}) {
        Outcome r = vornSim("info-server run " + INFO_DRIVE + " " + options + " </dev/null");
        EXPECT_NE(r.status, 0) << options << "\n" << r.out;
        EXPECT_TRUE(contains(r.err, "is not a regular file")) << options << "\n" << r.err;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS")) << options;
    }
    // The controller's firmware file name: a FIFO fails the flash at once
    // (it used to block on the open).
    Outcome controller = vornSim("rack-server run AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE "
                                 "ATTR_NAME_FIRMWARE_FILE_NAME=" + (dir / "fifo").string() + " --yes </dev/null");
    EXPECT_EQ(controller.status, 1) << controller.out << controller.err;
    EXPECT_TRUE(contains(controller.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_FAILURE")) << controller.out;
}

// A signal that arrives while a drive is flashed waits for the flash to
// finish: the drive runs the new image, and the command then dies of the
// signal (its action is the default one).
TEST_F(Safety, ASignalDuringAFlashWaitsForItToFinish)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    const int signals[] = {SIGTERM, SIGHUP};
    const char* revisions[] = {"B101", "B102"};
    write("new.img", SimFirmwareImage(1, "B100", 2u << 20, 7));
    const std::string during = flashMoments(id).second;
    for (int i = 0; i < 2; ++i) {
        write("new.img", SimFirmwareImage(1, revisions[i], 2u << 20, 7));
        const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(err, 0);
        const pid_t child = startFlash(id, err, -1, during + ":" + std::to_string(signals[i]));
        close(err);
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string text = readFile(dir / "err");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signals[i])
            << (WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status)) : "killed") << "\n" << text;
        EXPECT_TRUE(contains(text, "finishes first")) << text;
        EXPECT_EQ(revision(id), revisions[i]) << text;
    }
}

// A stop between a flash's consent and its first command that changes the
// drive (while the drive is asked who it is, its revision read) sends
// nothing of the change: vorn says so, not that the change finishes first,
// shows no result, and dies of the signal; the drive keeps its firmware.
TEST_F(Safety, AStopBeforeAFlashsFirstWriteSendsNothing)
{
    const std::string id = INFO_DRIVE;
    write("new.img", SimFirmwareImage(1, "B181", 2u << 20, 7));
    const std::string before = flashMoments(id).first;
    const std::string revisionBefore = revision(id);
    const int outFd = create("out"), errFd = create("err");
    const pid_t child = startSim({"--state", (dir / "S").string(), "--sim-moments", (dir / "moments").string(),
                                  "--signal-at-moment", before, "rack-server", "run", id,
                                  "OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "--image", "new.img", "--yes"},
                                 outFd, errFd);
    close(outFd);
    close(errFd);
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string err = readFile(dir / "err");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << err;
    EXPECT_TRUE(contains(err, "Interrupt received before the change began: nothing was sent")) << err;
    EXPECT_FALSE(contains(err, "finishes first")) << err;
    EXPECT_EQ(readFile(dir / "out"), "");
    EXPECT_EQ(revision(id), revisionBefore);
    const SimTrace trace = readSimTrace(dir / "moments");
    EXPECT_FALSE(trace.commands.empty()) << "no command log";
    for (const SimCommand& command : trace.commands)
        EXPECT_FALSE(changesDevice(command.route, command.cdb)) << command.text;
}

// Standard output and error pipes whose reader has gone (a pager quit,
// '| head'): the result and the note a signal brings cannot be written,
// the flash still finishes, and how the command ends tells what happened:
// exit status 1 for the lost output, death by the signal that came during
// the change once it is over (never death by SIGPIPE, which a service
// manager reads as an interrupted change).
TEST_F(Safety, AClosedPipeDoesNotCutAFlash)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    const struct {
        int signal;  // 0: none
        const char* revision;
        int status;  // negative: death by that signal
    } cases[] = {{SIGINT, "B111", -SIGINT}, {SIGTERM, "B112", -SIGTERM}, {0, "B113", 1}};
    write("new.img", SimFirmwareImage(1, "B110", 2u << 20, 7));
    const std::string during = flashMoments(id).second;
    for (const auto& c : cases) {
        write("new.img", SimFirmwareImage(1, c.revision, 2u << 20, 7));
        int errPipe[2], outPipe[2];
        ASSERT_EQ(pipe2(errPipe, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
        // The readers go before anything is written.
        const pid_t child = startFlash(id, errPipe[1], outPipe[1],
                                       c.signal != 0 ? during + ":" + std::to_string(c.signal) : std::string());
        for (int end : {errPipe[0], errPipe[1], outPipe[0], outPipe[1]})
            close(end);
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const int ended = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        EXPECT_EQ(ended, c.status) << c.revision;
        EXPECT_EQ(revision(id), c.revision);
    }
}

// A read whose output pipe has lost its reader ('vorn discover | head -1')
// exits 1 as any other output that cannot be written, not by SIGPIPE.
TEST_F(Safety, AReadIntoAClosedPipeExitsOne)
{
    for (const char* command : {"rack-server discover", "rack-server discover --json --attributes",
                                "info-server show " "AC:2967214010 --attributes"}) {
        int outPipe[2];
        ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            dup2(outPipe[1], 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 2);
            execl("/bin/sh", "sh", "-c", (std::string("exec '") + VORN_SIM_BIN + "' " + command).c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(outPipe[0]);
        close(outPipe[1]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << command << ": killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << command;
    }
}

// A signal the caller ignored stays ignored during a change: a batch run
// under nohup (SIGHUP ignored) that gets a hangup while its flash runs
// runs every line and succeeds.
TEST_F(Safety, ASignalTheCallerIgnoredStaysIgnoredDuringAChange)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    write("new.img", SimFirmwareImage(1, "B121", 2u << 20, 7));
    std::ofstream(dir / "lines") << "run " << id << " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img --yes\n"
                                 << "show " << id << " --attributes\n";
    const int outFd = create("out"), errFd = create("err");
    const pid_t child =
        startSim({"--state", (dir / "S").string(), "rack-server", "batch", "lines"}, outFd, errFd, true);
    close(outFd);
    close(errFd);
    ASSERT_GE(child, 0);
    ASSERT_TRUE(heldBy(child)) << "the flash never held the signals";
    kill(child, SIGHUP);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string out = readFile(dir / "out"), err = readFile(dir / "err");
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_FALSE(contains(err, "received")) << err;
    // The second line ran, and shows the new firmware.
    EXPECT_TRUE(contains(out, "ATTR_NAME_FIRMWARE_REVISION = B121")) << out << err;
}

// A signal that ends a watch line of a batch stops the batch there, with
// --keep-going too, as a change's held signal does: Ctrl-C as well as
// SIGTERM and a hangup. The flash on the next line never runs, and the
// batch then dies of the signal.
TEST_F(Safety, ASignalThatEndsAWatchLineStopsTheBatch)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    write("new.img", SimFirmwareImage(1, "B141", 2u << 20, 7));
    std::ofstream(dir / "lines") << "watch --interval 1\n"
                                 << "run " << id << " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img --yes\n";
    const std::string before = revision(id);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const int outFd = create("out"), errFd = create("err");
        const pid_t child = startSim(
            {"--state", (dir / "S").string(), "rack-server", "batch", "--keep-going", "lines"}, outFd, errFd);
        close(outFd);
        close(errFd);
        ASSERT_GE(child, 0);
        // Sent once the watch has its handler in place.
        bool caught = false;
        for (int wait = 0; wait < 20000 && !caught; ++wait) {
            std::ifstream in("/proc/" + std::to_string(child) + "/status");
            for (std::string line; std::getline(in, line);)
                if (line.compare(0, 7, "SigCgt:") == 0)
                    caught = (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1) & 1) != 0;
            if (!caught)
                usleep(1000);
        }
        ASSERT_TRUE(caught) << "the watch never caught SIGINT";
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string err = readFile(dir / "err");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal) << "\n" << err;
        EXPECT_TRUE(contains(err, "batch stopped after line 1")) << strsignal(signal) << "\n" << err;
        EXPECT_EQ(revision(id), before) << strsignal(signal) << ": the flash on the next line ran";
    }
}

// Ctrl-C while a script flashes two drives one after the other (bash, as
// a terminal sends it: SIGINT to the script's process group): the first
// flash finishes, then dies of the signal, so the script stops there and
// the second flash never starts.
TEST_F(Safety, CtrlCDuringAFlashStopsTheScriptThatRunsIt)
{
    if (access("/bin/bash", X_OK) != 0)
        GTEST_SKIP() << "no bash here";
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    write("first.img", SimFirmwareImage(1, "B161", 2u << 20, 7));
    write("second.img", SimFirmwareImage(1, "B162", 2u << 20, 7));
    const std::string flash = std::string("'") + VORN_SIM_BIN + "' --state '" + (dir / "S").string() +
                              "' rack-server run " + id + " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --yes --image ";
    const std::string script = flash + "first.img -v; " + flash + "second.img --sim-moments second.moments";
    const int errFd = create("err");
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        setpgid(0, 0);
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(errFd, 2);
        execl("/bin/bash", "bash", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(shell, shell);
    close(errFd);
    // The first flash: the group's vorn-sim, once it holds the signals.
    pid_t first = 0;
    for (int wait = 0; wait < 20000 && first == 0; ++wait) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string stat = readFile(entry.path() / "stat");
            const std::size_t close = stat.rfind(')');
            if (stat.find("(vorn-sim)") == std::string::npos || close == std::string::npos)
                continue;
            std::istringstream fields(stat.substr(close + 2));
            std::string state;
            long parent = 0, group = 0;
            fields >> state >> parent >> group;
            if (group == shell)
                first = static_cast<pid_t>(std::stol(name));
        }
        if (first == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Once its first WRITE BUFFER has gone.
    for (int wait = 0; wait < 20000 && first != 0 && !contains(readFile(dir / "err"), "SCSI(3B"); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (first == 0 || !contains(readFile(dir / "err"), "SCSI(3B")) {
        kill(-shell, SIGKILL);
        waitpid(shell, nullptr, 0);
        FAIL() << "the first flash never began\n" << readFile(dir / "err");
    }
    kill(-shell, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(shell, &status, 0), shell);
    const std::string err = readFile(dir / "err");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
        << "the script " << (WIFEXITED(status) ? "exited " + std::to_string(WEXITSTATUS(status)) : "was killed") << "\n"
        << err;
    EXPECT_TRUE(contains(err, "Interrupt received: the change under way finishes first")) << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
    EXPECT_EQ(revision(id), "B161") << err;
    EXPECT_FALSE(fs::exists(dir / "second.moments")) << "the second flash ran\n" << err;
}

// A batch stopped before its flash line's change began sends nothing of
// it: Ctrl-C while the line waits for the change lock (another process
// holds it) ends the wait and the batch at once, and Ctrl-C during the
// line's look before its consent ends the line there. Nothing that changes
// a device reaches the machine, the drive keeps its firmware, the words say
// that nothing was sent, never that a change finishes first, and the batch
// then dies of the signal.
TEST_F(Safety, ABatchStoppedBeforeItsChangeBeganSendsNothing)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    write("new.img", SimFirmwareImage(1, "B171", 2u << 20, 7));
    std::ofstream(dir / "lines") << "show " << id << "\n"
                                 << "run " << id << " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img --yes\n";
    const std::string before = revision(id);
    const std::string state = readFile(dir / "S");
    for (const char* moment : {"lock wait", "look"}) {
        const bool lockWait = std::string(moment) == "lock wait";
        const int lock = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        if (lockWait) {
            ASSERT_EQ(flock(lock, LOCK_EX), 0);
        }
        std::vector<std::string> args = {"--state", (dir / "S").string(), "--sim-moments", (dir / "moments").string()};
        if (!lockWait)
            args.insert(args.end(), {"--signal-at-moment", "0"});
        args.insert(args.end(), {"rack-server", "batch", "lines"});
        std::remove((dir / "moments").c_str());
        const int outFd = create("out"), errFd = create("err");
        const pid_t child = startSim(args, outFd, errFd);
        close(outFd);
        close(errFd);
        ASSERT_GE(child, 0);
        if (lockWait) {
            for (int wait = 0; wait < 20000 && !contains(readFile(dir / "err"), "waiting for another vorn"); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_TRUE(contains(readFile(dir / "err"), "waiting for another vorn")) << readFile(dir / "err");
            kill(child, SIGINT);
        }
        // The batch ends while the lock is still held.
        int status = 0;
        pid_t ended = 0;
        for (int wait = 0; wait < 20000 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (ended == 0) {
            flock(lock, LOCK_UN);
            waitpid(child, &status, 0);
        }
        close(lock);
        const std::string err = readFile(dir / "err");
        EXPECT_NE(ended, 0) << moment << ": the batch went on waiting after the signal\n" << err;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << moment << "\n" << err;
        EXPECT_TRUE(contains(err, "nothing was sent")) << moment << "\n" << err;
        EXPECT_TRUE(contains(err, "batch stopped at line 2")) << moment << "\n" << err;
        EXPECT_FALSE(contains(err, "finishes first")) << moment << "\n" << err;
        EXPECT_EQ(revision(id), before) << moment << "\n" << err;
        if (lockWait) {
            // The line never took the lock: the machine's state is as it was.
            EXPECT_TRUE(readFile(dir / "S") == state) << moment << ": the machine's state changed";
        } else {
            // The look's commands reached the machine, none that changes it.
            const SimTrace trace = readSimTrace(dir / "moments");
            EXPECT_FALSE(trace.commands.empty()) << moment << ": no command log";
            for (const SimCommand& command : trace.commands)
                EXPECT_FALSE(changesDevice(command.route, command.cdb)) << moment << ": " << command.text;
        }
    }
}

// Ctrl-C typed at a batch line's question (a flash without --yes, on a
// terminal) is no answer to wait for: the line ends there with nothing
// sent, and the batch stops and dies of the signal.
TEST_F(Safety, CtrlCAtABatchLinesQuestionSendsNothing)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    write("new.img", SimFirmwareImage(1, "B191", 2u << 20, 7));
    std::ofstream(dir / "lines") << "run " << id << " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img\n";
    const std::string before = revision(id);
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        execl(VORN_SIM_BIN, VORN_SIM_BIN, "--state", (dir / "S").c_str(), "rack-server", "batch", "lines",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string said;
    bool typed = false;
    char buffer[4096];
    for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // EIO once the program closed the terminal
        said.append(buffer, static_cast<std::size_t>(n));
        if (!typed && contains(said, "Go on? [y/N]")) {
            typed = true;
            ASSERT_EQ(::write(master, "\x03", 1), 1);
        }
    }
    // A program still asking when the terminal goes away hangs up.
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(typed) << said;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << said;
    EXPECT_TRUE(contains(said, "Interrupt received before the change began: nothing was sent")) << said;
    EXPECT_TRUE(contains(said, "batch stopped at line 1")) << said;
    EXPECT_EQ(revision(id), before);
}

// A file-size limit (ulimit -f, a service's LimitFSIZE=) that the -v log
// reaches halfway through a firmware download cuts the log, never the
// change: every piece and every command after them is sent, and the
// command exits 1. Output appended to a file already at its limit after a
// complete change fails in words with exit status 1.
TEST_F(Safety, AFileSizeLimitNeverCutsAChange)
{
    write("controller.img", SimFirmwareImage(3, "5.20", 1u << 20, 7));
    write("new.img", SimFirmwareImage(1, "B151", 2u << 20, 7));
    const std::string drive = rackDrive();
    ASSERT_FALSE(drive.empty());
    const struct {
        const char* name;
        std::vector<std::string> run;
        const char* piece;  // a download command's line in the -v log
    } cases[] = {
        {"controller flash",
         {"rack-server", "-v", "run", INFO_A, "OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE", "--image",
          "controller.img", "--yes"},
         "BMIC(D2,"},
        {"drive flash",
         {"rack-server", "-v", "run", drive, "OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "--image", "new.img", "--yes"},
         "SCSI(3B"},
    };
    for (const auto& c : cases) {
        // Without the limit (and without the state: the same machine as the
        // limited run's): the commands sent, and where the download's middle
        // piece falls in the log.
        std::vector<std::string> whole = {"--sim-log", (dir / "whole.cmds").string()};
        whole.insert(whole.end(), c.run.begin(), c.run.end());
        int outFd = create("out"), errFd = create("log");
        pid_t child = startSim(whole, outFd, errFd);
        close(outFd);
        close(errFd);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << "\n" << readFile(dir / "log");
        const std::string log = readFile(dir / "log");
        std::vector<std::size_t> pieces;
        for (std::size_t at = log.find(c.piece); at != std::string::npos; at = log.find(c.piece, at + 1))
            pieces.push_back(at);
        ASSERT_GE(pieces.size(), 4u) << c.name;
        const std::size_t limit = pieces[pieces.size() / 2];

        std::vector<std::string> limited = {"--sim-log", (dir / "limited.cmds").string()};
        if (c.run[3] == drive)
            limited.insert(limited.end(), {"--state", (dir / "S").string()});
        limited.insert(limited.end(), c.run.begin(), c.run.end());
        outFd = create("out");
        errFd = create("log");
        child = startSim(limited, outFd, errFd, false, static_cast<long long>(limit));
        close(outFd);
        close(errFd);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
        EXPECT_EQ(fs::file_size(dir / "log"), limit) << c.name;
        EXPECT_TRUE(contains(readFile(dir / "out"), "ATTR_VALUE_STATUS_SUCCESS")) << c.name << readFile(dir / "out");
        const std::string sent = readFile(dir / "limited.cmds");
        EXPECT_EQ(sent, readFile(dir / "whole.cmds")) << c.name;
        if (c.run[3] == drive)
            EXPECT_EQ(revision(drive), "B151");
        else
            for (const char* after : {"F7", "99"})
                EXPECT_TRUE(contains(sent, std::string("\t27 00 00 00 00 00 ") + after)) << c.name << ": no " << after;
    }

    // The output goes to a file already at the limit: nothing of it fits.
    const int outFd = open((dir / "full").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(outFd, 0);
    const std::string filler(4096, '#');
    ASSERT_EQ(::write(outFd, filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    const int errFd = create("err");
    const pid_t child = startSim(
        {"rack-server", "run", drive, "OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "--image", "new.img", "--yes"}, outFd,
        errFd, false, static_cast<long long>(filler.size()));
    close(outFd);
    close(errFd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string err = readFile(dir / "err");
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(status), 1) << err;
    EXPECT_TRUE(contains(err, "vorn: the output could not be written: File too large")) << err;
}

// A watch ends by itself at the first output it cannot write, with the
// reason the system gave: a pipe whose reader has gone (as after '| head
// -1'), a full device. The machine changes at every look, so that there is
// always an event to write.
TEST_F(Safety, AWatchEndsWhenItsOutputCannotBeWritten)
{
    nlohmann::json description =
        nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
    for (const char* revision : {"B131", "B132", "B133", "B134", "B135", "B136", "B137", "B138"})
        description["script"].push_back({{"disk_revision", {{"disk", "hba0:disk0"}, {"revision", revision}}}});
    std::ofstream(dir / "changing.json") << description.dump();
    const struct {
        const char* output;  // "": a pipe whose reader has gone
        const char* options;
        const char* reason;
    } cases[] = {
        {"", "", "Broken pipe"},
        {"", "--json", "Broken pipe"},
        {"/dev/full", "", "No space left on device"},
        {"/dev/full", "--json", "No space left on device"},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.output[0] ? c.output : "closed pipe") + " " + c.options;
        int outPipe[2];
        ASSERT_EQ(pipe2(outPipe, O_CLOEXEC), 0);
        const int outFd = c.output[0] ? open(c.output, O_WRONLY | O_CLOEXEC) : dup(outPipe[1]);
        const int errFd = create("err");
        std::vector<std::string> args = {"changing.json", "watch", "--interval", "1"};
        if (c.options[0])
            args.push_back(c.options);
        const pid_t child = startSim(args, outFd, errFd);
        for (int end : {outPipe[0], outPipe[1], outFd, errFd})
            close(end);
        ASSERT_GE(child, 0);
        int status = 0;
        pid_t ended = 0;
        for (int wait = 0; wait < 300 && (ended = waitpid(child, &status, WNOHANG)) == 0; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << what << ": the watch did not end within 30 s";
            continue;
        }
        const std::string err = readFile(dir / "err");
        ASSERT_TRUE(WIFEXITED(status)) << what << ": killed by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << what << "\n" << err;
        EXPECT_TRUE(contains(err, std::string("the output could not be written: ") + c.reason)) << what << "\n" << err;
    }
}

// A second change waits for the first: while another process holds the
// change lock, neither a flash nor a controller's requery starts.
TEST_F(Safety, OneChangeAtATime)
{
    write("new.img", SimFirmwareImage(1, "B201", 100000, 7));
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    struct Case {
        const char* what;
        std::string command;
    } cases[] = {
        {"flash", "rack-server run " + id + " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img --yes"},
        {"requery", "info-server run " + INFO_A + " OPERATION_REQUERY_PHYSICAL_DEVICE"},
    };
    for (const Case& c : cases) {
        // The simulated machine's lock, as another vorn process would hold it.
        const int lock = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lock, 0);
        ASSERT_EQ(flock(lock, LOCK_EX), 0);
        // Released once the command says it waits.
        bool waited = false;
        std::thread release([this, lock, &waited]() {
            for (int i = 0; i < 1200 && !waited; ++i) {
                waited = contains(readFile(dir / ".stderr"), "waiting for another vorn process");
                if (!waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            flock(lock, LOCK_UN);
        });
        Outcome r = vornSim(state() + c.command + " </dev/null");
        release.join();
        close(lock);
        EXPECT_TRUE(waited) << c.what << "\n" << r.err;
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "waiting for another vorn process")) << c.what << "\n" << r.err;
        if (c.what == std::string("flash")) {
            EXPECT_EQ(revision(id), "B201");
        }
    }
}

// A change that waited for another reads the devices after the wait: it
// finds the drive, and the revision it runs, as the other change left them.
TEST_F(Safety, AChangeThatWaitedReadsTheDevicesAfterTheWait)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    write("new.img", SimFirmwareImage(1, "B301", 8u << 20, 7));
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    const pid_t first = startFlash(id, err);
    close(err);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(heldBy(first)) << "the first flash never took the change lock";
    write("second.img", SimFirmwareImage(1, "B302", 100000, 7));
    Outcome second = vornSim(state() + "rack-server run " + id +
                             " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image second.img --yes </dev/null");
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir / "err");
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    // On a loaded machine the first flash can end before the second
    // process has started: then nothing waited, and what follows holds
    // trivially. Said, not failed, since it depends on timing alone.
    if (!contains(second.err, "waiting for another vorn process"))
        std::cerr << "note: the first flash ended before the second one looked: nothing waited\n";
    EXPECT_TRUE(contains(second.out, "Firmware before: B301")) << second.out;
    EXPECT_TRUE(contains(second.out, "Firmware after: B302")) << second.out;
    EXPECT_EQ(revision(id), "B302");
}

// The batch is read whole before it runs: a line that a command of the
// batch puts into the file is not run. As root, a file that others can
// write is refused.
TEST_F(Safety, BatchRunsWhatItReadAndRefusesFilesOthersCanWrite)
{
    // discover --xml rewrites application.exe.xml, the batch's own file.
    const fs::path batch = dir / "application.exe.xml";
    std::ofstream(batch) << "discover --xml -o ID\n";
    chmod(batch.c_str(), 0600);
    Outcome once = vornSim("plain-server batch application.exe.xml");
    EXPECT_EQ(once.status, 0) << once.out << once.err;
    EXPECT_TRUE(contains(readFile(batch), "<ATTR_VALUE_TYPE_MOD_ROOT>"));

    std::ofstream(dir / "list") << "discover -o ID\n";
    chmod((dir / "list").c_str(), 0666);
    Outcome open = vornSim("plain-server batch list");
    if (geteuid() == 0) {
        EXPECT_EQ(open.status, 1) << open.out << open.err;
        EXPECT_TRUE(contains(open.err, "can be written by its group or by others")) << open.err;
        EXPECT_FALSE(contains(open.out, "MR:0")) << open.out;
    }
    // --xml after the first command is refused, not silently dropped.
    std::ofstream(dir / "list") << "discover -o ID\ndiscover --xml -o ID\n";
    chmod((dir / "list").c_str(), 0600);
    Outcome late = vornSim("plain-server batch list");
    EXPECT_EQ(late.status, 2) << late.out << late.err;
    EXPECT_TRUE(contains(late.err, "--xml takes effect only on the first command of a batch")) << late.err;
}

// As root, a batch file another user owns, or one reached through a
// symbolic link another user owns, is refused: its owner could have put
// any command in it. A file root owns, through root's own link, runs.
TEST_F(Safety, AsRootABatchFileRunsOnlyWhenRootOwnsItAndEveryLinkToIt)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root refuses batch files of other owners, and only root can give a "
                        "file to another user";
    const uid_t nobody = 65534;
    // A command that would change the drive, written by another user.
    write("sector", std::vector<unsigned char>(512, 0xA5));
    const std::string line = "run " + INFO_DRIVE + " OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 "
                             "--data-out " + (dir / "sector").string() + " --yes\n";
    std::ofstream(dir / "theirs") << line;
    ASSERT_EQ(chmod((dir / "theirs").c_str(), 0644), 0);
    ASSERT_EQ(chown((dir / "theirs").c_str(), nobody, nobody), 0);
    std::ofstream(dir / "mine") << line;
    ASSERT_EQ(chmod((dir / "mine").c_str(), 0600), 0);
    ASSERT_EQ(symlink("theirs", (dir / "root-link-to-theirs").c_str()), 0);
    ASSERT_EQ(symlink("mine", (dir / "their-link-to-mine").c_str()), 0);
    ASSERT_EQ(lchown((dir / "their-link-to-mine").c_str(), nobody, nobody), 0);
    // A folder reached through their link.
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "mine") << line;
    ASSERT_EQ(chmod((dir / "sub" / "mine").c_str(), 0600), 0);
    ASSERT_EQ(symlink("sub", (dir / "their-folder").c_str()), 0);
    ASSERT_EQ(lchown((dir / "their-folder").c_str(), nobody, nobody), 0);
    ASSERT_EQ(symlink("sub", (dir / "root-folder").c_str()), 0);

    struct Case {
        const char* file;
        const char* why;  // empty: runs
    } cases[] = {
        {"theirs", "is owned by user 65534, not root"},
        {"root-link-to-theirs", "is owned by user 65534, not root"},
        {"their-link-to-mine", "through the symbolic link"},
        {"their-folder/mine", "through the symbolic link"},
        {"root-folder/mine", ""},
        {"mine", ""},
    };
    for (const Case& c : cases) {
        Outcome r = vornSim("info-server -v batch " + std::string(c.file) + " </dev/null");
        if (*c.why == '\0') {
            EXPECT_EQ(r.status, 0) << c.file << "\n" << r.out << r.err;
            EXPECT_TRUE(contains(r.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << c.file << "\n" << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << c.file << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, c.why)) << c.file << "\n" << r.err;
        EXPECT_FALSE(contains(r.err, "SCSI(2A")) << c.file << "\n" << r.err;
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS")) << c.file << "\n" << r.out;
    }
}

// In a sticky folder anyone can write (as /tmp), another user planted
// links under the names of root's input files: to root-only files (a
// sector, a drive image, a controller image) and to a device node. Root's
// raw write, drive flash and controller flash follow none of them (the
// kernel's own open would not either, with fs.protected_symlinks on, as
// Debian has it), whatever this machine's setting: nothing is sent, and
// the refusal names the link. Root's own link there, and the other user's
// link in a folder only root writes, are followed.
TEST_F(Safety, AsRootNoInputFileIsReadThroughAnotherUsersLinkInAStickyFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "not run as root: only root can plant another user's link, and only root's reads matter";
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    const uid_t nobody = 65534;
    fs::create_directory(dir / "secret");
    ASSERT_EQ(chmod((dir / "secret").c_str(), 0700), 0);
    write("secret/sector", std::vector<unsigned char>(512, 0x5A));
    write("secret/drive.img", SimFirmwareImage(1, "B777", 100000, 7));
    write("secret/controller.img", SimFirmwareImage(3, "5.77", 8192, 7));
    fs::create_directory(dir / "sticky");
    ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
    const auto plant = [&](const std::string& name, const std::string& target, uid_t owner) {
        ASSERT_EQ(symlink(target.c_str(), (dir / name).c_str()), 0) << name;
        ASSERT_EQ(lchown((dir / name).c_str(), owner, owner), 0) << name;
    };
    for (const char* file : {"sector", "drive.img", "controller.img"}) {
        plant("sticky/their-" + std::string(file), "../secret/" + std::string(file), nobody);
        plant("sticky/root-" + std::string(file), "../secret/" + std::string(file), 0);
        plant("their-" + std::string(file), "secret/" + std::string(file), nobody);
    }
    plant("sticky/their-ptmx", "/dev/ptmx", nobody);

    struct Case {
        const char* what;
        std::string command;  // @ stands for the input file's name
        const char* sent;     // what the -v log shows of the data sent
        int refused;          // the exit status of a refusal
    } cases[] = {
        {"sector", "info-server -v run " + INFO_DRIVE +
                       " OPERATION_WRITE_SCSI_COMMAND --cdb 2a000000000000000100 --data-out @ --yes",
         "SCSI(2A", 2},
        {"drive.img", state() + "rack-server -v run " + id + " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image @ --yes",
         "SCSI(3B", 2},
        {"ptmx", state() + "rack-server -v run " + id + " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image @ --yes",
         "SCSI(3B", 2},
        {"controller.img", state() + "rack-server -v run AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE "
                                     "ATTR_NAME_FIRMWARE_FILE_NAME=@ --yes",
         "BMIC(D2", 1},
    };
    const auto with = [](std::string command, const fs::path& file) {
        return command.replace(command.find('@'), 1, file.string()) + " </dev/null";
    };
    for (const Case& c : cases) {
        const fs::path planted = dir / "sticky" / ("their-" + std::string(c.what));
        Outcome r = vornSim(with(c.command, planted));
        EXPECT_EQ(r.status, c.refused) << c.what << "\n" << r.out << r.err;
        EXPECT_FALSE(contains(r.err, c.sent)) << c.what << ": sent through the planted link";
        if (c.refused == 2) {
            EXPECT_TRUE(contains(r.err, "is reached through the symbolic link " + planted.string() +
                                            " (user 65534), which vorn does not follow"))
                << c.what << "\n" << r.err;
            EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS")) << c.what;
        } else {
            EXPECT_TRUE(contains(r.out, "ATTR_NAME_OPERATION_FAILURE_REASON_ERRNO = " + std::to_string(ELOOP)))
                << c.what << "\n" << r.out;
            EXPECT_TRUE(contains(r.err, "the firmware file " + planted.string() +
                                            " could not be read: it is reached through a symbolic link"))
                << c.what << "\n" << r.err;
        }
        if (std::string(c.what) == "ptmx")
            continue;
        // Root's own link in the sticky folder, the other user's in root's
        // folder: followed, and the data sent.
        for (const fs::path& followed :
             {dir / "sticky" / ("root-" + std::string(c.what)), dir / ("their-" + std::string(c.what))}) {
            Outcome sent = vornSim(with(c.command, followed));
            EXPECT_TRUE(contains(sent.err, c.sent)) << followed << "\n" << sent.out << sent.err;
        }
    }
}

// An image that another process still holds open for writing is refused,
// even while its writer has paused (its size does not change during the
// read); once the writer has closed it, it is flashed.
TEST_F(Safety, AnImageStillHeldOpenForWritingIsRefused)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    write("new.img", SimFirmwareImage(1, "B401", 100000, 7));
    const int writer = open((dir / "new.img").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string flash = state() + "rack-server run " + id + " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img --yes </dev/null";
    Outcome held = vornSim(flash);
    EXPECT_EQ(held.status, 2) << held.out << held.err;
    EXPECT_TRUE(contains(held.err, "is held open for writing by another process")) << held.err;
    EXPECT_FALSE(contains(held.out, "ATTR_NAME_STATUS")) << held.out;
    EXPECT_NE(revision(id), "B401");
    close(writer);
    Outcome closed = vornSim(flash);
    EXPECT_EQ(closed.status, 0) << closed.out << closed.err;
    EXPECT_EQ(revision(id), "B401");
}

// Device texts holding C1 controls, invisible or direction characters
// reach a terminal escaped from every output: the text lines, the JSON
// (as escapes a JSON reader turns back into the same text) and the debug
// XML dump (as character references).
TEST_F(Safety, EveryOutputEscapesControlAndDirectionCharacters)
{
    nlohmann::json machine = nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "hba-server.json"));
    // A model with a CSI (U+009B), a right-to-left override (U+202E), a
    // zero-width space (U+200B) and a byte order mark (U+FEFF).
    const std::string model = "S\xC2\x9B" "J\xE2\x80\xAE" "D\xE2\x80\x8B" "X\xEF\xBB\xBF";
    bool placed = false;
    std::function<void(nlohmann::json&)> place = [&](nlohmann::json& node) {
        if (node.is_object()) {
            if (node.contains("id") && node["id"] == "ahci:sata0") {
                node["model"] = model;
                placed = true;
            }
            for (auto& item : node.items())
                place(item.value());
        } else if (node.is_array()) {
            for (auto& item : node)
                place(item);
        }
    };
    place(machine);
    ASSERT_TRUE(placed);
    std::ofstream(dir / "odd.json") << machine.dump();
    const std::string m = "'" + (dir / "odd.json").string() + "' ";
    const char* const raw[] = {"\xC2\x9B", "\xE2\x80\xAE", "\xE2\x80\x8B", "\xEF\xBB\xBF"};

    Outcome json = vornSim(m + "discover --json --attributes");
    ASSERT_EQ(json.status, 0) << json.err;
    Outcome xml = vornSim(m + "discover --xml -o ID");
    ASSERT_EQ(xml.status, 0) << xml.err;
    const std::string dump = readFile(dir / "application.exe.xml");
    for (const char* bytes : raw) {
        EXPECT_FALSE(contains(json.out, bytes)) << "JSON";
        EXPECT_FALSE(contains(dump, bytes)) << "XML dump";
    }
    EXPECT_TRUE(contains(json.out, "S\\u009BJ\\u202ED\\u200BX\\uFEFF")) << json.out.substr(0, 2000);
    EXPECT_TRUE(contains(dump, "S&#x9B;J&#x202E;D&#x200B;X&#xFEFF;"));
    // A JSON reader gets the device's own text back.
    EXPECT_TRUE(contains(nlohmann::json::parse(json.out).dump(-1, ' ', false), model));
}

// The NVRAM dump is written as the debug XML dump is: never through a
// folder that is a symbolic link (its owner could point it elsewhere),
// never over another owner's file, and a refusal is told in the same words.
TEST_F(Safety, TheNvramDumpIsRefusedWhereTheXmlDumpIs)
{
    fs::create_directories(dir / "real");
    fs::create_directory_symlink("real", dir / "dirlink");
    const std::string dump = "enclosure-server run AC:2967214010 OPERATION_READ_NVRAM ATTR_NAME_BMIC_I2C_ID=5 "
                             "ATTR_NAME_OUTPUT_FILE_NAME=";
    Outcome linked = vornSim(dump + "dirlink/out.bin </dev/null");
    EXPECT_EQ(linked.status, 1) << linked.out << linked.err;
    EXPECT_TRUE(contains(linked.err, "the NVRAM dump could not be written to dirlink/out.bin: a folder on the way is "
                                     "a symbolic link, which is never followed"))
        << linked.err;
    EXPECT_FALSE(fs::exists(dir / "real" / "out.bin"));
    EXPECT_TRUE(fs::is_empty(dir / "real"));

    Outcome plain = vornSim(dump + "real/out.bin </dev/null");
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_EQ(fs::file_size(dir / "real" / "out.bin"), 256u);

    if (geteuid() == 0) {
        std::ofstream(dir / "theirs.bin") << "keep me";
        ASSERT_EQ(chown((dir / "theirs.bin").c_str(), 65534, 65534), 0);
        Outcome theirs = vornSim(dump + "theirs.bin </dev/null");
        EXPECT_EQ(theirs.status, 1) << theirs.out << theirs.err;
        EXPECT_TRUE(contains(theirs.err, "the NVRAM dump could not be written to theirs.bin: a file of another owner "
                                         "has that name; it was left as it is"))
            << theirs.err;
        EXPECT_EQ(readFile(dir / "theirs.bin"), "keep me");
    }
}

// Every other failure to write the NVRAM dump is told in words as well.
TEST_F(Safety, TheNvramDumpTellsWhyItWasNotWritten)
{
    std::ofstream(dir / "plain") << "x";
    fs::create_directories(dir / "real");
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"missing/out.bin", "could not be written to missing/out.bin: the folder does not exist"},
        {"", "could not be written: no file name was given (ATTR_NAME_OUTPUT_FILE_NAME is empty)"},
        {"real/", "could not be written to real/: the name ends in a folder, not a file name"},
        {"plain/out.bin", "could not be written to plain/out.bin: a name on the way is not a folder"},
    };
    for (const auto& c : cases) {
        Outcome r = vornSim("enclosure-server run AC:2967214010 OPERATION_READ_NVRAM ATTR_NAME_BMIC_I2C_ID=5 "
                            "ATTR_NAME_OUTPUT_FILE_NAME='" + std::string(c.name) + "' </dev/null");
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, std::string("vorn: the NVRAM dump ") + c.why)) << c.name << "\n" << r.err;
    }
    EXPECT_TRUE(fs::is_empty(dir / "real"));
}

// A refused first line of a batch switches nothing on for the lines after
// it: the debug XML dump it asked for is not written by later discoveries.
TEST_F(Safety, ARefusedFirstBatchLineDoesNotSwitchTheXmlDumpOn)
{
    std::ofstream(dir / "list") << "discover --xml --activate OPERATION_NO_SUCH_THING -o ID\ndiscover -o ID\n";
    chmod((dir / "list").c_str(), 0600);
    Outcome r = vornSim("info-server batch --keep-going list");
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "--activate: no module declared")) << r.err;
    EXPECT_TRUE(contains(r.out, "AC:2967214010")) << r.out;
    EXPECT_FALSE(fs::exists(dir / "application.exe.xml"));
}

// A signal that ends discover --xml while it writes the dump leaves no
// temporary file beside it: the dump has no name until it is complete.
TEST_F(Safety, ASignalDuringTheXmlDumpLeavesNoFileBehind)
{
    // Signals are sent at moments spread over the last part of the
    // command, where the dump is written.
    const auto started = std::chrono::steady_clock::now();
    Outcome whole = vornSim("rack-server discover --xml -o ID");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const long long total =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    fs::remove(dir / "application.exe.xml");
    const int tries = 12;
    for (int i = 0; i < tries; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execl(VORN_SIM_BIN, VORN_SIM_BIN, "rack-server", "discover", "--xml", "-o", "ID",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const long long at = total * 6 / 10 + total * 4 * i / (10 * tries);
        std::this_thread::sleep_for(std::chrono::microseconds(at));
        kill(child, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        for (const auto& entry : fs::directory_iterator(dir))
            ASSERT_FALSE(contains(entry.path().filename().string(), ".application.exe.xml."))
                << entry.path() << " left behind by a signal after " << at << " us";
    }
}

// The log: a raw ATA command on the direct SG_IO route is logged as the
// SCSI route logs; at -vv a reply that can hold passwords or keys (the
// controller's encryption sense) is not dumped, others still are.
TEST_F(Safety, TheLogShowsEveryRawCommandAndNoReplyThatCanHoldSecrets)
{
    Outcome ata = vornSim("hba-server -v run NONVLPD:89879673 OPERATION_SEND_ATA_COMMAND --ata "
                          "0000000000000000000000000000ec00 --data-in 512 </dev/null");
    EXPECT_EQ(ata.status, 0) << ata.out << ata.err;
    // ATA PASS-THROUGH(16) (85h) carrying IDENTIFY DEVICE (ECh, byte 14).
    const std::size_t begin = ata.err.find("SCSI(85");
    ASSERT_NE(begin, std::string::npos) << ata.err;
    const std::string cdb = ata.err.substr(begin, ata.err.find(')', begin) + 1 - begin);
    EXPECT_EQ(cdb.size(), std::string("SCSI(").size() + 32 + 1) << cdb;
    EXPECT_EQ(cdb.substr(cdb.size() - 5), "EC00)") << cdb;
    EXPECT_TRUE(contains(ata.err, cdb + "\n")) << ata.err;
    EXPECT_TRUE(contains(ata.err, cdb + " Status:OK")) << ata.err;

    const std::string dumpHeader = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
    Outcome secret = vornSim("info-server -vv run " + INFO_A +
                             " OPERATION_READ_BMIC_COMMAND --bmic 0x1E --data-in 512 --yes </dev/null");
    // (The simulated controller answers it with a check condition: exit 1.)
    const std::size_t sent = secret.err.find("SCSIPT(2600000000001E020000) Dir:In");
    ASSERT_NE(sent, std::string::npos) << secret.err;
    const std::string after = secret.err.substr(sent, secret.err.find("Status:OK", sent) - sent);
    EXPECT_FALSE(contains(after, dumpHeader)) << after;
    EXPECT_TRUE(contains(after, "Reply: 512 bytes (contents not logged")) << after;

    Outcome plain = vornSim("info-server -vv run " + INFO_A + " OPERATION_READ_BMIC_COMMAND --bmic 0x11 --data-in 512 </dev/null");
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_TRUE(contains(plain.err, dumpHeader)) << plain.err;
}

}  // namespace
