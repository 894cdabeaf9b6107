// What a Linux 6.1 kernel carries, end to end on the simulated machines:
// no discovery command times out on a slow device, and nothing longer than
// the smartpqi driver's 64 KiB pass-through goes to a smartpqi controller
// as a big pass-through, whichever route would carry it.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class KernelLimits : public VornTest {
protected:
    void write(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(KernelLimits, EveryMachineDiscoversWithoutATimedOutCommand)
{
    // rack-server holds a busy controller and a spun-down disk that answer
    // in seconds: a command sent with a time-out below the kernel's floor
    // would end in DID_TIME_OUT (and error handling) on a SCSI generic node.
    for (const fs::directory_entry& entry : fs::directory_iterator(VORN_SIM_MACHINES_DIR)) {
        if (entry.path().extension() != ".json")
            continue;
        const std::string machine = entry.path().stem().string();
        // big-x2 and big-x4 are copies of big for measuring scale.
        if (machine.compare(0, 5, "big-x") == 0)
            continue;
        Outcome r = vornSim(machine + " discover");
        EXPECT_EQ(r.status, 0) << machine << r.err;
        EXPECT_FALSE(contains(r.err, "timed out")) << machine << ": " << r.err;
    }
}

TEST_F(KernelLimits, NoRouteSendsABigPassThroughToASmartPqiController)
{
    const std::string controller = "AC:355004446";   // raid-server's smartpqi controller
    const std::string drive = controller + ",PD:0.0";
    write("whole.img", SimFirmwareImage(1, "B002", 100000, 7));
    const std::string flash = " OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image whole.img ";
    const struct
    {
        const char* route;
        std::string command;
        bool namesTheLimit;   // the refusal names the driver's limit in the result
    } cases[] = {
        {"raw SCSI", "run " + drive + " OPERATION_READ_SCSI_COMMAND --cdb 3C02000000000111700000 --data-in 70000",
         false},
        {"controller command", "run " + controller + " OPERATION_READ_BMIC_COMMAND --bmic 0x11 --data-in 70000", false},
        {"drive firmware, WRITE BUFFER mode 5", "run " + drive + flash + "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=5", true},
    };
    for (const auto& c : cases) {
        const fs::path log = dir / "sim.log";
        Outcome r = vornSim("raid-server " + c.command + " --yes </dev/null", log);
        EXPECT_FALSE(contains(r.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << c.route << r.out;
        const std::string sent = readFile(log);
        EXPECT_FALSE(contains(sent, "CCISS_BIG_PASSTHRU")) << c.route << "\n" << sent;
        if (c.namesTheLimit) {
            EXPECT_TRUE(contains(r.out, "ATTR_VALUE_STATUS_ARGUMENT_INVALID")) << c.route << r.out;
            EXPECT_TRUE(contains(r.out, "at most 65535 bytes")) << c.route << r.out;
        }
    }
    // A download in pieces the driver carries goes through.
    Outcome pieces = vornSim("raid-server run " + drive + flash + "ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7 --yes </dev/null");
    EXPECT_TRUE(contains(pieces.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << pieces.out << pieces.err;
}

} // namespace
