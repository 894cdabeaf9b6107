// Tree-delta events on standard output.
#include "watch.h"

#include "diagnostics.h"

#include <chrono>
#include <cstdio>
#include <cctype>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

#include "attributevalue.h"
#include "commanderror.h"
#include "eventbroker.h"
#include "eventsourcetreedeltanames.h"
#include "eventsubscriber.h"
#include "render.h"
#include "session.h"
#include "signalscope.h"
#include "vornmodnames.h"
#include "words.h"

namespace Client {
namespace Watch {

namespace {

namespace Event = Interface::VORNMod::Event;
namespace Delta = Interface::VORNMod::EventSourceTreeDelta;

// The event's time stamp ("2026:12:12:21:40:05", local time) as
// "2026-12-12T21:40:05"; another text as it is.
std::string timeText(const std::string& stamp)
{
    if (stamp.size() != 19)
        return stamp;
    for (size_t i = 0; i < stamp.size(); ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator ? stamp[i] != ':' : !std::isdigit(static_cast<unsigned char>(stamp[i])))
            return stamp;
    }
    std::string out = stamp;
    out[4] = '-';
    out[7] = '-';
    out[10] = 'T';
    return out;
}

class Printer : public Core::EventSubscriber {
public:
    Printer(const Options& options, const Output& output)
        : m_options(options), m_output(output), m_printed(0), m_failed(false)
    {
    }

    virtual void receiveEvent(const Core::AttributeSource& event)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_failed || (m_options.count.value != 0 && m_printed >= m_options.count.value))
            return;
        const std::string qualifier = event.getValueFor(Event::ATTR_NAME_EVENT_QUALIFIER);
        const std::string id = event.getValueFor(Event::ATTR_NAME_UNIQUE_ID);
        const std::string type = event.getValueFor(Event::ATTR_NAME_TYPE);
        const std::string time = timeText(event.getValueFor(Event::ATTR_NAME_EVENT_TIME_STAMP));
        const bool attribute = event.hasAttribute(Event::ATTR_NAME_ATTR_NAME);
        const std::string name = event.getValueFor(Event::ATTR_NAME_ATTR_NAME);
        // A list keeps its items: read as a text it would be empty.
        const Core::AttributeValue oldValue = event.getPublicValueFor(Event::ATTR_NAME_OLD_VALUE);
        const Core::AttributeValue newValue = event.getPublicValueFor(Event::ATTR_NAME_NEW_VALUE);
        if (m_options.json) {
            Render::Json line = Render::document();
            line["time"] = time;
            line["event"] = qualifier;
            line["id"] = id;
            line["type"] = type;
            line["attribute"] = attribute ? Render::Json(name) : Render::Json(nullptr);
            line["old_value"] = event.hasAttribute(Event::ATTR_NAME_OLD_VALUE) ? Render::valueJson(oldValue)
                                                                                : Render::Json(nullptr);
            line["new_value"] = event.hasAttribute(Event::ATTR_NAME_NEW_VALUE) ? Render::valueJson(newValue)
                                                                                : Render::Json(nullptr);
            m_failed = !m_output.write(line.dump(-1, ' ', false, Render::Json::error_handler_t::replace) + "\n");
        } else {
            std::string line = Render::printable(time) + "  " + Render::printable(Words::eventWord(qualifier)) + "  " +
                               Render::printable(id) + "  " + Render::printable(Words::typeWord(type));
            if (attribute)
                line += "  " + Render::printable(Words::label(name)) + ": " + Render::valueWords(name, oldValue) +
                        " -> " + Render::valueWords(name, newValue);
            m_failed = !m_output.write(line + "\n");
        }
        // The first line that cannot be written ends the watch.
        if (!m_failed)
            ++m_printed;
    }

    // Whether the watch is over: `count` events written, or the output
    // failed or lost its reader.
    bool done()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_failed && m_output.gone && m_output.gone())
            m_failed = true;
        return m_failed || (m_options.count.value != 0 && m_printed >= m_options.count.value);
    }

    bool failed()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_failed;
    }

private:
    const Options& m_options;
    const Output& m_output;
    std::mutex m_lock;
    unsigned long m_printed;
    bool m_failed;
};

}  // namespace

std::istream& operator>>(std::istream& in, EventCount& count)
{
    std::string text;
    in >> text;
    const bool digits = !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos;
    const unsigned long long value = digits ? std::stoull(text) : 0;
    if (value < 1 || value > std::numeric_limits<unsigned long>::max())
        throw CommandError("--count takes a whole number of events from 1 (without it the watch runs until "
                           "interrupted); '" + Render::echo(text) + "' is not one",
                           EXIT_STATUS_USAGE);
    count.value = static_cast<unsigned long>(value);
    return in;
}

int run(const Options& options, const Output& output)
{
    // SIGINT, SIGTERM, SIGHUP and SIGQUIT end the watch, as they stop a
    // change (signalscope.h).
    SignalScope::hold(SignalScope::WATCH);
    Session session(false, options.activate);
    session.discover();

    Core::EventBroker::SourceConfiguration source;
    source[Delta::ATTR_NAME_POLL_INTERVAL_DELAY] =
        Core::AttributeValue(std::to_string(static_cast<unsigned long long>(options.intervalSeconds) * 1000ULL));
    Core::EventBroker::Configuration configuration;
    configuration[Delta::EVENT_SOURCE_VORNMOD_TREE_DELTA] = source;

    Common::shared_ptr<Printer> printer(new Printer(options, output));
    {
        Common::shared_ptr<Core::EventBroker> broker = Core::EventBroker::getEventBrokerPtrFor(configuration);
        if (!broker || !broker->supportsEventsFor(session.root()))
            throw CommandError("the library offers no tree-delta events here", EXIT_STATUS_FAILURE);
        broker->RegisterForEvents(session.root(), printer,
                                  Common::shared_ptr<Core::EventBroker::EventFilterPredicate>());
        // The looks run on the library's thread: a node found busy is said
        // in words when it becomes so.
        Diagnostics::BusyNodeWatch busy;
        while (SignalScope::stopSignal() == 0 && !printer->done()) {
            busy.warnOfNew();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The broker's end withdraws the subscription and waits for the
        // poller to stop.
    }
    if (printer->failed())
        return EXIT_STATUS_FAILURE;
    // A watch ended by a signal (Ctrl-C too) says so, as a change it held
    // would: 128 plus the signal's number; 0 is a count of events seen
    // whole.
    const int stop = SignalScope::stopSignal();
    return stop == 0 ? EXIT_STATUS_SUCCESS : 128 + stop;
}

}  // namespace Watch
}  // namespace Client
