// The physical devices behind one adapter: an array controller reports them
// itself (REPORT PHYSICAL LUNS, extended format); every other adapter is
// walked through CSMI.
#include "sysmoddiscovery.h"

#include "devicehandle.h"
#include "reportluns.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

using namespace Core::SysMod;

namespace {

const unsigned char kReportPhysicalLuns = 0xC3;
const unsigned char kExtendedPhysicalFormat = 0x02;

// Sorts the controller's report into lists by kind and returns how many devices were listed, or -1
// when the report cannot be read. Masked entries are skipped and not counted, so the result can be
// below entryCount.
int ReportedDevices(const std::string& controllerHandle, const std::string (&controller)[DEVICE_PROPERTY_COUNT],
                    PhysicalDeviceLists& devices)
{
    std::vector<unsigned char> entries;
    std::size_t entryCount = 0;
    if (!ReadReportLuns(controllerHandle, kReportPhysicalLuns, kExtendedPhysicalFormat, entries, entryCount))
        return -1;
    int count = 0;
    for (std::size_t i = 0; i < entryCount; ++i) {
        const unsigned char* entry = entries.data() + i * REPORT_LUNS_ENTRY_SIZE;
        const unsigned char* lun = entry;
        // Byte 16 tells what the device is, and byte 17 only serves to tell tapes from drives. The
        // first eight bytes are the address.
        const unsigned char code = entry[16];
        const unsigned char flags = entry[17];
        // A code not handled below keeps these defaults: code 3 would be listed under kind 3 with
        // the text UNKNOWN.
        unsigned short kind = code;
        const char* text = "UNKNOWN";
        unsigned int index = 0;
        if (code == 7) {
            kind = PHYSICAL_DEVICE_EXTERNAL_ARRAY_CONTROLLER;
            text = "EXTERNAL_ARRAY_CONTROLLER";
            // External controllers are numbered by the first address byte and do not go through
            // the mask test, which applies to the other branch only.
            index = lun[0];
        } else {
            // A masked entry is hidden by the controller.
            if ((lun[3] & 0x3F) != 0)
                continue;
            // The low six bits of byte 7 count from 1, and byte 6 is the position within a group
            // of 256. With byte 6 at 5, a group of 1 gives index 5 and a group of 2 gives 261.
            index = static_cast<unsigned short>((((lun[7] & 0x3F) - 1) * 256) + lun[6]);
            if (code == 1 || code == 2 || code == 9) {
                // Drives and tapes share these three codes; the lowest flag bit separates them.
                if (flags & 0x01) {
                    kind = PHYSICAL_DEVICE_TAPE_DRIVE;
                    text = "TAPE_DRIVE";
                } else {
                    kind = PHYSICAL_DEVICE_DRIVE;
                    text = "PHYSICAL_DRIVE";
                }
            } else if (code == 5) {
                kind = PHYSICAL_DEVICE_EXPANDER;
                text = "EXPANDER";
            } else if (code == 6) {
                kind = PHYSICAL_DEVICE_SEP;
                text = "SEP";
            }
        }
        DevicePropertyTable table;
        table[SPID_BASE_ID] = controller[SPID_BASE_ID];
        table[SPID_DEVICE_NODE] = controller[SPID_DEVICE_NODE];
        table[SPID_DEVICE_INDEX] = Conversion::toString(index);
        table[SPID_PROTOCOL] = controller[SPID_PROTOCOL];
        table[SPID_PROTOCOL_ADDRESS] = "CISS:" + Text::BytesToHex(lun, 8);
        table[SPID_DEVICE_TYPE] = text;
        table[SPID_PARENT_PROTOCOL_ADDRESS] = controller[SPID_PROTOCOL_ADDRESS];
        // The handle is filed under the kind settled above, so kind and text have to be changed
        // together.
        devices[kind].push_back(toDeviceInfo(table));
        ++count;
    }
    return count;
}

} // namespace

// Empties the lists, then takes the devices from the controller's own report or from the CSMI
// walk, depending on the adapter's type. For an array controller -1 means the report failed, while
// 0 means it listed nothing.
int DiscoverUnmaskedPhysicalDevices(const std::string& adapterHandle, PhysicalDeviceLists& devices)
{
    devices.clear();
    DevicePropertyTable adapter;
    toPropertyTable(adapterHandle, adapter);
    Log::Line(Log::LEVEL_DISCOVERY, "Entered DiscoverUnmaskedPhysicalDevices");
    int count = 0;
    if (adapter[SPID_DEVICE_TYPE] != "ARRAY_CONTROLLER")
        count = DiscoverCSMIPhysicalDevices(adapterHandle, devices);
    else
        count = ReportedDevices(adapterHandle, adapter, devices);
    Log::Line(Log::LEVEL_DISCOVERY, "DiscoverUnmaskedPhysicalDevices discovered %d devices", count);
    return count;
}

// Makes a handle from a drive index alone, for an array controller only, and sends no command, so
// true does not show that the drive exists. The list is added to and not emptied or searched: a
// second call with the same index appends a second handle.
bool DiscoverMaskedPhysicalDevice(const std::string& controllerHandle, unsigned short driveIndex,
                                  EnPhysicalDeviceType /*kind*/, Common::list<std::string>& devices)
{
    DevicePropertyTable controller;
    toPropertyTable(controllerHandle, controller);
    if (controller[SPID_DEVICE_TYPE] != "ARRAY_CONTROLLER")
        return false;
    DevicePropertyTable table;
    table[SPID_BASE_ID] = controller[SPID_BASE_ID];
    table[SPID_DEVICE_NODE] = controller[SPID_DEVICE_NODE];
    // Set to a fixed value, where the reported devices copy the controller's protocol.
    table[SPID_PROTOCOL] = "9";
    // No report entry supplies address bytes here, so the prefix stands alone and the device index
    // is what identifies the drive.
    table[SPID_PROTOCOL_ADDRESS] = "CISS:";
    table[SPID_DEVICE_INDEX] = Conversion::toString(driveIndex);
    devices.push_back(toDeviceInfo(table));
    return true;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
