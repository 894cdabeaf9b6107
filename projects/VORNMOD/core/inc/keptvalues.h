// What a re-enumeration could not read, said where it is shown.
//
// A read that does not answer for one look keeps the values its last
// answered look published, and a listing that fails keeps the children it
// listed before: such a device shows values of an earlier look. At the end
// of every look each device of it that shows them carries the mark a layer
// above names (the mark attribute with its "kept" value, and the time of
// the last look in which every read of it answered); a device a read of
// which did not answer with nothing of an earlier look to show (a first
// look, or one after a write) carries it with its "notRead" value; a
// device one of whose listings failed carries it with its "listing" value
// unless earlier values are shown, and with its "notReadListing" value
// when a read of it did not answer as well. The mark goes the first look that reads
// the device whole.
//
// Every read that kept earlier values and every listing that failed is
// also noted in one process-wide record, numbered, so that a client says
// once per look what did not answer (a look runs on the caller's thread or
// on a poller's).
#ifndef VORN_CORE_KEPTVALUES_H
#define VORN_CORE_KEPTVALUES_H

#include <cstdint>
#include <string>
#include <vector>

namespace Core {

struct KeptValuesMark {
    const char* name;     // the mark's attribute
    const char* kept;     // its value: the device's values are from an earlier look
    const char* listing;  // its value: a listing of the device did not answer this look
    const char* notRead;  // its value: a read of the device did not answer this look, and
                          // nothing of an earlier look is shown in its place
    const char* notReadListing;  // its value: both a read as notRead and a listing did not
                                 // answer this look
    const char* from;     // the attribute holding the time of the look its values are from
};

// The names the marks are published under; until it is called (a core
// without the storage module) nothing is marked, and the record is kept.
void setKeptValuesMark(const KeptValuesMark& mark);

struct NotAnswered {
    std::uint64_t sequence = 0;  // increasing through the process
    std::uint64_t look = 0;      // the re-enumeration it happened in (Device::runningReenumeration)
    std::string device;          // the device's unique id (empty: the look's end)
    std::string operation;       // the read or discover operation
    bool listing = false;        // a discover operation
    bool kept = false;           // values or devices of an earlier look are shown in its place
                                 // (false: what it reads or lists is not shown this look)
    bool partly = false;         // a listing, nothing kept: what it listed this look before it
                                 // failed is shown, the rest is not
    std::string from;            // the time of the look they are from, when known
};

// Closes a look's entries (called as its passes end): an entry with no
// device, noted only when the look noted others.
void closeNotAnsweredLook(std::uint64_t look);

// The newest sequence noted so far (0: none).
std::uint64_t notAnsweredSequence();

// What was noted after `since`, oldest first. The record holds the newest
// few thousand entries.
std::vector<NotAnswered> notAnsweredSince(std::uint64_t since);

} // namespace Core

#endif
