// The SMBIOS tables as the server discovery finds them: the EFI system table
// text naming the entry point, the entry point (both forms) and the table
// behind it, all from the input, through a platform that answers /dev/mem
// and the systab file; then every structure and string looked up.
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "fuzzinput.h"
#include "linuxplatform.h"
#include "platform.h"
#include "serversmbiosinfopublisher.h"

namespace {

// The fake memory holds the entry point in this address's page and the table in every other page.
// The address is page aligned, so a mapping of its page has entry byte 0 at offset 0.
const unsigned long long ENTRY_ADDRESS = 0x7F000000ULL;

class SmbiosPlatform : public Core::SysMod::LinuxPlatform {
public:
    SmbiosPlatform(const std::vector<std::uint8_t>& entry, const std::vector<std::uint8_t>& table, bool older)
        : m_entry(entry), m_table(table), m_older(older), m_at(0)
    {
    }
    FILE* FOpen(const char* path, const char* mode) override
    {
        if (std::strcmp(path, "/sys/firmware/efi/systab") != 0)
            return nullptr;
        // The first line is filler, so the reader has to pick out the line it needs by its name.
        std::snprintf(m_systab, sizeof m_systab, "ACPI20=0x1000\n%s=0x%llx\n", m_older ? "SMBIOS" : "SMBIOS3",
                      ENTRY_ADDRESS);
        // The stream reads m_systab in place, so the buffer is a member and outlives this call.
        // Its length leaves out the terminating null, so the file ends after the last newline.
        return fmemopen(m_systab, std::strlen(m_systab), mode);
    }
    int FClose(FILE* stream) override { return std::fclose(stream); }
    // 900 is only a token: the Close, Seek, Read and Mmap below ignore the descriptor, so it never
    // reaches the kernel.
    int Open(const char* path, int, mode_t) override { return std::strcmp(path, "/dev/mem") == 0 ? 900 : -1; }
    int Close(int) override { return 0; }
    off_t Seek(int, off_t offset, int) override
    {
        m_at = static_cast<unsigned long long>(offset);
        return offset;
    }
    ssize_t Read(int, void* buffer, size_t count) override
    {
        copy(m_at, static_cast<unsigned char*>(buffer), count);
        return static_cast<ssize_t>(count);
    }
    void* Mmap(void*, size_t length, int, int, int, off_t offset) override
    {
        // A heap block of exactly the length asked for lets AddressSanitizer catch a read past the
        // mapping. Munmap must release it with delete[].
        unsigned char* mapping = new unsigned char[length ? length : 1];
        copy(static_cast<unsigned long long>(offset), mapping, length);
        return mapping;
    }
    int Munmap(void* address, size_t) override
    {
        delete[] static_cast<unsigned char*>(address);
        return 0;
    }

private:
    // Memory: the entry point at its address, the table everywhere else.
    void copy(unsigned long long address, unsigned char* out, size_t count) const
    {
        // Zeros first: whatever the input does not cover reads as zero, and a read is never short.
        std::memset(out, 0, count);
        const unsigned long long page = address & ~0xFFFULL;
        // For example, 32 bytes at 0x7F000010 start at m_entry[16]; those past the end of m_entry
        // stay zero.
        if (page == (ENTRY_ADDRESS & ~0xFFFULL)) {
            const unsigned long long skip = ENTRY_ADDRESS - page;
            for (size_t i = 0; i < count; ++i)
                if (address + i >= ENTRY_ADDRESS && address + i - ENTRY_ADDRESS < m_entry.size())
                    out[i] = m_entry[address + i - ENTRY_ADDRESS];
            (void)skip;
            return;
        }
        // The table is served from its first byte whatever the address, so the table address in
        // the fuzzed entry point need not match anything.
        if (!m_table.empty())
            std::memcpy(out, m_table.data(), count < m_table.size() ? count : m_table.size());
    }

    std::vector<std::uint8_t> m_entry, m_table;
    bool m_older;
    char m_systab[96];
    unsigned long long m_at;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::Input in(data, size);
    // Input layout: a flag byte, a 16-bit length with up to 32 entry bytes, then the table.
    const bool older = in.flag();
    const std::vector<std::uint8_t> entry = in.chunk(32);
    const std::vector<std::uint8_t> table = in.rest();
    SmbiosPlatform platform(entry, table, older);
    // The inner block destroys the publisher while the fake is still installed, so whatever it
    // releases then goes through the fake too.
    Core::SysMod::Platform* before = Core::SysMod::SetPlatform(&platform);
    {
        ServerSMBIOSInfoPublisher smbios;
        FUZZ_CHECK(smbios.tableLength() <= ServerSMBIOSInfoPublisher::MAX_TABLE_LENGTH + 64);
        for (int type = 0; type < 5; ++type) {
            unsigned long long position = 0;
            // Eight lookups a type bound the work on a table that repeats one structure.
            for (int n = 0; n < 8; ++n) {
                unsigned char* found = smbios.FindTableEntry(type, position);
                if (!found)
                    break;
                FUZZ_CHECK(found >= smbios.table() && found < smbios.table() + smbios.tableLength());
                // Byte 1 of a structure is the length of its formatted part, and its strings
                // follow: a length of 0x18 puts them 24 bytes in.
                const unsigned char* strings = found + found[1];
                for (int index = 0; index < 4; ++index) {
                    const char* text = smbios.GetStringByIndex(index, strings);
                    if (text)
                        FUZZ_CHECK(std::strlen(text) < 1024);
                }
            }
        }
    }
    Core::SysMod::SetPlatform(before);
    return 0;
}
