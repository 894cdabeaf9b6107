#include "fmitem.h"

#include "platform.h"

#include <cstdio>
#include <cstring>

namespace Core {
namespace SysMod {

namespace {
const int kLineBuffer = 80;
const std::size_t kReadBuffer = 4096;
}

FMRegularFile::FMRegularFile(const std::string& path) : FMItem(path), m_findFile(nullptr) {}

// A copy never shares the search stream of the original.
FMRegularFile::FMRegularFile(const FMRegularFile& other) : FMItem(other), m_findFile(nullptr) {}

FMRegularFile::~FMRegularFile()
{
    FindClose();
}

namespace {

// Opens a regular file for one read, hands it to `read` and closes it; the
// empty text when it is no regular file or cannot be opened.
template <typename Reader>
std::string ReadOnce(FMRegularFile& file, Reader read)
{
    if (!file.isRegularFile())
        return std::string();
    FILE* stream = GetPlatform().FOpen(file.path().c_str(), "re");
    if (!stream)
        return std::string();
    // A buffer of its own for the one read: the stream then asks the file
    // no size to choose one (a system call per attribute read).
    char buffer[kReadBuffer];
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    std::string text = read(stream);
    GetPlatform().FClose(stream);
    return text;
}

} // namespace

std::string FMRegularFile::ReadLine()
{
    return ReadOnce(*this, [](FILE* file) {
        char buffer[kLineBuffer];
        std::string line;
        if (std::fgets(buffer, sizeof buffer, file))
            line.assign(buffer, ::strnlen(buffer, sizeof buffer));
        return line;
    });
}

std::string FMRegularFile::ReadLineToFirstWhitespace()
{
    return ReadOnce(*this, [](FILE* file) {
        char buffer[kLineBuffer];
        std::memset(buffer, 0, sizeof buffer);
        std::string word;
        if (std::fscanf(file, "%79s", buffer) == 1)
            word.assign(buffer, ::strnlen(buffer, sizeof buffer));
        return word;
    });
}

bool FMRegularFile::FindOpen()
{
    if (!isRegularFile())
        return false;
    if (m_findFile)
        FindClose();
    m_findFile = GetPlatform().FOpen(m_path.c_str(), "re");
    return true;
}

bool FMRegularFile::FindLine(const std::string& prefix, std::string& line, unsigned long offset)
{
    if (!m_findFile)
        return false;
    if (offset != static_cast<unsigned long>(-1))
        std::fseek(m_findFile, static_cast<long>(offset), SEEK_SET);
    char buffer[kLineBuffer];
    while (std::fgets(buffer, sizeof buffer, m_findFile)) {
        std::string piece(buffer, ::strnlen(buffer, sizeof buffer));
        if (!prefix.empty() && piece.compare(0, prefix.size(), prefix) == 0) {
            line = piece;
            return true;
        }
        if (std::feof(m_findFile))
            return false;
    }
    return false;
}

int FMRegularFile::FindClose()
{
    if (!m_findFile)
        return 0;
    int result = GetPlatform().FClose(m_findFile);
    m_findFile = nullptr;
    return result;
}

} // namespace SysMod
} // namespace Core
