#ifndef VORN_CORE_EVENTSOURCE_H
#define VORN_CORE_EVENTSOURCE_H

namespace Core {

// Base of every event source. Sources are made by their registered creator
// when the first event broker names them, and destroyed when the last such
// broker goes (see Core::EventBroker).
class EventSource {
public:
    virtual ~EventSource();
};

} // namespace Core

#endif
