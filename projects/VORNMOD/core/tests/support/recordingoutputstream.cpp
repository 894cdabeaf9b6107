/*
 * Collects the written pieces in memory under a mutex, so output can be recorded on one thread and
 * inspected on another. Readers get copies, which later writes do not change.
 */
#include "recordingoutputstream.h"

namespace TestSupport {

void RecordingOutputStream::Accept(const char* data, const unsigned long& length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Null data is stored as an empty piece, so the number of pieces still equals the number of
    // calls.
    m_pieces.push_back(data != nullptr ? std::string(data, length) : std::string());
}

std::vector<std::string> RecordingOutputStream::pieces() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pieces;
}

std::string RecordingOutputStream::text() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::string joined;
    for (const std::string& piece : m_pieces)
        joined += piece;
    return joined;
}

std::vector<std::string> RecordingOutputStream::lines() const
{
    // No lock is taken here: text() locks the mutex itself, and locking it twice on one thread is
    // not allowed.
    const std::string all = text();
    std::vector<std::string> result;
    std::string::size_type start = 0;
    // For example "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a".
    while (start < all.size()) {
        const std::string::size_type end = all.find('\n', start);
        if (end == std::string::npos) {
            result.push_back(all.substr(start));
            break;
        }
        result.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// Searches piece by piece, so text split across two Accept calls is not found; text() joins them.
bool RecordingOutputStream::contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string& piece : m_pieces) {
        if (piece.find(text) != std::string::npos)
            return true;
    }
    return false;
}

void RecordingOutputStream::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pieces.clear();
}

} // namespace TestSupport
