#ifndef VORN_CLIENT_WATCH_H
#define VORN_CLIENT_WATCH_H

// 'vorn watch': the library's tree-delta events as they arrive.

#include <functional>
#include <istream>
#include <string>
#include <vector>

namespace Client {
namespace Watch {

// The number of events after which a watch stops; 0 (not given) runs until
// interrupted. Read from the command line as a whole number from 1 up: any
// other text is refused (CommandError, exit status 2) while the command
// line is read, before anything is discovered.
struct EventCount {
    unsigned long value = 0;
};
std::istream& operator>>(std::istream& in, EventCount& count);

struct Options {
    unsigned int intervalSeconds = 5;
    EventCount count;
    bool json = false;
    std::vector<std::string> activate;
};

// Where the events go. `write` sends one event's line on at once and
// answers false once the output failed; `gone` answers true once the
// output's reader has gone (a pipe with none), before anything more is
// written to it. Either ends the watch (the caller keeps the reason).
struct Output {
    std::function<bool(const std::string&)> write;
    std::function<bool()> gone;
};

// Discovers, subscribes the root to the tree-delta source and writes each
// event (one line a event: text, or one JSON object) until one of the
// signals a change holds (SIGINT, SIGTERM, SIGHUP, SIGQUIT), `count`
// events, or output that cannot be written. Answers the exit status: 0 on
// SIGINT or after `count` events, 128 plus the signal's number on another
// of them, 1 when the output failed. The signals are held as a change holds
// them (signalscope.h): one the caller ignores or blocks stays its own.
int run(const Options& options, const Output& output);

}  // namespace Watch
}  // namespace Client

#endif
