// The enclosure processors' side of a firmware flash behind the simulated
// array controller: after an enclosure processor activates new firmware it
// restarts, so it is missing from the controller's next REPORT PHYSICAL
// LUNS answers ("sep_reset_absent_reports" of the controller, default 1)
// and then comes back; some products come back at a new SAS address
// (ENCPROD-61 and ENCPROD-27: last byte + 10h; ENCPROD-11: last byte + 8
// from firmware 1.42 and below, - 8 above). WRITE BUFFER download chunks
// (modes 01h, 07h, 0Eh) in flight at once across the machine are counted.
#ifndef VORN_SIM_SIMSEPFLASH_H
#define VORN_SIM_SIMSEPFLASH_H

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace Sim {

class ArrayController;

namespace SepFlash {

// How many reports a restarted enclosure processor of the controller
// misses.
void SetAbsentReports(const ArrayController& controller, unsigned int reports);
// Drops what was noted of a controller (the machine loader calls it for
// every controller model it builds, which may reuse an old one's address).
void Forget(const ArrayController& controller);

// Called at each REPORT PHYSICAL LUNS: notes activations since the last
// report, moves addresses, and gives the entries to leave out this time.
// Only a read of the whole list (not of its header alone) counts as one of
// the reports a restarted processor misses.
std::set<std::size_t> BeforePhysicalReport(ArrayController& controller, bool wholeList);

// Counts a WRITE BUFFER download chunk for as long as it is executed.
class ChunkGauge {
public:
    explicit ChunkGauge(const std::vector<std::uint8_t>& cdb);
    ~ChunkGauge();

private:
    bool m_counted;
};

struct ChunkStats {
    unsigned int chunks = 0;      // download chunks executed
    unsigned int mostInFlight = 0; // the most executed at one time
};
ChunkStats Chunks();
void ResetChunks();

} // namespace SepFlash
} // namespace Sim

#endif
