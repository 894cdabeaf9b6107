// DeviceHandle: the one text that names an adapter, device or volume.
//
// A handle is exactly 28 fields joined by "\r\n". Its split form, the
// DevicePropertyTable, is an array of 28 strings indexed by field number.
// The accessors below parse a handle, read one or two fields and drop the
// table; none keeps state and none fails.
#ifndef VORN_SYSMOD_DEVICEHANDLE_H
#define VORN_SYSMOD_DEVICEHANDLE_H

#include <string>

namespace Core {
namespace SysMod {

typedef std::string DeviceHandle;

enum { DEVICE_PROPERTY_COUNT = 28 };
typedef std::string DevicePropertyTable[DEVICE_PROPERTY_COUNT];

// Field positions of a handle.
enum EnDeviceProperty
{
    SPID_DEVICE_ID = 0,
    SPID_SUBSYSTEM_ID = 1,
    SPID_PCI_CLASS_CODE = 2,
    SPID_BASE_ID = 3,
    SPID_DEVICE_NODE = 4,
    SPID_SLOT = 5,
    SPID_SERIAL_NUMBER = 6,
    SPID_FIRMWARE_VERSION = 7,
    SPID_ROM_VERSION = 8,
    SPID_STATUS = 9,
    SPID_SPARE10 = 10,
    SPID_DRIVER_ID = 11,
    SPID_DRIVER_NAME = 12,
    SPID_DRIVER_VERSION = 13,
    SPID_SSD_PATH_SUPPORT = 14,
    SPID_PCI_LOCATION = 15,
    SPID_ACCESS_NAME = 16,
    SPID_DESCRIPTION = 17,
    SPID_UNIQUE_IDENTIFIER = 18,
    SPID_DEVICE_INDEX = 19,
    SPID_PROTOCOL = 20,
    SPID_PROTOCOL_ADDRESS = 21,
    SPID_BUS_TYPE = 22,
    SPID_DEVICE_TYPE = 23,
    SPID_PARENT_PROTOCOL_ADDRESS = 24,
    SPID_MODEL = 25,
    SPID_IN_USE = 26,
    SPID_SPARE27 = 27
};

// Numbers of field `protocol`: they select the transport.
enum EnDeviceProtocol
{
    SPT_CISS = 0,
    SPT_CISS_PQI = 1,
    SPT_SIS = 2,
    SPT_CSMI = 3,
    SPT_CSMI_PQI = 4,
    SPT_SCSI = 5,
    SPT_UNUSED6 = 6,
    SPT_ESXNTKRX = 7,
    SPT_ESXNPQI = 8,
    SPT_NONE = 9
};

// The printed name of a protocol number ("Unknown" for 6, 9 and any other).
const char* ProtocolName(unsigned int protocol);

// Field 0, then "\r\n" and each of fields 1 to 27.
std::string toDeviceInfo(const std::string (&table)[DEVICE_PROPERTY_COUNT]);

// Empties the table, then cuts the text at each "\r\n". Fields past the
// 28th are ignored.
void toPropertyTable(const std::string& handle, std::string (&table)[DEVICE_PROPERTY_COUNT]);

std::string getDeviceUniqueKey(const std::string& handle);
bool isSameDevice(const std::string& handleA, const std::string& handleB);
unsigned short getDeviceIndex(const std::string& handle);
// Numbering of the physical-device kinds: SEP 6, EXPANDER 5,
// PHYSICAL_DRIVE 0, TAPE_DRIVE 1, anything else 8.
int getDeviceType(const std::string& handle);
std::string getSasAddress(const std::string& handle);
// The address bytes (at most 8); bytes the text does not give are zeroed.
void getSasAddress(const std::string& handle, unsigned char* out);
std::string getParentSasAddress(const std::string& handle);
unsigned char getPhyIdentifier(const std::string& handle);
unsigned char getParentPhyIdentifier(const std::string& handle);
unsigned char getDeviceBusIndex(const std::string& handle);
bool isCellBasedSystem();

} // namespace SysMod
} // namespace Core

#endif
