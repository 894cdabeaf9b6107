// A stop before a raw command leaves sends nothing of it: a batch whose
// first line is a raw command that changes its device, interrupted (SIGINT)
// once that line's look is done and before the command goes out, ends with
// the command unsent (judged by every model's log of the simulated
// machine, written when the change lets its lock go, or at the end of a run
// no signal ended) and words that say nothing was sent.
#include "simtrace.h"
#include "vornrun.h"

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class RawStop : public VornTest {};

const std::string CONTROLLER = "AC:2967214010";

}  // namespace

// Each raw command that a field or its device makes a change (LOG SENSE
// with SP, READ BUFFER clearing the error history with buffer FEh or FFh, a
// tape's READ(6) and READ(16), MAINTENANCE IN and SERVICE ACTION IN(16)
// with a service action that is not a report, an ATA command that sets
// something inside ATA PASS-THROUGH (12) or in registers, a controller
// command read whose sub-command sets).
TEST_F(RawStop, AStopBeforeARawCommandThatChangesItsDeviceLeavesSendsNothing)
{
    struct Case {
        const char* what;
        std::string device;
        std::string options;
        std::vector<unsigned> sent;  // the bytes that must not reach the device
        unsigned at = 0;             // where in the logged bytes they begin
    };
    const std::string disk = CONTROLLER + ",PD:0.0", tape = CONTROLLER + ",TD:3", sata = CONTROLLER + ",PD:2.0";
    const std::vector<Case> cases = {
        {"LOG SENSE with SP", disk, "OPERATION_READ_SCSI_COMMAND --cdb 4D01400000000000FC00 --data-in 252",
         {0x4D, 0x01, 0x40, 0, 0, 0, 0, 0, 0xFC, 0}},
        {"READ BUFFER, error history, buffer FEh", disk,
         "OPERATION_READ_SCSI_COMMAND --cdb 3C1CFE00000000000000",
         {0x3C, 0x1C, 0xFE, 0, 0, 0, 0, 0, 0, 0}},
        {"READ BUFFER, error history, buffer FFh", disk,
         "OPERATION_READ_SCSI_COMMAND --cdb 3C1CFF00000000000000",
         {0x3C, 0x1C, 0xFF, 0, 0, 0, 0, 0, 0, 0}},
        {"READ(6) of a tape", tape, "OPERATION_READ_SCSI_COMMAND --cdb 080000000100 --data-in 512",
         {0x08, 0, 0, 0, 0x01, 0}},
        {"READ(16) of a tape", tape,
         "OPERATION_READ_SCSI_COMMAND --cdb 88000000000000000000000000010000 --data-in 512",
         {0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0}},
        {"MAINTENANCE IN, MANAGEMENT PROTOCOL IN", disk,
         "OPERATION_READ_SCSI_COMMAND --cdb A31000000000000002000000 --data-in 512",
         {0xA3, 0x10, 0, 0, 0, 0, 0, 0, 0x02, 0, 0, 0}},
        {"SERVICE ACTION IN(16), STREAM CONTROL", disk,
         "OPERATION_READ_SCSI_COMMAND --cdb 9E140000000000000000000000200000 --data-in 32",
         {0x9E, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0}},
        {"ATA PASS-THROUGH(12), SMART ENABLE OPERATIONS", sata,
         "OPERATION_READ_SCSI_COMMAND --cdb A10620D800004FC240B00000",
         {0xA1, 0x06, 0x20, 0xD8, 0, 0, 0x4F, 0xC2, 0x40, 0xB0, 0, 0}},
        // A controller command read whose parameter sets: its parameter
        // (bytes 2 to 5) and opcode (byte 6) of the controller's CDB.
        {"controller command 80h, a sub-command that sets", CONTROLLER,
         "OPERATION_READ_BMIC_COMMAND --bmic 0x80,0x30000", {0x00, 0x03, 0x00, 0x00, 0x80}, 2},
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "lines") << "run " << c.device << " " << c.options << " --yes\n";
        fs::remove(dir / "S");
        fs::remove(dir / "moments");
        const Outcome r = vornSim("--state S --sim-moments moments --signal-at-moment 1 rack-server batch lines");
        const SimTrace trace = readSimTrace(dir / "moments");
        bool sent = false;
        for (const SimCommand& command : trace.commands)
            sent = sent || (command.cdb.size() >= c.at + c.sent.size() &&
                            std::equal(c.sent.begin(), c.sent.end(), command.cdb.begin() + c.at));
        EXPECT_FALSE(sent) << c.what << ": sent after the stop\n" << r.err;
        EXPECT_FALSE(trace.moments.empty()) << c.what << ": no trace of the run (it took no change lock, and the signal ended it)\n" << r.err;
        EXPECT_NE(r.status, 0) << c.what;
        EXPECT_TRUE(contains(r.err, "nothing was sent")) << c.what << "\n" << r.err;
        EXPECT_FALSE(contains(r.out, "Status: success")) << c.what << "\n" << r.out;
    }
}
