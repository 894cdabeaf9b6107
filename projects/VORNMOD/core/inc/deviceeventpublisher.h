#ifndef VORN_CORE_DEVICEEVENTPUBLISHER_H
#define VORN_CORE_DEVICEEVENTPUBLISHER_H

#include "deviceeventsubscriber.h"
#include "list.h"
#include "sharedptr.h"

namespace Core {

// Calls its subscribers, in attach order and on the calling thread, with a
// device. A subscriber object is attached at most once; there is no detach.
class DeviceEventPublisher {
public:
    DeviceEventPublisher();
    virtual ~DeviceEventPublisher();

    bool findSubscriber(Common::shared_ptr<Core::DeviceEventSubscriber> subscriber);
    void Attach(Common::shared_ptr<Core::DeviceEventSubscriber> subscriber);
    void Notify(Common::shared_ptr<Core::Device> device);

private:
    Common::list<Common::shared_ptr<Core::DeviceEventSubscriber> > m_subscribers;
};

} // namespace Core

// The publisher of the before-re-enumerate event.
extern Common::shared_ptr<Core::DeviceEventPublisher> OnBeforeReenumerateEventPublisher;

#endif
