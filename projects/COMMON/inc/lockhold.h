#ifndef VORN_COMMON_LOCKHOLD_H
#define VORN_COMMON_LOCKHOLD_H

#include "noncopyable.h"
#include "recursiveprocessmutex.h"
#include "sharedptr.h"

namespace Common {
namespace Synchronization {

// Holds a shared re-entrant lock for a scope, or until Release, keeping the
// lock object alive meanwhile. A null lock holds nothing.
class LockHold : public Common::NonCopyable {
public:
    explicit LockHold(const Common::shared_ptr<RecursiveProcessMutex>& lock);
    ~LockHold();

    // Unlocks now rather than at the end of the scope; once only.
    void Release();

private:
    Common::shared_ptr<RecursiveProcessMutex> m_lock;
    bool m_held;
};

} // namespace Synchronization
} // namespace Common

#endif
