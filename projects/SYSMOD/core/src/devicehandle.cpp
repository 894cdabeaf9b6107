/*
 * Packs a device's properties into one text handle, fields in a fixed order joined by CR LF, and
 * reads them back. toDeviceInfo joins a property table and toPropertyTable splits it again, while
 * propertyField picks out a single field without building the table. The getters below fetch their
 * field by its SPID_ index. Those that need part of an address pass the text through
 * ParseDeviceAddress, which chooses the layout from the four-letter prefix. No state is kept
 * between calls, so each getter scans the handle afresh.
 */
#include "devicehandle.h"

#include "sysmodtext.h"

#include <cstring>

namespace Core {
namespace SysMod {

namespace {

// The splitters step over this with a literal 2, so its length and those steps must change
// together.
const char kSeparator[] = "\r\n";

// Returns an owned copy, for callers that need a std::string rather than a view into the handle.
std::string Field(const std::string& handle, int index)
{
    return std::string(propertyField(handle, index));
}

} // namespace

// For the CISS form the number is little-endian in the first two LUN bytes: 0x2C, 0x01 gives
// 0x012C, or 300.
unsigned int DeviceAddress::DriveNumber() const
{
    if (form == FORM_CISS)
        return lun[0] | (static_cast<unsigned int>(lun[1]) << 8);
    if (form == FORM_BMIC)
        return number;
    return 0;
}

// Splits the text after the five-character prefix at its colons, so "SCSI:1:2:3" gives bus 1,
// target 2, lun 3. Parts that are absent leave their output argument untouched, so the caller must
// initialise all three.
void DecodeBusTargetLun(const std::string& address, unsigned char& bus, unsigned char& target, unsigned char& lun)
{
    if (address.size() < 5)
        return;
    std::string rest = address.substr(5);
    std::size_t colon = rest.find(':');
    bus = Text::ToNumber<unsigned char>(rest.substr(0, colon));
    if (colon == std::string::npos)
        return;
    rest = rest.substr(colon + 1);
    colon = rest.find(':');
    target = Text::ToNumber<unsigned char>(rest.substr(0, colon));
    if (colon == std::string::npos)
        return;
    lun = Text::ToNumber<unsigned char>(rest.substr(colon + 1));
}

// Text of four characters or fewer, or with an unknown prefix, returns the default-constructed
// address. The fifth character is skipped without being checked.
DeviceAddress ParseDeviceAddress(const std::string& address)
{
    DeviceAddress a;
    if (address.size() <= 4)
        return a;
    const std::string form = address.substr(0, 4);
    const std::string rest = address.size() > 5 ? address.substr(5) : std::string();
    if (form == "CISS") {
        a.form = DeviceAddress::FORM_CISS;
        Text::HexTextToBytes(rest, a.lun, 8);
        for (unsigned char byte : a.lun)
            a.lunNonZero = a.lunNonZero || byte != 0;
    } else if (form == "BMIC") {
        a.form = DeviceAddress::FORM_BMIC;
        a.number = Text::ToNumber<unsigned short>(rest);
        // Stores the number in the byte order DriveNumber reads for CISS: 300 (0x012C) becomes
        // 0x2C, 0x01.
        a.lun[0] = static_cast<unsigned char>(a.number & 0xFF);
        a.lun[1] = static_cast<unsigned char>(a.number >> 8);
        a.lun[3] = 0x40;
    } else if (form == "SCSI") {
        a.form = DeviceAddress::FORM_SCSI;
        DecodeBusTargetLun(address, a.bus, a.target, a.lunNumber);
    } else if (form == "CSMI") {
        a.form = DeviceAddress::FORM_CSMI;
        std::size_t colon = address.find(':', 5);
        // Without a second colon only the form is set, and sasText stays empty.
        if (colon != std::string::npos) {
            a.csmiColon = true;
            // A colon right at position 5, as in "CSMI::<address>", means the phy part is empty.
            a.phyPresent = colon > 5;
            a.phyIdentifier = Text::ToNumber<unsigned char>(address.substr(5, colon - 5));
            a.sasText = address.substr(colon + 1);
            Text::HexTextToBytes(a.sasText, a.sasAddress, 8);
        }
    }
    return a;
}

const char* ProtocolName(unsigned int protocol)
{
    switch (protocol) {
    case SPT_CISS: return "CISS";
    case SPT_CISS_PQI: return "CISS_PQI";
    case SPT_SIS: return "SIS";
    case SPT_CSMI: return "CSMI";
    case SPT_CSMI_PQI: return "CSMI_PQI";
    case SPT_SCSI: return "SCSI";
    case SPT_ESXNTKRX: return "ESXnTKRX";
    case SPT_ESXNPQI: return "ESXnPQI";
    default: return "Unknown";
    }
}

// A value must not contain CR LF itself, or every later field would shift by one when the handle
// is split.
std::string toDeviceInfo(const std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    std::string handle = table[0];
    for (int i = 1; i < DEVICE_PROPERTY_COUNT; ++i) {
        handle += kSeparator;
        handle += table[i];
    }
    return handle;
}

void toPropertyTable(const std::string& handle, std::string (&table)[DEVICE_PROPERTY_COUNT])
{
    // Cleared first because a short handle fills only the leading entries; the rest must read as
    // empty.
    for (auto& field : table)
        field.clear();
    if (handle.empty())
        return;
    std::size_t start = 0;
    for (int index = 0; index < DEVICE_PROPERTY_COUNT; ++index) {
        std::size_t end = handle.find(kSeparator, start);
        if (end == std::string::npos) {
            table[index] = handle.substr(start);
            return;
        }
        table[index] = handle.substr(start, end - start);
        start = end + 2;
    }
    // More than 28 fields: the excess is not part of the handle.
}

// The view points into the handle's own storage, so it must not outlive or survive a change to
// that string. An index out of range, a missing field and an empty field all give an empty view.
std::string_view propertyField(const std::string& handle, int index)
{
    if (index < 0 || index >= DEVICE_PROPERTY_COUNT)
        return std::string_view();
    const std::string_view text(handle);
    std::size_t start = 0;
    for (int at = 0; at < index; ++at) {
        const std::size_t end = text.find(kSeparator, start);
        if (end == std::string_view::npos)
            return std::string_view();
        start = end + 2;
    }
    const std::size_t end = text.find(kSeparator, start);
    return end == std::string_view::npos ? text.substr(start) : text.substr(start, end - start);
}

std::string getDeviceUniqueKey(const std::string& handle)
{
    return Field(handle, SPID_BASE_ID);
}

// Fields are compared as exact text, and missing ones count as empty, so two empty handles compare
// equal.
bool isSameDevice(const std::string& handleA, const std::string& handleB)
{
    return propertyField(handleA, SPID_BASE_ID) == propertyField(handleB, SPID_BASE_ID) &&
           propertyField(handleA, SPID_PROTOCOL_ADDRESS) == propertyField(handleB, SPID_PROTOCOL_ADDRESS);
}

// Also requires the same parent address, so a device found under a different parent does not
// match.
bool isSameDeviceInPlace(const std::string& handleA, const std::string& handleB)
{
    return isSameDevice(handleA, handleB) &&
           propertyField(handleA, SPID_PARENT_PROTOCOL_ADDRESS) ==
               propertyField(handleB, SPID_PARENT_PROTOCOL_ADDRESS);
}

unsigned short getDeviceIndex(const std::string& handle)
{
    return Text::ToNumber<unsigned short>(Field(handle, SPID_DEVICE_INDEX));
}

int getDeviceType(const std::string& handle)
{
    std::string type = Field(handle, SPID_DEVICE_TYPE);
    if (type == "SEP")
        return 6;
    if (type == "EXPANDER")
        return 5;
    if (type == "PHYSICAL_DRIVE")
        return 0;
    if (type == "TAPE_DRIVE")
        return 1;
    // Every other type text, including an empty one or "ARRAY_CONTROLLER", ends here.
    return 8;
}

std::string getSasAddress(const std::string& handle)
{
    std::string address = Field(handle, SPID_PROTOCOL_ADDRESS);
    DeviceAddress parsed = ParseDeviceAddress(address);
    if (parsed.form == DeviceAddress::FORM_CSMI)
        return parsed.sasText;
    // The CISS form is only set for text longer than four characters, so substr(5) cannot throw
    // here.
    if (parsed.form == DeviceAddress::FORM_CISS)
        return address.substr(5);
    return std::string();
}

// The buffer must hold at least 8 bytes. It is zeroed first, so bytes the decoder does not write
// read as zero.
void getSasAddress(const std::string& handle, unsigned char* out)
{
    if (!out)
        return;
    std::memset(out, 0, 8);
    Text::HexTextToBytes(getSasAddress(handle), out, 8);
}

// Unlike getSasAddress, this gives an empty string for a CISS parent, since only the CSMI branch
// of the parser fills sasText.
std::string getParentSasAddress(const std::string& handle)
{
    return ParseDeviceAddress(Field(handle, SPID_PARENT_PROTOCOL_ADDRESS)).sasText;
}

unsigned char getPhyIdentifier(const std::string& handle)
{
    return ParseDeviceAddress(Field(handle, SPID_PROTOCOL_ADDRESS)).phyIdentifier;
}

unsigned char getParentPhyIdentifier(const std::string& handle)
{
    return ParseDeviceAddress(Field(handle, SPID_PARENT_PROTOCOL_ADDRESS)).phyIdentifier;
}

// Only CISS addresses carry a bus here; other forms give 0. Logical devices keep it in LUN byte 2,
// other types in the low six bits of byte 3, so 0x41 there gives bus 1.
unsigned char getDeviceBusIndex(const std::string& handle)
{
    DevicePropertyTable table;
    toPropertyTable(handle, table);
    DeviceAddress parsed = ParseDeviceAddress(table[SPID_PROTOCOL_ADDRESS]);
    if (parsed.form != DeviceAddress::FORM_CISS)
        return 0;
    const unsigned char* lun = parsed.lun;
    const std::string& type = table[SPID_DEVICE_TYPE];
    if (type == "LOCAL_LOGICAL_DEVICE" || type == "EXTERNAL_LOGICAL_DEVICE")
        return lun[2];
    return static_cast<unsigned char>(lun[3] & 0x3F);
}

bool isCellBasedSystem()
{
    return false;
}

} // namespace SysMod
} // namespace Core
