#ifndef VORN_COMMON_DATABUFFER_H
#define VORN_COMMON_DATABUFFER_H

#include <string>

namespace Common {

// A collected text that may hold any bytes; Collect() brings pending bytes
// into it.
class DataBuffer {
public:
    virtual ~DataBuffer() {}
    virtual void Collect() {}

protected:
    std::string m_collected;
};

} // namespace Common

#endif
