// vorn-sim's options that shape a run: what it refuses before anything
// runs.
#include "vornrun.h"

#include <string>

using namespace E2e;

namespace {

class SimSignal : public VornTest {};

}  // namespace

// vorn-sim's --signal-at-moment takes only a signal whose default action
// ends the process, as a Ctrl-C or a kill does: no signal (0), one that
// stops the process (it would hang there) or does nothing by default, the
// C library's own and numbers past the last real-time signal are refused
// in words with the usage status, before anything runs.
TEST_F(SimSignal, TheSignalSentAtAMomentIsOneThatEndsTheRun)
{
    for (const char* signal : {"0", "17", "19", "32", "65", "99"}) {
        const Outcome r = vornSim(std::string("--signal-at-moment 1:") + signal + " rack-server discover");
        EXPECT_EQ(r.status, 2) << signal << "\n" << r.out << r.err;
        EXPECT_TRUE(contains(r.err, "does not end a process")) << signal << "\n" << r.err;
        EXPECT_EQ(r.out, "") << signal;
    }
}
