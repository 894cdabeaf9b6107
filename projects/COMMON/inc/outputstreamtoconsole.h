#ifndef VORN_COMMON_OUTPUTSTREAMTOCONSOLE_H
#define VORN_COMMON_OUTPUTSTREAMTOCONSOLE_H

#include "outputstream.h"

namespace Common {

// Writes to the standard output and flushes.
class OutputStreamToConsole : public OutputStream {
public:
    virtual ~OutputStreamToConsole() {}
    virtual void Accept(const char* data, const unsigned long& length);
};

} // namespace Common

#endif
