/*
 * Finds the "$IPL" table in a ROM image read from physical memory and turns its records into boot
 * device entries. Init reads the image and hands it to Parse, which fills m_entries from index 0
 * without gaps; operator[] and count then serve those entries. If the read fails or the signature
 * is absent, no entries are added.
 */
#include "ipltable.h"

#include "physicalmemory.h"
#include "replyreader.h"

#include <cstring>
#include <vector>

namespace Core {
namespace SysMod {

namespace {

const char kSignature[] = "$IPL";
const std::size_t kSignatureLength = 4;
const char kUnknownDevice[] = "ATTR_VALUE_BOOT_DEVICE_ORDER_UNKNOWN_DEVICE";

const char* TypeName(unsigned char type)
{
    static Common::map<unsigned char, const char*> typeToName;
    if (typeToName.empty()) {
        typeToName[0x00] = "ATTR_VALUE_BOOT_DEVICE_ORDER_RESERVED";
        typeToName[0x01] = "ATTR_VALUE_BOOT_DEVICE_ORDER_FLOPPY";
        typeToName[0x02] = "ATTR_VALUE_BOOT_DEVICE_ORDER_HD";
        typeToName[0x03] = "ATTR_VALUE_BOOT_DEVICE_ORDER_CDROM";
        typeToName[0x04] = "ATTR_VALUE_BOOT_DEVICE_ORDER_PCMCIA";
        typeToName[0x05] = "ATTR_VALUE_BOOT_DEVICE_ORDER_USB";
        typeToName[0x06] = "ATTR_VALUE_BOOT_DEVICE_ORDER_PXE";
        typeToName[0x10] = "ATTR_VALUE_BOOT_DEVICE_ORDER_TVKCONTROLLER";
        typeToName[0x80] = "ATTR_VALUE_BOOT_DEVICE_ORDER_PXE";
        typeToName[0xFF] = kUnknownDevice;
    }
    // Unlisted codes share the name of 0xFF, and 0x06 and 0x80 both map to PXE.
    Common::map<unsigned char, const char*>::iterator found = typeToName.find(type);
    return found != typeToName.end() ? found->second : kUnknownDevice;
}

} // namespace

void IPLTable::Init()
{
    TypeName(0);
    std::vector<unsigned char> image(ROM_SIZE, 0);
    if (!System::Memory::Read(ROM_ADDRESS, image.data(), ROM_SIZE, false)) {
        return;
    }
    Parse(image.data());
    DebugPrint();
}

void IPLTable::Parse(const unsigned char* image)
{
    // ROM_SIZE stands for "not found"; a real match starts at ROM_SIZE - 4 at the latest.
    std::size_t match = ROM_SIZE;
    for (std::size_t offset = 0; offset + kSignatureLength <= ROM_SIZE; ++offset) {
        if (std::memcmp(image + offset, kSignature, kSignatureLength) == 0) {
            match = offset;
            break;
        }
    }
    if (match == ROM_SIZE) {
        return;
    }

    const std::size_t start = match + kSignatureLength;
    const Common::ReplyReader rom(image, ROM_SIZE);
    for (unsigned long i = 0; i < MAX_ENTRIES; ++i) {
        const std::size_t entryOffset = start + i * ENTRY_SIZE;
        // Every entry lies wholly inside the image.
        if (entryOffset + ENTRY_SIZE > ROM_SIZE) {
            break;
        }
        const std::uint16_t type = static_cast<std::uint16_t>(rom.u16(entryOffset));
        // A zero type word ends the table, even before MAX_ENTRIES is reached.
        if (type == 0) {
            break;
        }
        // This offset counts from the start of the image, not from the table or the entry.
        const std::uint16_t textOffset = static_cast<std::uint16_t>(rom.u16(entryOffset + 8));
        const std::uint16_t location = static_cast<std::uint16_t>(rom.u16(entryOffset + 10));

        _IPL_TABLE_ENTRY& entry = m_entries[i];
        entry.deviceType = type;
        // The high byte is the bus and bits 3 to 7 are the device: 0x02FA gives bus 2, device
        // 0x1F.
        entry.bus = static_cast<std::uint8_t>(location >> 8);
        entry.device = static_cast<std::uint8_t>((location >> 3) & 0x1F);
        entry.function = static_cast<std::uint8_t>(location & 0x03);
        // Only the low byte selects the name, while deviceType keeps all 16 bits.
        entry.typeName = TypeName(static_cast<unsigned char>(type & 0xFF));
        // The text ends at its NUL or at the end of the image.
        const char* text = reinterpret_cast<const char*>(image + textOffset);
        const std::size_t room = ROM_SIZE - textOffset;
        const void* nul = std::memchr(text, '\0', room);
        const std::size_t textLength = nul != nullptr ? static_cast<const char*>(nul) - text : room;
        entry.description = std::string(text, textLength);
    }
}

IPLTable::_IPL_TABLE_ENTRY& IPLTable::operator[](unsigned long position)
{
    const unsigned long n = static_cast<unsigned long>(m_entries.size());
    // A position past the end yields the last entry: with 3 entries, position 7 becomes 2.
    const unsigned long key = position < n ? position : n - 1;
    return m_entries[key];
}

unsigned long IPLTable::count() const
{
    return static_cast<unsigned long>(m_entries.size());
}

void IPLTable::DebugPrint()
{
}

} // namespace SysMod
} // namespace Core
