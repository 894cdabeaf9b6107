#ifndef VORN_COMMON_OUTPUTSTREAMTOLOG_H
#define VORN_COMMON_OUTPUTSTREAMTOLOG_H

#include "outputstream.h"

namespace Common {

// Hands its text, up to the first NUL, to the debug logger as one command
// line (level 1). The text is data, never a format. Must not be registered
// with the logger itself.
class OutputStreamToLog : public OutputStream {
public:
    virtual ~OutputStreamToLog() {}
    virtual void Accept(const char* data, const unsigned long& length);
};

} // namespace Common

#endif
