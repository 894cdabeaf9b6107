// What scsi_debug made of the parameters it was loaded with
// (VORN_SCSI_DEBUG_PARAMS, see scsidebug.sh), read back from the module's
// attributes in sysfs, so that checks expect whatever set-up was asked
// for instead of the default one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Probe {

struct ScsiDebugSetup
{
    bool loaded = false;
    size_t logicalUnits = 0;    // add_host x num_tgts x max_luns
    uint64_t bytes = 0;         // capacity of each logical unit: dev_size_mb MiB
    uint32_t logicalBlockSize = 0;    // sector_size
    uint32_t physicalBlockSize = 0;   // sector_size << physblk_exp
};

ScsiDebugSetup ReadScsiDebugSetup();

}  // namespace Probe
