/*
 * Collects written bytes in memory, in fixed-size chunks, so that appending does not move earlier
 * data. The content is m_collected followed by the chunks in order; every chunk but the last is
 * full, and m_fill counts the bytes used in the last. Reading through buffer or c_str first joins
 * the chunks into m_collected, while size and getSubStr work on both parts as they stand. The
 * object owns its chunks and frees them in Collect or Clear.
 */
#include "outputstreamtobuffer.h"

#include <algorithm>
#include <cstring>

#include "safecopy.h"

namespace Common {

const unsigned long OutputStreamToBuffer::CHUNK_SIZE;

OutputStreamToBuffer::OutputStreamToBuffer() : m_fill(0) {}

OutputStreamToBuffer::~OutputStreamToBuffer()
{
    Clear();
}

void OutputStreamToBuffer::addChunk()
{
    char* chunk = new char[CHUNK_SIZE];
    try {
        m_chunks.push_back(chunk);
    } catch (...) {
        // The list has not taken the chunk when push_back throws, so it is freed here.
        delete[] chunk;
        throw;
    }
    m_fill = 0;
}

void OutputStreamToBuffer::Accept(const char* data, const unsigned long& length)
{
    if (m_chunks.empty())
        addChunk();
    if (data == nullptr)
        return;
    unsigned long remaining = length;
    const char* source = data;
    while (remaining > 0) {
        // Long data is split: with 10 bytes of room and 25 to write, 10 go here and 15 into the
        // following chunk or chunks.
        const unsigned long room = CHUNK_SIZE - static_cast<unsigned long>(m_fill);
        const unsigned long count = remaining < room ? remaining : room;
        _VL_memcpy(m_chunks.back() + m_fill, room, source, count, __FILE__, __LINE__);
        m_fill += count;
        source += count;
        remaining -= count;
        // Starting the next chunk at once keeps room above zero, without which the loop would not
        // advance. Data that exactly fills a chunk thus leaves an empty one behind it.
        if (m_fill == CHUNK_SIZE)
            addChunk();
    }
}

void OutputStreamToBuffer::Collect()
{
    if (m_chunks.empty())
        return;
    std::string whole;
    // Reserves the full length first, so that the appends need not keep growing the string.
    whole.reserve(size());
    whole = m_collected;
    while (!m_chunks.empty()) {
        Common::list<char*>::iterator first = m_chunks.begin();
        Common::list<char*>::iterator next = first;
        ++next;
        const bool last = (next == m_chunks.end());
        // Only the first m_fill bytes of the last chunk have been written; the rest is
        // uninitialised.
        whole.append(*first, last ? static_cast<std::string::size_type>(m_fill) : CHUNK_SIZE);
        delete[] *first;
        m_chunks.erase(first);
    }
    m_fill = 0;
    m_collected.swap(whole);
}

// The reference shows what was accepted up to this call. Later data appears in it only after
// another collecting call.
const std::string& OutputStreamToBuffer::buffer()
{
    Collect();
    return m_collected;
}

// The pointer goes stale once more data is accepted and collected, or after Clear.
const char* OutputStreamToBuffer::c_str()
{
    Collect();
    return m_collected.c_str();
}

unsigned long OutputStreamToBuffer::size() const
{
    unsigned long total = static_cast<unsigned long>(m_collected.size());
    const unsigned long chunks = static_cast<unsigned long>(m_chunks.size());
    // With 5 bytes collected, two chunks and m_fill 10, the total is 5 + CHUNK_SIZE + 10. Without
    // chunks the subtraction would wrap.
    if (chunks > 0)
        total += (chunks - 1) * CHUNK_SIZE + static_cast<unsigned long>(m_fill);
    return total;
}

bool OutputStreamToBuffer::empty() const
{
    return size() == 0;
}

// Copies up to length bytes from position and returns how many were copied. The destination is
// written to despite its const type and must hold length bytes; it is filled with blanks first, so
// a short result is padded and no terminator is added.
unsigned long OutputStreamToBuffer::getSubStr(unsigned long position, const char* destination,
                                              unsigned long length) const
{
    if (destination == nullptr)
        return 0;
    char* out = const_cast<char*>(destination);
    std::memset(out, ' ', length);
    const unsigned long total = size();
    if (position > total)
        return 0;
    unsigned long copied = 0;
    unsigned long offset = 0; // content offset of the piece being looked at
    // The collected text first.
    const unsigned long collected = static_cast<unsigned long>(m_collected.size());
    if (position < collected) {
        const unsigned long count = std::min(length, collected - position);
        std::memcpy(out, m_collected.data() + position, count);
        copied += count;
    }
    offset = collected;
    // Then the chunks.
    const unsigned long chunkCount = static_cast<unsigned long>(m_chunks.size());
    unsigned long index = 0;
    for (Common::list<char*>::const_iterator it = m_chunks.begin(); it != m_chunks.end() && copied < length;
         ++it, ++index) {
        const unsigned long used = (index + 1 == chunkCount) ? static_cast<unsigned long>(m_fill) : CHUNK_SIZE;
        // The next content offset wanted. With 10 bytes collected, position 8 and length 5, two
        // bytes come from m_collected, then from is 10 and three more come from the start of the
        // first chunk.
        const unsigned long from = position + copied;
        // Chunks that end at or before the wanted offset are passed over.
        if (from < offset + used) {
            const unsigned long start = from - offset;
            const unsigned long count = std::min(length - copied, used - start);
            std::memcpy(out + copied, *it + start, count);
            copied += count;
        }
        offset += used;
    }
    return copied;
}

void OutputStreamToBuffer::Clear()
{
    for (Common::list<char*>::iterator it = m_chunks.begin(); it != m_chunks.end(); ++it)
        delete[] *it;
    m_chunks.clear();
    m_fill = 0;
    m_collected.clear();
}

} // namespace Common
