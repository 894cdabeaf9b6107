// Values of an earlier look: the write rule every path that keeps them
// obeys, the marks a look leaves on the devices showing them, and the
// record of what did not answer (keptvalues.h).
#include "keptvalues.h"

#include "device.h"

#include "debuglogger.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <deque>
#include <mutex>

namespace Core {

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
    NotAnswered entry;
    entry.look = runningReenumeration();
    entry.device = device.toString();
    entry.operation = operationOf(operation);
    entry.listing = listing;
    entry.kept = true;
    entry.from = timeText(device.m_answeredAt);
    record(entry);
}

void Device::noteListingFailed(Device& device, const std::string& name, bool kept)
{
    if (device.m_thisLook)
        device.m_thisLook->listingFailed = true;
    NotAnswered entry;
    entry.look = runningReenumeration();
    entry.device = device.toString();
    entry.operation = name;
    entry.listing = true;
    // A device an earlier look listed under it shows what that look
    // found (kept, or listed again): only a device seen for the first time
    // loses what the listing would have found.
    entry.kept = kept || device.m_answeredAt != 0;
    record(entry);
}

void Device::markLook(Device& device, const ThisLook& look)
{
    const KeptValuesMark* mark = s_mark.load();
    if (mark == nullptr) {
        if (!look.kept)
            device.m_answeredAt = lookStarted();
        return;
    }
    // The mark the passes left in an earlier look goes, unless this look
    // leaves it again or another published it this look (a discovery that
    // found the device silent).
    if (device.m_markedByLook && !look.kept && !look.listingFailed &&
        std::none_of(look.published.begin(), look.published.end(),
                     [mark](const std::string* name) { return *name == mark->name; }))
        device.Clear(mark->name);
    device.m_markedByLook = false;
    if (look.kept) {
        publishText(device, mark->name, mark->kept);
        device.m_markedByLook = true;
    }
    const bool kept = device.hasAttributeAndIs(mark->name, mark->kept);
    if (!kept && look.listingFailed) {
        publishText(device, mark->name, mark->listing);
        device.m_markedByLook = true;
    }
    const std::string from = kept ? timeText(device.m_answeredAt) : std::string();
    if (!from.empty())
        publishText(device, mark->from, from);
    else if (device.hasAttribute(mark->from))
        device.Clear(mark->from);
    if (!kept)
        device.m_answeredAt = lookStarted();
}

} // namespace Core
