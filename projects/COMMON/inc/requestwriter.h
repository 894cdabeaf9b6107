// Writing the little-endian fields of a controller request by byte offset,
// never past the buffer's end: a field that does not lie wholly inside the
// buffer is not written at all (not even its first bytes), and the store
// answers false. The counterpart of ReplyReader's u8..u64.
#ifndef VORN_COMMON_REQUESTWRITER_H
#define VORN_COMMON_REQUESTWRITER_H

#include "copyptr.h"

namespace Common {

class RequestWriter {
public:
    RequestWriter(unsigned char* bytes, unsigned long long size) : m_bytes(bytes), m_size(bytes ? size : 0) {}
    template <class T>
    explicit RequestWriter(Common::copy_ptr<T>& buffer)
        : m_bytes(buffer.bytes()), m_size(buffer.bytes() ? buffer.byteSize() : 0)
    {
    }

    unsigned long long size() const { return m_size; }
    bool holds(unsigned long long offset, unsigned long long width) const
    {
        return offset <= m_size && width <= m_size - offset;
    }
    bool u8(unsigned long long offset, unsigned int value) { return store(offset, 1, value); }
    bool u16(unsigned long long offset, unsigned int value) { return store(offset, 2, value); }
    bool u32(unsigned long long offset, unsigned int value) { return store(offset, 4, value); }
    bool u64(unsigned long long offset, unsigned long long value) { return store(offset, 8, value); }

private:
    // The low `width` bytes of value, least significant first.
    bool store(unsigned long long offset, unsigned int width, unsigned long long value)
    {
        if (!holds(offset, width))
            return false;
        for (unsigned int i = 0; i < width; ++i)
            m_bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
        return true;
    }

    unsigned char* m_bytes;
    unsigned long long m_size;
};

}  // namespace Common

#endif
