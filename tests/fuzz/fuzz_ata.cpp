// ATA IDENTIFY and logs from a drive: the identify data put in reading
// order, the device statistics (usage at most 100), the whole extended read
// of a SATA SSD's logs, and the sanitize status registers.
#include "atacommand.h"
#include "fuzzdevices.h"
#include "physicaldrive.h"
#include "readextendedinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    Fuzz::AtaDevice device(in);

    ATAIdentify identify;
    identify(device);

    bool read = false;
    Operations::ReadExtendedInfo::ReadStandardPagePowerOnHours(device, read);
    const unsigned char usage = Operations::ReadExtendedInfo::ReadStandardPageUsage(device, read);
    FUZZ_CHECK(usage <= 100);

    ATAGetSanitizeStatus status;
    status(device);
    status.isFixedFormat();
    status.GetCount();
    status.GetLBA();

    Common::shared_ptr<Core::Device> drive(new Schema::PhysicalDrive("", 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    Operations::ReadExtendedInfo extended;
    extended.PublishLogInfoSATA(*drive, device);
    if (drive->hasAttribute("ATTR_NAME_EXINFO_SSD_UTILIZATION")) {
        const double used = std::atof(drive->getValueFor("ATTR_NAME_EXINFO_SSD_UTILIZATION").c_str());
        FUZZ_CHECK(used >= 0.0 && used <= 100.0);
    }
    return 0;
}
