#ifndef VORN_COMMON_OUTPUTSTREAM_H
#define VORN_COMMON_OUTPUTSTREAM_H

namespace Common {

// A byte sink.
class OutputStream {
public:
    virtual ~OutputStream() {}
    virtual void Accept(const char* data, const unsigned long& length) = 0;
};

} // namespace Common

#endif
