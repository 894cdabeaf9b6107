// A change moves on in steps: a controller paused, pieces of an image, the
// command that flashes them, a buffer released, pieces again. A device put
// at another's place at one of those points, after the change already
// asked who answers there, gets nothing more: the next command to it,
// whichever it is, asks again, and the run fails saying that another
// device answers. A backplane that nothing its discovery read tells from
// another is said not checked, and why, at the consent and in the result.
#include "firmwareimagelayout.h"
#include "simtrace.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

// A controller command (27h) of `opcode` on `model`'s log.
std::function<bool(const SimCommand&)> controllerWrite(const std::string& model, unsigned opcode)
{
    return [model, opcode](const SimCommand& c) {
        return c.model == model && c.cdb.size() > 6 && c.cdb[0] == 0x27 && c.cdb[6] == opcode;
    };
}

// The question who an array controller is (INQUIRY page 80h) on `model`'s log.
std::function<bool(const SimCommand&)> serialRead(const std::string& model)
{
    return [model](const SimCommand& c) {
        return c.model == model && c.cdb.size() > 2 && c.cdb[0] == 0x12 && c.cdb[1] == 0x01 && c.cdb[2] == 0x80;
    };
}

// The first moment of the change after the first command `is`: the point
// right after it, before whatever the change sends next. 0 when none.
unsigned long momentAfter(const SimTrace& m, const std::function<bool(const SimCommand&)>& is)
{
    if (m.moments.empty())
        return 0;
    const std::uint64_t held = m.moments.front().second;
    for (const SimCommand& c : m.commands)
        if (c.sequence > held && is(c))
            for (const auto& moment : m.moments)
                if (moment.second >= c.sequence)
                    return moment.first;
    return 0;
}

class ChangeCheckPoints : public VornTest {
protected:
    static json machine(const std::string& base)
    {
        return json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (base + ".json")));
    }

    // `d` with the scripted `step` (none: nothing changes), written for a run.
    std::string with(json d, const json& step)
    {
        d["script"] = json::array({step});
        std::ofstream(dir / "machine.json") << d.dump();
        return (dir / "machine.json").string();
    }

    // vorn-sim with stdin, stdout and stderr on a pseudo-terminal; `input`
    // is typed once the program runs. Answers all the terminal showed.
    Outcome onTerminal(const std::string& args, const std::string& input)
    {
        return runSimOnTerminal(dir, args, input);
    }
};

// The controller's flash (a pause, the buffer released, the pieces, the
// flash command, the resume) and a controller's flash of the enclosure
// processors of one product (the controller paused, the pieces to each
// processor, its activation): another controller or processor put in the
// place right after one of the change's commands, the first question who
// it is included, gets nothing more.
TEST_F(ChangeCheckPoints, ADeviceReplacedAfterACheckPointGetsNothingMore)
{
    write("controller.img", SimFirmwareImage(3, "9.99", 8192, 7));
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const std::string controllerFlash =
        "AC:2967214010 OPERATION_WRITE_FLASH_ARRAY_CONTROLLER_FIRMWARE --image controller.img";
    const std::string processorFlash = "AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                                       "--activate OPERATION_DISCOVER_SEPS ATTR_NAME_PRODUCT_ID=";
    const char* const controllerWords = "another controller than the one discovered answers at AC:2967214010";
    struct Case {
        const char* name;
        const char* machine;
        std::string run;
        json step;
        std::string logged;  // the replacement's commands in the sim's log
        std::function<bool(const SimCommand&)> after;  // replaced right after this command
        std::string words;
    } cases[] = {
        // The change asks who the controller is when it begins; the
        // processors' reads, or nothing, follow before its first write.
        {"controller flash, after the change's first question who it is, before its pause (98h)", "rack-server",
         controllerFlash, {{"swap_controller", {{"controller", "ciss-a"}, {"serial", "RPLCTL01"}}}}, "ciss-a",
         serialRead("ciss-a"), controllerWords},
        {"processor flash by product, after the change's first question who the controller is, before its pause",
         "hba-server", processorFlash + "ENCPROD-01",
         {{"swap_controller", {{"controller", "ciss-h"}, {"serial", "RPLCTL01"}}}}, "ciss-h", serialRead("ciss-h"),
         controllerWords},
        {"controller flash, after its pause (98h), before the buffer release", "hba-server", controllerFlash,
         {{"swap_controller", {{"controller", "ciss-h"}, {"serial", "RPLCTL01"}}}}, "ciss-h",
         controllerWrite("ciss-h", 0x98), controllerWords},
        {"controller flash, after the buffer release (D3h), before the pieces (D2h)", "hba-server", controllerFlash,
         {{"swap_controller", {{"controller", "ciss-h"}, {"serial", "RPLCTL01"}}}}, "ciss-h",
         controllerWrite("ciss-h", 0xD3), controllerWords},
        {"controller flash, after the buffer release (D3h), before the pieces (D2h)", "rack-server", controllerFlash,
         {{"swap_controller", {{"controller", "ciss-a"}, {"serial", "RPLCTL01"}}}}, "ciss-a",
         controllerWrite("ciss-a", 0xD3), controllerWords},
        {"processor flash by product, processor without identifier, after the controller's pause", "hba-server",
         processorFlash + "ENCPROD-01", {{"swap_disk", {{"disk", "CSEP17"}, {"serial", "RPLSEP17"}}}}, "CSEP17",
         controllerWrite("ciss-h", 0x98),
         "another enclosure processor than the one discovered answers at AC:2967214010,S:17"},
        {"processor flash by product, after the controller's pause", "enclosure-server",
         processorFlash + "ENCPROD-48", {{"swap_disk", {{"disk", "sep48a"}, {"serial", "RPLSEP16"}}}}, "sep48a",
         controllerWrite("ciss-e", 0x98),
         "another enclosure processor than the one discovered answers at AC:2967214010,S:16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + ": " + c.name);
        // Where the change is right after that command, from a run with
        // nothing replaced.
        fs::remove(dir / "moments");
        const Outcome plain = vornSim("--sim-moments moments " + std::string(c.machine) + " run " + c.run +
                                      " --yes </dev/null");
        ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
        const unsigned long moment = momentAfter(readSimTrace(dir / "moments"), c.after);
        ASSERT_NE(moment, 0u) << "the change sends no such command";

        fs::remove(dir / "sim.log");
        const Outcome r = vornSim("--script-during-change " + std::to_string(moment) + " '" +
                                      with(machine(c.machine), c.step) + "' run " + c.run + " --yes </dev/null",
                                  dir / "sim.log");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_FALSE(contains(r.out, "Status: success")) << r.out;
        EXPECT_TRUE(contains(r.err, c.words)) << r.err;
        EXPECT_TRUE(contains(r.err, "nothing more was sent to it")) << r.err;
        const std::vector<std::string> reached = reachedReplacement(readFile(dir / "sim.log"), c.logged);
        EXPECT_TRUE(reached.empty()) << reached.size() << " command(s) at moment " << moment
                                     << ", first: " << (reached.empty() ? std::string() : reached.front());
    }
}

// A processor of a controller's flash by product put in another's place
// after its last command (the controller resumed, before the look that
// judges the revisions): the change ends saying so, not with the
// newcomer's revision as this change's evidence.
TEST_F(ChangeCheckPoints, AProcessorReplacedAfterItsLastCommandIsToldBeforeTheVerdict)
{
    write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    const std::string run = "AC:2967214010 OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img "
                            "--activate OPERATION_DISCOVER_SEPS ATTR_NAME_PRODUCT_ID=ENCPROD-01 --yes </dev/null";
    fs::remove(dir / "moments");
    const Outcome plain = vornSim("--sim-moments moments hba-server run " + run);
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    const unsigned long moment = momentAfter(readSimTrace(dir / "moments"), controllerWrite("ciss-h", 0x99));
    ASSERT_NE(moment, 0u) << "the change sends no resume";
    const Outcome r = vornSim("--script-during-change " + std::to_string(moment) + " '" +
                              with(machine("hba-server"), {{"swap_disk", {{"disk", "CSEP17"}, {"serial", "RPLSEP17"}}}}) +
                              "' run " + run);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.err, "after the change's commands another enclosure processor than the one discovered "
                                "answers at AC:2967214010,S:17: serial number RPLSEP17 (discovered: CSEP17)"))
        << r.err;
}

// A backplane its controller gives no chassis serial number for, and
// another such put in its place at the consent: nothing the discovery
// read tells the two apart, so the change goes on, and the consent and
// the result say that it was not checked, and why.
TEST_F(ChangeCheckPoints, ABackplaneWithoutChassisSerialIsSaidNotChecked)
{
    write("backplane.img", SimFirmwareImage(9, "2.00", 4096, 5));
    json noChassis = machine("enclosure-server");
    bool dropped = false;
    for (json& controller : noChassis["controllers"])
        for (json& reply : controller["bmic"]["replies"])
            if (reply.value("opcode", json()) == "0x65" && reply.value("box", -1) == 2) {
                reply["fields"].erase("sChassisSerialNumber");
                dropped = true;
            }
    ASSERT_TRUE(dropped) << "enclosure-server describes no 65h answer for box 2";
    const std::string file = with(noChassis, {{"swap_backplane", {{"controller", "ciss-e"}, {"box", 2}}}});
    const std::string run = "--script-during-change 0 '" + file +
                            "' run AC:2967214010,SE:AC:296721401020 OPERATION_WRITE_FLASH_BACKPLANE_PIC "
                            "--image backplane.img";
    const char* const why = "not checked: it reports no chassis serial number, so another backplane put in its "
                            "place could not be told from it";

    const Outcome asked = onTerminal(run, "y\n");
    const std::size_t question = asked.out.find("Go on? [y/N]");
    ASSERT_NE(question, std::string::npos) << asked.out;
    EXPECT_TRUE(contains(asked.out.substr(0, question), why)) << asked.out;

    fs::remove(dir / "sim.log");
    const Outcome r = vornSim(run + " --yes </dev/null", dir / "sim.log");
    EXPECT_TRUE(contains(r.err, std::string("AC:2967214010,SE:AC:296721401020: ") + why)) << r.err;
    EXPECT_TRUE(contains(r.err, "whether the commands reached the backplane discovered is not known")) << r.err;
    // The step did put another backplane there, and the image reached it.
    EXPECT_TRUE(contains(readFile(dir / "sim.log"), "replaced:ciss-e:box2\tCCISS_PASSTHRU\t27 00 02 02 00 00 6C"))
        << readFile(dir / "sim.log").substr(0, 2000);
}

}  // namespace
