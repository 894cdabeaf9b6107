/*
 * Builds a re-entrant lock from a plain mutex and a condition variable: the mutex is held only
 * while the owner, depth and held flag are read or changed, and other threads sleep on the
 * condition meanwhile.
 */
#include "recursiveprocessmutex.h"

namespace Common {
namespace Synchronization {

RecursiveProcessMutex::RecursiveProcessMutex()
    : m_mutex(new pthread_mutex_t), m_depth(0), m_condition(new pthread_cond_t), m_owner(new pthread_t()),
      m_held(false)
{
    pthread_mutex_init(m_mutex, nullptr);
    pthread_cond_init(m_condition, nullptr);
}

RecursiveProcessMutex::~RecursiveProcessMutex()
{
    pthread_mutex_destroy(m_mutex);
    pthread_cond_destroy(m_condition);
    delete m_mutex;
    delete m_condition;
    delete m_owner;
}

void RecursiveProcessMutex::Lock()
{
    pthread_mutex_lock(m_mutex);
    const pthread_t self = pthread_self();
    if (m_held && pthread_equal(*m_owner, self)) {
        ++m_depth;
        pthread_mutex_unlock(m_mutex);
        return;
    }
    // Checked again after each wake, since a wait can end without a signal or another thread may
    // get in first.
    while (m_held)
        pthread_cond_wait(m_condition, m_mutex);
    *m_owner = self;
    m_held = true;
    m_depth = 1;
    pthread_mutex_unlock(m_mutex);
}

void RecursiveProcessMutex::Unlock()
{
    pthread_mutex_lock(m_mutex);
    if (m_held && !pthread_equal(*m_owner, pthread_self())) {
        pthread_mutex_unlock(m_mutex);
        return;
    }
    if (m_depth > 0)
        --m_depth;
    // After two Locks the first Unlock leaves depth 1 and keeps the lock; the second reaches 0 and
    // wakes a waiter.
    if (m_depth == 0) {
        m_held = false;
        pthread_cond_signal(m_condition);
    }
    pthread_mutex_unlock(m_mutex);
}

} // namespace Synchronization
} // namespace Common
