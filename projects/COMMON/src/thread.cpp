#include "thread.h"

namespace Common {
namespace Synchronization {

namespace {

void* threadEntry(void* argument)
{
    Threadable* work = static_cast<Threadable*>(argument);
    (*work)();
    work->OnThreadExit();
    return nullptr;
}

} // namespace

Thread::Thread(Threadable& work) : m_id(new pthread_t)
{
    if (pthread_create(m_id, nullptr, &threadEntry, &work) != 0) {
        // No thread exists: there is nothing to join or detach later.
        delete m_id;
        m_id = nullptr;
    }
}

Thread::~Thread()
{
    if (m_id != nullptr) {
        pthread_detach(*m_id);
        delete m_id;
        m_id = nullptr;
    }
}

void Thread::Join()
{
    if (m_id != nullptr) {
        pthread_join(*m_id, nullptr);
        delete m_id;
        m_id = nullptr;
    }
}

bool Thread::operator==(const Thread& other) const
{
    return m_id != nullptr && other.m_id != nullptr && pthread_equal(*m_id, *other.m_id) != 0;
}

bool Thread::Launch(Threadable& work)
{
    pthread_t id;
    if (pthread_create(&id, nullptr, &threadEntry, &work) != 0)
        return false;
    // Nobody will join it: let the system reclaim it when it ends.
    pthread_detach(id);
    return true;
}

} // namespace Synchronization
} // namespace Common
