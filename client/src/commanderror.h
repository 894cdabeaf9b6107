#ifndef VORN_CLIENT_COMMANDERROR_H
#define VORN_CLIENT_COMMANDERROR_H

#include <stdexcept>
#include <string>

#include "wholefile.h"

namespace Client {

// Exit statuses of the command line.
enum ExitStatus {
    EXIT_STATUS_SUCCESS = 0,
    // The operation ran and did not succeed, or the command failed inside.
    EXIT_STATUS_FAILURE = 1,
    // The command line names something that is not there or cannot be done:
    // a bad option or argument, an unknown device or operation, an operation
    // the device does not offer.
    EXIT_STATUS_USAGE = 2,
    // discover: the tree is printed, but a listing did not answer and the
    // devices it lists are not shown (standard error names it).
    EXIT_STATUS_INCOMPLETE = 3
};

// A command that cannot go on: the message is printed as "vorn: <message>"
// and the exit status is the one given (see flash.cpp for their meaning).
class CommandError : public std::runtime_error {
public:
    CommandError(const std::string& message, int exitStatus)
        : std::runtime_error(message), m_exitStatus(exitStatus)
    {
    }

    int exitStatus() const { return m_exitStatus; }

private:
    int m_exitStatus;
};

// The status of an input file named on the command line (an image,
// --data-out) that could not be read: the command line's fault, unless it
// is the machine's (no /proc here, through which the file is opened).
inline int unreadableInputStatus(const Common::WholeFile& read)
{
    return read.problem == Common::WholeFile::NEEDS_PROC ? EXIT_STATUS_FAILURE : EXIT_STATUS_USAGE;
}

}  // namespace Client

#endif
