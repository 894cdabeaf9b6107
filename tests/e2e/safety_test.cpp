// Running as root on a machine that holds data: raw commands and changes
// ask first, input files are read once and whole, a change is not cut in
// half by a signal, one change runs at a time, and a batch runs only what
// it read before it started.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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
    void write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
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
// finish: the drive runs the new image, and the command ends with 128 plus
// the signal's number.
TEST_F(Safety, ASignalDuringAFlashWaitsForItToFinish)
{
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    const int signals[] = {SIGTERM, SIGHUP};
    const char* revisions[] = {"B101", "B102"};
    for (int i = 0; i < 2; ++i) {
        write("new.img", SimFirmwareImage(1, revisions[i], 2u << 20, 7));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            const int null = open("/dev/null", O_RDWR);
            const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null, 0);
            dup2(null, 1);
            dup2(err, 2);
            const std::string statePath = (dir / "S").string();
            execl(VORN_SIM_BIN, VORN_SIM_BIN, "--state", statePath.c_str(), "rack-server", "run", id.c_str(),
                  "OPERATION_WRITE_FLASH_PHYSICAL_DRIVE", "--image", "new.img", "--yes", static_cast<char*>(nullptr));
            _exit(127);
        }
        // The change is held once the lock names the process.
        bool held = false;
        for (int wait = 0; wait < 20000 && !held; ++wait) {
            std::ifstream lock(lockPath());
            std::string pid;
            std::getline(lock, pid);
            held = pid == std::to_string(child);
            if (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(held) << "the flash never took the change lock";
        kill(child, signals[i]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string err = readFile(dir / "err");
        ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << "\n" << err;
        EXPECT_EQ(WEXITSTATUS(status), 128 + signals[i]) << err;
        EXPECT_TRUE(contains(err, "finishes first")) << err;
        EXPECT_EQ(revision(id), revisions[i]) << err;
    }
}

// A second change waits for the first: while another process holds the
// change lock, the flash does not start.
TEST_F(Safety, OneChangeAtATime)
{
    write("new.img", SimFirmwareImage(1, "B201", 100000, 7));
    const std::string id = rackDrive();
    ASSERT_FALSE(id.empty());
    // The simulated machine's lock, as another vorn process would hold it.
    const int lock = open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // Released once the flash says it waits.
    bool waited = false;
    std::thread release([this, lock, &waited]() {
        for (int i = 0; i < 1200 && !waited; ++i) {
            waited = contains(readFile(dir / ".stderr"), "waiting for another vorn process");
            if (!waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        flock(lock, LOCK_UN);
    });
    Outcome flashed = vornSim(state() + "rack-server run " + id +
                              " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image new.img --yes </dev/null");
    release.join();
    close(lock);
    EXPECT_TRUE(waited) << flashed.err;
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    EXPECT_TRUE(contains(flashed.err, "waiting for another vorn process")) << flashed.err;
    EXPECT_EQ(revision(id), "B201");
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
    Outcome once = vornSim("info-server batch application.exe.xml");
    EXPECT_EQ(once.status, 0) << once.out << once.err;
    EXPECT_TRUE(contains(readFile(batch), "<ATTR_VALUE_TYPE_MOD_ROOT>"));

    std::ofstream(dir / "list") << "discover -o ID\n";
    chmod((dir / "list").c_str(), 0666);
    Outcome open = vornSim("info-server batch list");
    if (geteuid() == 0) {
        EXPECT_EQ(open.status, 1) << open.out << open.err;
        EXPECT_TRUE(contains(open.err, "can be written by its group or by others")) << open.err;
        EXPECT_FALSE(contains(open.out, "MR:0")) << open.out;
    }
    // --xml after the first command is refused, not silently dropped.
    std::ofstream(dir / "list") << "discover -o ID\ndiscover --xml -o ID\n";
    chmod((dir / "list").c_str(), 0600);
    Outcome late = vornSim("info-server batch list");
    EXPECT_EQ(late.status, 2) << late.out << late.err;
    EXPECT_TRUE(contains(late.err, "--xml takes effect only on the first command of a batch")) << late.err;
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
