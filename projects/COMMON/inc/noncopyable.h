#ifndef VORN_COMMON_NONCOPYABLE_H
#define VORN_COMMON_NONCOPYABLE_H

namespace Common {

// Base of objects that must never be copied (the locks).
class NonCopyable {
public:
    NonCopyable() {}
    virtual ~NonCopyable() {}

    NonCopyable(const NonCopyable&) = delete;
    NonCopyable& operator=(const NonCopyable&) = delete;
};

} // namespace Common

#endif
