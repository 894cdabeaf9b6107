/*
 * Holds a shared recursive mutex from construction until Release or destruction; a null lock is
 * allowed and holds nothing.
 */
#include "lockhold.h"

namespace Common {
namespace Synchronization {

LockHold::LockHold(const Common::shared_ptr<RecursiveProcessMutex>& lock) : m_lock(lock), m_held(false)
{
    if (m_lock) {
        m_lock->Lock();
        m_held = true;
    }
}

LockHold::~LockHold()
{
    Release();
}

void LockHold::Release()
{
    if (m_held) {
        // Clearing the flag keeps the destructor from unlocking again after an explicit Release.
        m_held = false;
        m_lock->Unlock();
    }
}

} // namespace Synchronization
} // namespace Common
