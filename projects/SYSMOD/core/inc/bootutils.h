// The boot-controller order kept by the system ROM in its environment
// variable "ZVHORD": up to 32 records of 8 bytes (PCI identity, most
// significant byte first; slot; two bytes given by the caller; 1). Record 0
// names the controller the machine boots from. A marker record of the
// maker (its PCI vendor id followed by FFh FFh) may stand in place 1 and is
// kept there when the order changes.
//
// The records are cached process-wide; a write refreshes the cache at once.
// No lock: callers run on one thread.
#ifndef VORN_SYSMOD_BOOTUTILS_H
#define VORN_SYSMOD_BOOTUTILS_H

#include <string>

#include "makervendorid.h"

namespace Core {
namespace SysMod {

class BootUtils
{
public:
    static constexpr int RECORD_SIZE = 8;
    static constexpr int RECORDS_BYTES = 256;
    static constexpr int MAX_RECORDS = RECORDS_BYTES / RECORD_SIZE;
    // PCI vendor id of the maker, as it stands in the marker record.
    static constexpr unsigned int MAKER_PCI_VENDOR_ID = Common::MAKER_PCI_VENDOR_ID;

    // Reads the variable into the cache unless the cache is valid.
    static void UpdateRecords();
    // Writes the cache to the variable and reads it back.
    static void WriteRecords();

    // True when the records were read and record 0 names this controller.
    static bool IsBootController(unsigned char slot, unsigned int identity);
    // Identity of record 0; `text` receives it as a signed decimal number.
    static unsigned int GetBootControlerPciID(std::string& text);
    // Moves the controller's record to the front and writes the order; true
    // when it is then the boot controller.
    static bool SetBootController(unsigned char slot, unsigned int identity);
    // Index of the first record of this controller, -1 when none.
    static int GetIndexInBootRecord(unsigned char slot, unsigned int identity);
    // Appends a record and writes the order; its index, FFFFh when full.
    static unsigned short AddControllerToBootRecords(unsigned int identity, unsigned char slot, unsigned char byte5,
                                                     unsigned char byte6);
    // Zeroes the last record in use and writes the order.
    static void DeleteLastRecord();
    // Moves record `index` (below 32) to the front, keeping the others in
    // order and the marker record in place 1.
    static void FixupBootRecords(unsigned char index);
    static void DebugPrint(const std::string& text);

protected:
    static unsigned char m_records[RECORDS_BYTES];
    static int m_recordsLength;
    static bool m_bRecordsValid;
    // The last refresh read the variable; without it the cache names no
    // controller.
    static bool m_bRecordsRead;

private:
    static unsigned int Identity(int record);
    static bool Matches(int record, unsigned char slot, unsigned int identity);
};

} // namespace SysMod
} // namespace Core

#endif
