// sas-server: disks behind an mpt3sas host, reached through the operating
// system's SCSI nodes (no controller interface of the adapter's own).
#include "firmwareimagelayout.h"
#include "vornrun.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace E2e;

namespace {

class SasServer : public VornTest {};

TEST_F(SasServer, DisksAreListedWithTheirIdentityAndCapacity)
{
    Outcome r = vornSim("sas-server discover");
    ASSERT_EQ(r.status, 0) << r.err;
    const struct
    {
        const char* serial;
        const char* model;
        const char* size;
    } disks[] = {
        {"MPT3DISK0", "SIMDISK SAS 1.2TB SSD", "1.1T"},
        {"MPT3DISK1", "SIMDISK SAS 900GB", "838.4G"},
        {"MPT3SATA2", "SIM SATA 2TB", "1.8T"},
    };
    for (const auto& d : disks) {
        bool found = false;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (!contains(line, "physical drive") || !contains(line, d.serial))
                continue;
            found = true;
            EXPECT_TRUE(contains(line, d.model)) << line;
            EXPECT_TRUE(contains(line, d.size)) << line;
        }
        EXPECT_TRUE(found) << d.serial << "\n" << r.out;
    }
}

// The solid-state disk says so (a rotation rate of 1): its media type and
// interface are those of an SSD, the spinning disk's those of an HDD.
TEST_F(SasServer, SolidStateDiskReportsItsMediaType)
{
    const struct {
        const char* id;
        const char* media;
        const char* interface;
    } disks[] = {
        {"NONVLPD:1836778757", "ATTR_VALUE_MEDIA_TYPE_SSD", "ATTR_VALUE_INTERFACE_SAS_SSD"},
        {"NONVLPD:2246749544", "ATTR_VALUE_MEDIA_TYPE_HDD", "ATTR_VALUE_INTERFACE_SAS\n"},
    };
    for (const auto& d : disks) {
        const Outcome r = vornSim(std::string("sas-server show ") + d.id + " --attributes");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("ATTR_NAME_MEDIA_TYPE = ") + d.media + "\n")) << d.id << r.out;
        EXPECT_TRUE(contains(r.out, std::string("ATTR_NAME_INTERFACE = ") + d.interface)) << d.id << r.out;
    }
}

// The drive answers the first command after new microcode with a unit
// attention; the revision read after the flash gets past it.
TEST_F(SasServer, SataDiskShowsItsNewRevisionAfterAFlash)
{
    {
        const std::vector<unsigned char> image = SimFirmwareImage(1, "SATA0300", 100352, 7);
        std::ofstream out(dir / "sata.img", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    Outcome r = vornSim("sas-server run NONVLPD:240853598 OPERATION_WRITE_FLASH_PHYSICAL_DRIVE --image sata.img "
                        "--yes </dev/null");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "Firmware before: 0200\nFirmware after: 0300\n")) << r.out << r.err;
}

}  // namespace
