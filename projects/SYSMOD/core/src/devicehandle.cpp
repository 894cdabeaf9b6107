#include "devicehandle.h"

#include "sysmodtext.h"

#include <cstring>

namespace Core {
namespace SysMod {

namespace {

const char kSeparator[] = "\r\n";

std::string Field(const std::string& handle, int index)
{
    DevicePropertyTable table;
    toPropertyTable(handle, table);
    return table[index];
}

bool HasPrefix(const std::string& text, const char* prefix)
{
    std::size_t length = std::strlen(prefix);
    return text.size() >= length && text.compare(0, length, prefix) == 0;
}

// The SAS address text of a "CSMI:" address: what follows the colon after
// the phy number; empty without that colon.
std::string CsmiSasText(const std::string& address)
{
    if (!HasPrefix(address, "CSMI:"))
        return std::string();
    std::size_t colon = address.find(':', 5);
    if (colon == std::string::npos)
        return std::string();
    return address.substr(colon + 1);
}

unsigned char CsmiPhy(const std::string& address)
{
    if (!HasPrefix(address, "CSMI:"))
        return 0;
    std::size_t colon = address.find(':', 5);
    if (colon == std::string::npos)
        return 0;
    return Text::ToNumber<unsigned char>(address.substr(5, colon - 5));
}

} // namespace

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

std::string getDeviceUniqueKey(const std::string& handle)
{
    return Field(handle, SPID_BASE_ID);
}

bool isSameDevice(const std::string& handleA, const std::string& handleB)
{
    DevicePropertyTable a;
    DevicePropertyTable b;
    toPropertyTable(handleA, a);
    toPropertyTable(handleB, b);
    return a[SPID_BASE_ID] == b[SPID_BASE_ID]
        && a[SPID_PROTOCOL_ADDRESS] == b[SPID_PROTOCOL_ADDRESS];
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
    return 8;
}

std::string getSasAddress(const std::string& handle)
{
    std::string address = Field(handle, SPID_PROTOCOL_ADDRESS);
    if (HasPrefix(address, "CSMI:"))
        return CsmiSasText(address);
    if (HasPrefix(address, "CISS:"))
        return address.substr(5);
    return std::string();
}

void getSasAddress(const std::string& handle, unsigned char* out)
{
    if (!out)
        return;
    std::memset(out, 0, 8);
    Text::HexTextToBytes(getSasAddress(handle), out, 8);
}

std::string getParentSasAddress(const std::string& handle)
{
    return CsmiSasText(Field(handle, SPID_PARENT_PROTOCOL_ADDRESS));
}

unsigned char getPhyIdentifier(const std::string& handle)
{
    return CsmiPhy(Field(handle, SPID_PROTOCOL_ADDRESS));
}

unsigned char getParentPhyIdentifier(const std::string& handle)
{
    return CsmiPhy(Field(handle, SPID_PARENT_PROTOCOL_ADDRESS));
}

unsigned char getDeviceBusIndex(const std::string& handle)
{
    DevicePropertyTable table;
    toPropertyTable(handle, table);
    const std::string& address = table[SPID_PROTOCOL_ADDRESS];
    if (!HasPrefix(address, "CISS:"))
        return 0;
    unsigned char lun[8] = {0};
    Text::HexTextToBytes(address.substr(5), lun, 8);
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
