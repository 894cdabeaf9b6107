// The big simulated machine: a description of a large server (array
// controllers with hundreds of drives in enclosures, CSMI adapters behind
// cascaded expanders, NVMe drives) written by a program, so that a scaled
// copy holds the same kinds of devices in proportion.
#ifndef VORN_SIM_MACHINES_GENERATE_BIGMACHINE_H
#define VORN_SIM_MACHINES_GENERATE_BIGMACHINE_H

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace Sim {
namespace BigMachine {

// What one scale-1 machine holds; a scale multiplies the controllers,
// adapters and NVMe drives, never the drives of one controller or adapter.
constexpr unsigned int kControllers = 4;
constexpr unsigned int kEnclosuresPerController = 8;
constexpr unsigned int kBaysPerEnclosure = 30;
constexpr unsigned int kDrivesPerController = 238;
constexpr unsigned int kArraysPerController = 16;
constexpr unsigned int kLogicalDrivesPerController = 32;
constexpr unsigned int kAdapters = 2;
constexpr unsigned int kDrivesPerExpander = 24;
constexpr unsigned int kExpandersPerAdapter = 2;
constexpr unsigned int kNvmeDrives = 8;

// The kernel's name of SCSI disk number `index` (0 sda, 25 sdz, 26 sdaa).
std::string SdName(unsigned int index);

// The kernel's block major and first minor of SCSI disk number `index`.
std::pair<unsigned int, unsigned int> SdNumbers(unsigned int index);

// The description of the machine at `scale` (1 or more).
nlohmann::ordered_json Describe(unsigned int scale);

// The description as the checked-in file holds it: short objects and
// lists on one line, a newline at the end. The same bytes on every run.
std::string Text(unsigned int scale);

}  // namespace BigMachine
}  // namespace Sim

#endif
