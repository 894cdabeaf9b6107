#ifndef VORN_COMMON_THREAD_H
#define VORN_COMMON_THREAD_H

#include <pthread.h>

#include "threadable.h"

namespace Common {
namespace Synchronization {

// A POSIX thread running a Threadable, started at construction. The
// Threadable must outlive the thread. When the thread cannot be created the
// object holds no thread id: it never runs, Join() returns at once and it
// equals no thread.
class Thread {
public:
    explicit Thread(Threadable& work);
    // Detaches a thread that was never joined.
    ~Thread();

    // Waits for the thread once; later calls do nothing.
    void Join();
    // Both hold an id and the ids are equal.
    bool operator==(const Thread& other) const;

    // Starts a thread for the object without keeping its id; true when the
    // thread was created.
    static bool Launch(Threadable& work);

private:
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    pthread_t* m_id;
};

} // namespace Synchronization
} // namespace Common

#endif
