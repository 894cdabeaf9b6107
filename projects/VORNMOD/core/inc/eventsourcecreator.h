#ifndef VORN_EVENTSOURCECREATOR_H
#define VORN_EVENTSOURCECREATOR_H

#include "eventsource.h"

// The factory of one kind of event source, registered under the source's
// name with RegisterEventSource (eventbroker.h).
class EventSourceCreatorBase {
public:
    virtual ~EventSourceCreatorBase();
    // A new source that the caller owns.
    virtual Core::EventSource* createPtr() = 0;
};

// Makes sources of class T with T's default constructor.
template <class T>
class EventSourceCreator : public EventSourceCreatorBase {
public:
    virtual ~EventSourceCreator() {}
    virtual Core::EventSource* createPtr() { return new T(); }
};

#endif
