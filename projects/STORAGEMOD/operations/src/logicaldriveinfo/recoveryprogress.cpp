/*
 * Turns the remaining-block count of a drive status reply into a percentage, and that percentage
 * into a share spread over several drives, each step telling the caller when it has no usable
 * answer.
 */
#include "recoveryprogress.h"

#include <cstddef>

#include "bufferlayouts.h"

namespace Operations {

BlocksLeft blocksLeftToRecover(const Common::ReplyReader& status)
{
    BlocksLeft left = {status.u32(offsetof(_LOGICAL_DRIVE_STATUS, dwBlocksLeftToRecover)), true};
    // All ones in the 32-bit field sends the reader to the 64-bit one, where zero means unknown.
    if (left.blocks != 0xFFFFFFFFull)
        return left;
    const unsigned long long big = status.u64(offsetof(_LOGICAL_DRIVE_STATUS, qwBigBlocksLeftToRecover));
    if (big == 0)
        left.known = false;
    else
        left.blocks = big;
    return left;
}

bool progressPercent(unsigned long long total, unsigned long long blocksLeft, bool blocksLeftKnown, double& percent)
{
    // The subtraction below is unsigned and would wrap if blocksLeft exceeded total.
    if (total == 0 || !blocksLeftKnown || blocksLeft > total)
        return false;
    percent = (static_cast<double>(total - blocksLeft) * 100.0) / static_cast<double>(total);
    return true;
}

bool faultTolerancePercent(unsigned long long drivesForFaultTolerance, unsigned long long replaced, double percent,
                           double& share)
{
    const unsigned long long d = drivesForFaultTolerance & 0xFFFF;
    if (d == 0 || d < replaced || replaced == 0)
        return false;
    // With d = 2, replaced = 1 and percent = 50 this gives 50 + 25 = 75.
    share = static_cast<double>(d - replaced) * (100.0 / static_cast<double>(d)) + percent / static_cast<double>(d);
    return true;
}

}  // namespace Operations
