#ifndef VORN_CLIENT_DIAGNOSTICS_H
#define VORN_CLIENT_DIAGNOSTICS_H

// What the command line says besides its answer: the library's debug log
// on standard error (-v, -vv), and whether notes, warnings and progress are
// wanted (-q prints errors only).

#include <cstdint>
#include <set>
#include <string>

namespace Core {
class Device;
}

namespace Client {
namespace Diagnostics {

// For one command: with verbosity 1 the library's log lines (commands sent
// and their statuses) go to standard error, without data dumps; with 2 or
// more the data dumps too (the library never logs bytes sent to a device,
// only their length). Restores the logger on destruction.
class Scope {
public:
    Scope(int verbosity, bool quiet);
    ~Scope();

private:
    Scope(const Scope&);
    Scope& operator=(const Scope&);

    bool m_logging;
    bool m_quietBefore;
};

// While one lives: the bytes the library's command log reports as sent to
// devices (data-out commands), for progress. Listens to the log quietly
// when -v does not already.
class SentBytes {
public:
    SentBytes();
    ~SentBytes();
    unsigned long long bytes() const;

private:
    SentBytes(const SentBytes&);
    SentBytes& operator=(const SentBytes&);

    bool m_listening;
};

// Why the -v log could not be written whole to standard error (a full
// disk, a file-size limit, a closed pipe): the reason its first line that
// failed was given; 0 when every line was written. Taken once, at the end
// of a call: the next call's log starts afresh.
int takeLogWriteError();

// True while -q is in force.
bool quiet();

// "vorn: note: <text>" and "vorn: warning: <text>" on standard error,
// unless quiet.
void note(const std::string& text);
void warning(const std::string& text);

// The number of the last node the library found busy for a moment (held by
// another program, an NVMe controller resetting); warnBusyNodes(n) then
// warns, after a look, of each node found busy since it: "/dev/sg3 is held
// by another program: not read this look".
std::uint64_t busyNodesNoted();
void warnBusyNodes(std::uint64_t since);

// What did not answer in the looks the library ended since `since` (a
// number notAnsweredNoted or this gave): one warning a look, a line for each
// device whose reads kept values of an earlier look or one of whose
// listings failed, or of which a read did not answer with nothing shown
// in its place. Sets incomplete when any look it warns of had something
// that did not answer; answers the number to go on from.
std::uint64_t notAnsweredNoted();
std::uint64_t warnNotAnswered(std::uint64_t since, bool& incomplete);

// Every SAS adapter the module root lists (root, when it is that root, or
// a module root among its children) that is not told apart from another at
// the same bus, device and function in another PCI domain (and is therefore
// not reached), once each: those already in `said` are not said again.
void warnUntoldAdapters(Core::Device& root, std::set<std::string>& said);

// For a watch, whose looks run on the library's own thread: each call warns
// of the nodes busy now that were not busy at the call before (or, for the
// first, when it was made: the watch's first look warned of those).
class BusyNodeWatch {
public:
    BusyNodeWatch();
    void warnOfNew();

private:
    std::set<std::string> m_warned;
    // The last not-answering note warned of (warnNotAnswered).
    std::uint64_t m_notAnswered;
};

}  // namespace Diagnostics
}  // namespace Client

#endif
