#ifndef VORN_TESTSUPPORT_RECORDINGOUTPUTSTREAM_H
#define VORN_TESTSUPPORT_RECORDINGOUTPUTSTREAM_H

#include <mutex>
#include <string>
#include <vector>

#include "outputstream.h"

namespace TestSupport {

// An output stream that keeps every piece it accepts, in order.
class RecordingOutputStream : public Common::OutputStream {
public:
    virtual void Accept(const char* data, const unsigned long& length);

    // Every piece, in accepting order.
    std::vector<std::string> pieces() const;
    // All pieces joined.
    std::string text() const;
    // The text cut into lines at "\n" (the last, unterminated part included
    // when not empty).
    std::vector<std::string> lines() const;
    // Whether some piece contains the text.
    bool contains(const std::string& text) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_pieces;
};

} // namespace TestSupport

#endif
