#ifndef VORN_COMMON_THREADGROUP_H
#define VORN_COMMON_THREADGROUP_H

#include "list.h"
#include "thread.h"

namespace Common {
namespace Synchronization {

// Threads joined together. The group owns the Thread objects it holds at
// its destruction: each is destroyed (detaching it when unjoined).
class ThreadGroup {
public:
    ThreadGroup();
    ~ThreadGroup();

    // Removes entries equal to the thread, then appends it.
    void Add(Thread* thread);
    // Unlinks every entry equal to the thread; the threads are untouched.
    void Remove(Thread* thread);
    // Joins every entry in insertion order.
    void JoinAll();
    // Empties the list without joining or deleting the threads.
    void Clear();

    unsigned long size() const;

private:
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    Common::list<Thread*> m_threads;
};

} // namespace Synchronization
} // namespace Common

#endif
