// The reserved information sector of a drive: the identify reply names the
// range (start, size, block size), the drive's reads fill it, and the
// sector's checks decide what the getters may answer. Any reply stays
// inside what was read, and a range beyond the limit is not read at all.
#include <string>

#include "fuzzdrive.h"
#include "ris.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::NoPauses quick;
    Fuzz::Input in(data, size);
    const unsigned int numbers[] = {0, 1, 127, 255, 9500, 9501};
    const unsigned int number = numbers[in.u8() % 6];
    Common::shared_ptr<Core::Device> device(new Fuzz::PhysicalDrive(in, number, static_cast<unsigned char>(number % 2)));

    Operations::RIS ris(device);
    FUZZ_CHECK(ris.dataLength() <= Operations::RIS::MAX_DATA_BYTES);
    const bool valid = ris.IsValidRIS();
    const std::string serial = ris.GetCtrlSerialNumber();
    FUZZ_CHECK(serial.size() <= Operations::RIS::SERIAL_LENGTH);
    const std::string id = ris.GetDeviceID();
    FUZZ_CHECK(id.empty() || id.size() == 20);
    ris.GetBoxIndex();
    ris.GetBayInBox();
    if (valid) {
        // A sector that passed its checks holds the serial number and this
        // drive's record.
        FUZZ_CHECK(ris.dataLength() >= Operations::RIS::SERIAL_OFFSET + Operations::RIS::SERIAL_LENGTH);
        FUZZ_CHECK(id.size() == 20);
    }
    // A second read of the same drive replaces the first.
    ris.ReadRIS();
    FUZZ_CHECK(ris.dataLength() <= Operations::RIS::MAX_DATA_BYTES);
    ris.IsValidRIS();
    ris.GetDeviceID();
    return 0;
}
