// One benchmark run on a simulated machine: the phases a child process
// measures, and how their figures are gathered.
#ifndef VORN_BENCH_BENCHRUN_H
#define VORN_BENCH_BENCHRUN_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace Sim {
class Machine;
}

namespace Bench {

// The size of the image the drive flash sends.
const std::uint32_t kFlashImageBytes = 16u << 20;

struct RunOptions
{
    bool warm = true;
    bool cache = true;
    bool flash = true;
    // Re-enumerations of the same tree, one after another in one phase
    // ("passes"), to show what a long-running process (vorn watch) keeps;
    // 0: the phase does not run.
    unsigned int passes = 0;
    // The drive to flash (unique id, /dev node or serial number); empty:
    // the first drive of the tree that a simulated disk answers for.
    std::string flashDrive;
    // Whether the heap gauge counts during the run: heap figures come only
    // from runs that count, CPU figures only from runs that do not (the
    // gauge's own work is not the product's).
    bool countHeap = true;
};

// Runs the phases on the installed machine, in this process (a fresh child:
// the product has not been initialised yet). The result holds one object
// per phase under "phases", the tree's counts, and "error" when a phase
// could not run.
nlohmann::json RunPhases(Sim::Machine& machine, const RunOptions& options);

// Resident memory of this process, in KiB (VmRSS, VmHWM of /proc/self/status).
long ResidentKib();
long PeakResidentKib();
// Writes every page of this process's private anonymous memory with the
// byte it holds (no value changes): a child forked after the simulated
// machine was built then copies the pages it shares with its parent here,
// not inside a measured phase. The number of pages written.
long TouchInheritedPages();
// Starts the peak again from the current resident size; false when the
// kernel does not allow it.
bool ResetPeakResident();

} // namespace Bench

#endif
