// A processor flash pauses the background activity of the device above the
// processor: the array controller's (controller commands 98h and 99h) for a
// processor behind a controller, the adapter's (CSMI pause and resume) for
// one behind a SAS adapter. Whatever moment of the flash the processor is
// replaced at, the controller or adapter it paused is still itself and is
// resumed; where that device is itself replaced, the run says that it was
// left paused and how to resume it, beside the refusal. Judged by what
// reached the simulated machine (--sim-moments), every product of
// processor behind each controller and adapter of the machine, every
// moment of its flash from the pause to the resume, a batch for each.
#include "firmwareimagelayout.h"
#include "simtrace.h"
#include "vornrun.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace E2e;

namespace {

using json = nlohmann::json;

const char kMachine[] = "enclosure-server";

// A discovered processor, where the description has it, and the storage
// system above it.
struct Processor {
    std::string id;          // its unique id
    std::string described;   // its id in the description
    std::string system;      // the controller's or adapter's unique id
    std::string systemDescribed;
    std::string product;     // as the description gives it
};

// One run of a batch as --sim-moments wrote it: its moments (each with
// how many commands had reached the models by then), the models whose
// activity it paused, each left paused or not, and where its first pause
// and its last resume came.
struct BatchRun {
    std::vector<std::pair<unsigned long, std::uint64_t>> moments;
    std::map<std::string, bool> leftPaused;  // model id -> paused at the end
    std::uint64_t firstPause = ~0ULL;
    std::uint64_t lastResume = 0;

    // The moments at which a device replaced may leave something paused:
    // from the last one before the first pause to the first one after the
    // last resume.
    std::vector<unsigned long> whilePaused() const
    {
        std::vector<unsigned long> within;
        for (std::size_t i = 0; i < moments.size(); ++i) {
            const bool beforeNext = i + 1 < moments.size() && moments[i + 1].second < firstPause;
            const bool afterPrevious = i > 0 && moments[i - 1].second >= lastResume;
            if (!beforeNext && !afterPrevious)
                within.push_back(moments[i].first);
        }
        return within;
    }
};

std::vector<BatchRun> runsOf(const fs::path& file)
{
    const SimTrace trace = readSimTrace(file);
    std::vector<std::uint64_t> begins;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 4, "run\t") == 0)
            begins.push_back(std::stoull(line.substr(line.rfind('\t') + 1)));
    std::vector<BatchRun> runs(begins.size());
    const auto runAt = [&begins](std::uint64_t sequence) {
        std::size_t k = 0;
        while (k + 1 < begins.size() && begins[k + 1] < sequence)
            ++k;
        return k;
    };
    if (begins.empty())
        return runs;
    for (const auto& moment : trace.moments)
        runs[runAt(moment.second)].moments.push_back(moment);
    for (const SimCommand& c : trace.commands)
        if (const int step = pausesActivity(c)) {
            BatchRun& run = runs[runAt(c.sequence)];
            run.leftPaused[c.model] = step > 0;
            if (step > 0)
                run.firstPause = std::min(run.firstPause, c.sequence);
            else
                run.lastResume = std::max(run.lastResume, c.sequence);
        }
    return runs;
}

// The outputs of a batch whose lines each end with --version.
std::vector<std::string> splitBatch(const std::string& out)
{
    std::vector<std::string> parts(1);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 5, "vorn ") == 0 && line.find(" built ") != std::string::npos) {
            parts.push_back(std::string());
            continue;
        }
        parts.back() += line + "\n";
    }
    return parts;
}

class PausedElsewhere : public VornTest {
protected:
    void SetUp() override
    {
        VornTest::SetUp();
        description = json::parse(readFile(fs::path(VORN_SIM_MACHINES_DIR) / (std::string(kMachine) + ".json")));
        write("sep.img", SimFirmwareImage(4, "2.00", 10000, 5));
    }

    static std::string flashLine(const Processor& p)
    {
        return "run '" + p.id + "' OPERATION_WRITE_FLASH_SEP_FIRMWARE --image sep.img --yes --activate "
                                "OPERATION_DISCOVER_SEPS\n--version\n";
    }

    // Every product of processor behind each controller or adapter the
    // discovery lists, its first processor found in the description: by
    // its drive number in a controller's list, by its SAS address among an
    // adapter's devices.
    std::vector<Processor> processors()
    {
        const Outcome listed = vornSim(std::string(kMachine) + " discover --activate OPERATION_DISCOVER_SEPS");
        EXPECT_EQ(listed.status, 0) << listed.out << listed.err;
        std::vector<Processor> found;
        std::istringstream lines(listed.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("enclosure processor") == std::string::npos)
                continue;
            std::istringstream words(line);
            Processor p;
            words >> p.id;
            const std::size_t at = p.id.rfind(",S:");
            if (at == std::string::npos) {
                ADD_FAILURE() << "a processor id without its address: " << line;
                continue;
            }
            p.system = p.id.substr(0, at);
            const std::string address = p.id.substr(at + 3);
            for (const json& controller : description["controllers"])
                for (const json& entry : controller["physical"])
                    if (entry.value("type", 0) == 6 && p.system.compare(0, 3, "AC:") == 0 &&
                        std::to_string(entry.value("drive", -1)) == address) {
                        EXPECT_TRUE(p.described.empty()) << "two controllers list drive " << address;
                        p.described = entry.value("id", "");
                        p.systemDescribed = controller.value("id", "");
                        p.product = entry.value("product", "");
                    }
            for (const json& adapter : description["csmi"]["adapters"])
                for (const json& entry : adapter["devices"])
                    if (entry.value("type", 0) == 13 && entry.value("sas", "") == address) {
                        p.described = entry.value("id", "");
                        p.systemDescribed = adapter.value("id", "");
                        p.product = entry.value("product", "");
                    }
            EXPECT_FALSE(p.described.empty()) << "not found in the description: " << p.id;
            // Processors of one product behind one controller or adapter
            // flash alike: the first one stands for them.
            bool same = false;
            for (const Processor& other : found)
                same = same || (other.system == p.system && other.product == p.product);
            if (!p.described.empty() && !same)
                found.push_back(p);
        }
        return found;
    }

    // vorn-sim with each of `args`, four at a time.
    std::vector<Outcome> simEach(const std::vector<std::string>& args) { return runSimEach(dir, args, 4); }

    // The vorn-sim words of a batch that flashes `p` once for each moment
    // of `moments`, a step replacing a device at that moment and the step
    // before each run putting back the one the run before replaced.
    std::string replacedBatch(const std::string& name, const Processor& p, const std::vector<unsigned long>& moments,
                              const json& replace, const json& putBack)
    {
        json script = json::array();
        std::string at;
        std::ofstream lines(dir / name);
        for (std::size_t i = 0; i < moments.size(); ++i) {
            script.push_back(i == 0 ? json::array() : putBack);
            script.push_back(replace);
            at += (i == 0 ? "" : ",") + std::to_string(moments[i]);
            lines << flashLine(p);
        }
        json d = description;
        d["script"] = script;
        std::ofstream(dir / (name + ".json")) << d.dump();
        return "--sim-moments " + name + ".moments --script-during-change " + at + " --script-before-change " + name +
               ".json batch --keep-going " + name;
    }

    json description;
};

TEST_F(PausedElsewhere, AProcessorReplacedDuringItsFlashLeavesNothingPausedUnsaid)
{
    const std::vector<Processor> all = processors();
    ASSERT_FALSE(all.empty());
    {
        std::ofstream lines(dir / "plain");
        for (const Processor& p : all)
            lines << flashLine(p);
    }
    const Outcome plain = runProgram(VORN_SIM_BIN, dir,
                                     "--sim-moments plain.moments " + std::string(kMachine) +
                                         " batch --keep-going plain 2>&1 </dev/null");
    const std::vector<BatchRun> unchanged = runsOf(dir / "plain.moments");
    ASSERT_EQ(unchanged.size(), all.size()) << plain.out;

    // Each processor whose flash pauses a device, replaced at every moment
    // of its flash; the first processor of each controller or adapter, and
    // that controller or adapter replaced instead.
    struct Batch {
        const Processor* p;
        std::vector<unsigned long> moments;
        bool systemReplaced;
    };
    std::vector<Batch> batches;
    std::vector<std::string> commands;
    std::set<std::string> systems;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const Processor& p = all[k];
        if (unchanged[k].leftPaused.empty())
            continue;
        for (const auto& model : unchanged[k].leftPaused)
            EXPECT_FALSE(model.second) << p.id << ": nothing replaced, " << model.first << " left paused\n" << plain.out;
        const std::vector<unsigned long> moments = unchanged[k].whilePaused();
        const json swap = {{"swap_disk", {{"disk", p.described}, {"serial", "RPLSEP"}}}};
        const json back = {{"swap_disk", {{"disk", p.described}, {"serial", "put back"}}}};
        // The serial number put back is the one described.
        json original = back;
        for (const json& controller : description["controllers"])
            for (const json& entry : controller["physical"])
                if (entry.value("id", "") == p.described)
                    original["swap_disk"]["serial"] = entry.value("serial", "");
        for (const json& adapter : description["csmi"]["adapters"])
            for (const json& entry : adapter["devices"])
                if (entry.value("id", "") == p.described)
                    original["swap_disk"]["serial"] = entry.value("serial", "");
        batches.push_back({&p, moments, false});
        commands.push_back(replacedBatch("p" + std::to_string(batches.size()), p, moments, swap, original));
        if (!systems.insert(p.system).second)
            continue;
        std::string serial;
        for (const json& controller : description["controllers"])
            if (controller.value("id", "") == p.systemDescribed)
                serial = controller.value("serial", "");
        for (const json& adapter : description["csmi"]["adapters"])
            if (adapter.value("id", "") == p.systemDescribed)
                serial = adapter.value("serial", "");
        ASSERT_FALSE(serial.empty()) << p.systemDescribed;
        batches.push_back({&p, moments, true});
        commands.push_back(replacedBatch("p" + std::to_string(batches.size()), p, moments,
                                         {{"swap_controller", {{"controller", p.systemDescribed}, {"serial", "RPLSYS"}}}},
                                         {{"swap_controller", {{"controller", p.systemDescribed}, {"serial", serial}}}}));
    }
    // Both kinds of device above a processor are paused by some flash.
    ASSERT_GE(systems.size(), 2u) << plain.out;

    const std::vector<Outcome> ran = simEach(commands);
    for (std::size_t b = 0; b < batches.size(); ++b) {
        const Batch& batch = batches[b];
        const std::string name = "p" + std::to_string(b + 1);
        const std::vector<BatchRun> runs = runsOf(dir / (name + ".moments"));
        const std::vector<std::string> outputs = splitBatch(ran[b].out);
        ASSERT_EQ(runs.size(), batch.moments.size()) << batch.p->id << "\n" << ran[b].out;
        ASSERT_GE(outputs.size(), runs.size()) << ran[b].out;
        EXPECT_FALSE(contains(readFile(dir / (name + ".moments")), "missed\t"))
            << batch.p->id << ": a run ended before its moment";
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::string what = batch.p->id + (batch.systemReplaced ? ", its controller or adapter" : "") +
                                     " replaced at moment " + std::to_string(batch.moments[i]);
            for (const auto& model : runs[i].leftPaused) {
                if (!model.second)
                    continue;
                // A processor replaced leaves its controller or adapter
                // itself: it is resumed. One that is not itself is said.
                EXPECT_TRUE(batch.systemReplaced) << what << ": " << model.first << " left paused\n" << outputs[i];
                EXPECT_TRUE(contains(outputs[i], "BACKGROUND_ACTIVITY_NOT_RESUMED") &&
                            contains(outputs[i], "ATTR_NAME_PAUSED_DEVICE = " + batch.p->system) &&
                            contains(outputs[i], "ATTR_NAME_RESUME_WITH = OPERATION_WRITE_SET_BACKGROUND_ACTIVITY_STATE"))
                    << what << ": " << model.first << " left paused, unsaid\n" << outputs[i];
            }
        }
    }
}

} // namespace
