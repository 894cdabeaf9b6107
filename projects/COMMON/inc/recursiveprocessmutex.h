#ifndef VORN_COMMON_RECURSIVEPROCESSMUTEX_H
#define VORN_COMMON_RECURSIVEPROCESSMUTEX_H

#include <pthread.h>

#include "noncopyable.h"

namespace Common {
namespace Synchronization {

// Re-entrant lock: its owner may lock it again any number of times, and each
// Lock needs its Unlock. An Unlock by a thread that does not own it changes
// nothing.
class RecursiveProcessMutex : public Common::NonCopyable {
public:
    RecursiveProcessMutex();
    virtual ~RecursiveProcessMutex();

    void Lock();
    void Unlock();

private:
    pthread_mutex_t* m_mutex;
    unsigned long long m_depth;
    pthread_cond_t* m_condition;
    pthread_t* m_owner;
    bool m_held;
};

} // namespace Synchronization
} // namespace Common

#endif
