// vorn-sim's options that shape a run: what it refuses before anything
// runs.
#include "vornrun.h"

#include <string>

using namespace E2e;

namespace {

class SimSignal : public VornTest {};

}  // namespace

// vorn-sim's --signal-at-moment and --signal-at-command take only a signal
// whose default action ends the process, as a Ctrl-C or a kill does: no
// signal (0), one that stops the process (it would hang there) or does
// nothing by default, the C library's own and numbers past the last
// real-time signal are refused in words with the usage status, before
// anything runs; so is a command without the model that answers it, or
// numbered 0.
TEST_F(SimSignal, TheSignalSentAtAMomentIsOneThatEndsTheRun)
{
    for (const char* option : {"--signal-at-moment 1:", "--signal-at-command ciss-a@1:"})
        for (const char* signal : {"0", "17", "19", "32", "65", "99"}) {
            const Outcome r = vornSim(std::string(option) + signal + " rack-server discover");
            EXPECT_EQ(r.status, 2) << option << signal << "\n" << r.out << r.err;
            EXPECT_TRUE(contains(r.err, "does not end a process")) << option << signal << "\n" << r.err;
            EXPECT_EQ(r.out, "") << option << signal;
        }
    for (const char* command : {"--signal-at-command 1:2", "--signal-at-command ciss-a@0:2"}) {
        const Outcome r = vornSim(std::string(command) + " rack-server discover");
        EXPECT_EQ(r.status, 2) << command << "\n" << r.out << r.err;
        EXPECT_EQ(r.out, "") << command;
    }
}
