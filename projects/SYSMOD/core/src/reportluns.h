// The two-step read of a controller's extended REPORT PHYSICAL/LOGICAL LUNS
// list: the 8-byte header first, then exactly the announced list.
#ifndef VORN_SYSMOD_REPORTLUNS_H
#define VORN_SYSMOD_REPORTLUNS_H

#include <cstddef>
#include <string>
#include <vector>

namespace Core {
namespace SysMod {

const std::size_t REPORT_LUNS_ENTRY_SIZE = 24;
// No controller reports more devices than this; a larger list length is
// taken as garbled and the list is cut to this many entries.
const std::size_t REPORT_LUNS_MAXIMUM_ENTRIES = 4096;

// Sends the 12-byte CDB (opcode, format) to the controller named by the
// handle. On true `entries` holds `count` entries of 24 bytes: no more than
// the header announced, than the second reply's own header holds, or than
// the maximum. False when a read failed or did not end with GOOD status;
// a list of no entries is true with `count` 0.
bool ReadReportLuns(const std::string& controllerHandle, unsigned char opcode, unsigned char format,
                    std::vector<unsigned char>& entries, std::size_t& count);

} // namespace SysMod
} // namespace Core

#endif
