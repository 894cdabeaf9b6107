// The looks a user runs right after a disk was reset (server machine).
// Each SCSI disk behind the machine's plain adapters (virtio SCSI with a
// world wide name, a serial only or neither; LSI 53C895A; LSI SAS 1068;
// VMware PVSCSI) is reset as `sg_reset -d` and `sg_reset -b` reset it
// (SG_SCSI_RESET, a logical unit reset, then a bus reset where the driver
// takes one: never escalated to a heavier reset), which leaves it a unit
// attention for the next command sent to it. With nothing settled first,
// `vorn discover` (every disk reset), `vorn show` of a disk's drive (one of
// each identity: a show is a whole look) and a look of a running `vorn
// watch` (every disk reset) meet it: each disk's drive and volume are
// listed as the look before the reset listed them, with every value it
// read and no mark, exit 0, and the watch reports nothing. Each group
// settles the disks (TEST UNIT READY until no unit attention is left)
// before it ends, so the groups after it meet none.
#include "kernelcheck.h"
#include "probesupport.h"
#include "vorntree.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <scsi/sg.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace Probe;

namespace {

// The kernel's "do not go on to a heavier reset" flag (include/uapi/scsi/sg.h);
// the C library's copy of the header stops before it.
#ifndef SG_SCSI_RESET_NO_ESCALATE
#define SG_SCSI_RESET_NO_ESCALATE 0x100
#endif

const char* const VORN = "/vorn/bin/vorn";

struct ResetKind
{
    const char* name;
    int value;
};
const ResetKind kResets[] = {{"device reset (sg_reset -d)", SG_SCSI_RESET_DEVICE},
                             {"bus reset (sg_reset -b)", SG_SCSI_RESET_BUS}};

struct Disk
{
    std::string sg, block, driver, bus, what;
    std::string identity;  // "world wide name", "serial only" or "nothing"
    std::string driveId, volumeId;
    nlohmann::json drive, volume;  // their attributes in the look before any reset
    bool takes[2] = {false, false};      // the driver takes each reset of kResets
    bool attention[2] = {false, false};  // and it leaves a unit attention
};

// 0 when the driver took the reset, else the errno it gave.
int Reset(const std::string& sg, int kind)
{
    const int fd = ::open(("/dev/" + sg).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return errno;
    int value = kind | SG_SCSI_RESET_NO_ESCALATE;
    const int error = ::ioctl(fd, SG_SCSI_RESET, &value) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// TEST UNIT READY's answer: "good", or the status and sense ("... 6/29/00").
std::string ReadyAnswer(const std::string& sg)
{
    const ScsiResult r = SgIoV3("/dev/" + sg, {0, 0, 0, 0, 0, 0}, 0);
    if (r.ok)
        return "good";
    const std::vector<uint8_t>& s = r.sense;
    unsigned key = 0, asc = 0, ascq = 0;
    if (s.size() > 3 && (s[0] & 0x7F) >= 0x72) {
        key = s[1] & 0x0F, asc = s[2], ascq = s[3];
    } else if (s.size() > 13) {
        key = s[2] & 0x0F, asc = s[12], ascq = s[13];
    }
    char text[24];
    std::snprintf(text, sizeof text, " %X/%02X/%02X", key, asc, ascq);
    return r.error + (s.empty() ? std::string() : std::string(text));
}

bool UnitAttention(const std::string& answer)
{
    return answer.find(" 6/") != std::string::npos;
}

// TEST UNIT READY until the disk has no unit attention left.
void Settle(const std::vector<Disk>& disks)
{
    for (const Disk& disk : disks)
        for (int i = 0; i < 8 && UnitAttention(ReadyAnswer(disk.sg)); ++i) {
        }
}

// The SCSI disks behind the plain adapters: not ATA (libata answers for
// those itself, and its reset is a link reset), not the MegaRAID adapter's
// virtual drive (not listed).
std::vector<Disk> DisksToReset()
{
    std::vector<Disk> disks;
    for (const std::string& sg : List("/sys/class/scsi_generic", "sg")) {
        const std::string device = "/sys/class/scsi_generic/" + sg + "/device";
        const std::vector<std::string> blocks = List(device + "/block", "sd");
        if (blocks.empty() || ReadText(device + "/vendor") == "ATA")
            continue;
        const std::string address = ScsiAddress(sg);
        const std::string host = address.substr(0, address.find(':'));
        Disk disk;
        disk.sg = sg;
        disk.block = blocks.front();
        disk.driver = ReadText("/sys/class/scsi_host/host" + host + "/proc_name");
        if (disk.driver == "megaraid_sas" || disk.driver == "scsi_debug")
            continue;
        disk.bus = address.substr(0, address.find(':', host.size() + 1));
        const std::string serial = trim(ToolValue(Run("sg_inq -p 0x80 /dev/" + sg), "Unit serial number"));
        const std::string naa = naaOf("/dev/" + sg);
        disk.identity = naa.empty() ? serial.empty() ? "nothing" : "serial only" : "world wide name";
        disk.what = sg + " (" + disk.block + ", " + disk.driver + " " + address + ", " +
                    (naa.empty() ? serial.empty() ? std::string("no serial, no world wide name")
                                                  : "serial " + serial + ", no world wide name"
                                 : "serial " + serial + ", world wide name " + naa) +
                    ")";
        disks.push_back(disk);
    }
    return disks;
}

struct Result
{
    int status = -1;
    std::string out, err;
};

// A vorn command: its standard output, its standard error and its exit status.
Result Vorn(const std::string& arguments)
{
    static const char errFile[] = "/tmp/vorn-reset-look.err";
    static const char marker[] = "\nvorn-exit=";
    Result r;
    r.out = Run(std::string(VORN) + " " + arguments + " 2>" + errFile + "; echo \"" + (marker + 1) + "$?\"");
    const std::string::size_type at = ("\n" + r.out).rfind(marker);
    if (at != std::string::npos) {
        r.status = std::atoi(r.out.c_str() + at + sizeof marker - 2);
        r.out.resize(at);
    }
    std::ifstream err(errFile);
    r.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return r;
}

// What a device's attributes after the reset lack or add against the look
// before it: "ATTR_NAME_X: 'a' -> 'b'" for each, empty when they agree.
std::string Differences(const nlohmann::json& before, const nlohmann::json& after)
{
    std::string out;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()))
            out += it.key() + ": " + it.value().dump() + " -> (gone); ";
        else if (after[it.key()] != it.value())
            out += it.key() + ": " + it.value().dump() + " -> " + after[it.key()].dump() + "; ";
    }
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            out += it.key() + ": (none) -> " + it.value().dump() + "; ";
    return out;
}

// A `vorn discover --json --attributes` look: its nodes by id; false, with
// why, when it gives no tree.
bool Look(std::map<std::string, nlohmann::json>& byId, Result& result)
{
    result = Vorn("discover --json --attributes");
    nlohmann::json tree = nlohmann::json::parse(result.out, nullptr, false);
    if (tree.is_discarded() || !tree.contains("root"))
        return false;
    std::vector<Node> nodes;
    collect(tree["root"], std::string(), nodes);
    byId.clear();
    for (const Node& node : nodes)
        byId[node.id] = node.attributes;
    return true;
}

std::string Said(const Result& r)
{
    return "exit " + std::to_string(r.status) + (r.err.empty() ? std::string() : ", stderr: " + r.err.substr(0, 600));
}

bool ServerMachine()
{
    if (!Env("VORN_SERVER_SATA_SERIALS").empty())
        return true;
    KernelCheck::Get().NoChecks("not the server machine");
    return false;
}

// The machine's disks to reset with the drive and volume the look before
// any reset lists for each (a disk not listed there fails its check and is
// left out), and what each reset does to each: whether the driver takes it
// and whether it leaves a unit attention (said as the TEST UNIT READY
// after it answers). Found once, by the first group that asks.
const std::vector<Disk>& Disks()
{
    static bool found = false;
    static std::vector<Disk> listed;
    if (found)
        return listed;
    found = true;
    std::vector<Disk> disks = DisksToReset();
    if (!KCHECK("disks behind the plain SCSI adapters", !disks.empty()))
        return listed;
    std::map<std::string, nlohmann::json> before;
    Result look;
    if (!KCHECK("vorn discover before any reset gives a tree", Look(before, look), Said(look)))
        return listed;
    for (Disk& disk : disks) {
        const std::string node = "/dev/" + disk.block;
        for (const auto& entry : before) {
            const nlohmann::json& a = entry.second;
            if (a.value("ATTR_NAME_TYPE", "") == "ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE" &&
                a.value("ATTR_NAME_DEVICE_NODE_NAME", "") == node)
                disk.driveId = entry.first, disk.drive = a;
            if (a.value("ATTR_NAME_TYPE", "") == "ATTR_VALUE_TYPE_STORAGE_VOLUME" &&
                a.value("ATTR_NAME_DRIVE_ACCESS_NAME", "") == node)
                disk.volumeId = entry.first, disk.volume = a;
        }
        if (!KCHECK(disk.what + ": a drive and a volume before any reset", !disk.driveId.empty() && !disk.volumeId.empty(),
                    "drive '" + disk.driveId + "', volume '" + disk.volumeId + "'"))
            continue;
        KernelCheck::Get().Note(disk.what + ": drive " + disk.driveId + ", volume " + disk.volumeId);
        listed.push_back(disk);
    }
    // Each reset once: a logical unit reset of each disk, a bus reset of
    // each bus (the kernel waits 10 s after one before it returns), then
    // TEST UNIT READY to each disk it reached.
    for (std::size_t k = 0; k < 2; ++k) {
        std::map<std::string, int> buses, errors;  // the errno of the reset of each bus, of each disk
        for (Disk& disk : listed) {
            if (kResets[k].value != SG_SCSI_RESET_BUS)
                errors[disk.sg] = Reset(disk.sg, kResets[k].value);
            else if (!buses.count(disk.bus))
                errors[disk.sg] = buses[disk.bus] = Reset(disk.sg, kResets[k].value);
            else
                errors[disk.sg] = buses[disk.bus];
            disk.takes[k] = errors[disk.sg] == 0;
        }
        for (Disk& disk : listed) {
            const std::string answer = disk.takes[k] ? ReadyAnswer(disk.sg) : std::string();
            disk.attention[k] = UnitAttention(answer);
            KernelCheck::Get().Note(disk.what + ": " +
                                    (!disk.takes[k] ? disk.driver + " does not take a " + kResets[k].name + ": " +
                                                          std::strerror(errors[disk.sg])
                                                    : std::string("after a ") + kResets[k].name +
                                                          " TEST UNIT READY answers " + answer));
        }
        Settle(listed);
    }
    return listed;
}

std::vector<Disk> Takers(const std::vector<Disk>& disks, std::size_t kind)
{
    std::vector<Disk> takers;
    for (const Disk& disk : disks)
        if (disk.takes[kind])
            takers.push_back(disk);
    if (takers.empty())
        KernelCheck::Get().Note(std::string("no driver takes a ") + kResets[kind].name);
    return takers;
}

// Resets each disk (a bus once): each is left a unit attention where its
// driver takes the reset and the device raises one.
void ResetAll(const std::vector<Disk>& disks, std::size_t kind)
{
    std::set<std::string> buses;
    for (const Disk& disk : disks)
        if (kResets[kind].value != SG_SCSI_RESET_BUS || buses.insert(disk.bus).second)
            Reset(disk.sg, kResets[kind].value);
}

}  // namespace

KERNEL_CHECK_GROUP(server_reset_discover)
{
    if (!ServerMachine())
        return;
    KREQUIRE("vorn is in the machine", Exists(VORN));
    const std::vector<Disk>& disks = Disks();
    std::set<std::string> identities;  // of the drives shown
    for (std::size_t kind = 0; kind < 2; ++kind) {
        const std::vector<Disk> takers = Takers(disks, kind);
        if (takers.empty())
            continue;
        const std::string after = std::string("after a ") + kResets[kind].name;
        // One look after every disk was reset.
        ResetAll(takers, kind);
        std::map<std::string, nlohmann::json> listed;
        Result look;
        const bool tree = Look(listed, look);
        KCHECK(after + ": vorn discover exits 0 with a tree", tree && look.status == 0, Said(look));
        for (const Disk& disk : takers) {
            const std::string then = after + ", vorn discover: " + disk.what;
            for (const auto& device :
                 {std::make_pair(disk.driveId, &disk.drive), std::make_pair(disk.volumeId, &disk.volume)}) {
                const auto it = listed.find(device.first);
                if (KCHECK(then + ": " + device.first + " listed", it != listed.end()))
                    KCHECK(then + ": " + device.first + " with every value",
                           Differences(*device.second, it->second).empty(), Differences(*device.second, it->second));
            }
        }
        Settle(disks);
        // `vorn show` of a drive, its disk reset right before: a disk of each
        // identity (a world wide name, a serial only, nothing: what the
        // reader goes by) that meets a unit attention, and one at least
        // after each kind of reset. A show looks as discover does, a look
        // each, so not every disk.
        std::vector<Disk> shows;
        for (const Disk& disk : takers)
            if (disk.attention[kind] && identities.insert(disk.identity).second)
                shows.push_back(disk);
        for (const Disk& disk : takers)
            if (disk.attention[kind] && shows.empty())
                shows.push_back(disk);
        for (const Disk& disk : shows) {
            ResetAll({disk}, kind);
            const Result show = Vorn("show " + disk.driveId + " --json");
            nlohmann::json shown = nlohmann::json::parse(show.out, nullptr, false);
            const std::string then = after + ", vorn show " + disk.driveId + " (" + disk.what + ")";
            if (KCHECK(then + ": exit 0 with its attributes",
                       show.status == 0 && !shown.is_discarded() && shown.contains("attributes"),
                       Said(show) + ", stdout: " + show.out.substr(0, 300)))
                KCHECK(then + ": every value", Differences(disk.drive, shown["attributes"]).empty(),
                       Differences(disk.drive, shown["attributes"]));
            Settle(disks);
        }
    }
    Settle(disks);
}

namespace {

// `vorn -v watch --interval 1 --json`, its events and its log in files; its
// looks counted from the log (one "Reenumerate Complete" each: the library's
// start, the watch's first look, then one a poll). It starts with the
// signals' default actions and none blocked, whatever the checks before it
// left in this process.
class Watch
{
public:
    Watch()
    {
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, kEvents, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&files, 2, kLog, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const char* const argv[] = {VORN, "-v", "watch", "--interval", "1", "--json", nullptr};
        const int error = posix_spawn(&m_pid, VORN, &files, &attributes, const_cast<char* const*>(argv), environ);
        if (error != 0) {
            m_pid = -1;
            m_status = error;
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&files);
    }
    ~Watch() { stop(); }

    unsigned looks() const
    {
        std::ifstream in(kLog);
        std::string line;
        unsigned n = 0;
        while (std::getline(in, line))
            n += line.find("Reenumerate Complete") != std::string::npos;
        return n;
    }

    // Waits until the watch's log counts `n` looks, saying each as it ends
    // (and every 20 s without one); false when the watch ended or `seconds`
    // went by first.
    bool waitFor(unsigned n, unsigned seconds)
    {
        const auto start = std::chrono::steady_clock::now();
        auto said = start;
        unsigned seen = looks();
        while (seen < n) {
            if (!running())
                return false;
            const auto now = std::chrono::steady_clock::now();
            if (now - start > std::chrono::seconds(seconds))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const unsigned count = looks();
            if (count != seen || now - said > std::chrono::seconds(20)) {
                KernelCheck::Get().Note(
                    "watch: " + std::to_string(count) + " looks ended after " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - start).count()) + " s");
                said = now;
            }
            seen = count;
        }
        return true;
    }

    // The events written since the last call.
    std::string events()
    {
        std::ifstream in(kEvents);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string fresh = all.size() > m_read ? all.substr(m_read) : std::string();
        m_read = all.size();
        return fresh;
    }

    // How it ended (or not) and the last lines of its log, for a failure.
    std::string state() const
    {
        std::ifstream in(kLog);
        std::vector<std::string> last;
        std::string line;
        while (std::getline(in, line)) {
            last.push_back(line);
            if (last.size() > 12)
                last.erase(last.begin());
        }
        std::string text = m_pid <= 0 ? "not started (" + std::string(std::strerror(m_status)) + ")"
                           : m_exited ? "ended, wait status " + std::to_string(m_status)
                                      : std::string("running");
        text += "; its log ends:";
        for (const std::string& l : last)
            text += "\n  " + l;
        return text;
    }

    // Ends it: SIGTERM, SIGKILL when it is still there 20 s later.
    void stop()
    {
        if (m_pid <= 0 || m_exited)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 200 && running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            m_exited = true;
        }
    }

private:
    bool running()
    {
        if (m_pid <= 0 || m_exited)
            return false;
        const pid_t ended = ::waitpid(m_pid, &m_status, WNOHANG);
        m_exited = ended == m_pid || (ended < 0 && errno == ECHILD);
        return !m_exited;
    }

    static constexpr const char* kEvents = "/tmp/vorn-reset-watch.out";
    static constexpr const char* kLog = "/tmp/vorn-reset-watch.log";
    pid_t m_pid = -1;
    int m_status = 0;
    bool m_exited = false;
    std::size_t m_read = 0;
};

}  // namespace

KERNEL_CHECK_GROUP(server_reset_watch)
{
    if (!ServerMachine())
        return;
    KREQUIRE("vorn is in the machine", Exists(VORN));
    const std::vector<Disk>& disks = Disks();
    if (disks.empty())
        return;
    // One watch for both resets. Its first look and one more: it is
    // polling. The disks are reset right as a look ends, so the next look
    // starts after the reset.
    Watch watch;
    KREQUIRE("vorn watch runs its first looks", watch.waitFor(3, 120), watch.state());
    for (std::size_t kind = 0; kind < 2; ++kind) {
        const std::vector<Disk> takers = Takers(disks, kind);
        if (takers.empty())
            continue;
        const std::string then = std::string("after a ") + kResets[kind].name + ", a look of vorn watch";
        // A look more first: what the look after the last reset found
        // again is out before this reset.
        KREQUIRE(then + ": the watch looks before the reset", watch.waitFor(watch.looks() + 1, 120), watch.state());
        watch.events();
        const unsigned ended = watch.looks();
        ResetAll(takers, kind);
        // The look after the reset, and the one after it: the events of
        // the first are out by the time the second ends.
        KREQUIRE(then + ": the watch looks again", watch.waitFor(ended + 2, 120), watch.state());
        const std::string events = watch.events();
        for (const Disk& disk : takers) {
            std::string about;
            for (const std::string& line : Split(events, '\n'))
                if (line.find("\"" + disk.driveId + "\"") != std::string::npos ||
                    line.find("\"" + disk.volumeId + "\"") != std::string::npos)
                    about += line + "\n";
            KCHECK(then + " reports nothing of " + disk.what, about.empty(), about);
        }
        KCHECK(then + " reports nothing at all", events.empty(), events.substr(0, 1500));
        Settle(disks);
    }
    watch.stop();
    Settle(disks);
}
