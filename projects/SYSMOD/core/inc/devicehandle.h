// DeviceHandle: the one text that names an adapter, device or volume.
//
// A handle is exactly 28 fields joined by "\r\n". Its split form, the
// DevicePropertyTable, is an array of 28 strings indexed by field number.
// The accessors below parse a handle, read one or two fields and drop the
// table; none keeps state and none fails.
#ifndef VORN_SYSMOD_DEVICEHANDLE_H
#define VORN_SYSMOD_DEVICEHANDLE_H

#include <string>
#include <string_view>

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

// A device address (field `protocolAddress` or `parentProtocolAddress`),
// read once. The form is named by the first four characters; a form with
// nothing after them (not even the colon) is no address.
struct DeviceAddress
{
    enum Form
    {
        FORM_NONE,
        FORM_CISS,   // "CISS:" and 16 hexadecimal digits: an 8-byte CISS LUN address
        FORM_BMIC,   // "BMIC:" and a decimal logical-drive number
        FORM_SCSI,   // "SCSI:bus:target:lun", decimal
        FORM_CSMI    // "CSMI:phy:" and the SAS address in hexadecimal
    };

    Form form = FORM_NONE;
    // CISS: the complete hexadecimal pairs (the other bytes 0). BMIC: the
    // number as a logical-volume LUN address (n AND FFh, n >> 8, 0, 40h, 0 ...).
    unsigned char lun[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool lunNonZero = false;        // CISS only: any LUN byte non-zero
    unsigned short number = 0;      // BMIC: the number, modulo 2^16
    // SCSI: bus, target and LUN; a part whose colon is missing stays FFh.
    unsigned char bus = 0xFF, target = 0xFF, lunNumber = 0xFF;
    // CSMI: whether a colon follows the phy number, the phy number, the
    // text after that colon and its bytes (at most 8, the rest 0).
    bool csmiColon = false;
    bool phyPresent = false;
    unsigned char phyIdentifier = 0;
    std::string sasText;
    unsigned char sasAddress[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    bool HasLun() const { return form == FORM_CISS || form == FORM_BMIC; }
    // A CSMI address with the colon after a phy number that is not empty.
    bool HasCsmiTarget() const { return form == FORM_CSMI && csmiColon && phyPresent; }
    // The drive number a BMIC block command carries: LUN bytes 0 (low) and
    // 1 of a CISS address, the number of a BMIC address, else 0.
    unsigned int DriveNumber() const;
};

DeviceAddress ParseDeviceAddress(const std::string& address);

// Bus, target and LUN from the text after the first five characters of
// `address` ("SCSI:b:t:l"); outputs whose colon is missing keep their values.
void DecodeBusTargetLun(const std::string& address, unsigned char& bus, unsigned char& target, unsigned char& lun);

// The printed name of a protocol number ("Unknown" for 6, 9 and any other).
const char* ProtocolName(unsigned int protocol);

// Field 0, then "\r\n" and each of fields 1 to 27.
std::string toDeviceInfo(const std::string (&table)[DEVICE_PROPERTY_COUNT]);

// Empties the table, then cuts the text at each "\r\n". Fields past the
// 28th are ignored.
void toPropertyTable(const std::string& handle, std::string (&table)[DEVICE_PROPERTY_COUNT]);
// Field `index` of the handle as toPropertyTable cuts it, without a copy
// (empty for an index past the fields there are); valid while the handle
// is unchanged.
std::string_view propertyField(const std::string& handle, int index);

std::string getDeviceUniqueKey(const std::string& handle);
bool isSameDevice(const std::string& handleA, const std::string& handleB);
// isSameDevice, reached at the same place: through the same parent (equal
// parent protocol address). A disk moved to another expander is the same
// device in another place.
bool isSameDeviceInPlace(const std::string& handleA, const std::string& handleB);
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
