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

// Discovers, subscribes the root to the tree-delta source and prints each
// event through `print` (one line a event: text, or one JSON object) until
// SIGINT or `count` events. Answers the exit status (0 on SIGINT).
int run(const Options& options, const std::function<void(const std::string&)>& print);

}  // namespace Watch
}  // namespace Client

#endif
