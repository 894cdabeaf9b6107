/*
 * Checks how an association stores devices and how an event publisher reaches its subscribers. The
 * association keeps a device as often as it is received, while the publisher keeps a subscriber
 * once however often it is attached. In both, the order of insertion is the order seen later.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deviceassociation.h"
#include "deviceeventpublisher.h"
#include "testdevice.h"

using TestSupport::makeDevice;

TEST(DeviceAssociation, KeepsDevicesInOrderWithoutDuplicateTest)
{
    Core::DeviceAssociation association("ASSOCIATION_DATA_DRIVE");
    EXPECT_EQ("ASSOCIATION_DATA_DRIVE", association.name());
    EXPECT_TRUE(association.beginDevice() == association.endDevice());
    EXPECT_EQ(0u, association.size());

    Common::shared_ptr<Core::Device> a = makeDevice("DRIVE", "a");
    Common::shared_ptr<Core::Device> b = makeDevice("DRIVE", "b");
    EXPECT_TRUE(association.receive(a));
    EXPECT_TRUE(association.receive(b));
    EXPECT_TRUE(association.receive(a));
    // An empty pointer is refused and not stored, so the size below is 3: a, b and a again.
    EXPECT_FALSE(association.receive(Common::shared_ptr<Core::Device>()));
    EXPECT_EQ(3u, association.size());

    // clear removes the first entry that is the very same object.
    Core::DeviceList::iterator following = association.clear(a);
    // From a, b, a the first a is removed, and the returned iterator stands on the entry after it,
    // which is b. The second a stays.
    EXPECT_EQ(b.get(), following->get());
    std::vector<Core::Device*> held;
    for (Core::DeviceList::const_iterator it = association.beginDevice(); it != association.endDevice(); ++it)
        held.push_back(it->get());
    EXPECT_EQ((std::vector<Core::Device*>{b.get(), a.get()}), held);

    // An equal device that is not held changes nothing.
    EXPECT_TRUE(association.clear(makeDevice("DRIVE", "b")) == association.endDevice());
    EXPECT_EQ(2u, association.size());
}

TEST(DeviceEventPublisher, AttachesEachSubscriberOnceAndNotifiesInOrder)
{
    struct Recorder : public Core::DeviceEventSubscriber {
        Recorder(std::vector<std::string>& log, const std::string& name) : m_log(log), m_name(name) {}
        virtual void receiveDeviceEvent(Common::shared_ptr<Core::Device> device)
        {
            m_log.push_back(m_name + "@" + device->toString());
        }
        // Both recorders write to one log through this reference, so the log shows the order
        // between subscribers. It has to outlive them.
        std::vector<std::string>& m_log;
        std::string m_name;
    };
    std::vector<std::string> log;
    Common::shared_ptr<Core::DeviceEventSubscriber> first(new Recorder(log, "first"));
    Common::shared_ptr<Core::DeviceEventSubscriber> second(new Recorder(log, "second"));

    Core::DeviceEventPublisher publisher;
    publisher.Notify(makeDevice("ROOT", "0"));  // nobody attached
    publisher.Attach(first);
    publisher.Attach(second);
    // The repeated attach neither adds a second entry nor moves the first, so the log has one
    // "first", ahead of "second".
    publisher.Attach(first);
    EXPECT_TRUE(publisher.findSubscriber(second));
    publisher.Notify(makeDevice("ROOT", "0"));
    EXPECT_EQ((std::vector<std::string>{"first@ROOT:0", "second@ROOT:0"}), log);
}
