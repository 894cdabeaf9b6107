#ifndef VORN_CORE_CLONECONSUMER_H
#define VORN_CORE_CLONECONSUMER_H

namespace Core {

// Marks a class that works on private clones of the device tree.
class CloneConsumer {
public:
    virtual ~CloneConsumer();
};

} // namespace Core

#endif
