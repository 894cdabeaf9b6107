// The progress rules the logical-drive read and the expand/rebuild read
// share: which blocks-left field counts, and when a rebuild's share of the
// fault tolerance is published.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "bufferlayouts.h"
#include "copyptr.h"
#include "recoveryprogress.h"

// Each row puts both blocks-left fields into a status reply and checks which one the reader picks.
// A narrow value of 0xFFFFFFFF defers to the wide field; any other, 0 included, wins even when the
// wide field differs, as 1000 does over 5.
TEST(RecoveryProgress, BlocksLeftFallBackToTheWideFieldOnlyWhenItHoldsAValue)
{
    const struct {
        unsigned int narrow;
        unsigned long long wide;
        unsigned long long blocks;
        // False only when narrow is all ones and wide is 0; blocks then still carries 0xFFFFFFFF,
        // so callers must test known first.
        bool known;
    } cases[] = {
        {1000, 5, 1000, true},
        {0, 0, 0, true},
        {0xFFFFFFFFu, 0x100000000ull, 0x100000000ull, true},
        {0xFFFFFFFFu, 0, 0xFFFFFFFFull, false},
    };
    for (const auto& c : cases) {
        Common::copy_ptr<_LOGICAL_DRIVE_STATUS> status;
        // The literal sizes 4 and 8 must match the widths of narrow and wide.
        std::memcpy(status.bytes() + offsetof(_LOGICAL_DRIVE_STATUS, dwBlocksLeftToRecover), &c.narrow, 4);
        std::memcpy(status.bytes() + offsetof(_LOGICAL_DRIVE_STATUS, qwBigBlocksLeftToRecover), &c.wide, 8);
        const Operations::BlocksLeft left = Operations::blocksLeftToRecover(Common::ReplyReader(status));
        EXPECT_EQ(left.blocks, c.blocks) << c.narrow << " " << c.wide;
        EXPECT_EQ(left.known, c.known) << c.narrow << " " << c.wide;
    }
}

TEST(RecoveryProgress, FaultToleranceShareNeedsAReplacedDriveWithinTheTolerance)
{
    // The published rows fit (tolerance - replaced + percent / 100) / tolerance * 100: for 2, 1
    // and 50 that is 1.5 / 2, or 75.
    const struct {
        unsigned long long tolerance;
        unsigned long long replaced;
        double percent;
        bool published;
        double share;
    } cases[] = {
        {2, 1, 50, true, 75},
        {1, 1, 40, true, 40},
        {0x10002, 1, 0, true, 50},  // only the low 16 bits count
        {2, 0, 50, false, 0},       // nothing replaced: would pass 100
        {1, 2, 50, false, 0},
        {0, 0, 50, false, 0},
        {0x10000, 1, 50, false, 0},
    };
    for (const auto& c : cases) {
        // No expected share is negative, so a call that returns true without setting share fails
        // below.
        double share = -1;
        EXPECT_EQ(Operations::faultTolerancePercent(c.tolerance, c.replaced, c.percent, share), c.published)
            << c.tolerance << "/" << c.replaced;
        // What a refused call leaves in share is not checked.
        if (c.published) {
            EXPECT_DOUBLE_EQ(share, c.share) << c.tolerance << "/" << c.replaced;
        }
    }
}
