#ifndef VORN_COMMON_OUTPUTSTREAMTOFILE_H
#define VORN_COMMON_OUTPUTSTREAMTOFILE_H

#include <cstdio>

#include "outputstream.h"

namespace Common {

// Writes to a file, appending ("ab") or replacing it ("wb"). The name is
// walked to once, through no symbolic link, and only a regular file of the
// process's own (or a new one) is written: a link, FIFO, device node or
// file of another owner under the name leaves the stream closed. A file
// that cannot be opened leaves the stream closed and its Accept drops
// everything.
class OutputStreamToFile : public OutputStream {
public:
    OutputStreamToFile(const char* path, const bool& append);
    // The module's log file, moduleName() + ".log", in the working directory.
    explicit OutputStreamToFile(const bool& append);
    virtual ~OutputStreamToFile();

    virtual void Accept(const char* data, const unsigned long& length);

    // Opens the path; a stream still open is closed first.
    void Open(const char* path, const bool& append);
    void Close();
    bool isOpen() const { return m_file != nullptr; }

private:
    OutputStreamToFile(const OutputStreamToFile&) = delete;
    OutputStreamToFile& operator=(const OutputStreamToFile&) = delete;

    std::FILE* m_file;
};

} // namespace Common

#endif
