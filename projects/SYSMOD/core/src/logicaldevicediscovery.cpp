// The logical devices a RAID controller presents (REPORT LOGICAL LUNS,
// extended format): local ones by logical-drive number, external ones in a
// list.
#include "sysmoddiscovery.h"

#include "devicehandle.h"
#include "makervendorid.h"
#include "reportluns.h"
#include "sysmodtext.h"

#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

using namespace Core::SysMod;

namespace {

const unsigned char kReportLogicalLuns = 0xC2;
const unsigned char kReportLogicalLunsSis = 0xC4;
const unsigned char kExtendedLogicalFormat = 0x01;

// The subsystem identity of the maker's controller that reports the unique
// identifiers of external logical devices with each group of four bytes
// reversed.
const std::string kReversedIdentifierSubsystem = Common::MakerPciVendorIdText() + "E001";

// Reads 16 bytes from id and returns them as hexadecimal text. With reversedGroups, bytes 0 1 2 3
// are taken in the order 3 2 1 0, and output byte 5 comes from 4 + (3 - 1) = 6.
std::string UniqueIdentifier(const unsigned char* id, bool reversedGroups)
{
    unsigned char bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = reversedGroups ? id[(i / 4) * 4 + (3 - i % 4)] : id[i];
    return Text::BytesToHex(bytes, sizeof bytes);
}

} // namespace

// Returns the number of entries reported, local and external together, or -1 when the report
// cannot be read. Both outputs are emptied first, so nothing from an earlier look survives a
// failure.
int DiscoverUnmaskedLogicalDevices(const std::string& controllerHandle, Common::list<std::string>& external,
                                   LocalLogicalDevices& local)
{
    external.clear();
    local.clear();
    DevicePropertyTable controller;
    toPropertyTable(controllerHandle, controller);
    const unsigned short protocol = Text::ToNumber<unsigned short>(controller[SPID_PROTOCOL]);
    // The protocol decides only the opcode; the entries are parsed the same way for both.
    const unsigned char opcode = protocol == SPT_SIS ? kReportLogicalLunsSis : kReportLogicalLuns;

    std::vector<unsigned char> entries;
    std::size_t entryCount = 0;
    if (!ReadReportLuns(controllerHandle, opcode, kExtendedLogicalFormat, entries, entryCount))
        return -1;
    const bool reversingController = controller[SPID_SUBSYSTEM_ID] == kReversedIdentifierSubsystem;
    for (std::size_t i = 0; i < entryCount; ++i) {
        const unsigned char* entry = entries.data() + i * REPORT_LUNS_ENTRY_SIZE;
        // The low byte comes first: bytes 02 01 give 1 * 256 + 2 = 258.
        const unsigned short number = static_cast<unsigned short>(entry[1] * 256 + entry[0]);
        // This byte decides both the list the device goes to and whether its identifier may need
        // reordering.
        const bool isExternal = entry[4] == 1;
        DevicePropertyTable table;
        table[SPID_BASE_ID] = controller[SPID_BASE_ID];
        table[SPID_DEVICE_NODE] = controller[SPID_DEVICE_NODE];
        // The identifier follows the eight address bytes. Local devices keep the reported order
        // even on a reversing controller.
        table[SPID_UNIQUE_IDENTIFIER] = UniqueIdentifier(entry + 8, isExternal && reversingController);
        table[SPID_DEVICE_INDEX] = Conversion::toString(number);
        table[SPID_PROTOCOL] = controller[SPID_PROTOCOL];
        // The eight raw address bytes are kept as text so that later commands can address the
        // device from its handle alone.
        table[SPID_PROTOCOL_ADDRESS] = "CISS:" + Text::BytesToHex(entry, 8);
        table[SPID_PARENT_PROTOCOL_ADDRESS] = controller[SPID_PROTOCOL_ADDRESS];
        if (isExternal) {
            table[SPID_DEVICE_TYPE] = "EXTERNAL_LOGICAL_DEVICE";
            external.push_back(toDeviceInfo(table));
        } else {
            table[SPID_DEVICE_TYPE] = "LOCAL_LOGICAL_DEVICE";
            // Keyed by drive number, so a repeated number replaces the earlier entry, while the
            // returned count still includes both.
            local[number] = toDeviceInfo(table);
        }
    }
    return static_cast<int>(entryCount);
}

// Adds a handle for a drive number that is not in local yet, without asking the controller whether
// the drive exists. Call it after DiscoverUnmaskedLogicalDevices, which empties the map and would
// drop what was added here.
bool DiscoverMaskedLogicalDevice(const std::string& controllerHandle, unsigned short number,
                                 LocalLogicalDevices& local)
{
    // A handle already present is kept, since a reported one carries the unique identifier and
    // full address that this one lacks.
    if (local.find(number) != local.end())
        return false;
    DevicePropertyTable controller;
    toPropertyTable(controllerHandle, controller);
    DevicePropertyTable table;
    table[SPID_BASE_ID] = controller[SPID_BASE_ID];
    table[SPID_DEVICE_NODE] = controller[SPID_DEVICE_NODE];
    table[SPID_DEVICE_INDEX] = Conversion::toString(number);
    table[SPID_PROTOCOL] = controller[SPID_PROTOCOL];
    // There is no report entry to take eight address bytes from, so the drive number serves as the
    // address: 5 gives BMIC:5.
    table[SPID_PROTOCOL_ADDRESS] = "BMIC:" + Conversion::toString(number);
    table[SPID_DEVICE_TYPE] = "LOCAL_LOGICAL_DRIVE";
    table[SPID_PARENT_PROTOCOL_ADDRESS] = controller[SPID_PROTOCOL_ADDRESS];
    local[number] = toDeviceInfo(table);
    return true;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
