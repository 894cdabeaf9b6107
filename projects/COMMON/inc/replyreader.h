// Reading a device or controller reply by byte offset, never past the bytes
// that came back: a field that lies (partly) outside the reply reads as
// zeros, and a text stops at its first NUL, at its width or at the reply's
// end. Controller structures are little-endian (u16..u64); SCSI, SAS and
// ATA-through-SCSI replies are big-endian (be16..be64).
#ifndef VORN_COMMON_REPLYREADER_H
#define VORN_COMMON_REPLYREADER_H

#include <cstring>
#include <string>

#include "copyptr.h"

namespace Common {

class ReplyReader {
public:
    ReplyReader(const unsigned char* bytes, unsigned long long size) : m_bytes(bytes), m_size(bytes ? size : 0) {}
    template <class T>
    explicit ReplyReader(const Common::copy_ptr<T>& buffer)
        : m_bytes(buffer.bytes()), m_size(buffer.bytes() ? buffer.byteSize() : 0)
    {
    }

    unsigned long long size() const { return m_size; }
    bool holds(unsigned long long offset, unsigned long long width) const
    {
        return offset <= m_size && width <= m_size - offset;
    }
    unsigned char u8(unsigned long long offset) const { return holds(offset, 1) ? m_bytes[offset] : 0; }
    unsigned int u16(unsigned long long offset) const
    {
        return holds(offset, 2) ? (m_bytes[offset] | (static_cast<unsigned int>(m_bytes[offset + 1]) << 8)) : 0;
    }
    unsigned int u32(unsigned long long offset) const
    {
        if (!holds(offset, 4))
            return 0;
        return m_bytes[offset] | (static_cast<unsigned int>(m_bytes[offset + 1]) << 8) |
               (static_cast<unsigned int>(m_bytes[offset + 2]) << 16) |
               (static_cast<unsigned int>(m_bytes[offset + 3]) << 24);
    }
    unsigned long long u64(unsigned long long offset) const
    {
        return holds(offset, 8) ? (u32(offset) | (static_cast<unsigned long long>(u32(offset + 4)) << 32)) : 0;
    }
    unsigned int be16(unsigned long long offset) const
    {
        return holds(offset, 2) ? ((static_cast<unsigned int>(m_bytes[offset]) << 8) | m_bytes[offset + 1]) : 0;
    }
    unsigned int be24(unsigned long long offset) const
    {
        return holds(offset, 3) ? ((be16(offset) << 8) | m_bytes[offset + 2]) : 0;
    }
    unsigned int be32(unsigned long long offset) const
    {
        return holds(offset, 4) ? ((be16(offset) << 16) | be16(offset + 2)) : 0;
    }
    unsigned long long be64(unsigned long long offset) const
    {
        return holds(offset, 8) ? ((static_cast<unsigned long long>(be32(offset)) << 32) | be32(offset + 4)) : 0;
    }
    // The field's bytes up to its first NUL.
    std::string text(unsigned long long offset, unsigned long long width) const
    {
        std::string out;
        for (unsigned long long i = 0; i < width && offset + i < m_size; ++i) {
            const char c = static_cast<char>(m_bytes[offset + i]);
            if (c == '\0')
                break;
            out.push_back(c);
        }
        return out;
    }
    // The field's bytes, NULs included; only what came back.
    std::string raw(unsigned long long offset, unsigned long long width) const
    {
        if (offset >= m_size)
            return std::string();
        const unsigned long long n = width < m_size - offset ? width : m_size - offset;
        return std::string(reinterpret_cast<const char*>(m_bytes + offset), n);
    }
    // Copies width bytes into out, zeros where the reply ends.
    void copy(unsigned long long offset, unsigned long long width, unsigned char* out) const
    {
        std::memset(out, 0, width);
        if (offset < m_size) {
            const unsigned long long n = width < m_size - offset ? width : m_size - offset;
            std::memcpy(out, m_bytes + offset, n);
        }
    }

private:
    const unsigned char* m_bytes;
    unsigned long long m_size;
};

// A reply's bytes as far as its command says they came back (its
// dwDataReceived(): SCSI, ATA and controller commands alike), never past
// the `size` bytes of the buffer.
template <class Command>
ReplyReader ReceivedPart(const void* bytes, unsigned long long size, const Command& command)
{
    const unsigned long long received = command.dwDataReceived();
    return ReplyReader(static_cast<const unsigned char*>(bytes), received < size ? received : size);
}

}  // namespace Common

#endif
