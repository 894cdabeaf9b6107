/*
 * Keeps a list of Thread pointers: those still listed at destruction are deleted, while Remove and
 * Clear only drop entries and leave the objects to the caller.
 */
#include "threadgroup.h"

namespace Common {
namespace Synchronization {

ThreadGroup::ThreadGroup() {}

ThreadGroup::~ThreadGroup()
{
    for (Common::list<Thread*>::iterator it = m_threads.begin(); it != m_threads.end(); ++it)
        delete *it;
    m_threads.clear();
}

void ThreadGroup::Add(Thread* thread)
{
    // Dropping an earlier entry first keeps a thread from being listed, and later deleted, twice.
    Remove(thread);
    m_threads.push_back(thread);
}

void ThreadGroup::Remove(Thread* thread)
{
    if (thread == nullptr)
        return;
    Common::list<Thread*>::iterator it = m_threads.begin();
    while (it != m_threads.end()) {
        Thread* entry = *it;
        // A joined thread compares equal to nothing, not even itself, so the pointers are compared
        // as well.
        if (entry == thread || (entry != nullptr && *entry == *thread))
            it = m_threads.erase(it);
        else
            ++it;
    }
}

void ThreadGroup::JoinAll()
{
    for (Common::list<Thread*>::iterator it = m_threads.begin(); it != m_threads.end(); ++it)
        if (*it != nullptr)
            (*it)->Join();
}

void ThreadGroup::Clear()
{
    m_threads.clear();
}

unsigned long ThreadGroup::size() const
{
    return static_cast<unsigned long>(m_threads.size());
}

} // namespace Synchronization
} // namespace Common
