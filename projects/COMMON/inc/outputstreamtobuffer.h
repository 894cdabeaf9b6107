#ifndef VORN_COMMON_OUTPUTSTREAMTOBUFFER_H
#define VORN_COMMON_OUTPUTSTREAMTOBUFFER_H

#include <string>

#include "databuffer.h"
#include "list.h"
#include "outputstream.h"

namespace Common {

// A growing memory buffer. Accepted bytes go into chunks of 8192 bytes;
// Collect() moves them to the end of the collected text. The content is the
// collected text followed by the chunks' bytes.
class OutputStreamToBuffer : public virtual DataBuffer, public virtual OutputStream {
public:
    static const unsigned long CHUNK_SIZE = 8192;

    OutputStreamToBuffer();
    virtual ~OutputStreamToBuffer();

    virtual void Accept(const char* data, const unsigned long& length);
    virtual void Collect();

    // Everything accepted so far, as one text.
    const std::string& buffer();
    const char* c_str();
    unsigned long size() const;
    bool empty() const;
    // Fills length bytes of the destination with blanks, then copies at most
    // length bytes of the content from the position; returns how many.
    unsigned long getSubStr(unsigned long position, const char* destination, unsigned long length) const;
    void Clear();

    // Number of chunks held (for inspection).
    unsigned long chunkCount() const { return static_cast<unsigned long>(m_chunks.size()); }

private:
    OutputStreamToBuffer(const OutputStreamToBuffer&) = delete;
    OutputStreamToBuffer& operator=(const OutputStreamToBuffer&) = delete;

    void addChunk();

    Common::list<char*> m_chunks;
    unsigned long long m_fill;
};

} // namespace Common

#endif
