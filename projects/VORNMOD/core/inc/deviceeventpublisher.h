#ifndef VORN_CORE_DEVICEEVENTPUBLISHER_H
#define VORN_CORE_DEVICEEVENTPUBLISHER_H

#include "deviceeventsubscriber.h"
#include "list.h"
#include "recursiveprocessmutex.h"
#include "sharedptr.h"

namespace Core {

// Calls its subscribers, in attach order and on the calling thread, with a
// device. A subscriber object is attached at most once; there is no detach.
//
// The list of subscribers has a lock of its own, so threads may attach and
// notify at once. Subscribers are called without it: a subscriber may
// attach another one (which the running notification does not reach).
class DeviceEventPublisher {
public:
    DeviceEventPublisher();
    virtual ~DeviceEventPublisher();

    bool findSubscriber(Common::shared_ptr<Core::DeviceEventSubscriber> subscriber);
    void Attach(Common::shared_ptr<Core::DeviceEventSubscriber> subscriber);
    void Notify(Common::shared_ptr<Core::Device> device);

private:
    DeviceEventPublisher(const DeviceEventPublisher&);
    DeviceEventPublisher& operator=(const DeviceEventPublisher&);

    Common::shared_ptr<Common::Synchronization::RecursiveProcessMutex> m_lock;
    Common::list<Common::shared_ptr<Core::DeviceEventSubscriber> > m_subscribers;
};

} // namespace Core

// The publisher of the before-re-enumerate event.
extern Common::shared_ptr<Core::DeviceEventPublisher> OnBeforeReenumerateEventPublisher;

#endif
