// vorn_bench: what discovery and a drive flash cost on a simulated machine.
//
//   vorn_bench [--reps N] [--json] [--phases LIST] [--flash-drive ID] [--passes N] [--no-fork] MACHINE
//   vorn_bench --report FILE...
//   vorn_bench --compare BEFORE... -- AFTER...
//
// MACHINE is a name of sim/machines ("rack-server") or the path of a JSON
// description. Each repetition runs in a child process forked after the
// machine is built, so every cold discovery starts from nothing and its
// memory is its own. A repetition measures, in order:
//   cold        the modules start and the root is re-enumerated, as
//               `vorn discover` does;
//   warm        the same tree re-enumerated again;
//   passes      with --passes N, the same tree re-enumerated N times in a
//               row (its heap growth is what N passes leave behind);
//   cache-fill  the command cache switched on through the root's cache
//               settings (on by default for every controller), then one
//               re-enumeration, which fills it;
//   cache       the next re-enumeration, answered from the cache;
//   flash       a 16 MiB image written to one simulated drive by the drive
//               flash operation (the cache switched off again first).
// Each phase reports wall and process CPU time, the CPU and wall time spent
// inside the simulated devices (sim) and the rest (product), the commands
// that reached the device models (by kind and by opcode; a command a
// controller unwraps from its carrier counts once), the ioctls issued, the
// process's resident memory (its peak, what it grew by) and the system's
// own heap, told from what the simulated devices allocate (heapgauge.h).
// Figures are medians with the smallest and largest of the repetitions.
//
// --phases takes a comma-separated subset of warm, cache, flash (cold
// always runs). --no-fork runs one repetition in the process itself, for
// profilers that do not follow a child. --json prints one JSON object. --report reads objects that
// --json wrote, the first for the 1x machine and the others for its scaled
// copies, and prints one table with the scaling and the budgets; several
// objects of one machine count as one, their runs together. --compare
// reads files of one machine written by two builds (bench/sidebyside.sh
// runs them alternately) and prints each phase's product CPU and memory
// after against before.
#include "benchrun.h"

#include "simmachine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;

const char* USAGE =
    "usage: vorn_bench [--reps N] [--json] [--phases warm,cache,flash] [--flash-drive ID] [--passes N] [--no-fork] MACHINE\n"
    "       vorn_bench --report FILE...   (files written by --json, the 1x machine first)\n"
    "       vorn_bench --compare BEFORE... -- AFTER...   (files written by --json by two builds)\n";

const char* const kPhases[] = {"cold", "warm", "passes", "cache-fill", "cache", "flash"};
const char* const kFigures[] = {"wall_s",       "cpu_s",         "sim_cpu_s",      "sim_wall_s",  "product_cpu_s",
                                "ioctls",       "commands",      "carried_commands", "rss_start_kib", "rss_peak_kib",
                                "rss_growth_kib", "product_heap_peak_kib", "product_heap_growth_kib",
                                "sim_heap_growth_kib", "sim_sleep_ms", "devices", "minor_faults",
                                "product_allocations", "product_large_allocations"};

bool IsPath(const std::string& machine)
{
    return machine.find('/') != std::string::npos ||
           (machine.size() > 5 && machine.compare(machine.size() - 5, 5, ".json") == 0);
}

std::string MachineName(const std::string& machine)
{
    if (!IsPath(machine))
        return machine;
    std::string name = machine.substr(machine.find_last_of('/') + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
        name.resize(name.size() - 5);
    return name;
}

// One repetition in a child process: its figures come back as JSON text
// through a pipe.
json RunChild(Sim::Machine& machine, const Bench::RunOptions& options)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return json{{"error", std::string("pipe: ") + std::strerror(errno)}};
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    if (child < 0)
        return json{{"error", std::string("fork: ") + std::strerror(errno)}};
    if (child == 0) {
        ::close(ends[0]);
        machine.Install();
        const long touched = Bench::TouchInheritedPages();
        nlohmann::json run = Bench::RunPhases(machine, options);
        run["inherited_pages_touched"] = touched;
        const std::string text = run.dump();
        std::size_t written = 0;
        while (written < text.size()) {
            const ssize_t n = ::write(ends[1], text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(3);
            written += static_cast<std::size_t>(n);
        }
        // No destructors: the machine's folder belongs to the parent.
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ostringstream why;
        if (WIFSIGNALED(status))
            why << "the run ended on signal " << WTERMSIG(status);
        else
            why << "the run ended with status " << WEXITSTATUS(status);
        return json{{"error", why.str()}};
    }
    json run = json::parse(text, nullptr, false);
    if (run.is_discarded() || !run.is_object())
        return json{{"error", "the run's figures could not be read"}};
    return run;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

json Spread(const std::vector<double>& values)
{
    if (values.empty())
        return json{{"median", 0}, {"min", 0}, {"max", 0}};
    return json{{"median", Median(values)},
                {"min", *std::min_element(values.begin(), values.end())},
                {"max", *std::max_element(values.begin(), values.end())}};
}

double Number(const json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

double Med(const json& phase, const char* figure);

// Figures of time: taken from the runs whose heap was not counted, when
// there are such runs (the gauge's work is the benchmark's, not the
// product's).
bool IsTimeFigure(const std::string& figure)
{
    return figure == "wall_s" || figure == "cpu_s" || figure == "sim_cpu_s" || figure == "sim_wall_s" ||
           figure == "product_cpu_s";
}

// Medians of every figure of one phase over the runs that measured it.
json Summarise(const std::vector<json>& runs, const std::string& phase, double physicalDrives, double baselineKib)
{
    std::vector<const json*> measured;
    for (const json& run : runs) {
        if (run.contains("phases") && run["phases"].contains(phase) && !run["phases"][phase].contains("error"))
            measured.push_back(&run["phases"][phase]);
    }
    json summary;
    summary["runs"] = measured.size();
    if (measured.empty())
        return summary;
    std::vector<const json*> timed;
    std::vector<const json*> counted;
    for (const json* figures : measured)
        (figures->value("heap_counted", true) ? counted : timed).push_back(figures);
    if (timed.empty())
        timed = measured;
    // A repetition is one timed run (and, forked, one that counts the heap).
    summary["runs"] = timed.size();
    summary["heap_runs"] = counted.size();
    for (const char* figure : kFigures) {
        std::vector<double> values;
        for (const json* figures : IsTimeFigure(figure) ? timed : measured)
            if (figures->contains(figure))
                values.push_back(Number(*figures, figure));
        if (!values.empty())
            summary[figure] = Spread(values);
    }
    // What counting the heap adds to a run's CPU, for the reader: the
    // counted runs' median against the uncounted ones'.
    if (!counted.empty() && timed.front()->value("heap_counted", true) == false) {
        std::vector<double> withGauge;
        for (const json* figures : counted)
            withGauge.push_back(Number(*figures, "product_cpu_s"));
        summary["heap_gauge_cpu_s"] = Median(withGauge) - Med(summary, "product_cpu_s");
    }
    measured = counted.empty() ? measured : counted;
    // What the product holds: for the cold run, the process as it starts
    // (code, libraries, static data) and the most heap the system held;
    // otherwise the most heap the system added during the phase.
    std::vector<double> productRss;
    std::vector<double> cpuShare;
    for (const json* figures : measured) {
        // A flash also holds the client's copy of the image.
        const double heap = Number(*figures, "product_heap_peak_kib") + Number(*figures, "client_image_kib");
        productRss.push_back(phase == "cold" ? baselineKib + heap : heap);
    }
    for (const json* figures : timed) {
        const double cpu = Number(*figures, "cpu_s");
        cpuShare.push_back(cpu > 0 ? Number(*figures, "product_cpu_s") / cpu : 0);
    }
    summary[phase == "cold" ? "product_rss_kib" : "product_rss_growth_kib"] = Spread(productRss);
    summary["product_cpu_share"] = Spread(cpuShare);
    if (phase == "cold" && physicalDrives > 0)
        summary["product_heap_per_drive_kib"] = Med(summary, "product_heap_peak_kib") / physicalDrives;
    if (phase == "cold" && Med(summary, "devices") > 0)
        summary["product_heap_per_device_kib"] = Med(summary, "product_heap_peak_kib") / Med(summary, "devices");
    if (physicalDrives > 0)
        summary["commands_per_physical_drive"] = summary["commands"]["median"].get<double>() / physicalDrives;
    for (const char* breakdown : {"commands_by_kind", "commands_by_opcode"}) {
        std::map<std::string, std::vector<double>> counts;
        for (const json* figures : measured) {
            if (figures->contains(breakdown))
                for (const auto& entry : (*figures)[breakdown].items())
                    counts[entry.key()].push_back(entry.value().get<double>());
        }
        json medians = json::object();
        for (auto& entry : counts) {
            entry.second.resize(measured.size(), 0.0);
            medians[entry.first] = Median(entry.second);
        }
        summary[breakdown] = medians;
    }
    if (measured.front()->contains("image_bytes"))
        summary["image_bytes"] = (*measured.front())["image_bytes"];
    return summary;
}

// Every phase some run measured, each summarised over the runs.
json SummarisePhases(const std::vector<json>& runs, double physicalDrives, double baselineKib)
{
    json phases = json::object();
    for (const char* name : kPhases) {
        bool present = false;
        for (const json& run : runs)
            present = present || (run.contains("phases") && run["phases"].contains(name));
        if (present)
            phases[name] = Summarise(runs, name, physicalDrives, baselineKib);
    }
    return phases;
}

std::string Fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

double Med(const json& phase, const char* figure)
{
    return phase.contains(figure) ? phase[figure]["median"].get<double>() : 0.0;
}

std::string Padded(const std::string& text, std::size_t width, bool left = false)
{
    if (text.size() >= width)
        return text;
    return left ? text + std::string(width - text.size(), ' ') : std::string(width - text.size(), ' ') + text;
}

// One row per phase: milliseconds and MiB, medians.
void PrintRows(std::ostream& out, const json& result, bool withMachine, std::size_t machineWidth)
{
    const double drives = Number(result, "physical_drives");
    for (const char* name : kPhases) {
        if (!result["phases"].contains(name))
            continue;
        const json& phase = result["phases"][name];
        if (phase.value("runs", 0) == 0) {
            if (withMachine)
                out << Padded(result.value("machine", ""), machineWidth, true) << "  ";
            out << Padded(name, 10, true) << "  (no run measured it)\n";
            continue;
        }
        const double commands = Med(phase, "commands");
        const bool cold = std::string(name) == "cold";
        if (withMachine)
            out << Padded(result.value("machine", ""), machineWidth, true) << "  ";
        out << Padded(name, 10, true) << Padded(Fixed(Med(phase, "wall_s") * 1e3, 1), 9)
            << Padded(Fixed(Med(phase, "cpu_s") * 1e3, 1), 9) << Padded(Fixed(Med(phase, "sim_cpu_s") * 1e3, 1), 9)
            << Padded(Fixed(Med(phase, "product_cpu_s") * 1e3, 1), 9) << Padded(Fixed(commands, 0), 9)
            << Padded(drives > 0 ? Fixed(commands / drives, 2) : "-", 8) << Padded(Fixed(Med(phase, "ioctls"), 0), 9)
            << Padded(Fixed((cold ? Med(phase, "rss_peak_kib") : Med(phase, "rss_growth_kib")) / 1024, 1), 9)
            << Padded(Fixed(Med(phase, cold ? "product_rss_kib" : "product_rss_growth_kib") / 1024, 1), 9)
            << Padded(Fixed(Med(phase, "sim_sleep_ms"), 0), 9) << "\n";
    }
}

void PrintHeader(std::ostream& out, bool withMachine, std::size_t machineWidth)
{
    if (withMachine)
        out << Padded("machine", machineWidth, true) << "  ";
    out << Padded("phase", 10, true) << Padded("wall ms", 9) << Padded("CPU ms", 9) << Padded("sim ms", 9)
        << Padded("prod ms", 9) << Padded("commands", 9) << Padded("/drive", 8) << Padded("ioctls", 9)
        << Padded("RSS MiB", 9) << Padded("prod MiB", 9) << Padded("sleep ms", 9) << "\n";
}

const char* kLegend =
    "  wall/CPU: the phase's wall and process CPU time; sim: CPU inside the simulated devices; prod: CPU - sim.\n"
    "  /drive: commands per physical drive. RSS: the process's peak resident size for cold (simulation included),\n"
    "  its growth during the phase otherwise. prod MiB: for cold, the process as it starts plus the most heap the\n"
    "  system held; otherwise the most heap the system added (a flash: the client's copy of the image too).\n"
    "  sleep: the pauses the system asked for (on the simulation's clock, not slept; a real run waits them).\n"
    "  Each repetition runs twice: times come from the run with the heap gauge off (its counting is the\n"
    "  benchmark's work, not the product's), heap figures from the run with it on. A forked run first copies\n"
    "  the pages it shares with its parent (the simulated machine), so no phase pays for copy-on-write.\n";

void PrintText(const json& result)
{
    std::ostringstream out;
    out << "machine " << result.value("machine", "") << ": " << result.value("reps", 0) << " run(s), "
        << Number(result, "physical_drives") << " physical drives, " << Number(result, "devices")
        << " devices; the process starts at " << Fixed(Number(result, "baseline_rss_kib") / 1024, 1)
        << " MiB, the simulated machine adds " << Fixed(Number(result, "sim_machine_kib") / 1024, 1) << " MiB\n";
    PrintHeader(out, false, 0);
    PrintRows(out, result, false, 0);
    out << kLegend;
    for (const char* name : kPhases) {
        if (!result["phases"].contains(name) || result["phases"][name].value("runs", 0) == 0)
            continue;
        const json& phase = result["phases"][name];
        out << "\n" << name << ": wall " << Fixed(Med(phase, "wall_s") * 1e3, 1) << " ms ["
            << Fixed(phase["wall_s"]["min"].get<double>() * 1e3, 1) << " - "
            << Fixed(phase["wall_s"]["max"].get<double>() * 1e3, 1) << "], product CPU "
            << Fixed(Med(phase, "product_cpu_s") * 1e3, 1) << " ms ["
            << Fixed(phase["product_cpu_s"]["min"].get<double>() * 1e3, 1) << " - "
            << Fixed(phase["product_cpu_s"]["max"].get<double>() * 1e3, 1) << "], product share "
            << Fixed(Med(phase, "product_cpu_share") * 100, 1) << " %";
        if (phase.contains("heap_gauge_cpu_s"))
            out << ", the heap gauge adds " << Fixed(phase["heap_gauge_cpu_s"].get<double>() * 1e3, 1)
                << " ms when on";
        out << ", " << Fixed(Med(phase, "minor_faults"), 0) << " page faults";
        if (phase.contains("product_allocations"))
            out << ", " << Fixed(Med(phase, "product_allocations"), 0) << " allocations by the system ("
                << Fixed(Med(phase, "product_large_allocations"), 0) << " of 1 KiB or more)";
        if (Med(phase, "carried_commands") > 0)
            out << ", " << Fixed(Med(phase, "carried_commands"), 0) << " carried in controller commands";
        out << "\n  by kind:";
        for (const auto& entry : phase["commands_by_kind"].items())
            out << " " << entry.key() << " " << Fixed(entry.value().get<double>(), 0) << ";";
        std::vector<std::pair<double, std::string>> opcodes;
        for (const auto& entry : phase["commands_by_opcode"].items())
            opcodes.emplace_back(entry.value().get<double>(), entry.key());
        std::sort(opcodes.begin(), opcodes.end(),
                  [](const std::pair<double, std::string>& a, const std::pair<double, std::string>& b) {
                      return a.first != b.first ? a.first > b.first : a.second < b.second;
                  });
        out << "\n  by opcode:";
        std::size_t shown = 0;
        for (const auto& entry : opcodes) {
            out << (shown % 6 == 0 ? "\n    " : "  ") << entry.second << " " << Fixed(entry.first, 0);
            ++shown;
        }
        out << "\n";
    }
    if (result.contains("flash_drive"))
        out << "\nflash drive: " << result["flash_drive"].get<std::string>()
            << (result.contains("flash_route") ? " (" + result["flash_route"].get<std::string>() + ")" : std::string())
            << "\n";
    if (result.contains("errors"))
        for (const json& error : result["errors"])
            out << "error: " << error.get<std::string>() << "\n";
    std::fputs(out.str().c_str(), stdout);
}

std::string Verdict(bool met)
{
    return met ? "met   " : "MISSED";
}

// The figures vorn_bench --json wrote to file; null when it holds none.
json ReadFigures(const std::string& file)
{
    std::ifstream in(file);
    json result = json::parse(in, nullptr, false);
    if (result.is_discarded() || !result.is_object() || !result.contains("phases"))
        return json();
    return result;
}

// The figures of one machine from several files (repetitions taken in
// rounds, the machines in turn): every run of every file, summarised anew.
// Null when a file does not keep its runs.
json MergeRuns(const std::vector<json>& files)
{
    json merged = files.front();
    std::vector<json> runs;
    json errors = json::array();
    int reps = 0;
    for (const json& file : files) {
        if (!file.contains("runs") || !file["runs"].is_array())
            return json();
        for (const json& run : file["runs"])
            runs.push_back(run);
        reps += file.value("reps", 0);
        if (file.contains("errors"))
            for (const json& error : file["errors"])
                errors.push_back(error);
    }
    merged["reps"] = reps;
    merged["runs"] = runs;
    if (!errors.empty())
        merged["errors"] = errors;
    merged["phases"] = SummarisePhases(runs, Number(merged, "physical_drives"), Number(merged, "baseline_rss_kib"));
    return merged;
}

// The table of several machines (the 1x first), the scaling of each
// phase's product CPU (cold, warm, cache-fill, cache) and the budgets.
// Several files of one machine count as one: their runs together.
int Report(const std::vector<std::string>& files)
{
    std::vector<std::vector<json> > byMachine;
    for (const std::string& file : files) {
        json result = ReadFigures(file);
        if (result.is_null()) {
            std::fprintf(stderr, "vorn_bench: %s holds no figures of vorn_bench --json\n", file.c_str());
            return 2;
        }
        const std::string machine = result.value("machine", std::string());
        auto same = std::find_if(byMachine.begin(), byMachine.end(), [&machine](const std::vector<json>& group) {
            return group.front().value("machine", std::string()) == machine;
        });
        if (same == byMachine.end())
            byMachine.push_back({result});
        else
            same->push_back(result);
    }
    std::vector<json> results;
    for (const std::vector<json>& group : byMachine) {
        results.push_back(group.size() == 1 ? group.front() : MergeRuns(group));
        if (results.back().is_null()) {
            std::fprintf(stderr, "vorn_bench: the files of %s keep no runs to put together (written by an older build)\n",
                         group.front().value("machine", std::string()).c_str());
            return 2;
        }
    }
    std::size_t width = 7;
    for (const json& result : results)
        width = std::max(width, result.value("machine", std::string()).size());
    std::ostringstream out;
    out << "runs:";
    for (const json& result : results)
        out << " " << result.value("machine", "") << " " << result.value("reps", 0) << ";";
    out << "\n";
    PrintHeader(out, true, width);
    for (const json& result : results)
        PrintRows(out, result, true, width);
    out << kLegend;

    const json& base = results.front();
    const json& phases = base["phases"];
    auto phase = [&](const json& result, const char* name) -> const json* {
        if (!result["phases"].contains(name) || result["phases"][name].value("runs", 0) == 0)
            return nullptr;
        return &result["phases"][name];
    };
    const json* cold = phase(base, "cold");
    // Every look of discovery is judged by how it grows with the machine:
    // the cold one, a warm re-enumeration and the two with the command cache.
    static const char* const kScaled[] = {"cold", "warm", "cache-fill", "cache"};
    // A phase's product CPU on results[i] against the 1x machine's (0: a
    // machine or phase without figures).
    auto scaling = [&](std::size_t i, const char* name) -> double {
        const json* one = phase(base, name);
        const json* other = phase(results[i], name);
        const double baseCpu = one ? Med(*one, "product_cpu_s") : 0;
        return other && baseCpu > 0 ? Med(*other, "product_cpu_s") / baseCpu : 0;
    };
    if (results.size() > 1) {
        out << "\nscaling of each phase's product CPU against " << base.value("machine", "") << ":\n";
        for (const char* name : kScaled) {
            out << "  " << Padded(name, 10, true);
            for (std::size_t i = 1; i < results.size(); ++i) {
                const double ratio = scaling(i, name);
                out << "  " << results[i].value("machine", "") << " " << (ratio > 0 ? Fixed(ratio, 2) + "x" : "-");
            }
            out << "\n";
        }
    }

    out << "\nbudgets (" << base.value("machine", "") << "; product cost, simulation excluded):\n";
    if (cold) {
        const double cpu = Med(*cold, "product_cpu_s");
        out << "  " << Verdict(cpu <= 0.5) << " cold discovery CPU " << Fixed(cpu, 3) << " s (at most 0.5 s)\n";
        const double perDrive = Number(*cold, "commands_per_physical_drive");
        out << "  " << Verdict(perDrive <= 6) << " cold discovery commands per physical drive " << Fixed(perDrive, 2)
            << " (at most 6)\n";
        const double rss = Med(*cold, "product_rss_kib") / 1024;
        out << "  " << Verdict(rss <= 24) << " cold discovery product memory " << Fixed(rss, 1)
            << " MiB, the process as it starts plus the most heap the system held (" << Fixed(Med(*cold, "rss_peak_kib") / 1024, 1)
            << " MiB resident with the simulation; at most 24 MiB)\n";
        const double perDriveHeap = Number(*cold, "product_heap_per_drive_kib");
        out << "  " << Verdict(perDriveHeap <= 16) << " cold discovery heap per physical drive " << Fixed(perDriveHeap, 1)
            << " KiB (" << Fixed(Number(*cold, "product_heap_per_device_kib"), 1) << " KiB per device; at most 16 KiB)\n";
    }
    const json* cached = phase(base, "cache");
    if (cold && cached) {
        const double share = Med(*cached, "commands") / std::max(1.0, Med(*cold, "commands"));
        out << "  " << Verdict(share <= 0.4) << " warm re-enumeration with the command cache on: "
            << Fixed(Med(*cached, "commands"), 0) << " commands, " << Fixed(share * 100, 1)
            << " % of the cold run's (at most 40 %)\n";
    }
    for (std::size_t i = 1; i < results.size() && cold; ++i) {
        const json* other = phase(results[i], "cold");
        if (!other)
            continue;
        const double scale = Number(results[i], "scale") / std::max(1.0, Number(base, "scale"));
        // The 2x machine at most 2.05 times the 1x machine's CPU, the 4x
        // 4.1 times: 1.025 times the size ratio, in every phase that ran on
        // both (a phase missing from one is missed).
        const double limit = 1.025 * scale;
        for (const char* name : kScaled) {
            if (!base["phases"].contains(name) && !results[i]["phases"].contains(name))
                continue;
            const double ratio = scaling(i, name);
            out << "  " << Verdict(ratio > 0 && ratio <= limit) << " scaling " << results[i].value("machine", "")
                << " / " << base.value("machine", "") << " " << name << " CPU "
                << (ratio > 0 ? Fixed(ratio, 2) + "x" : "not measured") << " (at most " << Fixed(limit, 2) << "x)\n";
        }
        if (scale <= 2.0) {
            const double memory = Med(*other, "product_rss_kib") / 1024;
            out << "  " << Verdict(memory <= 64) << " " << results[i].value("machine", "")
                << " cold discovery product memory " << Fixed(memory, 1) << " MiB (at most 64 MiB)\n";
        }
    }
    const json* flash = phase(base, "flash");
    if (flash) {
        const double share = Med(*flash, "product_cpu_share");
        out << "  " << Verdict(share <= 0.05) << " 16 MiB flash product CPU " << Fixed(share * 100, 1)
            << " % of the run's CPU (" << Fixed(Med(*flash, "product_cpu_s") * 1e3, 1) << " of "
            << Fixed(Med(*flash, "cpu_s") * 1e3, 1) << " ms; at most 5 %)\n";
        const double image = Number(*flash, "image_bytes") / 1024;
        const double growth = Med(*flash, "product_rss_growth_kib");
        // The client's copy of the image is counted with the system's.
        out << "  " << Verdict(growth <= 2 * image) << " 16 MiB flash memory growth " << Fixed(growth / 1024, 1)
            << " MiB, the client's copy of the image included, " << Fixed(image > 0 ? growth / image : 0, 2)
            << "x the image (resident memory grew by " << Fixed(Med(*flash, "rss_growth_kib") / 1024, 1)
            << " MiB during the flash, simulation included; at most 2x)\n";
    } else if (phases.contains("flash")) {
        out << "  MISSED 16 MiB flash: no run completed it\n";
    }
    for (const json& result : results)
        if (result.contains("errors"))
            for (const json& error : result["errors"])
                out << "error (" << result.value("machine", "") << "): " << error.get<std::string>() << "\n";
    std::fputs(out.str().c_str(), stdout);
    return 0;
}


// Two builds side by side: files written by --json, alternately by the
// build before a change and the build after it, on one machine. Each
// phase's product CPU and the cold run's product memory, the median over
// the files of each side, and after / before.
int Compare(const std::vector<std::string>& before, const std::vector<std::string>& after)
{
    std::vector<json> sides[2];
    for (int side = 0; side < 2; ++side) {
        for (const std::string& file : side == 0 ? before : after) {
            json result = ReadFigures(file);
            if (result.is_null()) {
                std::fprintf(stderr, "vorn_bench: %s holds no figures of vorn_bench --json\n", file.c_str());
                return 2;
            }
            sides[side].push_back(result);
        }
    }
    auto median = [](const std::vector<json>& results, const char* phase, const char* figure) {
        std::vector<double> values;
        for (const json& result : results)
            if (result["phases"].contains(phase) && result["phases"][phase].contains(figure))
                values.push_back(Med(result["phases"][phase], figure));
        return values.empty() ? -1.0 : Median(values);
    };
    // The files in pairs, the n-th before with the n-th after (one round
    // of bench/sidebyside.sh each): the median of the rounds' own ratios.
    // A load that changes between rounds moves both sides of a round alike,
    // so it moves this less than the ratio of the two medians.
    auto paired = [&](const char* phase, const char* figure) {
        std::vector<double> ratios;
        if (sides[0].size() != sides[1].size())
            return -1.0;
        for (std::size_t i = 0; i < sides[0].size(); ++i) {
            const json& a = sides[0][i]["phases"];
            const json& b = sides[1][i]["phases"];
            if (!a.contains(phase) || !b.contains(phase) || !a[phase].contains(figure) || !b[phase].contains(figure))
                continue;
            const double x = Med(a[phase], figure);
            const double y = Med(b[phase], figure);
            if (x > 0)
                ratios.push_back(y / x);
        }
        return ratios.empty() ? -1.0 : Median(ratios);
    };
    std::ostringstream out;
    out << "side by side: " << before.size() << " file(s) before, " << after.size() << " after (medians)\n";
    out << Padded("phase", 10, true) << Padded("figure", 16) << Padded("before", 10) << Padded("after", 10)
        << Padded("after/before", 14) << Padded("by round", 10) << "\n";
    auto row = [&](const char* phase, const char* figure, const char* label, double scale) {
        const double a = median(sides[0], phase, figure);
        const double b = median(sides[1], phase, figure);
        if (a < 0 || b < 0)
            return;
        const double rounds = paired(phase, figure);
        out << Padded(phase, 10, true) << Padded(label, 16) << Padded(Fixed(a * scale, 1), 10)
            << Padded(Fixed(b * scale, 1), 10) << Padded(a > 0 ? Fixed(b / a, 3) + "x" : "-", 14)
            << Padded(rounds >= 0 ? Fixed(rounds, 3) + "x" : "-", 10) << "\n";
    };
    for (const char* phase : kPhases) {
        row(phase, "product_cpu_s", "prod CPU ms", 1e3);
        if (std::string(phase) == "cold")
            row(phase, "product_rss_kib", "prod MiB", 1.0 / 1024);
        else
            row(phase, "product_rss_growth_kib", "prod MiB", 1.0 / 1024);
    }
    std::fputs(out.str().c_str(), stdout);
    return 0;
}

// How many times the machine's size its name says: "big-x4" is 4.
double ScaleOf(const std::string& name)
{
    const std::size_t at = name.rfind("-x");
    if (at == std::string::npos)
        return 1;
    const double scale = std::atof(name.c_str() + at + 2);
    return scale > 0 ? scale : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int reps = 3;
    bool repsGiven = false;
    bool asJson = false;
    Bench::RunOptions options;
    std::string machineName;
    std::vector<std::string> reportFiles;
    bool report = false;
    bool noFork = false;
    bool compare = false;
    std::vector<std::string> compareAfter;
    bool compareSecond = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--json") {
            asJson = true;
        } else if (argument == "--no-fork") {
            noFork = true;
        } else if (argument == "--report") {
            report = true;
        } else if (argument == "--compare") {
            compare = true;
        } else if (compare && argument == "--") {
            compareSecond = true;
        } else if (compare) {
            (compareSecond ? compareAfter : reportFiles).push_back(argument);
        } else if (argument == "--reps" && hasValue) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            if (!end || *end != '\0' || value < 1 || value > 1000) {
                std::fprintf(stderr, "vorn_bench: --reps takes a count from 1 to 1000\n");
                return 2;
            }
            reps = static_cast<int>(value);
            repsGiven = true;
        } else if (argument == "--phases" && hasValue) {
            options.warm = options.cache = options.flash = false;
            std::stringstream list(argv[++i]);
            std::string phase;
            while (std::getline(list, phase, ',')) {
                if (phase == "warm")
                    options.warm = true;
                else if (phase == "cache")
                    options.cache = true;
                else if (phase == "flash")
                    options.flash = true;
                else if (phase != "none") {
                    std::fprintf(stderr, "vorn_bench: --phases takes warm, cache, flash or none, not '%s'\n",
                                 phase.c_str());
                    return 2;
                }
            }
        } else if (argument == "--flash-drive" && hasValue) {
            options.flashDrive = argv[++i];
        } else if (argument == "--passes" && hasValue) {
            char* end = nullptr;
            const unsigned long passes = std::strtoul(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || passes == 0 || passes > 100000) {
                std::fprintf(stderr, "vorn_bench: --passes takes a number from 1 to 100000, not '%s'\n", argv[i]);
                return 2;
            }
            options.passes = static_cast<unsigned int>(passes);
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (!argument.empty() && argument[0] == '-') {
            std::fputs(USAGE, stderr);
            return 2;
        } else if (report) {
            reportFiles.push_back(argument);
        } else if (machineName.empty()) {
            machineName = argument;
        } else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    if (compare) {
        if (reportFiles.empty() || compareAfter.empty()) {
            std::fputs(USAGE, stderr);
            return 2;
        }
        return Compare(reportFiles, compareAfter);
    }
    if (report) {
        if (reportFiles.empty()) {
            std::fputs(USAGE, stderr);
            return 2;
        }
        return Report(reportFiles);
    }
    if (machineName.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    if (noFork && !repsGiven)
        reps = 1;
    if (noFork && reps != 1) {
        std::fprintf(stderr, "vorn_bench: --no-fork runs one repetition (--reps 1)\n");
        return 2;
    }

    // What building the machine costs in memory is the simulation's.
    const long before = Bench::ResidentKib();
    std::string error;
    std::unique_ptr<Sim::Machine> machine =
        IsPath(machineName) ? Sim::Machine::FromFile(machineName, &error) : Sim::Machine::Named(machineName, &error);
    if (!machine) {
        std::fprintf(stderr, "vorn_bench: machine '%s': %s\n", machineName.c_str(), error.c_str());
        return 2;
    }
    const long simMachineKib = std::max(0L, Bench::ResidentKib() - before);

    std::vector<json> runs;
    json errors = json::array();
    for (int rep = 0; rep < reps; ++rep) {
        if (noFork) {
            machine->Install();
            runs.push_back(Bench::RunPhases(*machine, options));
            machine->Uninstall();
        } else {
            // Each repetition is two runs: one with the heap gauge off for
            // the times, one with it on for the heap.
            for (const bool counted : {false, true}) {
                Bench::RunOptions run = options;
                run.countHeap = counted;
                runs.push_back(RunChild(*machine, run));
                if (runs.back().contains("error"))
                    break;
            }
        }
        if (runs.back().contains("error"))
            errors.push_back("run " + std::to_string(rep + 1) + ": " + runs.back()["error"].get<std::string>());
    }

    json result;
    result["machine"] = MachineName(machineName);
    result["scale"] = ScaleOf(MachineName(machineName));
    result["reps"] = reps;
    result["baseline_rss_kib"] = before;
    result["sim_machine_kib"] = simMachineKib;
    double drives = 0;
    for (const json& run : runs) {
        if (run.contains("physical_drives")) {
            drives = Number(run, "physical_drives");
            result["physical_drives"] = run["physical_drives"];
            result["devices"] = run["devices"];
            break;
        }
    }
    for (const json& run : runs) {
        if (run.contains("flash_drive")) {
            result["flash_drive"] = run["flash_drive"];
            if (run.contains("flash_route"))
                result["flash_route"] = run["flash_route"];
            break;
        }
    }
    result["phases"] = SummarisePhases(runs, drives, static_cast<double>(before));
    if (!errors.empty())
        result["errors"] = errors;
    // Each run's own figures, for a report that puts files together.
    result["runs"] = runs;

    if (asJson)
        std::printf("%s\n", result.dump(2).c_str());
    else
        PrintText(result);
    return errors.empty() ? 0 : 1;
}
