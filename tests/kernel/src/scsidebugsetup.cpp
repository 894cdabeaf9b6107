#include "scsidebugsetup.h"

#include "probesupport.h"

#include <cstdlib>
#include <string>

namespace Probe {

namespace {

// The driver's attributes first: unlike the module parameter, "add_host"
// there reads the number of hosts made, not the number still to add. A
// setting the driver does not show (physblk_exp) is read from the module's
// parameters.
const char* const kFolders[] = {"/sys/bus/pseudo/drivers/scsi_debug/", "/sys/module/scsi_debug/parameters/"};

bool Parameter(const char* name, unsigned long long& value)
{
    for (const char* folder : kFolders) {
        const std::string text = ReadText(std::string(folder) + name);
        char* end = nullptr;
        value = std::strtoull(text.c_str(), &end, 10);
        if (!text.empty() && end && *end == '\0')
            return true;
    }
    return false;
}

}  // namespace

ScsiDebugSetup ReadScsiDebugSetup()
{
    ScsiDebugSetup setup;
    unsigned long long hosts = 0, targets = 0, luns = 0, megabytes = 0, sector = 0, exponent = 0;
    if (!Parameter("add_host", hosts) || !Parameter("num_tgts", targets) || !Parameter("max_luns", luns) ||
        !Parameter("dev_size_mb", megabytes) || !Parameter("sector_size", sector) ||
        !Parameter("physblk_exp", exponent) || exponent > 16)
        return setup;
    setup.loaded = true;
    setup.logicalUnits = static_cast<size_t>(hosts * targets * luns);
    setup.bytes = megabytes << 20;
    setup.logicalBlockSize = static_cast<uint32_t>(sector);
    setup.physicalBlockSize = static_cast<uint32_t>(sector << exponent);
    return setup;
}

}  // namespace Probe
