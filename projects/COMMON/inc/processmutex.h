#ifndef VORN_COMMON_PROCESSMUTEX_H
#define VORN_COMMON_PROCESSMUTEX_H

#include <pthread.h>

#include "noncopyable.h"

namespace Common {
namespace Synchronization {

// Plain process-wide lock; not re-entrant: a thread that locks it twice
// blocks itself.
class ProcessMutex : public Common::NonCopyable {
public:
    ProcessMutex();
    virtual ~ProcessMutex();

    void Lock();
    void Unlock();

private:
    pthread_mutex_t* m_mutex;
};

} // namespace Synchronization
} // namespace Common

#endif
