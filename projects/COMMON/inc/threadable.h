#ifndef VORN_COMMON_THREADABLE_H
#define VORN_COMMON_THREADABLE_H

namespace Common {
namespace Synchronization {

// The work of a thread: operator()() runs on the new thread, then
// OnThreadExit() on the same thread.
class Threadable {
public:
    virtual ~Threadable() {}
    virtual void operator()() = 0;
    virtual void OnThreadExit() {}
};

} // namespace Synchronization
} // namespace Common

#endif
