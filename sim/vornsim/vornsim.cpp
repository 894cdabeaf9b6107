// vorn-sim: runs the client on a simulated machine, for the whole-program
// tests. Test-only: built beside vorn, never installed.
//
//   vorn-sim [--sim-log FILE] [--state FILE] [--reboot] [--end-with-script] MACHINE [vorn arguments]
//
// MACHINE is the name of a machine of sim/machines ("rack-server") or the
// path of a JSON description (any argument holding a '/' or ending in
// ".json"). The machine's platform is installed, then flash() of the
// libsetup.so beside this executable runs the vorn arguments, exactly as
// vorn would. With --sim-log, what reached each array-controller model is
// written to FILE afterwards, one command a line, three fields separated by
// tabs: controller id, route ("CCISS_PASSTHRU", "RAW SRB", ...), CDB bytes
// in hexadecimal separated by blanks; then what reached each NVMe
// controller, four fields: its id, "NVME ADMIN", the opcode, and command
// dwords 10 and 11 in hexadecimal separated by a blank; then, in the
// controllers' form, the log of each device a scripted step replaced at
// its place: what reached it before the step under "before:ID", what
// reached the replacement under "replaced:ID". With --state, the models' state
// (firmware revisions and what they keep of an update, sim/inc/simstate.h)
// is loaded from FILE when it exists, before the client runs, and saved to
// it afterwards: successive runs see one machine. Loading is no reset.
// While a change holds the lock, what each command changed is written as it
// happens: a run killed half way leaves what its devices had taken.
// Both files are written as root writes its own (a new private file renamed
// over the name, never through a link), and the machine file is read once.
// With --reboot, the machine is rebooted after its state is loaded and
// before the vorn arguments run (Sim::Machine::Reboot: each controller's
// pending firmware becomes the running one, then the drive updates it
// queued run; NVMe controllers activate their pending slot, disks and
// enclosure processors the image mode 0Eh saved); without vorn arguments, it is only rebooted. With
// --end-with-script, the client is interrupted once the machine's script
// has been looked at to its end (see simscripthook.h): 'watch' then reports
// every look of the script and stops. With --script-during-change N, the
// machine's next scripted step is applied at one moment of a run's
// operation instead (Core::SysMod::ChangeNodes): 0 once its discovery is
// done, before its first command; N before the operation opens a node for
// the N-th time (its N-th command), so that its nodes can move between two
// of its commands; with a list of moments (N1,N2,...), the first run of a
// batch gets its step at N1, the second at N2, and so on, each once. With
// --script-before-change, the next step is also
// applied when a run begins, before its discovery (a batch whose runs each
// replace a device puts back the one the run before replaced). With --sim-moments FILE, each moment of a run's change
// is written to FILE with how many commands had reached the machine's
// models by then ("moment", N, that count, tab-separated), then every
// model's log with each command's place in that count ("log", the model's
// kind, its id, the place, the route, the bytes it carried out, the CDB in
// hexadecimal): a test reads which of a device's commands came after which
// moment, to replace it at the moment it chooses; it is written again each
// time a change lets the change lock go, so that a run a signal ends once
// its change is over leaves it too. With --signal-at-moment N[:SIGNAL], the
// signal (by number, one whose default action ends a process; SIGINT when
// none is given) is sent to the process at
// that moment of a run's change (counted as --script-during-change counts),
// as a Ctrl-C or a kill would arrive then. With --signal-at-command
// ID@N[:SIGNAL], the signal is sent once the model ID (as --sim-moments
// names it) has answered its N-th command (its N-th line there), before the
// request that carried it returns to its sender: a stop that comes while
// that command is in flight (the question who a device is, on a slow
// device), counted by the device that answers, so that the threads of a
// parallel flash do not move it.
// With --handle-signals, this program takes SIGINT, SIGTERM, SIGHUP and
// SIGQUIT with a handler of its own, as a program that links the library
// and handles them does, and says on standard error how many each took.
#include "changenodes.h"
#include "flash.h"
#include "privatefileoutputstream.h"
#include "walkedpath.h"
#include "simmachine.h"
#include "simscripthook.h"
#include "simsgio.h"
#include "simstate.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* USAGE = "usage: vorn-sim [--sim-log FILE] [--state FILE] [--reboot] [--end-with-script] "
                    "[--script-during-change N] [--script-before-change] [--sim-moments FILE] [--signal-at-moment N[:SIGNAL]] "
                    "[--signal-at-command ID@N[:SIGNAL]] [--handle-signals] MACHINE [vorn arguments]\n"
                    "  --reboot  reboot the machine (after loading --state) before the vorn arguments run\n"
                    "  --end-with-script  interrupt the client once the machine's script has been looked at to "
                    "its end\n"
                    "  --script-during-change N  apply the machine's next scripted step at an operation's N-th command "
                    "(0: once its discovery is done); N1,N2,... one moment for each run of a batch\n"
                    "  --script-before-change  apply the next scripted step before each run's discovery too\n"
                    "  --sim-moments FILE  write each moment of a change and every model's log, in the order of "
                    "arrival, to FILE\n"
                    "  --signal-at-moment N[:SIGNAL]  send the signal (SIGINT when none is given) to this process "
                    "at that moment of a change (as --script-during-change counts); SIGNAL is the number of one "
                    "whose default action ends a process (1 to 16, 24 to 27, 29 to 31, or real-time), as a "
                    "Ctrl-C or a kill would end the run\n"
                    "  --signal-at-command ID@N[:SIGNAL]  send the signal once the model ID (as --sim-moments names "
                    "it) has answered its N-th command, while that command's request is still under way\n"
                    "  --handle-signals  take SIGINT, SIGTERM, SIGHUP and SIGQUIT with a handler of this program's "
                    "own (as a program that links the library and handles them), and say how many each took\n";

// Whether signal `number` ends a process at its default action, as the
// signals a user ends a run with do: not 0 (no signal), nor those whose
// default is to stop the process (it would hang there) or to do nothing,
// nor the C library's own between the standard and the real-time ones.
bool endsAProcess(int number)
{
    switch (number) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
        return false;
    default:
        return number > 0 && (number < 32 || (number >= SIGRTMIN && number <= SIGRTMAX));
    }
}

bool isPath(const std::string& machine)
{
    return machine.find('/') != std::string::npos ||
           (machine.size() > 5 && machine.compare(machine.size() - 5, 5, ".json") == 0);
}

// One line of the log: who, the route, the CDB in hexadecimal.
void logLine(std::ostringstream& text, const std::string& who, const Sim::CommandRecord& record)
{
    text << who << '\t' << record.route << '\t';
    char byte[4];
    for (size_t i = 0; i < record.cdb.size(); ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", record.cdb[i]);
        text << byte;
    }
    text << '\n';
}

// Written as root writes its own files (Core::PrivateFileOutputStream): a
// new private file renamed over the name, never through a link or into a
// file of another user planted there.
bool writeLog(Sim::Machine& machine, const std::string& path)
{
    std::ostringstream text;
    for (const std::string& id : machine.ControllerIds()) {
        std::shared_ptr<Sim::ArrayController> controller = machine.Controller(id);
        if (!controller)
            continue;
        for (const Sim::CommandRecord& record : controller->Log())
            logLine(text, id, record);
    }
    for (const auto& nvme : machine.NvmeControllers()) {
        for (const Sim::CommandRecord& record : nvme.second->Log()) {
            char words[40];
            const auto value = [&record](const char* name) {
                const auto found = record.values.find(name);
                return found == record.values.end() ? 0ULL : static_cast<unsigned long long>(found->second);
            };
            std::snprintf(words, sizeof words, "%02llX\t%08llX %08llX", value("opcode"), value("cdw10"),
                          value("cdw11"));
            text << nvme.first << '\t' << record.route << '\t' << words << '\n';
        }
    }
    for (const Sim::Machine::Replaced& logged : machine.ReplacedLogs())
        logLine(text, (logged.afterwards ? "replaced:" : "before:") + logged.id, logged.record);
    Core::PrivateFileOutputStream out(path);
    const std::string written = text.str();
    out.Accept(written.data(), written.size());
    return out.commit();
}

Sim::Machine* g_machine = nullptr;
std::string g_statePath;

// The moment of a change at which the next scripted step is applied; none
// when negative.
long g_changeMoment = -1;

// --script-during-change N1,N2,...: the moment of each run of a batch (the
// first run's, the second's, ...) at which its step is applied, once. A
// run that ends before its moment gets its step at the next run's
// beginning, before anything else, so the steps after it stay in their
// runs; the moments file names it ("missed", the run's number from 0).
std::vector<unsigned long> g_runMoments;
long g_run = -1;
bool g_runStepPending = false;
std::vector<long> g_missed;

// The moment of a change at which a signal is sent, none when negative, and
// the signal.
long g_signalMoment = -1;
int g_signalAtMoment = SIGINT;

// --signal-at-command: the model and its command (from 1) once answered
// which the signal is sent, none when 0; the signal; whether it was sent.
std::string g_signalModel;
std::uint64_t g_signalCommand = 0;
int g_signalAtCommand = SIGINT;
std::atomic<bool> g_signalCommandSent{false};

// --handle-signals: the signals this program's own handler took.
const int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<int> g_handledCounts[sizeof kHandled / sizeof kHandled[0]];

extern "C" void countHandled(int signal)
{
    for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i)
        if (kHandled[i] == signal)
            ++g_handledCounts[i];
}

// The moments seen, each with how many commands had reached the models by
// then (--sim-moments). A parallel flash's workers open their nodes at
// once: the list is taken under its mutex.
bool g_traceMoments = false;
std::mutex g_momentsMutex;
std::vector<std::pair<unsigned long, std::uint64_t>> g_moments;
// Where each run began (its recording, before its discovery), by the same
// count.
std::vector<std::uint64_t> g_runs;

// --script-before-change: the next step is applied before each run's
// discovery too, so that a batch can put back what the run before replaced.
bool g_stepBeforeChange = false;

void changeMoment(unsigned long moment)
{
    if (moment == Core::SysMod::ChangeNodes::RECORDING_BEGINS) {
        if (g_traceMoments)
            g_runs.push_back(Sim::CommandLog::Taken());
        if (!g_runMoments.empty()) {
            if (g_runStepPending) {
                g_machine->AdvanceScript();
                g_missed.push_back(g_run);
            }
            ++g_run;
            g_runStepPending = static_cast<std::size_t>(g_run) < g_runMoments.size();
        }
        if (g_stepBeforeChange)
            g_machine->AdvanceScript();
        return;
    }
    if (g_traceMoments) {
        const std::lock_guard<std::mutex> lock(g_momentsMutex);
        g_moments.emplace_back(moment, Sim::CommandLog::Taken());
    }
    if (g_runStepPending && moment == g_runMoments[static_cast<std::size_t>(g_run)]) {
        g_runStepPending = false;
        g_machine->AdvanceScript();
    }
    if (g_changeMoment >= 0 && moment == static_cast<unsigned long>(g_changeMoment))
        g_machine->AdvanceScript();
    if (g_signalMoment >= 0 && moment == static_cast<unsigned long>(g_signalMoment))
        ::kill(::getpid(), g_signalAtMoment);
}

bool writeMoments(Sim::Machine& machine, const std::string& path)
{
    std::ostringstream text;
    {
        const std::lock_guard<std::mutex> lock(g_momentsMutex);
        for (const auto& moment : g_moments)
            text << "moment\t" << moment.first << '\t' << moment.second << '\n';
    }
    for (std::size_t run = 0; run < g_runs.size(); ++run)
        text << "run\t" << run << '\t' << g_runs[run] << '\n';
    for (long run : g_missed)
        text << "missed\t" << run << '\n';
    if (g_runStepPending)
        text << "missed\t" << g_run << '\n';
    for (const Sim::Machine::ModelLog& model : machine.ModelLogs())
        for (const Sim::CommandRecord& record : *model.log) {
            text << "log\t" << model.kind << '\t' << model.id << '\t' << record.sequence << '\t' << record.route
                 << '\t' << record.dataOutLength << '\t';
            char byte[4];
            for (size_t i = 0; i < record.cdb.size(); ++i) {
                std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", record.cdb[i]);
                text << byte;
            }
            // A command without a CDB (a CSMI request) by its control code.
            if (record.cdb.empty() && record.Value("code") != ~0ULL)
                text << "code " << record.Value("code");
            text << '\n';
        }
    Core::PrivateFileOutputStream out(path);
    const std::string written = text.str();
    out.Accept(written.data(), written.size());
    return out.commit();
}

// The SIGINT the end of the machine's script sends (--end-with-script) ends
// the watch, not the process: taken by a handler of its own once the call
// hands it back.
extern "C" void scriptEndTaken(int) {}

// --sim-moments: where the moments go.
std::string g_momentsPath;

// The state as this process last read or wrote it: a process whose models
// still hold it changed nothing and writes nothing.
std::string g_stateSeen;

// While a change holds the lock, what each command changed is written as
// it happens, so that a process killed half way leaves the state its
// devices had reached, as a real machine would keep it. The models' change
// count tells which commands changed anything.
std::atomic<bool> g_inChange{false};
std::atomic<std::uint64_t> g_generationWritten{0};

void afterCommand()
{
    // Still inside the sender's request: the signal waits for it to end,
    // as one that came while the device answered would.
    if (g_signalCommand != 0 && !g_signalCommandSent)
        for (const Sim::Machine::ModelLog& model : g_machine->ModelLogs())
            if (model.id == g_signalModel && model.log->size() >= g_signalCommand && !g_signalCommandSent.exchange(true))
                ::kill(::getpid(), g_signalAtCommand);
    if (g_statePath.empty())
        return;
    const std::uint64_t generation = Sim::StateGeneration();
    if (!g_inChange || generation == g_generationWritten)
        return;
    std::string error;
    if (!Sim::SaveState(*g_machine, g_statePath, &error))
        std::fprintf(stderr, "vorn-sim: state: %s\n", error.c_str());
    g_generationWritten = generation;
}

// The lock hooks run in the calling thread with this program's own signal
// mask: what they write (the state, the moments) fails in words past a
// file-size limit or into a closed pipe, as the call's own output does.
// The signals such a write raises are blocked while they write and taken
// back after, unless one was already pending.
class WriteSignalsHeld {
public:
    WriteSignalsHeld()
    {
        sigemptyset(&m_signals);
        sigaddset(&m_signals, SIGPIPE);
        sigaddset(&m_signals, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &m_signals, &m_before);
        sigpending(&m_pending);
    }
    ~WriteSignalsHeld()
    {
        for (int signal : {SIGPIPE, SIGXFSZ}) {
            if (sigismember(&m_pending, signal) || sigismember(&m_before, signal))
                continue;
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            const timespec now = {0, 0};
            while (sigtimedwait(&one, nullptr, &now) > 0) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
    }
    WriteSignalsHeld(const WriteSignalsHeld&) = delete;
    WriteSignalsHeld& operator=(const WriteSignalsHeld&) = delete;

private:
    sigset_t m_signals, m_before, m_pending;
};

void reloadState()
{
    const WriteSignalsHeld held;
    std::string error;
    if (!Sim::LoadState(*g_machine, g_statePath, &error))
        std::fprintf(stderr, "vorn-sim: state: %s\n", error.c_str());
    g_stateSeen = Sim::StateText(*g_machine);
    g_generationWritten = Sim::StateGeneration();
    g_inChange = true;
}

void saveState()
{
    const WriteSignalsHeld held;
    g_inChange = false;
    std::string error;
    if (!g_momentsPath.empty() && !writeMoments(*g_machine, g_momentsPath))
        std::fprintf(stderr, "vorn-sim: the moments could not be written to %s\n", g_momentsPath.c_str());
    // A state that could not be written is written again at exit (and
    // said again if that fails too).
    if (!Sim::SaveState(*g_machine, g_statePath, &error))
        std::fprintf(stderr, "vorn-sim: state: %s\n", error.c_str());
    else
        g_stateSeen = Sim::StateText(*g_machine);
}

// The state is written at exit only when the models changed since it was
// last read or written (a reboot, a scripted step), or when no process has
// written it yet, and under the lock the changes take, so that it never
// lands in the middle of another process's change; what another process
// changed meanwhile is its own to keep, and what this one changed outside a
// change is written over it.
bool saveStateAtExit(std::string& error)
{
    const bool changed = Sim::StateText(*g_machine) != g_stateSeen;
    struct stat status;
    if (!changed && ::stat(g_statePath.c_str(), &status) == 0)
        return true;
    const std::string lockPath = g_statePath + ".lock";
    // Opened as the change lock itself is (the client's change guard).
    const int lock =
        Common::WalkedPath(lockPath, Common::WalkedPath::TRUSTED_LINKS).open(O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY, 0600);
    struct stat lockStatus;
    if (lock < 0 || ::fstat(lock, &lockStatus) != 0 || !S_ISREG(lockStatus.st_mode) ||
        lockStatus.st_uid != ::geteuid()) {
        error = "cannot open " + lockPath + ": " +
                (lock < 0 ? std::string(std::strerror(errno)) : std::string("it is not a regular file of this user's own"));
        if (lock >= 0)
            ::close(lock);
        return false;
    }
    while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    const bool saved = (!changed && ::stat(g_statePath.c_str(), &status) == 0) ||
                       Sim::SaveState(*g_machine, g_statePath, &error);
    ::flock(lock, LOCK_UN);
    ::close(lock);
    return saved;
}

}  // namespace

int main(int argc, char** argv)
{
    int next = 1;
    std::string logPath;
    std::string statePath;
    std::string momentsPath;
    bool reboot = false;
    bool endWithScript = false;
    bool handleSignals = false;
    while (next < argc && (std::strcmp(argv[next], "--sim-log") == 0 || std::strcmp(argv[next], "--state") == 0 ||
                           std::strcmp(argv[next], "--reboot") == 0 ||
                           std::strcmp(argv[next], "--end-with-script") == 0 ||
                           std::strcmp(argv[next], "--sim-moments") == 0 ||
                           std::strcmp(argv[next], "--script-before-change") == 0 ||
                           std::strcmp(argv[next], "--script-during-change") == 0 ||
                           std::strcmp(argv[next], "--signal-at-moment") == 0 ||
                           std::strcmp(argv[next], "--signal-at-command") == 0 ||
                           std::strcmp(argv[next], "--handle-signals") == 0)) {
        if (std::strcmp(argv[next], "--reboot") == 0) {
            reboot = true;
            ++next;
            continue;
        }
        if (std::strcmp(argv[next], "--script-before-change") == 0) {
            g_stepBeforeChange = true;
            ++next;
            continue;
        }
        if (std::strcmp(argv[next], "--handle-signals") == 0) {
            handleSignals = true;
            ++next;
            continue;
        }
        if (std::strcmp(argv[next], "--end-with-script") == 0) {
            endWithScript = true;
            ++next;
            continue;
        }
        if (next + 1 >= argc || argv[next + 1][0] == '\0') {
            std::fputs(USAGE, stderr);
            return 2;
        }
        if (std::strcmp(argv[next], "--script-during-change") == 0) {
            const std::string moments = argv[next + 1];
            std::vector<unsigned long> each;
            for (std::size_t from = 0; from <= moments.size();) {
                const std::size_t comma = std::min(moments.find(',', from), moments.size());
                const std::string moment = moments.substr(from, comma - from);
                if (moment.empty() || moment.size() > 6 || moment.find_first_not_of("0123456789") != std::string::npos) {
                    std::fputs(USAGE, stderr);
                    return 2;
                }
                each.push_back(std::stoul(moment));
                from = comma + 1;
            }
            if (each.size() == 1)
                g_changeMoment = static_cast<long>(each[0]);
            else
                g_runMoments = each;
            next += 2;
            continue;
        }
        if (std::strcmp(argv[next], "--signal-at-moment") == 0 || std::strcmp(argv[next], "--signal-at-command") == 0) {
            const bool atCommand = std::strcmp(argv[next], "--signal-at-command") == 0;
            std::string moment = argv[next + 1];
            std::string model;
            if (atCommand) {
                const std::string::size_type at = moment.rfind('@');
                if (at == std::string::npos || at == 0) {
                    std::fputs(USAGE, stderr);
                    return 2;
                }
                model = moment.substr(0, at);
                moment = moment.substr(at + 1);
            }
            const std::string::size_type colon = moment.find(':');
            const std::string number = colon == std::string::npos ? std::to_string(SIGINT) : moment.substr(colon + 1);
            moment = moment.substr(0, colon);
            if (moment.empty() || moment.size() > 6 || moment.find_first_not_of("0123456789") != std::string::npos ||
                number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos) {
                std::fputs(USAGE, stderr);
                return 2;
            }
            const int signal = std::stoi(number);
            if (!endsAProcess(signal)) {
                std::fprintf(stderr,
                             "vorn-sim: %s: signal %d does not end a process at its default action "
                             "(0 is no signal; 17, 18, 23 and 28 do nothing, 19 to 22 stop the process, 32 and 33 "
                             "are the C library's, none is above %d): give one that ends the run, as 2 (a Ctrl-C) "
                             "or 15 (a kill) do\n",
                             argv[next], signal, static_cast<int>(SIGRTMAX));
                return 2;
            }
            if (atCommand) {
                g_signalModel = model;
                g_signalCommand = std::stoull(moment);
                g_signalAtCommand = signal;
                if (g_signalCommand == 0) {
                    std::fputs("vorn-sim: --signal-at-command: a model's commands are numbered from 1\n", stderr);
                    return 2;
                }
            } else {
                g_signalMoment = std::stol(moment);
                g_signalAtMoment = signal;
            }
            next += 2;
            continue;
        }
        if (std::strcmp(argv[next], "--sim-moments") == 0)
            momentsPath = argv[next + 1];
        else
            (std::strcmp(argv[next], "--sim-log") == 0 ? logPath : statePath) = argv[next + 1];
        next += 2;
    }
    if (next >= argc) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string name = argv[next++];

    std::string error;
    std::unique_ptr<Sim::Machine> machine =
        isPath(name) ? Sim::Machine::FromFile(name, &error) : Sim::Machine::Named(name, &error);
    if (!machine) {
        std::fprintf(stderr, "vorn-sim: machine '%s': %s\n", name.c_str(), error.c_str());
        return 2;
    }
    if (!statePath.empty() && !Sim::LoadState(*machine, statePath, &error)) {
        std::fprintf(stderr, "vorn-sim: state: %s\n", error.c_str());
        return 2;
    }
    g_stateSeen = Sim::StateText(*machine);
    // Changes wait for each other only on the same simulated machine: the
    // lock sits beside the state file, and a machine without one shares
    // nothing with another process.
    setChangeLockPath(statePath.empty() ? "" : (statePath + ".lock").c_str());
    // A real machine is one for every process: a change that waited for
    // another sees what the other left. The state is read again once the
    // lock is taken and written before it is let go.
    g_machine = machine.get();
    g_statePath = statePath;
    if (!statePath.empty())
        setChangeLockHooks(reloadState, saveState);
    if (!statePath.empty() || g_signalCommand != 0)
        machine->Platform().SetAfterCommand(afterCommand);
    machine->Install();
    if (reboot)
        machine->Reboot();
    HookMachineScript(*machine, endWithScript);
    if (endWithScript) {
        struct sigaction taken;
        std::memset(&taken, 0, sizeof taken);
        taken.sa_handler = scriptEndTaken;
        sigaction(SIGINT, &taken, nullptr);
    }
    if (handleSignals) {
        struct sigaction counted;
        std::memset(&counted, 0, sizeof counted);
        counted.sa_handler = countHandled;
        for (int signal : kHandled)
            sigaction(signal, &counted, nullptr);
    }
    g_traceMoments = !momentsPath.empty();
    g_momentsPath = momentsPath;
    if (g_changeMoment >= 0 || !g_runMoments.empty() || g_traceMoments || g_stepBeforeChange || g_signalMoment >= 0)
        Core::SysMod::ChangeNodes::SetMomentHook(changeMoment);

    // The client sees the command line vorn would get.
    std::vector<char*> arguments;
    char program[] = "vorn";
    arguments.push_back(program);
    for (int i = next; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    // A reboot alone runs no client.
    int status = reboot && next == argc ? 0 : flash(static_cast<int>(arguments.size() - 1), arguments.data());
    // A watch the script ended has seen the whole script: the run is
    // complete, not cut short.
    if (endWithScript && ScriptEndedTheClient() && status == 128 + SIGINT)
        status = 0;

    // What is written after the call (the command log, the state) fails in
    // words past a file-size limit or into a closed pipe, as the call's own
    // output does: the signals such a write raises are blocked here and
    // taken back once it is done.
    sigset_t writeSignals, maskBefore;
    sigemptyset(&writeSignals);
    sigaddset(&writeSignals, SIGPIPE);
    sigaddset(&writeSignals, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &writeSignals, &maskBefore);

    if (handleSignals)
        for (std::size_t i = 0; i < sizeof kHandled / sizeof kHandled[0]; ++i)
            if (g_handledCounts[i] != 0)
                std::fprintf(stderr, "vorn-sim: this program's handler took signal %d %d time(s)\n", kHandled[i],
                             g_handledCounts[i].load());
    // A request the client sent while a handler could run in its thread:
    // the kernel would have abandoned it at the first signal.
    if (machine->Platform().RequestsOpenToSignals() != 0)
        std::fprintf(stderr,
                     "vorn-sim: %llu device request(s) were sent while a signal could interrupt them (the kernel "
                     "abandons an interrupted request it has sent, and sends it again under SA_RESTART)\n",
                     static_cast<unsigned long long>(machine->Platform().RequestsOpenToSignals()));
    // What the kernel would write to its log when a command's time-out
    // ran out before the device answered (and error handling began).
    if (Sim::SgIoTimeOuts() != 0)
        std::fprintf(stderr, "vorn-sim: %llu SCSI command(s) timed out (DID_TIME_OUT) before the device answered\n",
                     static_cast<unsigned long long>(Sim::SgIoTimeOuts()));
    if (!logPath.empty() && !writeLog(*machine, logPath)) {
        std::fprintf(stderr, "vorn-sim: the command log could not be written to %s\n", logPath.c_str());
        if (status == 0)
            status = 1;
    }
    if (!momentsPath.empty() && !writeMoments(*machine, momentsPath)) {
        std::fprintf(stderr, "vorn-sim: the moments could not be written to %s\n", momentsPath.c_str());
        if (status == 0)
            status = 1;
    }
    machine->Uninstall();
    // After a change the state went out before the lock was let go.
    if (!statePath.empty() && !saveStateAtExit(error)) {
        std::fprintf(stderr, "vorn-sim: state: %s\n", error.c_str());
        if (status == 0)
            status = 1;
    }
    const timespec now = {0, 0};
    while (sigtimedwait(&writeSignals, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    return status;
}
