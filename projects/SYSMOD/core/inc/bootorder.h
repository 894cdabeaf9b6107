// The boot-device order kept by the system ROM in its environment variable
// "ZVHIPL": 16 bytes, each the position of a device in the ROM's "$IPL"
// device table (FFh: no device).
//
// The order and the device table are cached process-wide; a write clears
// the cache, which the next use refreshes. No lock: callers run on one
// thread.
#ifndef VORN_SYSMOD_BOOTORDER_H
#define VORN_SYSMOD_BOOTORDER_H

#include "ipltable.h"
#include "list.h"

#include <string>

namespace Core {
namespace SysMod {

class BootOrder
{
public:
    static constexpr int ORDER_BYTES = 16;

    // Refreshes the order and the device table unless the cache is valid.
    static bool UpdateRecords();
    // The type names of the devices in boot order.
    static Common::list<std::string> GetOrder();
    // Puts the first device of the given type name first and writes the
    // order; the write's result, false when no device has that name.
    static bool SetFirstBootDevice(std::string& name);
    // Moves the byte at `position` (below 16) to the front.
    static void FixupBootRecords(unsigned char position);
    static void DebugPrint();

protected:
    static unsigned char m_ZHVIPLTable[ORDER_BYTES];
    static int m_ZHVIPLTableLength;
    static IPLTable m_systemIPLTable;
    static std::string m_bootDevices[ORDER_BYTES];
    static bool m_bootDevicesTableValid;
};

} // namespace SysMod
} // namespace Core

#endif
