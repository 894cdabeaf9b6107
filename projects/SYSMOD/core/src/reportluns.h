// A controller's extended REPORT PHYSICAL/LOGICAL LUNS list, read for device
// discovery through the SCSI entry point.
#ifndef VORN_SYSMOD_REPORTLUNS_H
#define VORN_SYSMOD_REPORTLUNS_H

#include "lunlistreader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Core {
namespace SysMod {

const std::size_t REPORT_LUNS_ENTRY_SIZE = 24;

// Sends the 12-byte CDB (opcode, format) to the controller named by the
// handle. On true `entries` holds `count` entries of 24 bytes, bounded as
// every LUN list is (lunlistreader.h); the header's format byte is not
// read. False when a read failed or did not end with GOOD status; a list
// of no entries is true with `count` 0, after the header read alone.
bool ReadReportLuns(const std::string& controllerHandle, unsigned char opcode, unsigned char format,
                    std::vector<unsigned char>& entries, std::size_t& count);

} // namespace SysMod
} // namespace Core

#endif
