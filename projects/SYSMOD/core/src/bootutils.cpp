/*
 * Keeps the table of boot controller records held in a firmware variable: finds a controller,
 * makes one the boot controller, adds records and clears the last. The boot controller is
 * whichever one record 0 describes. Lookups go through UpdateRecords, which reads the variable
 * only when the static copy is marked stale. Changes are made in that copy, written out and then
 * read back, so later answers come from what the firmware holds.
 */
#include "bootutils.h"

#include "bigendian.h"
#include "firmwarevariables.h"
#include "replyreader.h"
#include "safecopy.h"

#include <cstdio>
#include <cstring>

namespace Core {
namespace SysMod {

namespace {
const char kRecordsVariable[] = "ZVHORD";
}

unsigned char BootUtils::m_records[BootUtils::RECORDS_BYTES] = {0};
int BootUtils::m_recordsLength = BootUtils::RECORDS_BYTES;
bool BootUtils::m_bRecordsValid = false;
// Holds the result of the last read, while m_bRecordsValid only says that a read was made; a
// failed read is therefore not repeated on every call.
bool BootUtils::m_bRecordsRead = false;

unsigned int BootUtils::Identity(int record)
{
    const unsigned long long at = static_cast<unsigned long long>(record) * RECORD_SIZE;
    return Common::ReplyReader(m_records, sizeof m_records).be32(at);
}

// Slot and identity must both agree. The record number is not checked here, so callers keep it
// within the table.
bool BootUtils::Matches(int record, unsigned char slot, unsigned int identity)
{
    return m_records[record * RECORD_SIZE + 4] == slot && Identity(record) == identity;
}

void BootUtils::UpdateRecords()
{
    if (m_bRecordsValid) {
        return;
    }
    m_recordsLength = RECORDS_BYTES;
    m_bRecordsRead = Interface::SysMod::System::ReadLegacyEV(kRecordsVariable, m_records, m_recordsLength);
    m_bRecordsValid = true;
    if (m_recordsLength > RECORDS_BYTES) {
        m_recordsLength = RECORDS_BYTES;
    }
    if (m_recordsLength < 0) {
        m_recordsLength = 0;
    }
    DebugPrint("Update Records");
}

void BootUtils::WriteRecords()
{
    // The flag must be cleared before UpdateRecords, which would otherwise return at once without
    // reading back.
    m_bRecordsValid = false;
    Interface::SysMod::System::WriteLegacyEV(kRecordsVariable, m_records, m_recordsLength);
    UpdateRecords();
}

bool BootUtils::IsBootController(unsigned char slot, unsigned int identity)
{
    UpdateRecords();
    // Without a successful read and one whole record, record 0 cannot count as a boot controller.
    if (!m_bRecordsRead || m_recordsLength < RECORD_SIZE) {
        return false;
    }
    return Matches(0, slot, identity);
}

unsigned int BootUtils::GetBootControlerPciID(std::string& text)
{
    UpdateRecords();
    unsigned int identity = Identity(0);
    char number[16];
    // The text is the signed decimal form, so an identity of FFFFFFFFh gives "-1" while the return
    // value stays unsigned.
    std::snprintf(number, sizeof number, "%d", static_cast<int>(identity));
    text = number;
    return identity;
}

int BootUtils::GetIndexInBootRecord(unsigned char slot, unsigned int identity)
{
    UpdateRecords();
    // The division drops a trailing partial record, so only whole records are compared.
    for (int i = 0; i < m_recordsLength / RECORD_SIZE; ++i) {
        if (Matches(i, slot, identity)) {
            return i;
        }
    }
    return -1;
}

void BootUtils::FixupBootRecords(unsigned char index)
{
    if (index >= MAX_RECORDS) {
        return;
    }
    const unsigned char* second = m_records + RECORD_SIZE;
    // The marker is a record whose identity is the maker's vendor ID, high byte first, followed by
    // FFFFh.
    const bool markerInPlaceOne = second[0] == ((MAKER_PCI_VENDOR_ID >> 8) & 0xFF) &&
                                  second[1] == (MAKER_PCI_VENDOR_ID & 0xFF) && second[2] == 0xFF && second[3] == 0xFF;

    unsigned char reordered[RECORDS_BYTES];
    std::memset(reordered, 0, sizeof reordered);
    std::memcpy(reordered, m_records + index * RECORD_SIZE, RECORD_SIZE);
    int place = 1;
    for (int i = 0; i < MAX_RECORDS; ++i) {
        if (i != index) {
            std::memcpy(reordered + place * RECORD_SIZE, m_records + i * RECORD_SIZE, RECORD_SIZE);
            ++place;
        }
    }
    // Moving a later record to the front pushes the marker from place 1 to place 2, and this swap
    // puts it back. With index 2, R0 M R2 R3 becomes R2 R0 M R3 and then R2 M R0 R3.
    if (markerInPlaceOne) {
        unsigned char held[RECORD_SIZE];
        std::memcpy(held, reordered + RECORD_SIZE, RECORD_SIZE);
        std::memcpy(reordered + RECORD_SIZE, reordered + 2 * RECORD_SIZE, RECORD_SIZE);
        std::memcpy(reordered + 2 * RECORD_SIZE, held, RECORD_SIZE);
    }
    _VL_memcpy(m_records, sizeof m_records, reordered, sizeof reordered, __FILE__, __LINE__);
}

bool BootUtils::SetBootController(unsigned char slot, unsigned int identity)
{
    UpdateRecords();
    int found = -1;
    for (int i = 0; i < m_recordsLength / RECORD_SIZE; ++i) {
        if (Matches(i, slot, identity)) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        return false;
    }
    // Already first: nothing is reordered or written.
    if (found == 0) {
        return IsBootController(slot, identity);
    }
    FixupBootRecords(static_cast<unsigned char>(found));
    bool written = Interface::SysMod::System::WriteLegacyEV(kRecordsVariable, m_records, m_recordsLength);
    // The copy is reread even when the write failed, so the new order does not linger in memory
    // unless it was stored.
    m_bRecordsValid = false;
    UpdateRecords();
    if (!written) {
        return false;
    }
    return IsBootController(slot, identity);
}

unsigned short BootUtils::AddControllerToBootRecords(unsigned int identity, unsigned char slot, unsigned char byte5,
                                                     unsigned char byte6)
{
    int length = m_recordsLength < 0 ? 0 : m_recordsLength;
    int index = -1;
    // The new record goes after the last whole one: with two in use it gets index 2, and the
    // length grows by one record, capped at the table size.
    if (length < RECORDS_BYTES) {
        index = length / RECORD_SIZE;
        m_recordsLength = length + RECORD_SIZE > RECORDS_BYTES ? RECORDS_BYTES : length + RECORD_SIZE;
    } else if (length == RECORDS_BYTES) {
        // A table of full length holding only zeros counts as empty and is started again at record
        // 0. Any nonzero byte makes it full, and the caller gets FFFFh.
        bool allZero = true;
        for (int i = 0; i < RECORDS_BYTES; ++i) {
            if (m_records[i] != 0) {
                allZero = false;
                break;
            }
        }
        if (allZero) {
            index = 0;
            m_recordsLength = RECORD_SIZE;
        }
    }
    if (index < 0) {
        return 0xFFFF;
    }
    unsigned char* r = m_records + index * RECORD_SIZE;
    // Identity() reads these four bytes back as big-endian, and Matches() expects the slot in byte
    // 4, so the layout must agree with both.
    ConvertValueToBigEndianByteArray(r, 4, identity);
    r[4] = slot;
    r[5] = byte5;
    r[6] = byte6;
    r[7] = 1;
    WriteRecords();
    return static_cast<unsigned short>(index);
}

void BootUtils::DeleteLastRecord()
{
    // Only a whole record in use can be the last one.
    if (m_recordsLength < RECORD_SIZE) {
        return;
    }
    int length = m_recordsLength > RECORDS_BYTES ? RECORDS_BYTES : m_recordsLength;
    // The length is left as it is, so the zeroed record is part of what gets written.
    std::memset(m_records + (length / RECORD_SIZE - 1) * RECORD_SIZE, 0, RECORD_SIZE);
    WriteRecords();
}

void BootUtils::DebugPrint(const std::string&)
{
}

} // namespace SysMod
} // namespace Core
