#ifndef VORN_CORE_EVENTSUBSCRIBER_H
#define VORN_CORE_EVENTSUBSCRIBER_H

#include "attributesource.h"

namespace Core {

// The receiver of brokered events, implemented by the client. Each event is
// a set of attributes that exists only during the call: a subscriber copies
// what it needs. Events of the tree-delta source arrive on that source's
// poller thread.
class EventSubscriber {
public:
    virtual ~EventSubscriber();
    virtual void receiveEvent(const Core::AttributeSource& event) = 0;
};

} // namespace Core

#endif
