// Device addresses and handles as the library reads them: the address forms
// (CISS LUN, controller logical drive, SCSI bus:target:lun, CSMI phy and
// SAS address), the 28-field handle split and joined again, the fields read
// out of a handle, and the drive numbers of multi-actuator units. Each
// reader stays inside its text and its output buffers.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devicehandle.h"
#include "fuzzinput.h"
#include "physicaldrive.h"

namespace {

namespace SM = Core::SysMod;

std::size_t separators(const std::string& text)
{
    std::size_t n = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

void address(const std::string& text)
{
    const SM::DeviceAddress a = SM::ParseDeviceAddress(text);
    if (text.size() <= 4)
        FUZZ_CHECK(a.form == SM::DeviceAddress::FORM_NONE);
    switch (a.form) {
    case SM::DeviceAddress::FORM_CISS: {
        FUZZ_CHECK(text.compare(0, 4, "CISS") == 0);
        bool nonZero = false;
        for (unsigned char byte : a.lun)
            nonZero = nonZero || byte != 0;
        FUZZ_CHECK(a.lunNonZero == nonZero);
        FUZZ_CHECK(a.DriveNumber() == (a.lun[0] | (static_cast<unsigned int>(a.lun[1]) << 8)));
        break;
    }
    case SM::DeviceAddress::FORM_BMIC:
        FUZZ_CHECK(a.DriveNumber() == a.number);
        FUZZ_CHECK(a.lun[0] == (a.number & 0xFF) && a.lun[1] == (a.number >> 8) && a.lun[3] == 0x40);
        break;
    case SM::DeviceAddress::FORM_CSMI:
        FUZZ_CHECK(a.sasText.size() < text.size());
        FUZZ_CHECK(!a.HasCsmiTarget() || (a.csmiColon && a.phyPresent));
        FUZZ_CHECK(a.csmiColon || a.sasText.empty());
        break;
    case SM::DeviceAddress::FORM_SCSI:
        FUZZ_CHECK(text.compare(0, 4, "SCSI") == 0);
        break;
    case SM::DeviceAddress::FORM_NONE:
        FUZZ_CHECK(!a.HasLun() && !a.HasCsmiTarget() && a.DriveNumber() == 0);
        break;
    }
    unsigned char bus = 0xAA, target = 0xBB, lun = 0xCC;
    SM::DecodeBusTargetLun(text, bus, target, lun);
    if (text.size() < 5)
        FUZZ_CHECK(bus == 0xAA && target == 0xBB && lun == 0xCC);
}

void handle(const std::string& text)
{
    SM::DevicePropertyTable table;
    SM::toPropertyTable(text, table);
    std::size_t letters = 0;
    for (const std::string& field : table)
        letters += field.size();
    FUZZ_CHECK(letters <= text.size());
    // A handle of exactly 28 fields reads back as itself; any table, joined
    // and split again, gives the same fields.
    if (separators(text) == SM::DEVICE_PROPERTY_COUNT - 1)
        FUZZ_CHECK(SM::toDeviceInfo(table) == text);
    SM::DevicePropertyTable again;
    SM::toPropertyTable(SM::toDeviceInfo(table), again);
    for (int i = 0; i < SM::DEVICE_PROPERTY_COUNT; ++i)
        FUZZ_CHECK(again[i] == table[i]);

    FUZZ_CHECK(SM::isSameDevice(text, text));
    FUZZ_CHECK(SM::getDeviceUniqueKey(text) == table[SM::SPID_BASE_ID]);
    const int type = SM::getDeviceType(text);
    FUZZ_CHECK(type == 0 || type == 1 || type == 5 || type == 6 || type == 8);
    SM::getDeviceIndex(text);
    SM::getSasAddress(text);
    // Exactly eight bytes, on the heap so that a write past them is seen.
    std::unique_ptr<unsigned char[]> sas(new unsigned char[8]);
    SM::getSasAddress(text, sas.get());
    SM::getParentSasAddress(text);
    SM::getPhyIdentifier(text);
    SM::getParentPhyIdentifier(text);
    SM::getDeviceBusIndex(text);
    address(table[SM::SPID_PROTOCOL_ADDRESS]);
    address(table[SM::SPID_PARENT_PROTOCOL_ADDRESS]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const unsigned int number = in.u32();
    if (Schema::PhysicalDrive::isPDMultiActuator(number) && number < 0xFFFFFFFFu / 2) {
        // A unit's number leads back to its physical drive and actuator.
        const unsigned int physical = Schema::PhysicalDrive::PDLogToPhys(number);
        const unsigned int actuator = (number - 500u) % 1000u;
        if (actuator < 256)
            FUZZ_CHECK(Schema::PhysicalDrive::PDPhysToLog(physical, static_cast<unsigned char>(actuator)) == number);
    }
    const std::string first = in.text(256);
    address(first);
    const std::vector<std::uint8_t> rest = in.rest();
    handle(std::string(rest.begin(), rest.end()));
    return 0;
}
