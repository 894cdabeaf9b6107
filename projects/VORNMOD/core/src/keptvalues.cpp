// Values of an earlier look: the write rule every path that keeps them
// obeys, the marks a look leaves on the devices showing them, and the
// record of what did not answer (keptvalues.h).
#include "keptvalues.h"

#include "device.h"

#include "debuglogger.h"
#include "lockhold.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <deque>
#include <mutex>

namespace Core {

using Common::Synchronization::LockHold;

namespace {

const int REENUMERATE_LOG_LEVEL = 4;
const std::size_t RECORD_SIZE = 4096;

std::atomic<const KeptValuesMark*> s_mark(nullptr);
KeptValuesMark s_markNames;
std::mutex s_markLock;

std::mutex s_recordLock;
std::deque<NotAnswered> s_record;
std::uint64_t s_sequence = 0;

// A read that runs in both passes is noted under its name and, bottom-up,
// with this suffix (devicereenumeration.cpp): the record names the read.
std::string operationOf(const std::string& key)
{
    static const std::string suffix = " (bottom-up)";
    if (key.size() > suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
        return key.substr(0, key.size() - suffix.size());
    return key;
}

std::string timeText(std::int64_t moment)
{
    if (moment == 0)
        return std::string();
    const std::time_t t = static_cast<std::time_t>(moment);
    struct tm local;
    char text[32];
    if (localtime_r(&t, &local) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0)
        return std::string();
    return text;
}

void record(NotAnswered entry)
{
    std::lock_guard<std::mutex> hold(s_recordLock);
    entry.sequence = ++s_sequence;
    s_record.push_back(entry);
    while (s_record.size() > RECORD_SIZE)
        s_record.pop_front();
}

// An entry of the running look for the device and the read or discover
// operation (its name as noted).
NotAnswered entryFor(Device& device, const std::string& operation)
{
    NotAnswered entry;
    entry.look = Device::runningReenumeration();
    entry.device = device.toString();
    entry.operation = operationOf(operation);
    return entry;
}

void publishText(Device& device, const char* name, const std::string& value)
{
    if (!device.hasAttributeAndIs(name, value))
        device.Receive(Attribute(name, AttributeValue(value)));
}

}  // namespace

void setKeptValuesMark(const KeptValuesMark& mark)
{
    std::lock_guard<std::mutex> hold(s_markLock);
    s_markNames = mark;
    s_mark.store(&s_markNames);
}

void closeNotAnsweredLook(std::uint64_t look)
{
    std::lock_guard<std::mutex> hold(s_recordLock);
    if (s_record.empty() || s_record.back().look != look || s_record.back().device.empty())
        return;
    NotAnswered end;
    end.look = look;
    end.sequence = ++s_sequence;
    s_record.push_back(end);
}

std::uint64_t notAnsweredSequence()
{
    std::lock_guard<std::mutex> hold(s_recordLock);
    return s_sequence;
}

std::vector<NotAnswered> notAnsweredSince(std::uint64_t since)
{
    std::lock_guard<std::mutex> hold(s_recordLock);
    std::vector<NotAnswered> out;
    for (const NotAnswered& entry : s_record)
        if (entry.sequence > since)
            out.push_back(entry);
    return out;
}

std::int64_t& Device::lookStarted()
{
    thread_local std::int64_t started = 0;
    return started;
}

bool Device::readStillEvidence(Device& device, const std::string& key)
{
    const ReadRecord* last = device.lastRead(key);
    if (last == nullptr)
        return false;
    if (last->writes == writesPerformed())
        return true;
    // Read before a write: what the device shows of it is taken off, as it
    // would not have been read this look. The record goes first, so that
    // taking its values off keeps no copy for it.
    const std::vector<const std::string*> names = last->names;
    device.dropLastRead(key);
    device.m_readsDropped = true;
    unsigned int dropped = 0;
    for (const std::string* name : names)
        if (device.hasAttribute(*name)) {
            device.Clear(*name);
            ++dropped;
        }
    if (dropped != 0)
        Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "%s on %s was read before a write: %u values not shown",
                                 key.c_str(), device.toString().c_str(), dropped);
    return false;
}

void Device::noteKept(Device& device, const std::string& operation, bool listing)
{
    if (device.m_thisLook)
        device.m_thisLook->kept = true;
    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "%s shows values of an earlier look: %s did not answer",
                             device.toString().c_str(), operation.c_str());
    NotAnswered entry = entryFor(device, operation);
    entry.listing = listing;
    entry.kept = true;
    entry.from = timeText(device.m_answeredAt);
    record(entry);
}

void Device::noteListingFailed(Device& device, const std::string& name, bool kept)
{
    if (device.m_thisLook)
        device.m_thisLook->listingFailed = true;
    NotAnswered entry = entryFor(device, name);
    entry.listing = true;
    // Children kept in its place show what an earlier look found; without
    // them, what it listed this look before it failed is shown, and with
    // none of those either (an earlier look's listing failed too) nothing
    // of what it would list is.
    entry.kept = kept;
    for (ChildIterator it = device.beginChild(); !kept && !entry.partly && it != device.endChild(); ++it)
        entry.partly = *it && (*it)->m_listedBy == name;
    record(entry);
}

void Device::noteNothingListed(Device& device, const std::string& operation)
{
    noteListingFailed(device, operation, false);
}

void Device::noteListedWhole(Device& device, const std::string& operation)
{
    LockHold hold(device.m_lock);
    // The listing published it over an emptied store (or as a new device):
    // every value it holds now is that read's, but the look's marks.
    const KeptValuesMark* mark = s_mark.load();
    std::vector<const std::string*> names;
    for (AttributeSource::const_iterator it = device.beginAttribute(); it != device.endAttribute(); ++it)
        if (mark == nullptr || (it->first != mark->name && it->first != mark->from))
            names.push_back(&it->first);
    if (names.empty()) {
        device.dropLastRead(operation);
        return;
    }
    ReadRecord* record = device.lastRead(operation);
    if (record == nullptr) {
        device.m_lastRead.push_back(ReadRecord{&AttributeName(operation), 0, {}, {}, 0});
        record = &device.m_lastRead.back();
    }
    record->writes = writesPerformed();
    record->removed.clear();
    record->clears = device.m_clears;
    std::sort(names.begin(), names.end());
    record->names.swap(names);
    device.releaseCleared();
}

void Device::noteListedNotWhole(Device& device, const std::string& operation)
{
    LockHold hold(device.m_lock);
    // A device first listed in this look notes it too: its look begins here.
    if (!device.m_thisLook && runningReenumeration() != 0)
        device.m_thisLook.emplace();
    if (!device.m_thisLook) {
        noteUnread(device, operation);
        return;
    }
    // As any read that did not answer: what the last whole read gave is
    // put back where this look's did not give it, under the write rule.
    noteRead(device, operation, publishedCount(device), false, false);
}

void Device::noteUnread(Device& device, const std::string& operation)
{
    if (device.m_thisLook)
        device.m_thisLook->unread = true;
    Common::DebugLogger::Log(REENUMERATE_LOG_LEVEL, "%s: %s did not answer, and nothing of an earlier look is shown",
                             device.toString().c_str(), operation.c_str());
    record(entryFor(device, operation));
}

void Device::noteListedNotRead(Device& device, const std::string& operation)
{
    // A device first listed in this look notes it too: its look begins here.
    if (!device.m_thisLook && runningReenumeration() != 0)
        device.m_thisLook.emplace();
    noteUnread(device, operation);
}

void Device::markLook(Device& device, const ThisLook& look)
{
    const KeptValuesMark* mark = s_mark.load();
    if (mark == nullptr) {
        if (!look.kept)
            device.m_answeredAt = lookStarted();
        return;
    }
    // What this look leaves: values of an earlier look shown, a read not
    // answered with nothing shown in its place, a listing not answered. A
    // discovery that found the device silent published the first itself.
    const bool published = std::any_of(look.published.begin(), look.published.end(),
                                       [mark](const std::string* name) { return *name == mark->name; });
    const char* value = look.kept ? mark->kept : nullptr;
    if (value == nullptr && !(published && device.hasAttributeAndIs(mark->name, mark->kept)))
        value = look.unread && look.listingFailed ? mark->notReadListing
                : look.unread                     ? mark->notRead
                : look.listingFailed              ? mark->listing
                                                  : nullptr;
    // The mark the passes left in an earlier look goes, unless this look
    // leaves one again or another published it this look.
    if (value == nullptr && device.m_markedByLook && !published)
        device.Clear(mark->name);
    device.m_markedByLook = value != nullptr;
    if (value != nullptr)
        publishText(device, mark->name, value);
    const bool kept = device.hasAttributeAndIs(mark->name, mark->kept);
    const std::string from = kept ? timeText(device.m_answeredAt) : std::string();
    if (!from.empty())
        publishText(device, mark->from, from);
    else if (device.hasAttribute(mark->from))
        device.Clear(mark->from);
    if (!kept)
        device.m_answeredAt = lookStarted();
}

} // namespace Core
