/*
 * Reads the boot order from a firmware variable, lists it as device type names and can move one
 * device to the front. The order is a static byte table in which each entry indexes the system IPL
 * table, where the name is found. Table and names are loaded together and shared by all callers
 * until a change of order marks them stale.
 */
#include "bootorder.h"

#include "firmwarevariables.h"
#include "safecopy.h"

#include <cstring>

namespace Core {
namespace SysMod {

namespace {
const char kOrderVariable[] = "ZVHIPL";
}

unsigned char BootOrder::m_ZHVIPLTable[BootOrder::ORDER_BYTES] = {0xFF};
int BootOrder::m_ZHVIPLTableLength = BootOrder::ORDER_BYTES;
IPLTable BootOrder::m_systemIPLTable;
std::string BootOrder::m_bootDevices[BootOrder::ORDER_BYTES];
bool BootOrder::m_bootDevicesTableValid = false;

bool BootOrder::UpdateRecords()
{
    if (m_bootDevicesTableValid) {
        return true;
    }
    // The length is reset to the full capacity before each read and clamped afterwards, so loops
    // over the table stay within ORDER_BYTES.
    m_ZHVIPLTableLength = ORDER_BYTES;
    Interface::SysMod::System::ReadLegacyEV(kOrderVariable, m_ZHVIPLTable, m_ZHVIPLTableLength);
    if (m_ZHVIPLTableLength > ORDER_BYTES) {
        m_ZHVIPLTableLength = ORDER_BYTES;
    }
    if (m_ZHVIPLTableLength < 0) {
        m_ZHVIPLTableLength = 0;
    }
    m_systemIPLTable.Init();
    m_bootDevicesTableValid = true;
    DebugPrint();
    return true;
}

Common::list<std::string> BootOrder::GetOrder()
{
    DebugPrint();
    UpdateRecords();
    Common::list<std::string> order;
    for (int i = 0; i < m_ZHVIPLTableLength; ++i) {
        // FFh entries name no device and are left out, so a place in the list can be lower than
        // the index in the table.
        if (m_ZHVIPLTable[i] == 0xFF) {
            continue;
        }
        order.push_back(std::string(m_systemIPLTable[m_ZHVIPLTable[i]].typeName));
    }
    return order;
}

bool BootOrder::SetFirstBootDevice(std::string& name)
{
    UpdateRecords();
    for (int i = 0; i < m_ZHVIPLTableLength; ++i) {
        const std::string typeName = m_systemIPLTable[m_ZHVIPLTable[i]].typeName;
        if (typeName == name) {
            FixupBootRecords(static_cast<unsigned char>(i));
            bool written = Interface::SysMod::System::WriteLegacyEV(kOrderVariable, m_ZHVIPLTable, m_ZHVIPLTableLength);
            DebugPrint();
            // Makes the next call read the stored variable again rather than rely on the table
            // reordered in memory.
            m_bootDevicesTableValid = false;
            return written;
        }
    }
    return false;
}

void BootOrder::FixupBootRecords(unsigned char position)
{
    if (position >= ORDER_BYTES) {
        return;
    }
    unsigned char reordered[ORDER_BYTES];
    // The chosen entry goes first and the others keep their relative order: position 2 in A B C D
    // gives C A B D.
    reordered[0] = m_ZHVIPLTable[position];
    int place = 1;
    for (int i = 0; i < ORDER_BYTES; ++i) {
        if (i != position) {
            reordered[place++] = m_ZHVIPLTable[i];
        }
    }
    int length = m_ZHVIPLTableLength < 0 ? 0 : m_ZHVIPLTableLength;
    _VL_memcpy(m_ZHVIPLTable, sizeof m_ZHVIPLTable, reordered, static_cast<std::size_t>(length), __FILE__, __LINE__);
}

void BootOrder::DebugPrint()
{
}

} // namespace SysMod
} // namespace Core
