#ifndef VORN_CLIENT_BATCH_H
#define VORN_CLIENT_BATCH_H

// 'vorn batch': many commands in one process, so that a module-wide setting
// made by one applies to those after it.

#include <functional>
#include <string>
#include <vector>

namespace Client {
namespace Batch {

// Runs one command a line of `path` ("-": standard input; an empty name is
// refused, a usage error, as an unset variable in a script gives it) through
// `command` (argc and argv as main gets them, argv[0] "vorn"). Blank lines
// and lines starting with '#' are passed over; words are split as a shell
// splits them (blanks; '...' and "..." quotes; backslash). Stops at the
// first failing line unless keepGoing; answers the first failure's status.
int run(const std::string& path, bool keepGoing, const std::function<int(int, char**)>& command);

// True while a batch runs its lines.
bool active();
// True while a batch runs the first command it runs (or none runs).
bool firstCommand();

// A line split into words; false (with why) for an unterminated quote.
bool split(const std::string& line, std::vector<std::string>& words, std::string& why);

}  // namespace Batch
}  // namespace Client

#endif
