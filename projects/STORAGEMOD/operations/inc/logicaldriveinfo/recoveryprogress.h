#ifndef VORN_OPERATIONS_RECOVERYPROGRESS_H
#define VORN_OPERATIONS_RECOVERYPROGRESS_H

// How far a rebuild or expansion of a logical drive has come, as the logical
// drive read and the expand/rebuild read both publish it: the blocks left of
// the status reply, the percent done, and a rebuild's share of the fault
// tolerance regained.

#include "drivemaps.h"
#include "replyreader.h"

namespace Operations {

// The blocks left of a running rebuild or expansion: the 32-bit field, or
// the 64-bit one when the 32-bit field is all ones. Not known when the
// 64-bit field is 0 too; the blocks then stay all ones (and are still
// published as such).
struct BlocksLeft {
    unsigned long long blocks;
    bool known;
};
BlocksLeft blocksLeftToRecover(const Common::ReplyReader& status);

// Percent done of a running rebuild or expansion: false (nothing to publish)
// when the total is 0, the blocks left are unknown or exceed the total.
bool progressPercent(unsigned long long total, unsigned long long blocksLeft, bool blocksLeftKnown, double& percent);

// A rebuild's share of the fault tolerance regained, from the drives for
// fault tolerance (their low 16 bits count), the drives being replaced and
// the rebuild's percent done; false when no drive is being replaced or more
// are replaced than the tolerance holds (the share would pass 100 percent).
bool faultTolerancePercent(unsigned long long drivesForFaultTolerance, unsigned long long replaced, double percent,
                           double& share);

}  // namespace Operations

#endif
