#include "outputstreamtofile.h"

#include <string>

#include "commonstring.h"

namespace Common {

OutputStreamToFile::OutputStreamToFile(const char* path, const bool& append) : m_file(nullptr)
{
    Open(path, append);
}

OutputStreamToFile::OutputStreamToFile(const bool& append) : m_file(nullptr)
{
    const std::string path = moduleName() + ".log";
    Open(path.c_str(), append);
}

OutputStreamToFile::~OutputStreamToFile()
{
    Close();
}

void OutputStreamToFile::Open(const char* path, const bool& append)
{
    // A stream still open is closed first, so reopening never leaks it.
    Close();
    if (path == nullptr) {
        m_file = nullptr;
        return;
    }
    m_file = std::fopen(path, append ? "ab" : "wb");
}

void OutputStreamToFile::Close()
{
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void OutputStreamToFile::Accept(const char* data, const unsigned long& length)
{
    if (m_file == nullptr)
        return;
    if (data != nullptr && length != 0)
        std::fwrite(data, 1, length, m_file);
    std::fflush(m_file);
}

} // namespace Common
