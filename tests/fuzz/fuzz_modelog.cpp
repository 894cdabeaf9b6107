// Mode and log pages from a device: every mode page of MODE SENSE(10), the
// supported log page list, and the SAS SSD wear and health pages as the
// drive reads publish them (share used at most 100, a page never read past
// its own length).
#include "bitset.h"
#include "fuzzdevices.h"
#include "pagereaders.h"
#include "physicaldrive.h"
#include "readextendedinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    Fuzz::ScsiDevice device(in);

    ModeSense10 mode;
    if (mode(device))
        for (ModeSense10::const_iterator it = mode.begin(); it != mode.end(); ++it)
            FUZZ_CHECK(it->second.size() >= 2);

    Common::bitset<256ul> pages;
    pages.reset();
    ReadSupportedLogPages list(pages);
    list(device);

    Common::bitset<256ul> listed;
    listed.reset();
    for (unsigned int i = 0; i < 4; ++i)
        listed.set(in.u8());
    const Operations::ReadExtendedInfo::SASWear wear =
        Operations::ReadExtendedInfo::ReadSASWear(device, in.flag() ? &listed : nullptr);
    FUZZ_CHECK(wear.used >= 0.0 && wear.used <= 100.0);

    const std::vector<std::uint8_t> raw = in.chunk(600);
    const unsigned int end =
        Operations::ReadExtendedInfo::LogPageEnd(raw.data(), static_cast<unsigned int>(raw.size()));
    FUZZ_CHECK(end <= raw.size());

    Common::shared_ptr<Core::Device> drive(new Schema::PhysicalDrive("", 1, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    Operations::ReadExtendedInfo read;
    read.PublishLogInfoSAS(*drive, device);
    if (drive->hasAttribute("ATTR_NAME_EXINFO_SSD_UTILIZATION")) {
        const double used = std::atof(drive->getValueFor("ATTR_NAME_EXINFO_SSD_UTILIZATION").c_str());
        FUZZ_CHECK(used >= 0.0 && used <= 100.0);
    }
    return 0;
}
