#ifndef VORN_CLIENT_WATCH_H
#define VORN_CLIENT_WATCH_H

// 'vorn watch': the library's tree-delta events as they arrive.

#include <functional>
#include <string>
#include <vector>

namespace Client {
namespace Watch {

struct Options {
    unsigned int intervalSeconds = 5;
    unsigned long count = 0;  // 0: until interrupted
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
