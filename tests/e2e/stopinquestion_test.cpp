// A stop that comes while a change's device is asked who it is, right
// before the change's first command that changes something: for every
// operation that changes a device (changingruns.h), the signal arrives
// while the machine answers the question (vorn-sim --signal-at-command, a
// moment the machine counts itself, by the device that answers), at its
// default action and taken by a handler of the program's own. Nothing
// that changes a device leaves (judged by every model's log), the run says
// that nothing was sent, shows no result, and ends as the signal says:
// dead of it, or 128 plus its number where the program handles it.
#include "changingruns.h"
#include "firmwareimagelayout.h"
#include "machinejson.h"
#include "simtrace.h"
#include "vornrun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class StopInTheQuestion : public VornTest {
protected:
    // rack-server with a drive carrier and a cache module whose firmware
    // can be flashed and an inactive ROM image to switch to, as
    // components.json of the test's folder.
    void writeComponentsMachine()
    {
        nlohmann::json description =
            nlohmann::json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / "rack-server.json"));
        GiveComponents(description);
        for (nlohmann::json& controller : description["controllers"])
            if (controller["id"] == "ciss-a")
                controller["bmic"]["firmware"] = {{"rom_inactive", "3.00"}};
        std::ofstream(dir / "components.json") << description.dump();
    }

    struct Ended {
        int status;  // the exit status, or minus the signal that ended it
        std::string out, err;
    };
    // vorn-sim with `args` in the test's folder, standard input on
    // /dev/null, on a machine state of its own (S: the change lock beside
    // it, and the moments written when the change lets it go, as before a
    // signal ends the run); how it ended.
    Ended sim(std::vector<std::string> args)
    {
        fs::remove(dir / "S");
        fs::remove(dir / "S.lock");
        args.insert(args.begin(), {VORN_SIM_BIN, "--state", "S"});
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(126);
            const int null = open("/dev/null", O_RDWR);
            const int out = open("out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(null, 0);
            dup2(out, 1);
            dup2(err, 2);
            execv(VORN_SIM_BIN, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1000,
                readFile(dir / "out"), readFile(dir / "err")};
    }
};

// Whether a logged command asks who a device is: an INQUIRY, ATA IDENTIFY
// (DEVICE) in ATA PASS-THROUGH, NVMe Identify, a controller's reads (its
// identify commands and those of its drives, processors and backplanes:
// 10h, 11h, 15h, 65h, 92h),
// an adapter's driver information or controller configuration (CSMI).
bool asksWhoItIs(const SimCommand& c)
{
    if (c.route == "CSMI")
        return contains(c.text, "code " + std::to_string(0xCC770001UL)) ||
               contains(c.text, "code " + std::to_string(0xCC770002UL));
    if (c.cdb.empty())
        return false;
    if (c.route == "NVME ADMIN")
        return c.cdb[0] == 0x06;
    if (c.cdb[0] == 0x12)
        return true;
    if (c.cdb[0] == 0x85 && c.cdb.size() > 14)
        return c.cdb[14] == 0xEC || c.cdb[14] == 0xA1;
    if (c.cdb[0] == 0xA1 && c.cdb.size() > 9)
        return c.cdb[9] == 0xEC || c.cdb[9] == 0xA1;
    if (c.cdb[0] != 0x26 || c.cdb.size() <= 6)
        return false;
    for (unsigned identify : {0x10u, 0x11u, 0x15u, 0x65u, 0x92u})
        if (c.cdb[6] == identify)
            return true;
    return false;
}

}  // namespace

TEST_F(StopInTheQuestion, NothingOfTheChangeLeavesAndTheRunSaysSo)
{
    write("disk.img", SimFirmwareImage(1, "C888", 20000, 7));
    write("nvme.img", SimFirmwareImage(2, "9.9.9", 20000, 7));
    write("tape.img", SimFirmwareImage(5, "T200", 20000, 3));
    write("controller.img", SimFirmwareImage(3, "9.99", 8192, 7));
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    write("backplane.img", SimFirmwareImage(9, "2.00", 4096, 5));
    write("carrier.img", SimFirmwareImage(6, "2", 4096, 5));
    write("cache.img", SimFirmwareImage(7, "2.00", 4096, 5));
    write("four", std::vector<unsigned char>(4, 0x5A));
    writeComponentsMachine();
    unsigned ran = 0;
    for (const ChangingRun& c : kChangingRuns) {
        if (c.machine == nullptr)
            continue;
        // SIGINT and SIGTERM take turns at their default action and
        // handled: each way for both, across the table.
        const int one = ran++ % 2 == 0 ? SIGINT : SIGTERM, other = one == SIGINT ? SIGTERM : SIGINT;
        const struct {
            int signal;
            bool handled;
        } stops[] = {{one, false}, {other, true}};
        const std::string what = std::string(c.machine) + " " + c.device + " " + c.operation + " " + c.arguments;
        SCOPED_TRACE(what);
        std::vector<std::string> run = {"--sim-moments", "moments", c.machine, "run", c.device, c.operation};
        for (std::size_t from = 0, to; from < std::string(c.arguments).size(); from = to + 1) {
            const std::string arguments = c.arguments;
            to = std::min(arguments.find(' ', from), arguments.size());
            run.push_back(arguments.substr(from, to - from));
        }
        run.push_back("--yes");
        // The change with no stop (whether its device takes it or not):
        // its first command that changes something, and the question right
        // before it.
        const Ended plain = sim(run);
        const SimTrace trace = readSimTrace(dir / "moments");
        if (trace.moments.empty()) {
            ADD_FAILURE() << "the run with no stop left no moment of a change\n" << plain.out << plain.err;
            continue;
        }
        const std::uint64_t held = trace.moments.front().second;
        std::size_t at = 0;
        while (at < trace.commands.size() &&
               (trace.commands[at].sequence <= held ||
                !changesDevice(trace.commands[at].route, trace.commands[at].cdb, trace.commands[at].out,
                               trace.commands[at].text)))
            ++at;
        if (at == trace.commands.size() || at == 0 || trace.commands[at - 1].sequence <= held) {
            ADD_FAILURE() << (at == trace.commands.size() ? "the run sent nothing that changes a device"
                                                          : "nothing was asked before " + trace.commands[at].text);
            continue;
        }
        const SimCommand* first = &trace.commands[at];
        // The workers of a parallel flash each ask the device they share
        // (the adapter they pause) before their first command: the first
        // of those questions, where no worker has yet been let through.
        std::size_t asking = at - 1;
        while (asking > 0 && trace.commands[asking - 1].sequence > held &&
               trace.commands[asking - 1].model == trace.commands[asking].model &&
               trace.commands[asking - 1].text == trace.commands[asking].text)
            --asking;
        const SimCommand* question = &trace.commands[asking];
        EXPECT_TRUE(asksWhoItIs(*question)) << "not a question who the device is: " << question->text
                                            << ", right before " << first->text;
        // Its place among the commands its device answered: the threads of
        // a parallel flash move its place among all of them.
        unsigned asked = 0;
        for (const SimCommand& command : trace.commands)
            asked += command.model == question->model && command.sequence <= question->sequence;
        for (const auto& stop : stops) {
            const std::string how = std::to_string(stop.signal) + (stop.handled ? " handled" : " at its default action") +
                                    ", during " + question->text + " (" + question->model + "@" +
                                    std::to_string(asked) + "), before " + first->text;
            std::vector<std::string> stopped = run;
            stopped.insert(stopped.begin(), {"--signal-at-command", question->model + "@" + std::to_string(asked) +
                                                                        ":" + std::to_string(stop.signal)});
            if (stop.handled)
                stopped.insert(stopped.begin(), "--handle-signals");
            // Where the order the threads of a parallel flash took moved
            // the question, the run is made again until the signal came
            // inside one, before anything that changes a device.
            Ended r;
            SimTrace sent;
            std::uint64_t begun = held;
            bool inside = false;
            for (int attempt = 0; attempt < 10 && !inside; ++attempt) {
                fs::remove(dir / "moments");
                r = sim(stopped);
                sent = readSimTrace(dir / "moments");
                begun = sent.moments.empty() ? held : sent.moments.front().second;
                unsigned seen = 0;
                for (const SimCommand& command : sent.commands) {
                    if (command.sequence > begun && changesDevice(command.route, command.cdb, command.out, command.text))
                        break;
                    if (command.model == question->model && ++seen == asked) {
                        inside = command.sequence > begun && asksWhoItIs(command);
                        break;
                    }
                }
            }
            EXPECT_TRUE(inside) << how << ": the signal never came inside the question\n" << r.err;
            EXPECT_FALSE(sent.moments.empty()) << how << ": no log of the run\n" << r.err;
            for (const SimCommand& command : sent.commands)
                EXPECT_FALSE(command.sequence > begun &&
                             changesDevice(command.route, command.cdb, command.out, command.text))
                    << how << ": sent " << command.text;
            EXPECT_EQ(r.status, stop.handled ? 128 + stop.signal : -stop.signal) << how << "\n" << r.err;
            EXPECT_TRUE(contains(r.err, "received before the change began: nothing was sent")) << how << "\n" << r.err;
            EXPECT_FALSE(contains(r.err, "finishes first")) << how << "\n" << r.err;
            EXPECT_EQ(r.out, "") << how;
            if (stop.handled) {
                EXPECT_TRUE(contains(r.err, "handler took signal " + std::to_string(stop.signal) + " 1 time(s)"))
                    << how << "\n" << r.err;
            }
        }
    }
}
