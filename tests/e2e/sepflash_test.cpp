// Enclosure-processor firmware flash end to end: vorn run on the simulated
// enclosure server, whose model state outlives each run (vorn-sim --state),
// then show.
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

// A firmware image of the simulated machine (sim/README.md, "Firmware
// images"); the simulated enclosure processors take the enclosure kind (4).
// The body is filled with i * 5.
std::vector<unsigned char> EnclosureImage(const std::string& revision, std::uint32_t length, unsigned char kind = 4)
{
    return SimFirmwareImage(kind, revision, length, 5);
}

const char HBA[] = "HBA:4166875301";
const char SEP_A[] = "HBA:4166875301,S:500605B000EE103E";
const char SEP_B[] = "HBA:4166875301,S:500605B000EE203E";

class SepFlashE2e : public VornTest {
protected:
    // Enclosure processors join the tree once their discovery is active.
    std::string sim() const { return "--state '" + (dir / "S").string() + "' enclosure-server "; }
    const char* activate() const { return " --activate OPERATION_DISCOVER_SEPS"; }

    std::string revision(const std::string& id)
    {
        const std::string out = vornSim(sim() + "show --attributes '" + id + "'" + activate()).out;
        const std::string key = "ATTR_NAME_FIRMWARE_REVISION = ";
        const std::size_t at = out.find(key);
        return at == std::string::npos ? std::string() : out.substr(at + key.size(), out.find('\n', at) - at - key.size());
    }
    Outcome flash(const std::string& image)
    {
        return vornSim(sim() + "run " + HBA + " OPERATION_WRITE_FLASH_SEP_FIRMWARE" + activate() + " --yes --image " + image +
                       " 'ATTR_NAME_UNIQUE_ID=" + SEP_A + "' 'ATTR_NAME_UNIQUE_ID=" + SEP_B +
                       "' ATTR_NAME_FLASH_TYPE=ATTR_VALUE_FLASH_TYPE_PARALLEL");
    }
};

TEST_F(SepFlashE2e, ParallelFlashOfTwoProcessorsBehindTheAdapterShowsTheNewRevision)
{
    ASSERT_EQ(revision(SEP_A), "1.00");
    write("sep.img", EnclosureImage("2.00", 10000));
    const Outcome flashed = flash("sep.img");
    EXPECT_EQ(flashed.status, 0) << flashed.out << flashed.err;
    EXPECT_TRUE(contains(flashed.out, "ATTR_NAME_STATUS = ATTR_VALUE_STATUS_SUCCESS")) << flashed.out;
    EXPECT_EQ(revision(SEP_A), "2.00");
    EXPECT_EQ(revision(SEP_B), "2.00");
}

// Another device's image (a drive's) is refused at activation: both
// processors are listed as failed and keep their firmware.
TEST_F(SepFlashE2e, ImageOfAnotherDeviceKindFailsAndKeepsTheRevision)
{
    write("drive.img", EnclosureImage("2.00", 10000, 1));
    const Outcome refused = flash("drive.img");
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_TRUE(contains(refused.out, "ATTR_VALUE_STATUS_OPERATION_RETURN_LIST")) << refused.out;
    EXPECT_TRUE(contains(refused.out, std::string("ATTR_NAME_UNIQUE_ID = ") + SEP_A)) << refused.out;
    EXPECT_TRUE(contains(refused.out, std::string("ATTR_NAME_UNIQUE_ID = ") + SEP_B)) << refused.out;
    EXPECT_EQ(revision(SEP_A), "1.00");
    EXPECT_EQ(revision(SEP_B), "1.00");
}

// The caller-driven SES download reads its numbers whole: a transfer size
// with text after it is refused naming the argument, and nothing is
// flashed.
TEST_F(SepFlashE2e, SesDownloadWithAMalformedNumberExitsTwoNamingTheArgument)
{
    write("sep.img", EnclosureImage("2.00", 10000));
    for (const char* size : {"4096abc", "+4096", "4294967296"}) {
        const Outcome refused =
            vornSim(sim() + "run " + SEP_A + " OPERATION_WRITE_FLASH_SES_FIRMWARE" + activate() +
                    " --yes --image sep.img ATTR_NAME_SCSI_WRITE_BUFFER_MODE=7 ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE=" + size);
        EXPECT_EQ(refused.status, 2) << size << "\n" << refused.out << refused.err;
        EXPECT_TRUE(contains(refused.out, "ATTR_NAME_ARGUMENT_NAME = ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE")) << refused.out;
        EXPECT_TRUE(contains(refused.err, "ATTR_NAME_SCSI_WRITE_TRANSFER_SIZE")) << refused.err;
    }
    EXPECT_EQ(revision(SEP_A), "1.00");
}

} // namespace
