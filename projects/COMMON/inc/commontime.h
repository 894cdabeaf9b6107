#ifndef VORN_COMMON_COMMONTIME_H
#define VORN_COMMON_COMMONTIME_H

#include <ctime>
#include <string>

#include "convertible.h"

namespace Common {

// A time stamp: the moment of its construction and its local broken-down
// time. Its text is "YYYY:MM:DD:hh:mm:ss".
class time : public Convertible {
public:
    time();
    explicit time(std::time_t moment);
    virtual ~time();
    virtual std::string toString() const;

    std::time_t moment() const { return m_moment; }
    const struct tm& local() const { return m_local; }

private:
    std::time_t m_moment;
    struct tm m_local;
};

} // namespace Common

#endif
