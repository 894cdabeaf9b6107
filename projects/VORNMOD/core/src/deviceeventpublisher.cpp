/*
 * Keeps a list of event subscribers and passes each notified device to them in the order they were
 * attached. Null subscribers and those already in the list, compared by address, are not added.
 */
#include "deviceeventpublisher.h"

#include "device.h"
#include "lockhold.h"

using Common::Synchronization::LockHold;

namespace Core {

// The mutex must be recursive: Attach calls findSubscriber while holding it, and findSubscriber
// locks it again.
DeviceEventPublisher::DeviceEventPublisher() : m_lock(new Common::Synchronization::RecursiveProcessMutex()) {}

DeviceEventPublisher::~DeviceEventPublisher() {}

bool DeviceEventPublisher::findSubscriber(Common::shared_ptr<Core::DeviceEventSubscriber> subscriber)
{
    LockHold hold(m_lock);
    typedef Common::list<Common::shared_ptr<Core::DeviceEventSubscriber> >::const_iterator Iterator;
    for (Iterator it = m_subscribers.begin(); it != m_subscribers.end(); ++it) {
        if (it->get() == subscriber.get())
            return true;
    }
    return false;
}

void DeviceEventPublisher::Attach(Common::shared_ptr<Core::DeviceEventSubscriber> subscriber)
{
    LockHold hold(m_lock);
    // The search and the append share one hold; otherwise two threads attaching the same
    // subscriber could both find it absent and add it twice.
    if (!subscriber || findSubscriber(subscriber))
        return;
    m_subscribers.push_back(subscriber);
}

void DeviceEventPublisher::Notify(Common::shared_ptr<Core::Device> device)
{
    // A copy taken under the lock, walked without it, so a subscriber that
    // attaches another one while being called does not disturb the walk.
    Common::list<Common::shared_ptr<Core::DeviceEventSubscriber> > subscribers;
    {
        LockHold hold(m_lock);
        subscribers = m_subscribers;
    }
    typedef Common::list<Common::shared_ptr<Core::DeviceEventSubscriber> >::iterator Iterator;
    for (Iterator it = subscribers.begin(); it != subscribers.end(); ++it)
        (*it)->receiveDeviceEvent(device);
}

} // namespace Core
