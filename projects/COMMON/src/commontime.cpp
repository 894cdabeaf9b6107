#include "commontime.h"

#include <cstring>

extern "C" {
#include <safe_str_lib.h>
}

namespace Common {

time::time() : m_moment(::time(nullptr))
{
    // The re-entrant conversion: stamps made on several threads at once do
    // not share the C library's static result.
    if (localtime_r(&m_moment, &m_local) == nullptr)
        std::memset(&m_local, 0, sizeof m_local);
}

time::time(std::time_t moment) : m_moment(moment)
{
    if (localtime_r(&m_moment, &m_local) == nullptr)
        std::memset(&m_local, 0, sizeof m_local);
}

time::~time() {}

std::string time::toString() const
{
    char text[128];
    if (sprintf_s(text, sizeof text, "%04d:%02d:%02d:%02d:%02d:%02d", m_local.tm_year + 1900, m_local.tm_mon + 1,
                  m_local.tm_mday, m_local.tm_hour, m_local.tm_min, m_local.tm_sec) < 0)
        return std::string();
    return text;
}

} // namespace Common
