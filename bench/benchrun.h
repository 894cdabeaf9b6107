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
};

// Runs the phases on the installed machine, in this process (a fresh child:
// the product has not been initialised yet). The result holds one object
// per phase under "phases", the tree's counts, and "error" when a phase
// could not run.
nlohmann::json RunPhases(Sim::Machine& machine, const RunOptions& options);

// Resident memory of this process, in KiB (VmRSS, VmHWM of /proc/self/status).
long ResidentKib();
long PeakResidentKib();
// Starts the peak again from the current resident size; false when the
// kernel does not allow it.
bool ResetPeakResident();

} // namespace Bench

#endif
