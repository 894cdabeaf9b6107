#include "eventdelta.h"

#include "attributesource.h"
#include "commontime.h"
#include "device.h"
#include "eventsubscriber.h"
#include "vornmodnames.h"

#include <map>
#include <set>
#include <string>

namespace {

namespace Event = Interface::VORNMod::Event;
namespace DeviceNames = Interface::VORNMod::Device;

typedef Common::list<Common::shared_ptr<Core::Device> > Devices;

// Whether the two values differ. The held type counts: the number 5 and the
// text "5" differ. Two values that both hold nothing are the same (the
// value holder alone would call them unequal and report a change on every
// comparison).
bool differ(const Core::AttributeValue& a, const Core::AttributeValue& b)
{
    if (a.getAny().empty() && b.getAny().empty())
        return false;
    return a.getAny() != b.getAny();
}

void publish(Core::AttributeSource& event, const std::string& name, const Core::AttributeValue& value)
{
    Core::AttributePublisher::Publish(event, Core::Attribute(name, value), false);
}

} // namespace

EventDelta::~EventDelta() {}

namespace {

// The devices of both sides by unique id, for matching a device that moved
// to another parent. Only an id that names one device on each side counts.
struct Moves {
    std::map<std::string, Common::shared_ptr<Core::Device> > before;
    std::map<std::string, Common::shared_ptr<Core::Device> > after;
    // Ids whose pair has been compared already.
    std::set<std::string> compared;
};

std::string idOf(const Common::shared_ptr<Core::Device>& device)
{
    return device ? device->getValueFor(DeviceNames::ATTR_NAME_UNIQUE_ID) : std::string();
}

void collect(const Common::shared_ptr<Core::Device>& device, std::map<std::string, Common::shared_ptr<Core::Device> >& ids,
             std::set<std::string>& repeated)
{
    if (!device)
        return;
    const std::string id = idOf(device);
    if (!id.empty() && !ids.insert(std::make_pair(id, device)).second)
        repeated.insert(id);
    for (Core::Device::ChildIterator it = device->beginChild(); it != device->endChild(); ++it)
        collect(*it, ids, repeated);
}

// The device with the same id on the other side, when that id names one
// device on each side and their pair was not compared yet (it is then).
Common::shared_ptr<Core::Device> movedPartner(Moves& moves, const Common::shared_ptr<Core::Device>& device,
                                              bool onBeforeSide)
{
    const std::string id = idOf(device);
    const std::map<std::string, Common::shared_ptr<Core::Device> >& other = onBeforeSide ? moves.after : moves.before;
    const std::map<std::string, Common::shared_ptr<Core::Device> >& same = onBeforeSide ? moves.before : moves.after;
    std::map<std::string, Common::shared_ptr<Core::Device> >::const_iterator found = other.find(id);
    std::map<std::string, Common::shared_ptr<Core::Device> >::const_iterator self = same.find(id);
    if (id.empty() || found == other.end() || self == same.end() || self->second.get() != device.get() ||
        moves.compared.count(id) != 0)
        return Common::shared_ptr<Core::Device>();
    moves.compared.insert(id);
    return found->second;
}

// Whether the device's pair was compared already as a move.
bool comparedAsMove(const Moves& moves, const Common::shared_ptr<Core::Device>& device, bool onBeforeSide)
{
    const std::string id = idOf(device);
    const std::map<std::string, Common::shared_ptr<Core::Device> >& same = onBeforeSide ? moves.before : moves.after;
    std::map<std::string, Common::shared_ptr<Core::Device> >::const_iterator self = same.find(id);
    return !id.empty() && moves.compared.count(id) != 0 && self != same.end() && self->second.get() == device.get();
}

void walk(Common::shared_ptr<Core::EventSubscriber> subscriber, Common::shared_ptr<Core::Device> before,
          Common::shared_ptr<Core::Device> after, Moves& moves)
{
    if (!before || !after)
        EventDelta::GenerateNewOrDeleteEventDeltas(subscriber, before, after);
    else if (*before == *after)
        EventDelta::GenerateChangeEventDeltas(subscriber, before, after);

    Devices candidates;
    if (after) {
        for (Core::Device::ChildIterator it = after->beginChild(); it != after->endChild(); ++it) {
            if (*it)
                candidates.push_back(*it);
        }
    }

    if (before) {
        // The children are listed first, so a subscriber that changes the
        // tree cannot disturb the walk.
        Devices children;
        for (Core::Device::ChildIterator it = before->beginChild(); it != before->endChild(); ++it) {
            if (*it)
                children.push_back(*it);
        }
        for (Devices::iterator child = children.begin(); child != children.end(); ++child) {
            Common::shared_ptr<Core::Device> partner;
            for (Devices::iterator candidate = candidates.begin(); candidate != candidates.end(); ++candidate) {
                if (**child == **candidate) {
                    partner = *candidate;
                    candidates.erase(candidate);
                    break;
                }
            }
            if (!partner) {
                // Gone from here: moved to another parent, or compared
                // there already; else deleted.
                if (comparedAsMove(moves, *child, true))
                    continue;
                partner = movedPartner(moves, *child, true);
            }
            walk(subscriber, *child, partner, moves);
        }
    }

    for (Devices::iterator candidate = candidates.begin(); candidate != candidates.end(); ++candidate) {
        if (comparedAsMove(moves, *candidate, false))
            continue;
        Common::shared_ptr<Core::Device> moved = movedPartner(moves, *candidate, false);
        walk(subscriber, moved, *candidate, moves);
    }
}

} // namespace

void EventDelta::GenerateEventDeltas(Common::shared_ptr<Core::EventSubscriber> subscriber,
                                     Common::shared_ptr<Core::Device> before,
                                     Common::shared_ptr<Core::Device> after)
{
    // A device is matched with its equal below the same parent; one that
    // is not found there is matched by its unique id anywhere on the other
    // side (it moved to another parent: its changes, not a deletion and a
    // new device).
    Moves moves;
    std::set<std::string> repeated;
    collect(before, moves.before, repeated);
    collect(after, moves.after, repeated);
    for (std::set<std::string>::const_iterator it = repeated.begin(); it != repeated.end(); ++it) {
        moves.before.erase(*it);
        moves.after.erase(*it);
    }
    walk(subscriber, before, after, moves);
}

void EventDelta::GenerateNewOrDeleteEventDeltas(Common::shared_ptr<Core::EventSubscriber> subscriber,
                                                Common::shared_ptr<Core::Device> before,
                                                Common::shared_ptr<Core::Device> after)
{
    const Core::AttributeValue empty((std::string()));
    if (after && !before)
        CreateEventDelta(subscriber, after, Event::ATTR_VALUE_EVENT_QUALIFIER_NEW_DEVICE, std::string(), empty, empty);
    else if (before && !after)
        CreateEventDelta(subscriber, before, Event::ATTR_VALUE_EVENT_QUALIFIER_DELETED_DEVICE, std::string(), empty,
                         empty);
}

void EventDelta::GenerateChangeEventDeltas(Common::shared_ptr<Core::EventSubscriber> subscriber,
                                           Common::shared_ptr<Core::Device> before,
                                           Common::shared_ptr<Core::Device> after)
{
    if (!before || !after)
        return;
    const Core::AttributeValue empty((std::string()));

    Core::AttributeValueMap remaining;
    for (Core::AttributeSource::const_iterator it = after->beginAttribute(); it != after->endAttribute(); ++it)
        remaining[it->first] = it->second;

    // A copy of before's attributes: delivering an event must not disturb
    // the walk.
    Core::AttributeValueMap previous;
    for (Core::AttributeSource::const_iterator it = before->beginAttribute(); it != before->endAttribute(); ++it)
        previous[it->first] = it->second;

    for (Core::AttributeValueMap::const_iterator it = previous.begin(); it != previous.end(); ++it) {
        Core::AttributeValueMap::iterator now = remaining.find(it->first);
        if (now != remaining.end()) {
            const Core::AttributeValue newValue = now->second;
            remaining.erase(now);
            if (differ(it->second, newValue))
                CreateEventDelta(subscriber, before, Event::ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE, it->first,
                                 it->second, newValue);
        } else {
            CreateEventDelta(subscriber, before, Event::ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE, it->first,
                             it->second, empty);
        }
    }

    for (Core::AttributeValueMap::const_iterator it = remaining.begin(); it != remaining.end(); ++it)
        CreateEventDelta(subscriber, after, Event::ATTR_VALUE_EVENT_QUALIFIER_CHANGED_DEVICE, it->first, empty,
                         it->second);
}

void EventDelta::CreateEventDelta(Common::shared_ptr<Core::EventSubscriber> subscriber,
                                  Common::shared_ptr<Core::Device> device,
                                  const std::string& qualifier,
                                  const std::string& attributeName,
                                  const Core::AttributeValue& oldValue,
                                  const Core::AttributeValue& newValue)
{
    if (!subscriber || !device)
        return;
    try {
        Core::AttributeSource event;
        if (attributeName.empty()) {
            for (Core::AttributeSource::const_iterator it = device->beginAttribute(); it != device->endAttribute();
                 ++it)
                Publish(event, *it, false);
        }
        // Common::time converts with localtime_r: events are made on the
        // poller thread while other threads may convert times too.
        const Common::time now;
        publish(event, Event::ATTR_NAME_EVENT_TIME_STAMP, Core::AttributeValue(now.toString()));
        publish(event, Event::ATTR_NAME_TYPE, Core::AttributeValue(device->getValueFor(DeviceNames::ATTR_NAME_TYPE)));
        publish(event, Event::ATTR_NAME_EVENT_QUALIFIER, Core::AttributeValue(qualifier));
        publish(event, Event::ATTR_NAME_UNIQUE_ID,
                Core::AttributeValue(device->getValueFor(DeviceNames::ATTR_NAME_UNIQUE_ID)));
        publish(event, Event::ATTR_NAME_ATTR_NAME, Core::AttributeValue(attributeName));
        publish(event, Event::ATTR_NAME_OLD_VALUE, oldValue);
        publish(event, Event::ATTR_NAME_NEW_VALUE, newValue);
        subscriber->receiveEvent(event);
    } catch (...) {
        // A subscriber's failure stays with the subscriber.
    }
}
