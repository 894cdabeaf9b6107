#ifndef VORN_EVENTDELTA_H
#define VORN_EVENTDELTA_H

#include <string>

#include "attributepublisher.h"
#include "attributevalue.h"
#include "eventpublisher.h"
#include "sharedptr.h"

namespace Core {
class Device;
class EventSubscriber;
} // namespace Core

// Turns the difference between two states of a device subtree into events
// for a subscriber: a device appeared (ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE),
// disappeared (..._DELETED_DEVICE), or one of its attributes appeared,
// disappeared or changed (..._CHANGED_DEVICE). An empty device pointer
// stands for a device absent on that side.
//
// Events come depth first: a device's own events, then the subtrees of the
// before side's children in their order, then the subtrees that are new, in
// the after side's order. Children are matched by equality (the before
// child's operator==), never by position; a device not matched below its
// parent is matched by its unique id anywhere on the other side (it moved
// to another parent), where that id names one device on each side: it
// gives its changes where the walk first meets it, never a deletion and a
// new device. The subscriber is called on the
// calling thread, one event at a time; an exception it throws is swallowed.
//
// The trees are read without taking their locks: the caller hands trees no
// other thread changes meanwhile (the poller hands its private copies).
class EventDelta : public Core::AttributePublisher, public Core::EventPublisher {
public:
    virtual ~EventDelta();

    // Every difference between the subtree at before and the one at after.
    static void GenerateEventDeltas(Common::shared_ptr<Core::EventSubscriber> subscriber,
                                    Common::shared_ptr<Core::Device> before,
                                    Common::shared_ptr<Core::Device> after);
    // The new-device event (only after given) or the deleted-device event
    // (only before given) of one device; nothing when both or neither are.
    static void GenerateNewOrDeleteEventDeltas(Common::shared_ptr<Core::EventSubscriber> subscriber,
                                               Common::shared_ptr<Core::Device> before,
                                               Common::shared_ptr<Core::Device> after);
    // The attribute events of one device present on both sides: changed and
    // vanished attributes (identified by before), then appeared ones
    // (identified by after).
    static void GenerateChangeEventDeltas(Common::shared_ptr<Core::EventSubscriber> subscriber,
                                          Common::shared_ptr<Core::Device> before,
                                          Common::shared_ptr<Core::Device> after);
    // Builds one event and delivers it. With an empty attribute name the
    // event carries all of the device's non-empty attributes. Then the time
    // stamp, type, qualifier, unique id, attribute name, old and new value
    // follow, each only when not empty, each replacing a device attribute of
    // the same name.
    static void CreateEventDelta(Common::shared_ptr<Core::EventSubscriber> subscriber,
                                 Common::shared_ptr<Core::Device> device,
                                 const std::string& qualifier,
                                 const std::string& attributeName,
                                 const Core::AttributeValue& oldValue,
                                 const Core::AttributeValue& newValue);
};

#endif
