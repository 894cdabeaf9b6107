#ifndef VORN_CORE_EVENTPUBLISHER_H
#define VORN_CORE_EVENTPUBLISHER_H

namespace Core {

// Marks a class that hands events to event subscribers.
class EventPublisher {
public:
    virtual ~EventPublisher();
};

} // namespace Core

#endif
